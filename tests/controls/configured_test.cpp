// Configured control blocks: checked constants, then the step.
#include "controls/configured.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "caseinput/case_files.h"
#include "support/block_driver.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;
using testsupport::BlockDriver;

constexpr double kDt14 = 1.0 / 16384.0;  // 2^-14 s: sample times add up exactly

// Outputs of steps 0 .. last of a block configured by cfg in the start pass.
std::vector<double> run(double delt, int last, const std::function<void()>& cfg,
                        const std::function<double()>& exe) {
  BlockDriver drv(delt);
  std::vector<double> y;
  // The configuration goes in the start pass so that its constants are stored before the first exe
  // call reads them. The result has last + 1 values, as step 0 is included.
  drv.dsdyn_begin = cfg;
  drv.dsdyn = [&] { y.push_back(exe()); };
  drv.new_run(last);
  drv.finish();
  return y;
}

void expect_stop(const std::function<void()>& cfg, const std::string& lines,
                 const std::string& routine) {
  // The configuration runs in the death test's child process, with stdout sent to stderr because
  // that is the stream gtest matches. The leading ^ makes the expected lines the first output, so
  // an extra error ahead of them fails the test. The routine name must be given padded to 12
  // characters.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        BlockDriver drv(1e-3);
        drv.dsdyn_begin = cfg;
        drv.new_run(1);
        drv.finish();
      },
      ended, "^" + literal(lines) + "(.|\n)*by " + literal(routine) + "\n");
}

}  // namespace

TEST(Counter, WrapsHoldsAndResets) {
  // The range is 0 to 3 and init is the value before the first move. Counting up from 3 gives 0
  // with wrap and stays at 3 without; counting down from 0 mirrors this. A reset to 7 is limited
  // to 3.
  struct Case {
    int wrap, updn, reset, init, expect;
  } cases[] = {{1, 1, 0, 3, 0}, {0, 1, 0, 3, 3}, {1, 0, 1, 7, 3}, {1, -1, 0, 0, 3}, {0, -1, 0, 0, 0}};
  for (const Case& c : cases) {
    const auto y = run(1e-3, 0, [&] { counter1_cfg(0, 3, c.wrap); }, [&] {
      int out = -1;
      counter1_exe(c.updn, c.reset, c.init, out);
      return double(out);
    });
    EXPECT_EQ(y[0], c.expect) << c.wrap << " " << c.updn << " " << c.reset;
  }
  // It moves once per step while UPDN is set.
  const auto y = run(1e-3, 5, [] { counter1_cfg(0, 3, 1); }, [] {
    int out = 0;
    counter1_exe(1, 0, 0, out);
    return double(out);
  });
  // The first move happens at step 0 itself, so the list starts at 1 and not at init; the fourth
  // move wraps from 3 to 0.
  EXPECT_EQ(y, (std::vector<double>{1, 2, 3, 0, 1, 2}));
}

TEST(Characteristics, RampSurgeAndThreeSegments) {
  double x = 0.0;
  auto ramp = run(1e-3, 0, [] { ramp1_cfg(0, 1, 0, 10); }, [&] {
    double o;
    ramp1_exe(x, o);
    return o;
  });
  std::vector<std::pair<double, double>> ramp_cases = {{0.25, 2.5}, {-1, 0}, {2, 10}};
  for (auto [xi, yi] : ramp_cases) {
    // The lambda holds x by reference, so it has to be set before the run.
    x = xi;
    ramp = run(1e-3, 0, [] { ramp1_cfg(0, 1, 0, 10); }, [&] {
      double o;
      ramp1_exe(x, o);
      return o;
    });
    EXPECT_DOUBLE_EQ(ramp[0], yi) << xi;
  }
  // Surge 1..2 rising to 4, flat to 3, falling to 0 at 5; a vertical front.
  std::vector<std::pair<double, double>> surge_cases = {{1, 0},   {1.5, 2}, {2.5, 4},
                                                        {4, 2},   {5.5, 0}, {0.5, 0}};
  for (auto [xi, yi] : surge_cases) {
    x = xi;
    auto y = run(1e-3, 0, [] { surge1_cfg(1, 2, 3, 5, 4); }, [&] {
      double o;
      surge1_exe(x, o);
      return o;
    });
    EXPECT_DOUBLE_EQ(y[0], yi) << xi;
  }
  // With X1 equal to X2 the rise has no width; an input just past 1 must give the full height
  // without dividing by zero.
  x = 1.0 + 1e-9;
  auto jump = run(1e-3, 0, [] { surge1_cfg(1, 1, 3, 3, 4); }, [&] {
    double o;
    surge1_exe(x, o);
    return o;
  });
  EXPECT_DOUBLE_EQ(jump[0], 4.0);
  // The points cover all three segments: below the lower threshold 0 + 1.5 * (-2) = -3, between
  // the thresholds 0.5 gives 1, and above the upper one 2 + 1.0 * (3 - 1) = 4.
  std::vector<std::pair<double, double>> tx_cases = {{-2, -3}, {0, 0}, {0.5, 1}, {3, 4}};
  for (auto [xi, yi] : tx_cases) {
    x = xi;
    auto y = run(1e-3, 0, [] { txferfnc1_cfg(0, 0, 1, 2, 1.5, 1.0); }, [&] {
      double o;
      txferfnc1_exe(x, o);
      return o;
    });
    EXPECT_DOUBLE_EQ(y[0], yi) << xi;
  }
}

TEST(ConfiguredErrors, ReportAllThenStop) {
  // Both orderings are broken here (2 > 1 and 3 > 2.5), so the two messages show that checking
  // goes on after the first failure.
  expect_stop([] { surge1_cfg(2, 1, 3, 2.5, 1); },
              " ***ERROR** X1 Cannot be greater than X2\n"
              " ***ERROR** X3 Cannot be greater than X4\n",
              "SURGE       ");
  expect_stop([] { counter1_cfg(3, 0, 0); },
              " ***ERROR** Lower value must be less than upper value.\n", "COUNTER     ");
  // Equal limits are refused as well, since a ramp from 1 to 1 has no width to interpolate over.
  expect_stop([] { ramp1_cfg(1, 1, 0, 1); },
              " ***ERROR** Start of ramp should be less than saturating input\n", "RAMP        ");
  expect_stop([] { sawtooth1_cfg(1, 1); }, " ***ERROR** Maximum must be greater than minimum\n",
              "SAWTOOTH    ");
  expect_stop([] { txferfnc1_cfg(1, 0, 0, 1, 0, 0); },
              " ***ERROR** Upper threshold cannot be less than lower threshold.\n",
              "TXFER_FUNC  ");
  expect_stop([] { surge_ieee1_cfg(-1, 0, 0.5, 0.5, 1, 0); },
              " ***ERROR** The Alpha and Beta values should be different\n", "SURGE_IEEE1 ");
  expect_stop([] { surge_ieee1_cfg(-2, 0, 0.0, 50, 1, 0); },
              " ***ERROR** The Wavefront time should be greater than zero\n", "SURGE_IEEE1 ");
}

TEST(Triangle, StartsAtTheMeanAndPeaksAfterAQuarter) {
  // At 10 Hz and 1 ms steps a period is 100 samples, so index 25 is the quarter period.
  const auto y = run(1e-3, 100, [] { sawtooth1_cfg(2, -2); }, [] {
    double o;
    sawtooth1_exe(10.0, o);
    return o;
  });
  EXPECT_DOUBLE_EQ(y[0], 0.0);
  EXPECT_NEAR(y[25], 2.0, 1e-12);
  EXPECT_NEAR(y[50], 0.0, 1e-12);
  EXPECT_NEAR(y[75], -2.0, 1e-12);
  EXPECT_NEAR(y[100], 0.0, 1e-12);
}

TEST(Delays, ThreeStepsLate) {
  // The input is step number plus 5, so three steps late it reads (i - 3) + 5 = i + 2. The delay
  // is an exact multiple of the step, which is why both interpolation settings must agree.
  const auto input = [] { return ctrl::iii + 5.0; };
  for (int interp : {0, 1}) {
    const auto y = run(kDt14, 20, [=] { delay1_cfg(interp, 10, 3 * kDt14); }, [&] {
      double o;
      delay1_exe(input(), o);
      return o;
    });
    for (int i = 0; i <= 20; ++i)
      EXPECT_DOUBLE_EQ(y[i], i <= 3 ? 0.0 : i + 2.0) << "interp " << interp << " step " << i;
    // With the fourth-from-last flag at 0, the output before the delay has passed is the time-zero
    // input, 5, where delay1 gives 0; the -1.0 is not used.
    const auto y2 = run(kDt14, 20, [=] { delay2_cfg(interp, 10, 0, 3 * kDt14, -1.0); }, [&] {
      double o;
      delay2_exe(input(), o);
      return o;
    });
    for (int i = 0; i <= 20; ++i)
      EXPECT_DOUBLE_EQ(y2[i], i <= 3 ? 5.0 : i + 2.0) << "interp " << interp << " step " << i;
  }
  // Negative N, a delay below half a step, and one that is no number pass
  // the input through.
  for (auto cfg : std::vector<std::function<void()>>{[] { delay1_cfg(0, -1, 3 * kDt14); },
                                                      [] { delay1_cfg(1, 10, 0.3 * kDt14); },
                                                      [] { delay1_cfg(1, 10, std::nan("")); }}) {
    const auto y = run(kDt14, 5, cfg, [&] {
      double o;
      delay1_exe(input(), o);
      return o;
    });
    for (int i = 0; i <= 5; ++i) EXPECT_DOUBLE_EQ(y[i], i + 5.0);
  }
  // Delay 2 from Y0.
  const auto y = run(kDt14, 6, [] { delay2_cfg(0, 10, 1, 2 * kDt14, -1.0); }, [&] {
    double o;
    delay2_exe(input(), o);
    return o;
  });
  // Y0 also stands in for the time-zero input: step 2 still gives -1 and not 5, and step 3 gives
  // 6, the input of step 1.
  EXPECT_EQ(y, (std::vector<double>{-1, -1, -1, 6, 7, 8, 9}));
}

TEST(Surges, IeeePeakAndCigreTail) {
  const double dt = 1e-8;
  const auto y = run(dt, 2000, [] { surge_ieee1_cfg(2, 0, 0, 0, 1.0, 0.0); }, [] {
    double o;
    surge_ieee1_exe(o);
    return o;
  });
  const auto peak = std::max_element(y.begin(), y.end());
  EXPECT_NEAR(*peak, 1.0, 1e-4);
  // The index times dt is the time of the peak; the tolerance of 0.01 us is one sample.
  EXPECT_NEAR((peak - y.begin()) * dt, 8.0e-6, 0.01e-6);
  EXPECT_EQ(y[0], 0.0);

  // The Alpha/Beta form peaks at 1 too.
  const auto y1 = run(dt, 2000, [] { surge_ieee1_cfg(-1, 0, 0.0866, 0.1732, 2.0, 0.0); }, [] {
    double o;
    surge_ieee1_exe(o);
    return o;
  });
  EXPECT_NEAR(*std::max_element(y1.begin(), y1.end()), 2.0, 1e-4);

  const auto c = run(dt, 10000, [] { surge_cigre1_cfg(24.3, 77.5, 3.83, 31.1, 0.0); }, [] {
    double o;
    surge_cigre1_exe(o);
    return o;
  });
  // A second run of step 0 alone is enough to read the constants, because the start pass computes
  // them.
  BlockDriver drv(dt);
  drv.dsdyn_begin = [] { surge_cigre1_cfg(24.3, 77.5, 3.83, 31.1, 0.0); };
  drv.dsdyn = [] {
    double o;
    surge_cigre1_exe(o);
  };
  drv.new_run(0);
  drv.finish();
  const double tn = rt_config::rtcf(4), i1 = rt_config::rtcf(7), i2 = rt_config::rtcf(8);
  EXPECT_NEAR(tn, 6.2015, 1e-4);
  // The tail starts at tn with both of its exponentials equal to 1, so the difference of their
  // amplitudes is the current there, 90% of the 31.1 peak.
  EXPECT_NEAR(i1 - i2, 0.9 * 31.1, 1e-9);
  EXPECT_NEAR(c[10000], 12.5105, 1e-3);
  // Continuous through tn: the front's end meets the tail's start.
  const int n = static_cast<int>(tn / 0.01);
  EXPECT_NEAR(c[n], c[n + 1], 0.5);

  // A tail no longer than the front: warning, output 0.
  testsupport::CaptureStdout out;
  // The tail time of 5.0 falls before the front's end at about 6.2 us, which leaves no room for a
  // tail.
  const auto z = run(dt, 100, [] { surge_cigre1_cfg(24.3, 5.0, 3.83, 31.1, 0.0); }, [] {
    double o;
    surge_cigre1_exe(o);
    return o;
  });
  EXPECT_EQ(*std::max_element(z.begin(), z.end()), 0.0);
  EXPECT_NE(out.text().find(
                "***WARN*** Specified parameters are unrealistically low. Output is set to zero."),
            std::string::npos);
}

TEST(CheckInequility, Relations) {
  // Equal operands separate the relations that include equality, codes 2 and 4, from the other
  // four. Starting out at -1 exposes a code that leaves the result unset.
  const int expect_equal[6] = {0, 0, 1, 0, 1, 0};
  for (int op = 0; op <= 5; ++op) {
    int out = -1;
    check_inequility(op, 1.0, 1.0, out);
    EXPECT_EQ(out, expect_equal[op]) << op;
  }
  int out = -1;
  // Unequal operands tell the two strict orderings apart: with 0 and 1, code 1 (less than) holds
  // and code 3 does not.
  check_inequility(1, 0.0, 1.0, out);
  EXPECT_EQ(out, 1);
  check_inequility(3, 0.0, 1.0, out);
  EXPECT_EQ(out, 0);
}
