// Interpolated control blocks: events between steps carried with the signal.
#include "controls/interpolated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "caseinput/case_files.h"
#include "support/block_driver.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;
using kv::InterpSignal;
using testsupport::BlockDriver;

// The block's interpolated output at every step of a new run.
template <class F>
std::vector<InterpSignal> signals(double delt, int last, F&& call) {
  // Each element of the result is the signal of one step, so out[n] belongs to step n and a run to
  // `last` gives last + 1 entries. That holds because the driver counts from step 0.
  BlockDriver drv(delt);
  std::vector<InterpSignal> out;
  drv.dsdyn = [&] {
    // The -99 pair is a marker outside the expected results: a block that leaves its output
    // unwritten on some step then fails the comparison instead of passing with a leftover zero.
    InterpSignal s{-99.0, -99.0};
    call(s);
    out.push_back(s);
  };
  drv.new_run(last);
  drv.finish();
  return out;
}

// Values are compared to within a few units in the last place, times to an absolute 1e-12, since
// an interpolated time comes from subtractions and can be near or equal to zero.
void expect_signal(const InterpSignal& s, double value, double time, int step) {
  EXPECT_DOUBLE_EQ(s.value, value) << "step " << step;
  EXPECT_NEAR(s.time, time, 1e-12) << "step " << step;
}

}  // namespace

TEST(Xzcd, CrossingsWithTheirInterpolatedTimes) {
  // From -1 to 3 the zero lies a quarter into the 0.5 s step, and the time is counted back from
  // the step's end: 0.75 * 0.5 = 0.375. Reaching exactly 0 at step 3 already counts as the fall,
  // with time 0, so leaving 0 upward at step 4 reports nothing. From 2 to -2 the crossing is
  // halfway, 0.25 s back.
  const double x[] = {-1, 3, 3, 0, 2, -2, -2};
  const auto out = signals(0.5, 6, [&](InterpSignal& s) { korva_xzcd(x[ctrl::iii], s); });
  const double want[][2] = {{0, 0}, {1, 0.375}, {0, 0}, {-1, 0}, {0, 0}, {-1, 0.25}, {0, 0}};
  for (int n = 0; n <= 6; ++n) expect_signal(out[n], want[n][0], want[n][1], n);

  // Nothing on the time-zero step even when the slot holds a value.
  BlockDriver drv(0.5);
  InterpSignal s;
  // The stored previous input is seeded with -5, so the input of 3 would look like a rise if step
  // 0 compared the two.
  drv.dsdyn_begin = [] { storage::storf(1) = -5.0; };
  drv.dsdyn = [&] { korva_xzcd(3.0, s); };
  drv.new_run(0);
  drv.finish();
  expect_signal(s, 0, 0, 0);
}

TEST(X2comp, LevelAndPulseModes) {
  // Step 1 goes from 0 to 2 and meets B halfway, hence 0.25 s. At step 3 A equals B, which counts
  // as the lower side and gives -5. In the pulse case the 5 and -5 appear for one step each and 7
  // fills the rest.
  const double a[] = {0, 2, 2, 1, 1, 3};  // B = 1
  const auto lvl = signals(0.5, 5, [&](InterpSignal& s) { korva_x2comp(1, 0, a[ctrl::iii], 1, 5, 0, -5, s); });
  const double lw[] = {-5, 5, 5, -5, -5, 5};
  for (int n = 0; n <= 5; ++n) expect_signal(lvl[n], lw[n], n == 1 ? 0.25 : 0.0, n);
  const auto pul = signals(0.5, 5, [&](InterpSignal& s) { korva_x2comp(0, 1, a[ctrl::iii], 1, 5, 7, -5, s); });
  const double pw[] = {7, 5, 7, -5, 7, 7};  // A = B after a fall: no new crossing at step 5
  for (int n = 0; n <= 5; ++n) expect_signal(pul[n], pw[n], 0.0, n);
}

TEST(Xint, InterpolatedAndTrapezoidalIntegration) {
  // INTERP 1 with no event time integrates the previous input over the step.
  const auto hold = testsupport::block_outputs(0.5, 3, [] {
    return korva_xint(1, 0, 0, 0.0, 1.0, 0.0, -100, 100, {}, {1.0 * ctrl::iii, 0.0});
  });
  EXPECT_EQ(hold, (std::vector<double>{0.0, 0.0, 0.5, 1.5}));
  // The trapezoids add 0.25, 0.75 and 1.25. The input's event time of 0.3 must have no effect in
  // this mode.
  const auto trap = testsupport::block_outputs(0.5, 3, [] {
    return korva_xint(0, 0, 0, 0.0, 1.0, 0.0, -100, 100, {}, {1.0 * ctrl::iii, 0.3});
  });
  EXPECT_EQ(trap, (std::vector<double>{0.0, 0.25, 1.0, 2.25}));
  // Y0 clamped at time zero; a reset in mode 0 holds YR (clamped) while R is true.
  const auto rst = testsupport::block_outputs(0.5, 5, [] {
    const InterpSignal r{ctrl::iii >= 2 && ctrl::iii <= 3 ? 0.6 : 0.4, 0.0};
    return korva_xint(0, 0, 1, 9.0, 1.0, 20.0, -3, 4, r, {1.0, 0.0});
  });
  EXPECT_EQ(rst, (std::vector<double>{4.0, 4.0, 4.0, 4.0, 4.0, 4.0}));
  // Unclamped values show the reset itself: 0.5 after one step, -1 at the reset in step 2, then
  // 0.5 more per step from there.
  const auto rst2 = testsupport::block_outputs(0.5, 4, [] {
    const InterpSignal r{ctrl::iii == 2 ? 1.0 : 0.0, 0.0};
    return korva_xint(0, 0, 1, 0.0, 1.0, -1.0, -3, 4, r, {1.0, 0.0});
  });
  EXPECT_EQ(rst2, (std::vector<double>{0.0, 0.5, -1.0, -0.5, 0.0}));
}

TEST(Xint, ResetInsideTheStepIntegratesFromTheResetInstant) {
  // A constant input of 2 reset to 1 at 0.2 s before the step: 1 + 2 * 0.2.
  struct Case {
    int interp;
    double xtime;
  };
  // The input's event falls after the reset (0.1 s back), before it (0.3 s back) or is absent.
  // With a constant input the order must not change the integral.
  for (const Case& c : {Case{1, 0.1}, Case{1, 0.3}, Case{0, 0.0}}) {
    const auto y = testsupport::block_outputs(0.5, 3, [&] {
      const InterpSignal r{ctrl::iii == 2 ? 1.0 : 0.0, 0.2};
      return korva_xint(c.interp, 1, 1, 0.0, 1.0, 1.0, -10, 10, r, {2.0, c.xtime});
    });
    EXPECT_NEAR(y[2], 1.4, 1e-14) << c.interp << " " << c.xtime;
  }
}

TEST(Xpi, NeverLeavesItsLimits) {
  const auto y = testsupport::block_outputs(1e-3, 2000, [] {
    return korva_xpi(0, 50.0, 0.01, -1.0, 10.0, 0.0, {std::sin(e_s1::time * 20.0), 0.0});
  });
  // Touching both limits is required, otherwise the bounds in the loop could hold for an output
  // that stays well inside them. Exact equality works because a limited output is the limit value
  // itself.
  bool low = false, high = false;
  for (double v : y) {
    EXPECT_GE(v, -1.0);
    EXPECT_LE(v, 10.0);
    low = low || v == -1.0;
    high = high || v == 10.0;
  }
  EXPECT_TRUE(low && high);
}

TEST(Xigen, ImpulsesOfAreaHAtT0PlusMultiplesOfP) {
  // An impulse of area 2 spread over one 0.5 s step has the height 2 / 0.5 = 4. The first is due
  // at 0.8 s and shows at step 2, t = 1.0, so its time is 0.2.
  const auto out = signals(0.5, 9, [](InterpSignal& s) { korva_xigen(1, 1, 0.8, 2.0, 1.5, s); });
  for (int n = 0; n <= 9; ++n) {
    const bool on = n == 2 || n == 5 || n == 8;  // t >= 0.8, 2.3, 3.8
    expect_signal(out[n], on ? 4.0 : 0.0, on ? 0.2 : 0.0, n);
  }
  // With both leading flags 0 the same impulse comes out as the plain height 2 and carries no
  // time.
  const auto plain = signals(0.5, 3, [](InterpSignal& s) { korva_xigen(0, 0, 0.8, 2.0, 1.5, s); });
  expect_signal(plain[2], 2.0, 0.0, 2);
}

TEST(ConfiguredImpulse, AcceptsAnImpulseALittleEarlyAndRewritesItsNextTime) {
  BlockDriver drv(0.5);
  std::vector<InterpSignal> out;
  // Step 2 is at t = 1.0, 2e-5 s before the impulse is due; the tolerance is 1e-4 * 0.5 = 5e-5 s,
  // so it fires there and not at step 3.
  const double t0 = 1.0 + 2e-5;  // within 1e-4 steps of step 2
  drv.dsdyn_begin = [&] { e_xigen1_cfg(1, t0, 3.0, 1.0 / 1.5); };
  drv.dsdyn = [&] {
    InterpSignal s;
    e_xigen1_exe(s);
    out.push_back(s);
  };
  drv.new_run(6);
  drv.finish();
  for (int n = 0; n <= 6; ++n) {
    const bool on = n == 2 || n == 5;
    expect_signal(out[n], on ? 6.0 : 0.0, 0.0, n);
  }
  // After the impulses at steps 2 and 5 the stored due time has moved on by two periods of 1.5 s,
  // to about 4.0 s, past the end of the run.
  EXPECT_NEAR(rt_config::rtcf(2), t0 + 2 * 1.5, 1e-12);
  EXPECT_EQ(storage::stori(1), 2);
  EXPECT_EQ(drv.first_use(), (testsupport::StoreUse{.stori = 1, .rtcf = 4}));
}

TEST(ConfiguredImpulse, ReportsEveryBadValueThenStops) {
  // Death tests match on stderr only, so the messages printed to stdout are redirected inside the
  // child process first. The anchored pattern also fixes the order of the three messages.
  EXPECT_EXIT((stdout_to_stderr(), e_xigen1_cfg(0, -1.0, 0.0, 0.0)), ended,
              "^" + literal(" ***ERROR** Frequency must be greater than zero\n"
                            " ***ERROR** Time of first impulse cannot be negative\n"
                            " ***ERROR** Height of impulse must be greater than zero\n") +
                  "(.|\n)*by IMPULSE     \n");
}

TEST(Xsgen, TriangleStartsAtItsPhase) {
  // One period is 100 steps. A phase of 90 degrees starts a quarter period in, halfway up the
  // rising side, so the peak comes at step 25 and the trough at step 75.
  const auto tri = signals(0.01, 100, [](InterpSignal& s) { korva_xsgen(1, 0, 90.0, 1.0, 50.0, 1.0, -1.0, s); });
  EXPECT_NEAR(tri[0].value, 0.0, 1e-12);
  EXPECT_NEAR(tri[25].value, 1.0, 1e-9);
  EXPECT_NEAR(tri[75].value, -1.0, 1e-9);
  EXPECT_NEAR(tri[100].value, 0.0, 1e-9);
  for (const auto& s : tri) EXPECT_EQ(s.time, 0.0);
}

TEST(Xsgen, PulseReportsItsEdgesWithInterpolation) {
  // Period 0.73 s, high for 0.35 s.
  const double f = 1.0 / 0.73, duty = 0.35 / 0.73 * 100.0;
  const auto p = signals(0.1, 16, [&](InterpSignal& s) { korva_xsgen(2, 1, 0.0, f, duty, 2.0, -1.0, s); });
  for (int n = 0; n <= 16; ++n) {
    const double at = std::fmod(n * 0.1, 0.73);
    EXPECT_EQ(p[n].value, at < 0.35 ? 2.0 : -1.0) << n;
  }
  EXPECT_NEAR(p[4].time, 0.05, 1e-9);   // fell at 0.35
  EXPECT_NEAR(p[8].time, 0.07, 1e-9);   // period started at 0.73
  EXPECT_NEAR(p[11].time, 0.02, 1e-9);  // fell at 1.08
  EXPECT_NEAR(p[15].time, 0.04, 1e-9);  // period started at 1.46
  for (int n : {0, 1, 2, 3, 5, 6, 7, 9, 10, 12, 13, 14, 16}) EXPECT_EQ(p[n].time, 0.0) << n;
  // Without interpolation the same levels, no times.
  const auto q = signals(0.1, 16, [&](InterpSignal& s) { korva_xsgen(2, 0, 0.0, f, duty, 2.0, -1.0, s); });
  for (int n = 0; n <= 16; ++n) expect_signal(q[n], p[n].value, 0.0, n);
}

// Each warning is expected once although the block runs on several steps, and the positive
// frequency must add no text.
TEST(Xsgen, FrequencyGuardsWarn) {
  testsupport::CaptureStdout out;
  const auto neg = signals(0.01, 3, [](InterpSignal& s) { korva_xsgen(1, 0, 0.0, -2.0, 50.0, 1.0, 0.0, s); });
  const auto pos = signals(0.01, 3, [](InterpSignal& s) { korva_xsgen(1, 0, 0.0, 2.0, 50.0, 1.0, 0.0, s); });
  for (int n = 0; n <= 3; ++n) EXPECT_DOUBLE_EQ(neg[n].value, pos[n].value) << n;
  signals(0.01, 2, [](InterpSignal& s) { korva_xsgen(1, 0, 0.0, 0.0, 50.0, 1.0, 0.0, s); });
  EXPECT_EQ(out.text(),
            " ***WARN*** SIGNAL GENERATOR - Frequency is negative, absolute value is assumed.\n"
            " ***WARN*** SIGNAL GENERATOR - Frequency is too small, 1.0E-6 is assumed.\n");
}

TEST(ConfiguredSignalGenerator, PhaseIntoItsRangeAndPulsesWithTimes) {
  BlockDriver drv(0.1);
  // The two configurations are stored one after the other, and the exe calls carry no handle to
  // them, so they must be made in the same order.
  drv.dsdyn_begin = [] {
    e_xsgen1_cfg(1, 0.0, 150.0, 1.0, 0.0);
    e_xsgen1_cfg(2, -270.0, 40.0, 1.0, 0.0);
  };
  std::vector<InterpSignal> cfg, ref;
  drv.dsdyn = [&] {
    InterpSignal s;
    e_xsgen1_exe(1, 1.0, s);  // the first: duty kept at 100
    e_xsgen1_exe(2, 1.0 / 0.75, s);
    cfg.push_back(s);
    korva_xsgen(2, 1, 90.0, 1.0 / 0.75, 40.0, 1.0, 0.0, s);
    ref.push_back(s);
  };
  drv.new_run(20);
  drv.finish();
  // Phase 0 is kept as 360 and a duty of 150 is limited to 100. For the second generator, whose
  // entries start at 5, -270 becomes -270 + 360 = 90, the phase given to the reference block.
  EXPECT_EQ(rt_config::rtcf(1), 360.0);
  EXPECT_EQ(rt_config::rtcf(2), 100.0);
  EXPECT_NEAR(rt_config::rtcf(5), 90.0, 1e-9);  // degrees through 0.017453292519943
  for (int n = 0; n <= 20; ++n) {
    EXPECT_EQ(cfg[n].value, ref[n].value) << n;
    EXPECT_NEAR(cfg[n].time, ref[n].time, 1e-12) << n;
  }
  EXPECT_EQ(drv.first_use(), (testsupport::StoreUse{.storl = 3, .storf = 18, .rtcf = 8}));
}

TEST(ConfiguredSignalGenerator, ReportsBothErrorsThenStops) {
  // A duty of 100 is an error for the pulse, kind 2, while kind 1 above accepts 150 and limits it.
  EXPECT_EXIT((stdout_to_stderr(), e_xsgen1_cfg(2, 0.0, 100.0, 1.0, 1.0)), ended,
              "^" + literal(" ***ERROR** Maximum must be greater than Minimim\n"
                            " ***ERROR** Duty cycle cannot be 0 or 100 for a pulse\n") +
                  "(.|\n)*by E_XSGEN     \n");
}
