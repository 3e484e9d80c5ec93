// Valves in a whole case: an ideal source, one valve and a 10 ohm load read
// from the case files of fixtures/valve_circuit, run by the console run
// routine with a page of the test's own, against the closed forms of the
// resistive network.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "components/sources.h"
#include "network/valves.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/storage.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/probe_model.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.141592653589793;
constexpr double kDt = 20e-6;
constexpr double kW = 2 * kPi * 50;
constexpr double kVm = 10.0, kR = 10.0, kRon = 0.01, kRoff = 1e6, kVf = 0.7;
constexpr double kEon = (kRoff - kRon) * kVf / kRoff;
constexpr int kValve = 2;  // branch of the valve in the case files

// Branch current of the valve when ON and when OFF for a source voltage vs.
double on_current(double vs) { return (vs - kEon) / (kRon + kR); }
double off_current(double vs) { return vs / (kRoff + kR); }
// Source voltage at which either characteristic puts Vf across the valve.
constexpr double kThreshold = kVf * (kRoff + kR) / kRoff;

struct Sample {
  int iii;
  double time, solved_to;
  double vs, current;
  bool open;
  double on_at, off_at;  // the record's instants of the last turn-on and turn-off
};

class ValveCircuit : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    int2::nmat = 0;
    DataModelTest::TearDown();
  }

  // Runs the case with `page` as the dynamics pass; returns one sample per
  // step and leaves the console output in console_.
  std::vector<Sample> run(std::function<void()> page) {
    std::vector<Sample> out;
    probe::hooks.dsdyn = std::move(page);
    probe::hooks.dsout = [&out] {
      const int s = storage::stori(branches::thisbr(kValve, 1) + 7);
      out.push_back({ctrl::iii, e_s1::time, int1::solution_time, e_s0::vdc(1, 1),
                     branches::cbr(kValve, 1), branches::openbr(kValve, 1), e_s2::stor(s + 10),
                     e_s2::stor(s + 11)});
    };
    testio::TempDir dir;
    for (const char* f : {"valve.map", "valve.dta"})
      fs::copy(fs::path(KORVA_TEST_DIR) / "network/fixtures/valve_circuit" / f, dir.path() / f);
    testio::Console console("0\n0\nvalve.map\n1\n0\n0\n");
    korva(false, false);
    console_ = console.out();
    return out;
  }

  std::string console_;
};

// The source of branch 1 as an AC source of 10 V peak at 50 Hz.
void ac_source() { korva_1pvsrc(1, 1, 0.0, 1, kVm, kW, 0.0); }

// Instants at which the valve state changed, in order, as the record gives them.
struct Switching {
  std::vector<double> on, off;
};
Switching switchings(const std::vector<Sample>& out) {
  Switching sw;
  for (std::size_t n = 1; n < out.size(); ++n) {
    if (out[n - 1].open && !out[n].open) sw.on.push_back(out[n].on_at);
    if (!out[n - 1].open && out[n].open) sw.off.push_back(out[n].off_at);
  }
  return sw;
}

TEST_F(ValveCircuit, HalfWaveDiodeRectifierSwitchesAtTheAnalyticInstants) {
  int d = valve::diode;
  const auto out = run([&] {
    ac_source();
    korva_peswitch2(1, kValve, kRon, kRoff, 0, 0.0, d, 1, 1e5, 1e5, kVf, 0.0);
  });
  ASSERT_EQ(out.size(), 2251u) << console_;
  EXPECT_EQ(console_.find("ERROR"), std::string::npos) << console_;

  // Conducting while the source is above the threshold: two and a bit
  // positive half-waves in 45 ms.
  const double a = std::asin(kThreshold / kVm);
  std::vector<double> on, off;
  for (int k = 0; k < 3; ++k) {
    on.push_back((a + 2 * kPi * k) / kW);
    off.push_back((kPi - a + 2 * kPi * k) / kW);
  }
  off.pop_back();  // the third half-wave is still conducting at the end
  const Switching sw = switchings(out);
  ASSERT_EQ(sw.on.size(), on.size());
  ASSERT_EQ(sw.off.size(), off.size());
  for (std::size_t k = 0; k < on.size(); ++k)
    EXPECT_NEAR(sw.on[k], on[k], 0.01 * kDt) << "turn-on " << k;
  for (std::size_t k = 0; k < off.size(); ++k)
    EXPECT_NEAR(sw.off[k], off[k], 0.01 * kDt) << "turn-off " << k;

  // Away from the steps of a switching and the step after it (which may be
  // cut at its middle), the current of the resistive network.
  auto near_switching = [&](double t) {
    for (const auto* list : {&on, &off})
      for (double ts : *list)
        if (ts > t - 2 * kDt && ts <= t) return true;
    return false;
  };
  int checked = 0;
  double worst = 0.0;
  for (const Sample& s : out) {
    EXPECT_NEAR(s.solved_to, s.time, 1e-9 * kDt) << "step " << s.iii;
    if (s.iii == 0 || near_switching(s.time)) continue;
    const double vs = kVm * std::sin(kW * s.time);
    EXPECT_NEAR(s.vs, vs, 1e-12 * kVm) << "step " << s.iii;
    bool conducting = false;
    for (std::size_t k = 0; k < on.size(); ++k)
      conducting = conducting || (s.time > on[k] && (k >= off.size() || s.time < off[k]));
    EXPECT_EQ(s.open, !conducting) << "step " << s.iii;
    const double exact = conducting ? on_current(vs) : off_current(vs);
    // Relative to the value, with a floor of 1 nA at the source's zeros.
    worst = std::max(worst, std::abs(s.current - exact) / std::max(std::abs(exact), 1e-9));
    ++checked;
  }
  EXPECT_GT(checked, 2200);
  EXPECT_LT(worst, 1e-9);
}

TEST_F(ValveCircuit, ThyristorFiredWhileReverseBiasedFiresWhenItsVoltageExceedsVf) {
  const double gate_from = 0.015;  // inside the first negative half-wave
  int d = valve::thyristor;
  const auto out = run([&] {
    ac_source();
    const int gate = e_s1::time >= gate_from ? 1 : 0;
    korva_peswitch2(1, kValve, kRon, kRoff, gate, 0.0, d, 1, 1e5, 1e5, kVf, 0.0);
  });
  ASSERT_EQ(out.size(), 2251u) << console_;
  const double a = std::asin(kThreshold / kVm);
  const double fire = (a + 2 * kPi) / kW;  // the forward voltage returns at 20 ms + a / w
  for (const Sample& s : out) {
    if (s.time < fire) {
      ASSERT_TRUE(s.open) << "step " << s.iii;  // no gate, then reverse voltage
    }
  }
  const Switching sw = switchings(out);
  ASSERT_EQ(sw.on.size(), 2u);  // the gate is held: the next positive half-wave fires too
  EXPECT_NEAR(sw.on[0], fire, 0.01 * kDt);
  EXPECT_NEAR(sw.on[1], (a + 4 * kPi) / kW, 0.01 * kDt);
  ASSERT_EQ(sw.off.size(), 1u);
  EXPECT_NEAR(sw.off[0], (3 * kPi - a) / kW, 0.01 * kDt);
  for (const Sample& s : out) {
    if (std::abs(s.time - 0.025) > kDt / 2) continue;  // the crest of the conducting half-wave
    EXPECT_FALSE(s.open);
    EXPECT_NEAR(s.current, on_current(kVm), 1e-9 * on_current(kVm));
  }
}

TEST_F(ValveCircuit, GtoSwitchesAtTheOrderInstantsInsideTheSteps) {
  const double t_on = 1.2345e-3, t_off = 3.2173e-3;  // 0.725 and 0.865 of a step
  const int on_step = static_cast<int>(std::ceil(t_on / kDt));
  const int off_step = static_cast<int>(std::ceil(t_off / kDt));
  int d = valve::gto;
  const auto out = run([&] {
    korva_1pvsrc(1, 1, 0.0, 0, kVm, 0.0, 0.0);  // 10 V DC
    const int iii = ctrl::iii;
    const int gate = iii >= on_step && iii < off_step ? 1 : 0;
    const double offset = iii == on_step ? e_s1::time - t_on : iii == off_step ? e_s1::time - t_off : 0.0;
    korva_peswitch2(1, kValve, kRon, kRoff, gate, offset, d, 1, 1e5, 1e5, kVf, 0.0);
  });
  ASSERT_EQ(out.size(), 2251u) << console_;
  const Switching sw = switchings(out);
  ASSERT_EQ(sw.on.size(), 1u);
  ASSERT_EQ(sw.off.size(), 1u);
  EXPECT_NEAR(sw.on[0], t_on, 1e-6 * kDt);
  EXPECT_NEAR(sw.off[0], t_off, 1e-6 * kDt);
  // A DC network holds its state between the switchings: every step ends on
  // the closed form, the steps of the switchings included.
  for (const Sample& s : out) {
    if (s.iii == 0) continue;
    EXPECT_NEAR(s.solved_to, s.time, 1e-9 * kDt);
    const bool conducting = s.iii >= on_step && s.iii < off_step;
    ASSERT_EQ(s.open, !conducting) << "step " << s.iii;
    const double exact = conducting ? on_current(kVm) : off_current(kVm);
    EXPECT_NEAR(s.current, exact, 1e-9 * exact) << "step " << s.iii;
  }
}

}  // namespace
