// The steady torque an induction machine's step gives at a held speed on
// its rated supply, against the machine's own, and the speed up to which
// the two stay within kForcedOff of each other.
#include <gtest/gtest.h>

#include <cmath>

#include "machines/induction_forced.h"

namespace {

using namespace kv::machines;

constexpr double kW60 = 376.99111843077515;

// The 3 hp machine of the machine sweep (60 Hz, one rotor circuit).
InductionConstants three_hp() {
  InductionConstants mc;
  mc.r[0] = 0.0201;
  mc.r[1] = 0.0377;
  mc.x[0] = 1.208;
  mc.x[1] = mc.x[2] = 0.0349;
  mc.wb = kW60;
  mc.m = 1.05;
  return mc;
}

// A double-cage machine (two rotor circuits).
InductionConstants double_cage() {
  InductionConstants mc;
  mc.n = 3;
  const double r[3] = {0.01, 0.05, 0.01}, x[4] = {3.0, 0.08, 0.06, 0.12};
  for (int k = 0; k < 3; ++k) mc.r[k] = r[k];
  for (int k = 0; k < 4; ++k) mc.x[k] = x[k];
  mc.wb = 314.1592653589793;
  mc.m = 0.5;
  return mc;
}

// The torque of the machine's own step with its speed held, stepped on its
// rated supply until its transients have died, averaged over a second.
double held_run_torque(const InductionConstants& mc, const Mat5& gamma, double w, double h) {
  constexpr double kCrest = 1.4142135623730951;
  const StepData data{mc.r, mc.x[1], mc.wb, mc.m, mc.d, mc.n, 1, w, 0.0, 0.0, 0.0};
  FluxState s{};
  s.w = w;
  Mat5 g = gamma;
  double a = 0.0, sum = 0.0;
  const long steps = static_cast<long>(std::lround(3.0 / h)), last = static_cast<long>(std::lround(1.0 / h));
  for (long k = 0; k < steps; ++k) {
    const double at = a;
    advance_machine(
        data, g, s, h,
        [at](double theta, double* dqz) {
          dqz[0] = kCrest * std::cos(theta - at);
          dqz[1] = kCrest * std::sin(theta - at);
          dqz[2] = 0.0;
        },
        [](const FluxState&, const double*) {}, [&mc](const FluxState&, Mat5&) { return mc.x[1]; });
    a = std::remainder(a + mc.wb * h, 6.283185307179586);
    if (k >= steps - last) sum += s.te;
  }
  return sum / static_cast<double>(last);
}

TEST(InductionForced, TheStepsSteadyTorqueIsWhatItsHeldRunSettlesTo) {
  const InductionConstants mc = three_hp();
  const Mat5 g = unsaturated_gamma(mc);
  struct Case {
    double w, h;
  };
  // Reversed (where a 1 ms step gives 2.8 times the machine's torque),
  // starting, and driven over speed; long steps and a short one.
  for (const Case c : {Case{-2.25, 1e-3}, Case{-1.0, 1e-3}, Case{0.0, 1e-3}, Case{1.5, 1e-3}, Case{-2.25, 5e-4},
                       Case{-2.25, 1e-5}}) {
    SCOPED_TRACE(testing::Message() << "w " << c.w << ", h " << c.h);
    const double fixed = step_steady_torque(mc, g, c.w, c.h);
    EXPECT_NEAR(fixed, held_run_torque(mc, g, c.w, c.h), 1e-6 * std::abs(fixed));
  }
  EXPECT_NEAR(step_steady_torque(mc, g, -2.25, 1e-3), 5.3224, 1e-4);
  EXPECT_NEAR(steady_torque(mc, g, -2.25), 1.9173, 1e-4);
  // A short step gives the machine's own torque.
  for (const double w : {-2.5, 0.0, 0.5, 2.0})
    EXPECT_NEAR(step_steady_torque(mc, g, w, 1e-5) / steady_torque(mc, g, w), 1.0, 2e-3) << w;
  // Two rotor circuits: the same fixed point of a larger system.
  const InductionConstants dc = double_cage();
  const Mat5 gd = unsaturated_gamma(dc);
  for (const Case c : {Case{-1.8, 1e-3}, Case{0.3, 1e-3}, Case{-1.8, 1e-5}}) {
    SCOPED_TRACE(testing::Message() << "double cage, w " << c.w << ", h " << c.h);
    const double fixed = step_steady_torque(dc, gd, c.w, c.h);
    EXPECT_NEAR(fixed, held_run_torque(dc, gd, c.w, c.h), 1e-6 * std::abs(fixed));
  }
  EXPECT_NEAR(step_steady_torque(dc, gd, -1.8, 1e-5) / steady_torque(dc, gd, -1.8), 1.0, 2e-3);
}

TEST(InductionForced, TheLimitIsWhereTheDepartureFirstPassesTheFactor) {
  const InductionConstants mc = three_hp();
  const Mat5 g = unsaturated_gamma(mc);
  struct Case {
    double h, limit;
  };
  // Reversed first at 1 ms and 500 us; within the factor up to the speed
  // bound at 100 us.
  for (const Case c : {Case{1e-3, 1.5129}, Case{5e-4, 2.6881}, Case{1e-4, 3.0}}) {
    SCOPED_TRACE(c.h);
    const double limit = forced_limit(mc, g, c.h, 1.2, 3.0);
    EXPECT_NEAR(limit, c.limit, 1e-4);
    if (limit < 3.0) {
      EXPECT_LT(forced_departure(mc, g, -limit + 1e-3, c.h), kForcedOff);
      EXPECT_GT(forced_departure(mc, g, -limit - 1e-3, c.h), kForcedOff);
    }
  }
  // Driven over speed the departure grows slowly, short of the factor.
  EXPECT_LT(forced_departure(mc, g, 2.9, 1e-3), kForcedOff);
  // At the synchronous speed the machine gives no torque and the step a
  // little: no factor holds there.
  EXPECT_GT(forced_departure(mc, g, 1.0, 1e-3), 1e6);
}

}  // namespace
