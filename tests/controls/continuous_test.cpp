// Continuous-system functions on the model store, stepped by the block driver.
#include "controls/continuous.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/block_driver.h"

namespace {

using testsupport::block_outputs;
using testsupport::BlockDriver;

constexpr double kDt = 50e-6;

// 0 at time zero, 1 after.
double unit_step() { return ctrl::iii == 0 ? 0.0 : 1.0; }

}  // namespace

TEST(Realp2, ExponentialAndTrapezoidalStepsAgainstTheirClosedForms) {
  struct Case {
    double t;
    int step;
    double want;
  };
  for (const Case& c : {Case{5 * kDt, 5, 0.6321206}, Case{5 * kDt * (1 + 1e-9), 5, 0.5926135},
                        Case{0.02, 400, 0.6316603}}) {
    const auto y = block_outputs(kDt, c.step, [&] { return realp2(1.0, c.t, unit_step()); });
    EXPECT_NEAR(y[c.step], c.want, 5e-8) << c.t;
  }
  // Closed forms: the exact step and the trapezoid ((1 - b) / (1 + b))^n.
  const auto ex = block_outputs(kDt, 5, [] { return realp2(1.0, 5 * kDt, unit_step()); });
  EXPECT_NEAR(ex[5], 1.0 - std::exp(-1.0), 1e-15);
  const double b = 0.1;
  const auto tr = block_outputs(kDt, 5, [] { return realp2(1.0, 5 * kDt * (1 + 1e-9), unit_step()); });
  EXPECT_NEAR(tr[5], 1.0 - std::pow((1 - b) / (1 + b), 4) / (1 + b), 1e-8);
  // T = 0 is a pure gain; the time-zero output is G X.
  const auto g = block_outputs(kDt, 3, [] { return realp2(2.0, 0.0, 1.0 + ctrl::iii); });
  EXPECT_EQ(g, (std::vector<double>{2.0, 4.0, 6.0, 8.0}));
  EXPECT_EQ(block_outputs(kDt, 0, [] { return realp2(3.0, 0.1, 2.0); })[0], 6.0);
}

TEST(Deriv1AndDifpl2, TimeZeroGivesZero) {
  EXPECT_EQ(block_outputs(0.5, 3, [] { return deriv1(2.0, ctrl::iii * ctrl::iii); }),
            (std::vector<double>{0.0, 4.0, 12.0, 20.0}));
  for (double t : {0.0, 1.0, 100.0}) {
    const auto y = block_outputs(0.5, 4, [&] { return difpl2(t, 3.0); });
    for (double v : y) EXPECT_EQ(v, 0.0) << t;
  }
  // A step into the high-pass decays as the trapezoidal low-pass rises.
  const auto y = block_outputs(kDt, 2, [] { return difpl2(100 * kDt, unit_step()); });
  const double b = 0.005, r = 1.0 / (1.0 + b);
  EXPECT_NEAR(y[1], 1.0 - b * r, 1e-15);
}

TEST(Ldlag2, TimeZeroOutputIsTheInputOnEveryPathAndSettlesThere) {
  for (double t2 : {0.0, 2 * kDt, 50 * kDt}) {
    const auto y = block_outputs(kDt, 4000, [&] { return ldlag2(10 * kDt, t2, 2.0, 1.5); });
    EXPECT_DOUBLE_EQ(y[0], 3.0) << t2;
    EXPECT_NEAR(y.back(), 3.0, 1e-9) << t2;
  }
  // A lead alone: u + (u - previous u) T1 / delt.
  const auto lead = block_outputs(0.5, 2, [] { return ldlag2(1.0, 0.0, 1.0, ctrl::iii * 1.0); });
  EXPECT_EQ(lead, (std::vector<double>{0.0, 3.0, 4.0}));
}

TEST(Intgl3, IntegratesLimitsAndLetsTheLowerLimitWin) {
  const auto y = block_outputs(0.5, 4, [] { return intgl3(1.0, -10.0, 2.0, 0.25, 0.25); });
  EXPECT_EQ(y, (std::vector<double>{1.0, 1.5, 2.0, 2.0, 2.0}));
  const auto w = block_outputs(0.5, 3, [] { return intgl3(0.0, 3.0, 1.0, 1.0, 5.0); });
  EXPECT_EQ(w, (std::vector<double>(4, 3.0)));
  // T = 0 integrates with a unit time constant; Y0 is clamped at time zero.
  const auto u = block_outputs(0.5, 2, [] { return intgl3(7.0, -1.0, 5.0, 0.0, -2.0); });
  EXPECT_EQ(u, (std::vector<double>{5.0, 4.0, 3.0}));
}

TEST(Pi3, SumAndIntegralBothLimited) {
  const auto y = block_outputs(0.5, 40, [] { return pi3(20.0, 0.5, -1.0, 10.0, 0.0, 1.0 - ctrl::iii * 0.2); });
  for (double v : y) {
    EXPECT_GE(v, -1.0);
    EXPECT_LE(v, 10.0);
  }
  EXPECT_EQ(y[0], 10.0);   // 20 X alone is above the limit
  EXPECT_EQ(y.back(), -1.0);
  // Small gains: p + i with the trapezoidal integral of X / TI.
  const auto z = block_outputs(0.5, 2, [] { return pi3(1.0, 2.0, -100.0, 100.0, 0.5, 1.0); });
  EXPECT_EQ(z, (std::vector<double>{1.5, 1.75, 2.0}));
}

TEST(Limit, TestsTheInputOnly) {
  struct Case {
    double lo, hi, x, want;
  };
  for (const Case& c : {Case{1, 5, 7, 5}, Case{1, 5, -3, 1}, Case{1, 5, 2, 2}, Case{5, 1, 3, 1},
                        Case{5, 1, 0, 5}})
    EXPECT_EQ(limit(c.lo, c.hi, c.x), c.want) << c.lo << " " << c.hi << " " << c.x;
}

TEST(Ramp2st, PiecewiseLinear) {
  struct Case {
    double x, x1, y1, x2, y2, want;
  };
  for (const Case& c : {Case{0, 1, 10, 3, 20, 10}, Case{2, 1, 10, 3, 20, 15}, Case{3, 1, 10, 3, 20, 20},
                        Case{1.5, 1, 10, 1, 20, 20}})
    EXPECT_EQ(ramp2st(c.x, c.x1, c.y1, c.x2, c.y2), c.want) << c.x;
}

TEST(Cmpxp5, DampingSlotTypesAndSettling) {
  const double w = 2 * 3.141592653589793 * 50;
  {
    BlockDriver drv(kDt);
    drv.dsdyn = [&] { cmpxp5(1, 1.0, 2.0, -w, 1.0); };
    drv.new_run(0);
    drv.finish();
    EXPECT_DOUBLE_EQ(e_s2::stor(5), 0.25 + w * kDt);
    EXPECT_EQ(drv.first_use().stor, 5);
  }
  const auto y1 = block_outputs(kDt, 6000, [&] { return cmpxp5(1, 2.0, 0.7, w, unit_step()); });
  EXPECT_NEAR(y1.back(), 2.0, 1e-3);
  for (int type : {0, 10}) {
    const auto y = block_outputs(kDt, 300, [&] { return cmpxp5(type, 2.0, 0.7, w, unit_step()); });
    const auto ref = block_outputs(kDt, 300, [&] { return cmpxp5(1, 2.0, 0.7, w, unit_step()); });
    EXPECT_EQ(y, ref) << type;
  }
  // Outputs from the states at the start of the step: type 4 = type 1 + type 2.
  const auto t1 = block_outputs(kDt, 50, [&] { return cmpxp5(1, 1.0, 0.3, w, unit_step()); });
  const auto t2 = block_outputs(kDt, 50, [&] { return cmpxp5(2, 1.0, 0.3, w, unit_step()); });
  const auto t4 = block_outputs(kDt, 50, [&] { return cmpxp5(4, 1.0, 0.3, w, unit_step()); });
  for (size_t k = 0; k < t4.size(); ++k) EXPECT_DOUBLE_EQ(t4[k], t1[k] + t2[k]) << k;
}

TEST(Delay, SampledRingOfAtMostNSamples) {
  // T = 10 delt, N = 4: samples 2.5 delt apart at steps 3, 5, 8, 10, 13, 15, ...
  const auto y = block_outputs(0.5, 17, [] { return delay(5.0, 4, 1.0 + ctrl::iii); });
  const std::vector<double> want{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 4, 6, 6, 9, 9};
  EXPECT_EQ(y, want);
  // N large: ten samples one step apart, a delay of ten steps.
  const auto z = block_outputs(0.5, 30, [] { return delay(5.0, 100, 1.0 + ctrl::iii); });
  for (int n = 0; n <= 30; ++n) EXPECT_EQ(z[n], n < 11 ? 1.0 : n - 9.0) << n;
}

TEST(Delayi, InterpolatedDelayOfTSeconds) {
  const auto y = block_outputs(0.5, 30, [] { return delayi(5.0, 100, 2.0 * ctrl::iii + 1.0); });
  for (int n = 0; n <= 30; ++n) EXPECT_EQ(y[n], 2.0 * std::max(n - 10, 0) + 1.0) << n;
}

TEST(Delay, LengthsThatGiveNoRingAreClampedToOneSample) {
  // T = 0 and N = 0: one sample, a delay of one step, no division by zero.
  for (auto f : {+[] { return delay(0.0, 0, 1.0 + ctrl::iii); },
                 +[] { return delayi(0.0, 5, 1.0 + ctrl::iii); },
                 +[] { return delay(-1.0, 5, 1.0 + ctrl::iii); }}) {
    const auto y = block_outputs(0.5, 5, f);
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(std::isfinite(y[n]));
    EXPECT_EQ(y[0], 1.0);
  }
  BlockDriver drv(0.5);
  drv.dsdyn = [] {
    delay(0.0, 0, 1.0);
    delayi(-2.0, -3, 1.0);
  };
  drv.new_run(2);
  drv.finish();
  EXPECT_EQ(drv.first_use().stor, 3 + 4);
}

TEST(Timer3, StartsDelaysAndHoldsTheMinimumOnTime) {
  // A <= B from the start, TD = 0: on at once; the condition drops after
  // TW / 2 and the output stays on until TW has passed.
  const auto y = block_outputs(0.5, 14, [] {
    const double a = ctrl::iii < 5 ? 0.0 : 2.0;
    return timer3(0.0, 5.0, a, 1.0, -1.0, 1.0);
  });
  for (int n = 0; n <= 14; ++n) EXPECT_EQ(y[n], n < 10 ? 1.0 : -1.0) << n;
  // Started at step 2 with TD = 3 steps: on from step 5 while A <= B.
  const auto z = block_outputs(0.5, 24, [] {
    const double a = ctrl::iii >= 2 && ctrl::iii <= 20 ? 0.0 : 2.0;
    return timer3(1.5, 2.0, a, 1.0, 0.0, 1.0);
  });
  for (int n = 0; n <= 24; ++n) EXPECT_EQ(z[n], n >= 5 && n <= 20 ? 1.0 : 0.0) << n;
}

TEST(RateLimiters, MagnitudesForRateLimiterSignedRatesForRamp3) {
  std::vector<double> y;
  BlockDriver drv(0.25);
  drv.dsdyn = [&] {
    double out = 0.0;
    rate_limiter(-2.0, 1.0, ctrl::iii == 0 ? 0.0 : ctrl::iii < 4 ? 10.0 : -10.0, out);
    y.push_back(out);
  };
  drv.new_run(6);
  drv.finish();
  EXPECT_EQ(y, (std::vector<double>{0.0, 0.5, 1.0, 1.5, 1.25, 1.0, 0.75}));
  EXPECT_EQ(drv.first_use(), (testsupport::StoreUse{.storf = 1}));

  const auto r = block_outputs(0.25, 6, [] { return ramp3(2.0, 1.0, ctrl::iii == 0 ? 0.0 : ctrl::iii < 4 ? 10.0 : -10.0); });
  EXPECT_EQ(r, (std::vector<double>{0.0, 0.5, 1.0, 1.5, 1.25, 1.0, 0.75}));
  // A negative rising rate takes the output down, from time zero on, while
  // the input does not fall.
  const auto n = block_outputs(0.25, 2, [] { return ramp3(-2.0, 1.0, ctrl::iii == 0 ? 0.0 : 10.0); });
  EXPECT_EQ(n, (std::vector<double>{-0.5, -1.0, -1.5}));
}
