// Complex-pole and second-order blocks.
#include "controls/complex_poles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "support/block_driver.h"

namespace {

using testsupport::block_outputs;
using testsupport::BlockDriver;

constexpr double kPi = 3.141592653589793;
constexpr double kDt = 50e-6;

// Zero at step 0 lets a block start from rest; the jump arrives at step 1.
double unit_step() { return ctrl::iii == 0 ? 0.0 : 1.0; }

// Largest magnitude over the last `steps` outputs.
double tail_peak(const std::vector<double>& y, int steps) {
  double p = 0.0;
  // steps must not exceed y.size(): the unsigned difference would wrap, the loop would not run,
  // and the peak would come out as 0.
  for (size_t k = y.size() - steps; k < y.size(); ++k) p = std::max(p, std::fabs(y[k]));
  return p;
}

// Amplitude of the component at f over the last `steps` outputs (whole periods).
double amplitude(const std::vector<double>& y, double f, int steps) {
  // Correlates the tail with a sine and a cosine. Over whole periods each squared term sums to
  // steps / 2, hence the factor 2 / steps, and hypot removes the dependence on phase. With 2000
  // steps of 50 us the window is 0.1 s, which is 5 periods at 50 Hz and 10 at 100 Hz.
  double a = 0.0, b = 0.0;
  for (size_t k = y.size() - steps; k < y.size(); ++k) {
    a += y[k] * std::sin(2 * kPi * f * k * kDt);
    b += y[k] * std::cos(2 * kPi * f * k * kDt);
  }
  return 2.0 / steps * std::hypot(a, b);
}

}  // namespace

TEST(SoComplexPole, ConfigurationValuesAndSteadyGains) {
  {
    BlockDriver drv(kDt);
    drv.dsout_begin = [] { e_socmplxpole_cfg(1, 1.0, 7.0, 100.0); };
    drv.dsout = [] {
      double y;
      e_socmplxpole_exe(1.0, y);
    };
    drv.new_run(2);
    drv.finish();
    // With w = 2 pi 100, the first constant is w squared and the second is 2 * 7 * w = 8796.46.
    const double want[] = {394784.1760436, 8796.459430051, 0, 394784.1760436, 1, 0};
    for (int k = 1; k <= 6; ++k) EXPECT_NEAR(rt_config::rtcf(k), want[k - 1], 1e-7) << k;
    EXPECT_EQ(drv.first_use(), (testsupport::StoreUse{.stor = 12, .rtcf = 6}));
  }
  struct Case {
    double f, gain;
  };
  // For a second-order low-pass with damping 7, the gain at half the natural frequency is 1 /
  // sqrt(0.75^2 + 7^2), about 0.14204, and at the natural frequency 1 / 14, about 0.0714.
  for (const Case& c : {Case{50.0, 0.142041}, Case{100.0, 0.071423}}) {
    BlockDriver drv(kDt);
    std::vector<double> y;
    drv.dsout_begin = [] { e_socmplxpole_cfg(1, 1.0, 7.0, 100.0); };
    drv.dsout = [&] {
      double out;
      e_socmplxpole_exe(std::sin(2 * kPi * c.f * e_s1::time), out);
      y.push_back(out);
    };
    drv.new_run(10000);
    drv.finish();
    EXPECT_NEAR(amplitude(y, c.f, 2000), c.gain, 1e-5) << c.f;
  }
  // A unit-gain low-pass: a step settles at 1.
  BlockDriver drv(kDt);
  double last = 0.0;
  drv.dsout_begin = [] { e_socmplxpole_cfg(1, 1.0, 7.0, 100.0); };
  drv.dsout = [&] { e_socmplxpole_exe(unit_step(), last); };
  // Damping of 7 leaves a slow pole near 45 rad/s, so 10000 steps, or 0.5 s, are needed for the
  // step to settle well within 1e-6.
  drv.new_run(10000);
  drv.finish();
  EXPECT_NEAR(last, 1.0, 1e-6);
}

TEST(Cmpx14, NotchRemovesItsFrequencyAndTypesSettleAsTheirNumerators) {
  const double w = 2 * kPi * 50;
  // The input runs at the notch's own frequency, so only the starting transient can show; it has
  // died out before the last 2000 steps are examined.
  const auto notch = block_outputs(kDt, 10000, [&] { return cmpx14(5, 1.0, 0.5, w, std::sin(w * e_s1::time)); });
  EXPECT_LT(tail_peak(notch, 2000), 1e-4);
  const auto low = block_outputs(kDt, 10000, [&] { return cmpx14(1, 3.0, 0.5, w, unit_step()); });
  EXPECT_NEAR(low.back(), 3.0, 1e-9);
  const auto high = block_outputs(kDt, 10000, [&] { return cmpx14(3, 3.0, 0.5, w, unit_step()); });
  EXPECT_NEAR(high.back(), 0.0, 1e-9);
  EXPECT_NEAR(high[1], 3.0, 0.1);  // a step passes the high-pass at once
  // The time-zero output is G (x1 + c2 X) with x one step from zero.
  const auto hp0 = block_outputs(kDt, 0, [&] { return cmpx14(3, 2.0, 0.5, w, 1.0); });
  const auto ref = block_outputs(kDt, 0, [&] { return cmpx2ord(3, 2.0, 0.5, w, 1.0); });
  EXPECT_EQ(hp0[0], ref[0]);
  EXPECT_NE(hp0[0], 2.0);
}

TEST(Cmpx14AndCmpx2ord, DampingFrozenAtTimeZeroOrFollowedEveryStep) {
  const double w = 2 * kPi * 50;
  // The damping jumps at step 100. cmpx14 must match a run with constant 0.2 exactly, which shows
  // it keeps the time-zero value, while cmpx2ord must already differ in the output of step 100
  // itself.
  auto zeta = [] { return ctrl::iii < 100 ? 0.2 : 2.0; };
  const auto frozen = block_outputs(kDt, 300, [&] { return cmpx14(1, 1.0, zeta(), w, unit_step()); });
  const auto fixed = block_outputs(kDt, 300, [&] { return cmpx14(1, 1.0, 0.2, w, unit_step()); });
  EXPECT_EQ(frozen, fixed);
  const auto follows = block_outputs(kDt, 300, [&] { return cmpx2ord(1, 1.0, zeta(), w, unit_step()); });
  const auto same = block_outputs(kDt, 300, [&] { return cmpx2ord(1, 1.0, 0.2, w, unit_step()); });
  for (int k = 0; k < 100; ++k) EXPECT_EQ(follows[k], same[k]) << k;
  EXPECT_NE(follows[100], same[100]);
}

TEST(O2d12, TrapezoidalStepAndModes) {
  // x' = -x + u on both states, u = 1: (1 + h) x_new = (1 - h) x + 2 h.
  const double a[4] = {-1.0, 0.0, 0.0, -1.0}, u[2] = {1.0, 1.0}, x0[2] = {0.5, 0.0};
  for (int mode : {0, 1, -1, 2}) {
    std::vector<double> x1;
    BlockDriver drv(0.5);
    drv.dsdyn = [&] {
      double x[2];
      o2d12(x, x0, a, u, mode);
      x1.push_back(x[0]);
    };
    drv.new_run(3);
    drv.finish();
    const double h = 0.25;
    // The previous input counts as 0 at step 0, so that step gives (0.75 * 0.5 + 0.25) / 1.25 =
    // 0.5; the next gives (0.375 + 0.5) / 1.25 = 0.7.
    double ref = 0.5, prev_u = 0.0;
    for (int k = 0; k <= 3; ++k) {
      // Modes -1 and 2 restart from x0 on every step and therefore stay at 0.7 from step 1 on.
      // Modes 0 and 1 take x0 only at step 0 and then integrate on: 0.7, 0.82, 0.892.
      if (mode == -1 || mode == 2 || k == 0) ref = 0.5;
      ref = ((1 - h) * ref + h * (1.0 + prev_u)) / (1 + h);
      prev_u = 1.0;
      EXPECT_NEAR(x1[k], ref, 1e-15) << mode << " " << k;
    }
  }
}

TEST(ComplexPoleTypes, OutsideOneToNinePrintsOnceThenGivesZero) {
  testsupport::CaptureStdout out;
  // Six steps run with the bad type, yet the text compared below holds its message once. The two
  // blocks word the message differently, so each needs its own expected text.
  const auto y = block_outputs(kDt, 5, [] { return cmpx14(10, 1.0, 0.5, 100.0, 1.0); });
  for (double v : y) EXPECT_EQ(v, 0.0);
  const auto z = block_outputs(kDt, 3, [] { return cmpx2ord(0, 1.0, 0.5, 100.0, 1.0); });
  for (double v : z) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(out.text(),
            " VALUE OF ITYPE IS          10\n SHUD BE TWEEN 1 AND 9\n"
            " VALUE OF ITYPE IS           0\n SHOULD BE BETWEEN 1 AND 9\n");
}

TEST(SoComplexPole, NegativeDampingWarnsAndGoesOn) {
  testsupport::CaptureStdout out;
  BlockDriver drv(kDt);
  drv.dsout_begin = [] { e_socmplxpole_cfg(2, 1.0, -0.1, 50.0); };
  drv.dsout = [] {
    double y;
    e_socmplxpole_exe(1.0, y);
  };
  drv.new_run(1);
  drv.finish();
  EXPECT_EQ(out.text(), " ***WARN*** Negative Damping yields unstable response\n");
  // The damping term is stored with its sign: the warning neither clamps it nor stops the run.
  EXPECT_LT(rt_config::rtcf(2), 0.0);
}
