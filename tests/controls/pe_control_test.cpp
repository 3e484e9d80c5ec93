// Power-electronics and converter control blocks.
#include "controls/pe_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "caseinput/case_files.h"
#include "controls/converter.h"
#include "support/block_driver.h"
#include "support/console_io.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;
using testsupport::BlockDriver;

constexpr double kPi = 3.141592653589793;
constexpr double kW0 = 2 * kPi * 50.0;

}  // namespace

TEST(PhaseLocked, Tveka3LocksInTheFirstStep) {
  const double dt = 50e-6;
  BlockDriver drv(dt);
  // The comparisons sit inside a callback and would pass unseen if it were not called; the count
  // proves that they ran on steps 0 to 2000.
  int checked = 0;
  drv.dsdyn = [&] {
    const double t = e_s1::time;
    double theta, err, f;
    tveka3(std::cos(kW0 * t), std::cos(kW0 * t - 2 * kPi / 3), std::cos(kW0 * t + 2 * kPi / 3), 10,
           100, 1.0, 50.0, kPi / 2, dt, theta, err, f);
    EXPECT_LT(std::fabs(err), 1e-9) << ctrl::iii;
    EXPECT_NEAR(f, 50.0, 1e-9) << ctrl::iii;
    ++checked;
  };
  drv.new_run(2000);
  drv.finish();
  EXPECT_EQ(checked, 2001);
}

TEST(PhaseLocked, Tvekt3ErrorFollowsItsFormula) {
  const double dt = 50e-6, ph = 10.0 * kPi / 180.0;
  BlockDriver drv(dt);
  drv.dsdyn = [&] {
    // The input is taken one step back and leads by 10 degrees. With zeros where tveka3 above gets
    // 10 and 100, the frequency stays at 50 Hz and nothing pulls the angle in, so the same error
    // is expected on each step.
    const double a = kW0 * (e_s1::time - dt) + ph;
    double theta, err, f;
    tvekt3(std::sin(a), std::sin(a - 2 * kPi / 3), std::sin(a + 2 * kPi / 3), 0, 0, 1.0, 50.0, f,
           theta, err);
    EXPECT_NEAR(err, 8.151, 0.001) << ctrl::iii;
    EXPECT_NEAR(f, 50.0, 1e-9);
  };
  drv.new_run(400);
  drv.finish();
}

TEST(PhaseLocked, Tveka1WarnsAndLimits) {
  const double dt = 50e-6;
  BlockDriver drv(dt);
  double f = 0.0;
  testsupport::CaptureStdout out;
  // The upper boundary passed below is 0.9, which is under 1.0 and draws a warning on each of the
  // 2001 steps. The frequency is then held to 1.2 * 50 = 60 Hz although the input runs at 70 Hz.
  drv.dsdyn_begin = [] { tveka1_cfg(1.0, 50.0); };
  drv.dsdyn = [&] {
    double theta, err;
    // A 70 Hz input that the oscillator cannot follow above 1.2 F0.
    const double t = e_s1::time, w = 2 * kPi * 70.0;
    tveka1_exe(std::cos(w * t), std::cos(w * t - 2 * kPi / 3), std::cos(w * t + 2 * kPi / 3), 100,
               1e5, kPi / 2, 0.0, 0.9, 0.8, theta, err, f);
  };
  drv.new_run(2000);
  drv.finish();
  EXPECT_LE(f, 60.0 + 1e-9);
  EXPECT_EQ(testio::count(out.text(), "***WARN*** Upper tracking boundary must be greater than 1.0"),
            2001);
}

TEST(Firing, TvpulnAplinSamp5) {
  // Only the first angle is given, in radians. The other five follow 60 degrees apart, wrapped
  // into 0 to 360 and turned into degrees: 30 - 60 becomes 330.
  double a[6] = {kPi / 2};
  tvpuln(1, a);
  const double deg[6] = {90, 30, 330, 270, 210, 150};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(a[k], deg[k], 1e-9);
  const double x[3] = {0, 1, 2}, y[3] = {0, 10, 0};
  EXPECT_DOUBLE_EQ(aplin(3, x, y, 0.5), 5.0);
  // Outside the table the end segments are extended: 3.0 lies one unit past the last point on a
  // slope of -10, and -1.0 one unit before the first on a slope of 10.
  EXPECT_DOUBLE_EQ(aplin(3, x, y, 3.0), -10.0);
  EXPECT_DOUBLE_EQ(aplin(3, x, y, -1.0), -10.0);

  const double dt = 1e-3;
  // Sampling at 1 / (4 * dt) takes a new value every fourth step. With frequency 0 below, the
  // value of step 0 is kept.
  const auto s = testsupport::block_outputs(dt, 12, [&] {
    return samp5(ctrl::iii, 1.0 / (4 * dt), 0, 0.0, 0);
  });
  EXPECT_EQ(s, (std::vector<double>{0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12}));
  const auto h = testsupport::block_outputs(dt, 5, [&] { return samp5(ctrl::iii + 3, 0.0, 0, 0, 0); });
  for (double v : h) EXPECT_EQ(v, 3.0);
}

TEST(Converter, StageSwitchingLocksOut) {
  const double dt = 1e-3;
  const auto r = testsupport::block_outputs(dt, 12, [&] {
    // The request is held from step 3 on, yet a 1 comes only at steps 3 and 8; the 3.5 steps
    // passed last fall within the gap.
    return double(icpsw4(ctrl::iii >= 3 ? 1 : 0, 0, 5, 1, 3.5 * dt));
  });
  EXPECT_EQ(r, (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(Converter, CurrentOrderLimits) {
  double v = 0.0, i = 0.0;
  vdvocr(1.0, 1.0, 1.2, 0.9, 0.3, 0.4, v, i);
  EXPECT_NEAR(i, 1.0 / 1.001, 1e-12);
  // At a voltage of 0.2 the plain quotient would be near 5, but the order drops to 0.3. The next
  // call asks for about 10 and is capped at 1.2.
  vdvocr(1.0, 0.2, 1.2, 0.9, 0.3, 0.4, v, i);
  EXPECT_NEAR(i, 0.3, 1e-12);
  vdvocr(10.0, 1.0, 1.2, 0.9, 0.3, 0.4, v, i);
  EXPECT_DOUBLE_EQ(i, 1.2);
}

TEST(Converter, SvcAllocation) {
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        BlockDriver d(0.01);
        d.dsdyn_begin = [] { e_svcaloct1_cfg(2, 0.0, 1.0, 1.0, 0.0); };
        d.new_run(1);
        d.finish();
      },
      ended,
      "^" + literal(" ***ERROR** Unrealistic transformer leakage reactance\n"
                    " ***ERROR** Unrealistic capacitive reactive power\n") +
          "(.|\n)*by SVCALLOC    \n");
  // Without stages in service: B / (1 - BL / BT).
  BlockDriver d(0.01);
  double order = 0.0, bl = 0.0;
  d.dsdyn_begin = [] { e_svcaloct1_cfg(2, 0.1, 1.0, 2.0, 2.0); };
  d.dsdyn = [&] { e_svcaloct1_exe(-1.0, 0, order, bl); };
  d.new_run(0);
  d.finish();
  // bl is -1 / 0.4 = -2.5, and the order is -1 / (1 - 0.25), about -1.333.
  EXPECT_DOUBLE_EQ(bl, -1.0 / (0.5 - 0.1));
  EXPECT_DOUBLE_EQ(order, -1.0 / (1.0 - bl / -10.0));
}
