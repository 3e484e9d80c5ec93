// Small networks stepped by the run loop and the network solution, against
// closed forms and independent recurrences.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "circuit.h"
#include "components/sources.h"
#include "network/solution.h"
#include "state/e_s2.h"
#include "state/temp1.h"
#include "support/engine_state.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDt = 50e-6;

class Transients : public ::testing::Test {
 protected:
  void SetUp() override { e_s1::delt = kDt; }
  void TearDown() override { testsupport::reset_data_model(); }
};

TEST_F(Transients, RcChargeFollowsTheTrapezoidalRecurrence) {
  const double r = 1000.0, c_uf = 1.0, emf = 100.0;
  for (bool interpolate : {false, true}) {
    circuit::allocate({});
    circuit::branch(1, 0, 1, "RE", {r, 0.0});  // the source steps on at time zero
    circuit::branch(1, 1, 0, "C", {c_uf});
    circuit::set_options(interpolate, false);
    const auto out = circuit::run(5e-3, [&] { branches::ebr(1, 1) = emf; });
    ASSERT_EQ(out.size(), 101u);

    // State before the first step: uncharged, no current.
    const double b = kDt / (2.0 * c_uf * 1e-6);
    double v = 0.0, i = 0.0, worst = 0.0;
    for (const circuit::Sample& s : out) {
      v = (v + b * i + b * emf / r) / (1.0 + b / r);
      i = (emf - v) / r;
      worst = std::max({worst, std::abs(s.v[0] - v), r * std::abs(s.i[0] - i),
                        r * std::abs(s.i[1] - i)});
    }
    EXPECT_LT(worst, 1e-12 * emf) << "interpolation " << interpolate;
    EXPECT_GT(v, 0.99 * emf);  // charged after five time constants
  }
}

TEST_F(Transients, RlEnergisedAt50HzStaysOnTheAnalyticCurrent) {
  const double r = 1.0, l = 10e-3, vm = 100.0, w = 2 * kPi * 50;
  circuit::allocate({});
  circuit::branch(1, 0, 1, "RE", {r, 0.0});
  circuit::branch(1, 1, 0, "L", {l});
  const auto out = circuit::run(0.1, [&] { korva_1pvsrc(1, 1, 0.0, 1, vm, w, 0.0); });

  const double z = std::hypot(r, w * l), th = std::atan2(w * l, r), crest = vm / z;
  double worst = 0.0, peak = 0.0;
  for (const circuit::Sample& s : out) {
    const double t = s.time;
    const double exact = crest * (std::sin(w * t - th) + std::sin(th) * std::exp(-t * r / l));
    worst = std::max(worst, std::abs(s.i[1] - exact));
    peak = std::max(peak, std::abs(s.i[1]));
    EXPECT_NEAR(s.solved_to, t, 1e-9 * kDt);
  }
  EXPECT_LT(worst, 1e-3 * crest);
  EXPECT_GT(peak, 1.3 * crest);  // the offset of energising at a voltage zero
}

TEST_F(Transients, UndampedLcRingsAtTheTrapezoidalFrequencyWithoutDecay) {
  const double l = 1e-3, c_uf = 10.0;
  const double c = c_uf * 1e-6, w0 = 1.0 / std::sqrt(l * c);
  const double w_num = (2.0 / kDt) * std::atan(w0 * kDt / 2.0);
  const double periods = 1000.0;
  circuit::allocate({});
  circuit::branch(1, 1, 0, "L", {l});
  circuit::branch(1, 1, 0, "C", {c_uf});
  // A current kick into the tank during the first step only.
  const auto out = circuit::run((periods + 2.0) * 2 * kPi / w_num, [] {
    e_s0::ccin(1, 1) = e_s1::timezero ? 1.0 : 0.0;
  });

  // A sampled sinusoid of frequency w obeys v(n+1) + v(n-1) = 2 cos(w dt) v(n).
  const double two_cos = 2.0 * std::cos(w_num * kDt);
  double worst_recurrence = 0.0, vmax = 0.0;
  for (std::size_t n = 3; n + 1 < out.size(); ++n) {
    vmax = std::max(vmax, std::abs(out[n].v[0]));
    worst_recurrence = std::max(
        worst_recurrence, std::abs(out[n + 1].v[0] + out[n - 1].v[0] - two_cos * out[n].v[0]));
  }
  EXPECT_LT(worst_recurrence, 1e-9 * vmax);

  auto energy = [&](const circuit::Sample& s) {
    return 0.5 * c * s.v[0] * s.v[0] + 0.5 * l * s.i[0] * s.i[0];
  };
  const double e0 = energy(out[2]);
  ASSERT_GT(e0, 0.0);
  double drift = 0.0;
  std::vector<double> rising;  // upward zero crossings of the voltage
  for (std::size_t n = 2; n < out.size(); ++n) {
    drift = std::max(drift, std::abs(energy(out[n]) - e0) / e0);
    const double a = out[n - 1].v[0], b = out[n].v[0];
    if (a < 0.0 && b >= 0.0) rising.push_back(out[n - 1].time + kDt * a / (a - b));
  }
  EXPECT_LT(drift, 1e-10);
  ASSERT_GE(rising.size(), static_cast<std::size_t>(periods) + 1);
  const double period = (rising[1000] - rising[0]) / 1000.0;
  EXPECT_NEAR(2 * kPi / period, w_num, 1e-6 * w_num);
  EXPECT_GT(std::abs(w_num - w0), 0.01 * w0);  // the warped frequency, not w0
}

// 50 Hz RL circuit (1 ohm, 10 mH) through a switch: source branch of
// 1 mohm, switch of 0.999 ohm ON and 1e8 ohm OFF, inductor to ground.
struct SwitchedRl {
  static constexpr double r = 1.0, l = 10e-3, vm = 100.0, w = 2 * kPi * 50;
  static constexpr double t_command = 0.0253;
  int sw = 0;

  static double crest() { return vm / std::hypot(r, w * l); }
  static double current(double t) {
    const double z = std::hypot(r, w * l), th = std::atan2(w * l, r);
    return vm / z * (std::sin(w * t - th) + std::sin(th) * std::exp(-t * r / l));
  }
  // First zero of the analytic current after t.
  static double next_zero(double t) {
    double a = t, fa = current(a);
    while (current(a + 1e-5) * fa > 0) a += 1e-5;
    double b = a + 1e-5;
    for (int k = 0; k < 100; ++k) {
      const double m = 0.5 * (a + b);
      (current(m) * fa > 0 ? a : b) = m;
    }
    return 0.5 * (a + b);
  }

  void build() {
    circuit::allocate({});
    circuit::branch(1, 0, 1, "RE", {1e-3, 0.0});
    sw = circuit::branch(1, 1, 2, "S", {});
    circuit::branch(1, 2, 0, "L", {l});
  }
  // The probe's dynamics: source, a breaker closed at time zero, and the
  // command to open at the next current zero at t_command.
  std::function<void()> model(bool breaker_checks_itself, int valve_type = 0) {
    return [this, breaker_checks_itself, valve_type] {
      korva_1pvsrc(1, 1, 0.0, 1, vm, w, 0.0);
      if (e_s1::timezero) {
        korva_initswbr(1, sw, r - 1e-3, 1e8, 0.0, 0.0, "BREAKER");
        korva_turnon(1, sw, 6, 0.0);
        if (valve_type) {
          // Record: type, real base 100 at +2, block 100 in e_s2::stor at +7.
          branches::thisbr(sw, 1) = 150;
          storage::stori(150) = valve_type;
          storage::stori(152) = 100;
          storage::stori(157) = 100;
        }
      }
      if (std::abs(e_s1::time - t_command) < 0.5 * kDt) {
        int1::iorv(sw, 1) = branches::cbr(sw, 1) > 0.0 ? -13 : 13;
        branches::swlevl(sw, 1) = 0.0;
        sign = branches::cbr(sw, 1) > 0.0 ? 1 : -1;
      }
      // Without interpolation a breaker opens at the first step boundary
      // after its current has passed zero.
      if (breaker_checks_itself && sign != 0 && !branches::openbr(sw, 1) &&
          branches::cbr(sw, 1) * sign < 0.0)
        korva_turnoff(1, sw, 6, 0.0);
    };
  }
  int sign = 0;
};

TEST_F(Transients, SwitchOpensAtTheInterpolatedCurrentZero) {
  SwitchedRl rl;
  rl.build();
  const auto out = circuit::run(0.04, rl.model(false, 11));
  const double zero = SwitchedRl::next_zero(SwitchedRl::t_command);
  // The valve records the instant it turned off at.
  const double opened = e_s2::stor(100 + 11);
  EXPECT_NEAR(opened, zero, 0.01 * kDt);
  for (const circuit::Sample& s : out) {
    EXPECT_NEAR(s.solved_to, s.time, 1e-9 * kDt) << "step " << s.iii;
    if (s.time < zero) {
      EXPECT_NEAR(s.i[1], SwitchedRl::current(s.time), 1e-3 * SwitchedRl::crest())
          << "step " << s.iii;
    } else {
      EXPECT_LT(std::abs(s.i[1]), 1e-5) << "step " << s.iii;
    }
  }
}

TEST_F(Transients, BreakerOpensInsideTheStepOfTheZeroWithInterpolation) {
  SwitchedRl rl;
  rl.build();
  const auto out = circuit::run(0.04, rl.model(false));
  const double zero = SwitchedRl::next_zero(SwitchedRl::t_command);
  for (const circuit::Sample& s : out) {
    EXPECT_NEAR(s.solved_to, s.time, 1e-9 * kDt) << "step " << s.iii;
    if (s.time >= zero) {
      EXPECT_LT(std::abs(s.i[1]), 1e-5) << "step " << s.iii;
    }
  }
  EXPECT_TRUE(branches::openbr(rl.sw, 1));
}

TEST_F(Transients, WithoutInterpolationTheBreakerOpensAtTheStepBoundary) {
  SwitchedRl rl;
  rl.build();
  circuit::set_options(false, false);  // no half step after the change either
  const auto out = circuit::run(0.04, rl.model(true));
  const double zero = SwitchedRl::next_zero(SwitchedRl::t_command);
  const int k = static_cast<int>(std::ceil(zero / kDt));  // first step end after the zero
  ASSERT_LT(static_cast<std::size_t>(k + 1), out.size());
  // The step ending after the zero still conducts (reversed); the next one
  // is solved open.
  EXPECT_GT(std::abs(out[k].i[1]), 1e-3);
  EXPECT_LT(out[k].i[1] * out[k - 1].i[1], 0.0);
  for (std::size_t n = k + 1; n < out.size(); ++n) EXPECT_LT(std::abs(out[n].i[1]), 1e-5);
}

}  // namespace
