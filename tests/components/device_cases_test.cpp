// Switching devices and loads in cases read from their map and page files
// and run on the console by the run routine; a probe case model calls the
// devices and records node voltages and branch currents.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "components/breakers.h"
#include "components/loads.h"
#include "components/power_meters.h"
#include "components/preinsert.h"
#include "components/sources.h"
#include "components/sparkgap.h"
#include "controls/random.h"
#include "network/rl_analytic.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/int2.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

namespace fs = std::filesystem;

constexpr double kDt = 50e-6;
constexpr double kPi = 3.141592653589793;

struct Sample {
  int run;
  double time;
  std::vector<double> v;    // node voltages
  std::vector<double> i;    // branch currents
  std::vector<bool> open;   // switch states
};

class DeviceCases : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    int2::nmat = 0;
    DataModelTest::TearDown();
  }

  // Runs a map file of a fixture folder `runs` times from the console; the
  // output pass records the network of subsystem 1 and then calls `more`.
  std::vector<Sample> run(const std::string& fixture, const std::string& map, int runs = 1,
                          std::function<void()> more = {}) {
    std::vector<Sample> out;
    probe::hooks.dsout = [&out, more] {
      Sample s{ctrl::mmm, e_s1::time, {}, {}, {}};
      for (int k = 1; k <= e_s0::mbus(1); ++k) s.v.push_back(e_s0::vdc(k, 1));
      for (int k = 1; k <= int2::insb(1); ++k) {
        s.i.push_back(branches::cbr(k, 1));
        s.open.push_back(branches::openbr(k, 1));
      }
      out.push_back(s);
      if (more) more();
    };
    testio::TempDir dir;
    fixture_runs::copy_files(fixture_runs::folder("components", fixture));
    testio::Console console("0\n0\n" + map + "\n" + std::to_string(runs) + "\n0\n0\n");
    korva(false, false);
    log = console.out();
    return out;
  }

  std::string log;
};

// The breaker closed from time zero and ordered open from 0.1 s: with
// interpolation it opens at the current zero inside the step.
class BreakerRl : public DeviceCases {
 protected:
  rl_analytic::Circuit rl;
  static constexpr double t_open = 0.1;

  static int command() { return e_s1::time < t_open - 0.5 * kDt ? 1 : 0; }

  void breaker1() {
    probe::hooks.dsdyn = [this] {
      korva_1pvsrc(1, 1, 0.0, 1, rl.vm, rl.w, 0.0);
      korva_breaker1(1, 2, 0.999, 1e8, 0.0, 0, command());
    };
  }
  void configured() {
    probe::hooks.dsdyn_begin = [] { e1pbrkr1_cfg(0.999, 1e8, 0.0); };
    probe::hooks.dsdyn = [this] {
      korva_1pvsrc(1, 1, 0.0, 1, rl.vm, rl.w, 0.0);
      e1pbrkr1_exe(1, 2, 0.999, 1e8, 0, command());
    };
  }

  void expect_interpolated(const std::vector<Sample>& out) {
    ASSERT_EQ(out.size(), 2401u) << log;
    const double zero = rl.next_zero(t_open);
    EXPECT_NEAR(zero, 0.1040190, 1e-7);
    for (const Sample& s : out) {
      if (s.time < zero)
        EXPECT_NEAR(s.i[1], rl.current(s.time), 1e-3 * rl.crest()) << s.time;
      else
        EXPECT_LT(std::abs(s.i[1]), 1e-5) << s.time;
    }
  }

  void expect_step_boundary(const std::vector<Sample>& out) {
    ASSERT_EQ(out.size(), 2401u) << log;
    const std::size_t k = 2081;  // the step that ends at 0.10405 s
    EXPECT_NEAR(out[k].time, 0.10405, 1e-9);
    EXPECT_NEAR(out[k].i[1], 0.296, 0.002);
    EXPECT_FALSE(out[k].open[1]);
    for (std::size_t n = k + 1; n < out.size(); ++n) {
      EXPECT_TRUE(out[n].open[1]) << out[n].time;
      EXPECT_LT(std::abs(out[n].i[1]), 1e-5) << out[n].time;
    }
    for (std::size_t n = 0; n < k; ++n)
      EXPECT_NEAR(out[n].i[1], rl.current(out[n].time), 1e-3 * rl.crest()) << out[n].time;
  }
};

TEST_F(BreakerRl, OpensAtTheCurrentZeroInsideTheStep) {
  breaker1();
  expect_interpolated(run("breaker_rl", "breaker_rl.map"));
}

TEST_F(BreakerRl, WithoutInterpolationOpensAtTheNextStep) {
  breaker1();
  expect_step_boundary(run("breaker_rl", "breaker_rl_no_interpolation.map"));
}

TEST_F(BreakerRl, ConfiguredBreakerDoesTheSame) {
  configured();
  expect_interpolated(run("breaker_rl", "breaker_rl.map"));
  configured();
  expect_step_boundary(run("breaker_rl", "breaker_rl_no_interpolation.map"));
}

// A star load of 3 MW at 13.8 kV configured in the start pass over branches
// read as 100 ohm: 63.48 ohm per phase.
TEST_F(DeviceCases, ResistiveLoadTakesItsRatedPower) {
  const double vm = 13.8 * std::sqrt(2.0 / 3.0), w = 2 * kPi * 50;
  probe::hooks.dsdyn_begin = [] { resload_cfg(1, 1, 2, 3, 0, 3.0, 13.8); };
  probe::hooks.dsdyn = [&] { korva_3phvsrc(1, 4, 5, 6, 0.0, 1, vm, w, 0.0); };
  std::vector<std::array<double, 4>> meters;  // p3ph2 at the load, brk_power P, Q and flag
  const auto out = run("load_power", "load_power.map", 1, [&] {
    std::array<double, 4> m{};
    m[0] = p3ph2(1, 1, 2, 3, 0, 0, 0, 0.005);
    int flag = 0;
    brk_power(1, 4, 5, 6, 0, 0, 0, flag, 0.005, m[1], m[2]);
    m[3] = flag;
    meters.push_back(m);
  });
  ASSERT_EQ(out.size(), 2001u) << log;
  ASSERT_EQ(meters.size(), out.size());
  for (const Sample& s : out) {
    double p = 0.0;
    for (int k = 0; k < 3; ++k) {
      p += s.v[k] * s.i[k];
      EXPECT_NEAR(s.i[k], s.v[k] / 63.48, 1e-6) << s.time;
    }
    if (s.time > 0.0) {
      EXPECT_NEAR(p, 3.0, 3e-3) << s.time;
    }
  }
  // Into the load nodes through their branches to ground: -3 MW. Through
  // the source branches, which leave ground, at their to-nodes: +3 MW and
  // no reactive power.
  for (std::size_t n = 1000; n < meters.size(); n += 50) {
    EXPECT_NEAR(meters[n][0], -3.0, 3e-3) << out[n].time;
    EXPECT_NEAR(meters[n][1], 3.0, 3e-3) << out[n].time;
    EXPECT_NEAR(meters[n][2], 0.0, 3e-3) << out[n].time;
    EXPECT_EQ(meters[n][3], 1.0);
  }
}

// 100 V peak at 60 Hz behind 10.001 ohm, a gap of 0.01 ohm conducting and
// 1E6 ohm open firing at 50 V: it fires at 30 degrees of each half cycle
// and extinguishes at the current zero.
TEST_F(DeviceCases, SparkGapFiresAboveItsLevelAndOpensAtTheCurrentZero) {
  const double vm = 100.0, w = 2 * kPi * 60;
  probe::hooks.dsdyn = [&] {
    korva_1pvsrc(1, 1, 0.0, 1, vm, w, 0.0);
    e_sparkgap(1, 3, 0.01, 1e6, -50.0);
  };
  const auto out = run("sparkgap", "sparkgap.map");
  ASSERT_EQ(out.size(), 401u) << log;
  const double fire1 = 1.38890e-3, zero = 8.33333e-3, fire2 = 9.72224e-3, zero2 = 16.66667e-3,
               fire3 = 18.05557e-3;
  auto conducts = [=](double t) {
    return (t > fire1 && t < zero) || (t > fire2 && t < zero2) || t > fire3;
  };
  int checked_fire = 0;
  for (std::size_t n = 0; n < out.size(); ++n) {
    const Sample& s = out[n];
    const double e = vm * std::sin(w * s.time);
    if (conducts(s.time)) {
      EXPECT_NEAR(s.i[2], e / 10.011, 1e-3 * vm / 10.011) << s.time;
      EXPECT_FALSE(s.open[2]) << s.time;
      if (n > 0 && !conducts(out[n - 1].time)) ++checked_fire;
    } else if (std::abs(s.time - fire1) > kDt && std::abs(s.time - zero) > kDt &&
               std::abs(s.time - fire2) > kDt && std::abs(s.time - zero2) > kDt &&
               std::abs(s.time - fire3) > kDt) {
      EXPECT_LT(std::abs(s.i[2]), 1e-4) << s.time;
    }
  }
  EXPECT_EQ(checked_fire, 3);
  // The first solutions after the instants themselves.
  auto first_after = [&](double t) {
    std::size_t n = 0;
    while (out[n].time <= t) ++n;
    return out[n];
  };
  EXPECT_FALSE(first_after(fire1).open[2]);
  EXPECT_TRUE(first_after(zero).open[2]);
  EXPECT_LT(std::abs(first_after(zero).i[2]), 1e-4);
  EXPECT_FALSE(first_after(fire2).open[2]);
}

// Two runs of a multiple run with a fixed seed: the same closing steps, each
// at the first step at or after 0.1 s plus a delay of 2 to 6 ms.
TEST_F(DeviceCases, StatisticalBreakerClosesAtTheSameStepsInEveryRun) {
  std::vector<std::array<int, 3>> poles;
  std::vector<int> runs;
  probe::hooks.dsdyn_begin = [] { statbrk1_cfg(0.002, 0.006, 3.0); };
  probe::hooks.dsdyn = [&] {
    korva_1pvsrc(1, 1, 0.0, 1, 100.0, 2 * kPi * 60, 0.0);
    e_sparkgap(1, 3, 0.01, 1e6, 50.0);
    std::array<int, 3> p{};
    statbrk1_exe(4711, e_s1::time < 0.1 - 0.5 * kDt ? 1 : 0, p[0], p[1], p[2]);
    poles.push_back(p);
    runs.push_back(ctrl::mmm);
  };
  const auto out = run("sparkgap", "statbrk.map", 2);
  ASSERT_EQ(out.size(), 2 * 2401u) << log;
  ASSERT_EQ(poles.size(), out.size());

  // The delays written out: three draws from the reduced seed.
  int seed = 4711;
  std::array<int, 3> want{};
  for (int k = 0; k < 3; ++k) {
    double d = 0.0;
    random_mrun2(seed, 1, 0.002, 0.006, 3.0, d);
    ASSERT_GE(d, 0.002);
    ASSERT_LE(d, 0.006);
    int n = 2000;
    while (n * kDt < 2000 * kDt + d) ++n;
    want[k] = n;
  }
  for (int r = 1; r <= 2; ++r) {
    for (int k = 0; k < 3; ++k) {
      int fell = -1;
      for (std::size_t n = 0, step = 0; n < poles.size(); ++n) {
        if (runs[n] != r) continue;
        if (fell < 0 && poles[n][k] == 0) fell = static_cast<int>(step);
        ++step;
      }
      EXPECT_EQ(fell, want[k]) << "run " << r << " pole " << k;
    }
  }
}

}  // namespace
