// RMS, peak and phase meters.
#include "components/rms_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "caseinput/case_files.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/int2.h"
#include "support/block_driver.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;
using testsupport::BlockDriver;

constexpr double kPi = 3.141592653589793;
constexpr double kDt = 50e-6;

// Outputs of one call per step over steps 0 .. last.
std::vector<double> series(int last, const std::function<double(double)>& call) {
  // The clock is read inside the callback, so the signal is taken at the time of the step being
  // run, and element i of the result belongs to time i * kDt.
  return testsupport::block_outputs(kDt, last, [&] { return call(e_s1::time); });
}

TEST(Arms10, ReadsTheRmsOfSineMinusSineAndCosine) {
  const double w = 2 * kPi * 50;
  const std::function<double(double)> signals[] = {
      [&](double t) { return std::sin(w * t); }, [&](double t) { return -std::sin(w * t); },
      [&](double t) { return std::cos(w * t); }};
  for (const auto& x : signals) {
    const auto y = series(20000, [&](double t) { return arms10(x(t), 0.02, 50.0, 0.0); });
    for (int i = 0; i <= 20000; ++i) {
      const double t = i * kDt;
      // A twelfth of 20 ms is 1.667 ms, so steps 0 to 33 (1.65 ms) must read exactly 0. From step
      // 34 up to 0.5 s nothing is asserted, which leaves the reading time to settle.
      if (t < 1.0 / 600 - 1e-9) {
        ASSERT_EQ(y[i], 0.0) << t;  // the first twelfth of a period
      } else if (t >= 0.5) {
        ASSERT_NEAR(y[i], 0.7071, 0.001) << t;
      }
    }
  }
}

TEST(Arms10, TakesTenSlotsCrms11Eleven) {
  BlockDriver drv(kDt);
  // crms11 is given branch 1 of subsystem 1, so one subsystem with one branch is declared before
  // the first step.
  int2::nmat = 1;
  int2::insb(1) = 1;
  drv.dsdyn = [] {
    arms10(1.0, 0.02, 50.0, 0.0);
    crms11(1, 1, 0.02, 50.0, 0.0);
  };
  drv.new_run(5);
  drv.finish();
  // Both meters run in the same pass, so the count is their sum, 10 + 11.
  EXPECT_EQ(drv.first_use().stor, 21);
  int2::nmat = 0;
}

TEST(Crms11, BranchZeroStopsWithTheBranchCheck) {
  // The body runs in a child process that ends there, so nmat needs no reset here. Its stdout is
  // sent to stderr because that is the stream the pattern is matched against.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        BlockDriver drv(kDt);
        int2::nmat = 1;
        drv.dsdyn = [] { crms11(1, 0, 0.02, 50.0, 0.0); };
        drv.new_run(2);
        drv.finish();
      },
      ended, "^" + literal("Zero Branch Number\n") + "(.|\n)*by CRMS11      \n");
}

TEST(Vrms10, GroundEndsReadTheOtherNodeOrNothing) {
  const double w = 2 * kPi * 50;
  BlockDriver drv(kDt);
  std::vector<double> direct, one_end, minus_end, grounded;
  drv.dsdyn = [&] {
    const double x = 3.0 * std::sin(w * e_s1::time + 0.3);
    e_s0::vdc(1, 1) = x;
    // The meter fed with the value itself is the reference for the two node meters with one end at
    // ground.
    direct.push_back(arms10(x, 0.02, 50.0, 0.0));
    one_end.push_back(vrms10(1, 0, 1, 0.02, 50.0, 0.0));
    minus_end.push_back(vrms10(1, 1, 0, 0.02, 50.0, 0.0));
    grounded.push_back(vrms10(1, 0, 0, 0.02, 50.0, 0.0));
  };
  drv.new_run(4000);
  drv.finish();
  for (int i = 0; i <= 4000; ++i) {
    ASSERT_EQ(one_end[i], direct[i]) << i;  // V(nb) with its own sign
    ASSERT_EQ(minus_end[i], direct[i]) << i;
    ASSERT_EQ(grounded[i], 0.0) << i;
  }
  EXPECT_NEAR(direct.back(), 3.0 / std::sqrt(2.0), 0.01);
}

TEST(V1max4, HoldOffThenCapturesTheFirstStepThatDoesNotRise) {
  BlockDriver drv(kDt);
  std::vector<double> y, quiet;
  const double w = 2 * kPi * 50;
  drv.dsdyn = [&] {
    const double t = e_s1::time;
    y.push_back(v1max4(2.0 * std::cos(w * t), 1.0));  // starts above 0.9 VN
    quiet.push_back(v1max4(0.5 * std::sin(w * t), 1.0));
  };
  drv.new_run(1000);
  drv.finish();
  EXPECT_EQ(drv.first_use().stor, 8);
  for (int i = 0; i <= 100; ++i) ASSERT_EQ(y[i], 1.0) << i;  // hold-off to 5 ms
  // At 50 ms the signal itself is at -2, so a reading of 2 is the size of the crest and not the
  // present value.
  EXPECT_NEAR(y[1000], 2.0, 1e-3);
  // A quarter period: 0.5 at 5 ms is the last rise; the first step after it
  // that does not exceed its predecessor is captured.
  EXPECT_EQ(quiet[100], 1.0);
  // The angle is 1.5865 rad here, just past the crest, so the captured value is 0.49994 and not
  // 0.5.
  EXPECT_NEAR(quiet[101], 0.5 * std::sin(w * 101 * kDt), 1e-15);
}

TEST(D1ph10, InPhaseReadsZeroQuarterPeriodLagMinusHalfPi) {
  const double w = 2 * kPi * 50;
  BlockDriver drv(kDt);
  std::vector<double> same, lag;
  drv.dsdyn = [&] {
    const double t = e_s1::time;
    same.push_back(d1ph10(std::sin(w * t), 0.0, w, 1.0));
    lag.push_back(d1ph10(std::sin(w * t - kPi / 2), 0.0, w, 1.0));
  };
  drv.new_run(2000);
  drv.finish();
  EXPECT_EQ(drv.first_use().stor, 20);
  EXPECT_NEAR(same.back(), 0.0, 1e-9);
  // The tolerance is the angle the signal turns in one step, 314.16 * 50e-6 = 0.0157 rad.
  EXPECT_NEAR(lag.back(), -kPi / 2, w * kDt);
}

TEST(Phas3p, AngleBetweenTwoSetsAndTheirRms) {
  const double third = 2 * kPi / 3;
  for (double lead : {0.0, 0.3, -1.2}) {
    for (double th : {0.1, 2.0}) {
      double r1 = 0, r2 = 0;
      // The first set has amplitude 2 and leads the second, of amplitude 1, by lead. Two values of
      // th show that the angle does not depend on the instant.
      const double a = phas3p(2 * std::cos(th + lead), 2 * std::cos(th + lead - third),
                              2 * std::cos(th + lead + third), std::cos(th),
                              std::cos(th - third), std::cos(th + third), r1, r2);
      EXPECT_NEAR(a, lead, 1e-12) << lead << " " << th;
      EXPECT_NEAR(r1, std::sqrt(2.0), 1e-12);
      EXPECT_NEAR(r2, std::sqrt(0.5), 1e-12);
    }
  }
  double r1 = 0, r2 = 0;
  // A second set of zeros has no angle, and the result must be a plain 0: a NaN would fail the
  // equality.
  EXPECT_EQ(phas3p(1, -0.5, -0.5, 0, 0, 0, r1, r2), 0.0);
  EXPECT_EQ(r2, 0.0);
}

}  // namespace
