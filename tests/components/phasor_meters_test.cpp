// Fundamental-wave (phasor) meters.
#include "components/phasor_meters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "caseinput/case_files.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "support/block_driver.h"
#include "support/engine_state.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;
using testsupport::BlockDriver;

constexpr double kPi = 3.141592653589793;
constexpr double kDt = 50e-6;
const double kLineRms = std::sqrt(1.5);  // of a set of phase peak 1

struct Phases {
  double v[3];
};

// A positive-sequence set of phase peak `peak` at f Hz, plus `offset`.
Phases balanced(double f, double t, double peak = 1.0, double offset = 0.0) {
  // The three phases sum to zero, so the sum of a set is three times its offset.
  const double th = 2 * kPi * f * t;
  return {{peak * std::sin(th) + offset, peak * std::sin(th - 2 * kPi / 3) + offset,
           peak * std::sin(th + 2 * kPi / 3) + offset}};
}

TEST(ZeroCrossingMeters, FollowA51HertzSetFromTheirFirstFilterSample) {
  BlockDriver drv(kDt);
  struct Out {
    double t, w, dw, vpu, fw, ff, fdw, fv;
  };
  std::vector<Out> out;
  drv.dsdyn_begin = [] { e_fwav1_cfg(kLineRms, 50.0, 0.1); };
  drv.dsdyn = [&] {
    const Phases p = balanced(51.0, e_s1::time);
    Out o{e_s1::time, 0, 0, 0, 0, 0, 0, 0};
    e_fwav1_exe(p.v, o.w, o.dw, o.vpu);
    fwav22(p.v[0], p.v[1], p.v[2], kLineRms, 2 * kPi * 50, 0.1, o.ff, o.fw, o.fdw, o.fv);
    out.push_back(o);
  };
  drv.new_run(30000);
  drv.finish();
  const testsupport::StoreUse u = drv.first_use();
  EXPECT_EQ(u.stor, 22);
  EXPECT_EQ(u.stori, 7);
  EXPECT_EQ(u.storf, 15);
  EXPECT_EQ(u.rtcf, 7);
  for (const Out& o : out) {
    // Before 0.1 s the meters report nominal values. The small margin keeps rounding in the time
    // from letting the first sample, at 0.1 s, into these checks.
    if (o.t >= 0.1 - 1e-9) break;
    ASSERT_EQ(o.w, 2 * kPi * 50) << o.t;
    ASSERT_EQ(o.dw, 0.0) << o.t;
    ASSERT_NEAR(o.vpu, 1.0, 1e-12) << o.t;
    ASSERT_EQ(o.fw, 2 * kPi * 50) << o.t;
  }
  const Out& last = out.back();
  EXPECT_NEAR(last.t, 1.5, 1e-9);
  // 2 pi * 51 = 320.442 rad/s.
  EXPECT_NEAR(last.w, 320.442, 0.01);
  // The deviation output is scaled by the 0.1 given in the configuration: 0.1 * (320.442 -
  // 314.159) = 0.6283.
  EXPECT_NEAR(last.dw, 0.6283, 0.002);
  EXPECT_NEAR(last.vpu, 1.0, 0.005);
  // Crossings taken at whole steps: within a few hundredths of a hertz.
  EXPECT_NEAR(last.ff, 51.0, 0.05);
  EXPECT_NEAR(last.fw, 2 * kPi * 51, 2 * kPi * 0.05);
  EXPECT_NEAR(last.fdw, 0.1 * 2 * kPi, 0.1 * 2 * kPi * 0.05);
  // fwav22 returns the voltage in the units of its rated value, unlike vpu, so it is divided by
  // kLineRms.
  EXPECT_NEAR(last.fv / kLineRms, 1.0003, 0.005);
}

TEST(ZeroCrossingMeters, NominalSetKeepsTheNominalFrequency) {
  // Interpolated crossing instants: exact to rounding; whole-step ones:
  // within about 0.1 Hz.
  BlockDriver drv(kDt);
  double w = 0, dw = 0, vpu = 0, f = 0, fw = 0, fdw = 0, fv = 0;
  double worst = 0.0, worst22 = 0.0;
  drv.dsdyn_begin = [] { e_fwav1_cfg(kLineRms, 50.0, 0.1); };
  drv.dsdyn = [&] {
    // The shift of 1.3 ms is 23.4 degrees, so no phase starts the run at a zero crossing.
    const Phases p = balanced(50.0, e_s1::time + 0.0013);
    e_fwav1_exe(p.v, w, dw, vpu);
    fwav22(p.v[0], p.v[1], p.v[2], kLineRms, 2 * kPi * 50, 0.1, f, fw, fdw, fv);
    // The maxima are taken over the whole run, so a brief deviation while the meter starts also
    // counts.
    worst = std::max({worst, std::fabs(w - 2 * kPi * 50), std::fabs(dw)});
    worst22 = std::max(worst22, std::fabs(f - 50.0));
  };
  drv.new_run(12000);
  drv.finish();
  EXPECT_LT(worst, 1e-9);
  EXPECT_LT(worst22, 0.1);
}

TEST(ZeroCrossingMeters, LowVoltageHoldsFwav22AndNotTheConfiguredMeter) {
  BlockDriver drv(kDt);
  double w = 0, dw = 0, vpu = 0, f = 0, fw = 0, fdw = 0, fv = 0;
  drv.dsdyn_begin = [] { e_fwav1_cfg(kLineRms, 50.0, 0.1); };
  drv.dsdyn = [&] {
    // At 0.7 of the rated voltage fwav22 stays exactly at the nominal frequency with no deviation,
    // while the configured meter still follows the 51 Hz.
    const Phases p = balanced(51.0, e_s1::time, 0.7);
    e_fwav1_exe(p.v, w, dw, vpu);
    fwav22(p.v[0], p.v[1], p.v[2], kLineRms, 2 * kPi * 50, 0.1, f, fw, fdw, fv);
  };
  drv.new_run(10000);
  drv.finish();
  EXPECT_EQ(fw, 2 * kPi * 50);
  EXPECT_EQ(fdw, 0.0);
  EXPECT_NEAR(w, 2 * kPi * 51, 0.05);
  EXPECT_NEAR(vpu, 0.7, 0.005);
}

TEST(ZeroCrossingMeters, UnbalanceWarnsAtEverySample) {
  testsupport::CaptureStdout out;
  BlockDriver drv(kDt);
  double f = 0, w = 0, dw = 0, v = 0;
  drv.dsdyn = [&] {
    // An offset of 0.1 in every phase makes the sum 0.3; over the rated 1.2247 that is the 0.245
    // pu of the message, which also prints the rated value as 1.22.
    const Phases p = balanced(50.0, e_s1::time, 1.0, 0.1);
    fwav22(p.v[0], p.v[1], p.v[2], kLineRms, 2 * kPi * 50, 0.1, f, w, dw, v);
  };
  drv.new_run(2060);  // 0.103 s: samples at 0.1, 0.101, 0.102, 0.103
  drv.finish();
  const std::string line = " FWAV22 MEASURING   1.22KV BUS DETECTS0.245 PU UNBALANCE\n";
  EXPECT_EQ(out.text(), line + line + line + line);
}

TEST(ZeroCrossingMeters, ArgumentErrorsEndTheRun) {
  // Only the time constant is zero here. The three voltages sum to zero, so no unbalance warning
  // comes before the expected text.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        BlockDriver drv(kDt);
        drv.dsdyn = [] {
          double out[4];
          fwav22(1, -0.5, -0.5, 1.0, 314.0, 0.0, out[0], out[1], out[2], out[3]);
        };
        drv.new_run(2);
        drv.finish();
      },
      ended,
      "^" + literal("\n **** YOU HAVE EITHER TS, WO OR VR EQUAL ZERO ****\n"
                    "      IN ARGUMENT OF FWAV22 SUBROUTINE") +
          "(.|\n)*by OUTMSG      \n");
  // A time constant of 0.5 ms is positive but still too small. The configuration in the start pass
  // ends the run, with no dynamics hook set.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        BlockDriver drv(kDt);
        drv.dsdyn_begin = [] { e_fwav1_cfg(1.0, 50.0, 0.0005); };
        drv.new_run(2);
        drv.finish();
      },
      ended,
      "^" + literal(" ***ERROR** Exteremely small values in Time constant, voltage or Frequency\n") +
          "(.|\n)*by FWAV22      \n");
}

TEST(PhaseMeters, ReadTheLeadOfTheSignalOnTheReference) {
  const double w = 2 * kPi * 50;
  BlockDriver drv(kDt);
  struct Out {
    double t, cos_deg, sin_deg, one_rad, one_sin;
  };
  std::vector<Out> out;
  drv.dsdyn = [&] {
    const double t = e_s1::time, th = w * t + 0.4;
    // Cosines leading by 0.4 rad, which is 22.918 degrees.
    const double a = std::cos(th), b = std::cos(th - 2 * kPi / 3), c = std::cos(th + 2 * kPi / 3);
    Out o{t, 0, 0, 0, 0};
    // The first argument selects degrees (1) or radians (0), the second the reference: against a
    // sine instead of a cosine the same signal reads 90 degrees more, 112.918.
    mphase3ps(1, 0, a, b, c, 0.02, 50.0, o.cos_deg);
    mphase3ps(1, 1, a, b, c, 0.02, 50.0, o.sin_deg);
    mphase1ps(0, 0, a, 0.02, 50.0, o.one_rad);
    mphase1ps(0, 1, a, 0.02, 50.0, o.one_sin);
    out.push_back(o);
  };
  drv.new_run(10000);
  drv.finish();
  // Two calls of each meter: 11 slots for a three-phase one and 13 for a single-phase one, with 4
  // integer slots for each of the four calls.
  EXPECT_EQ(drv.first_use().storf, 11 * 2 + 13 * 2);
  EXPECT_EQ(drv.first_use().stori, 4 * 4);
  for (const Out& o : out) {
    // The first 0.3 s, fifteen periods, are left for the meters to settle. The single-phase
    // readings get a wider margin, 0.002 rad or about 0.11 degrees against 0.01.
    if (o.t < 0.3) continue;
    ASSERT_NEAR(o.cos_deg, 22.918, 0.01) << o.t;
    ASSERT_NEAR(o.sin_deg, 112.918, 0.01) << o.t;
    ASSERT_NEAR(o.one_rad, 0.4, 0.002) << o.t;
    ASSERT_NEAR(o.one_sin, 0.4 + kPi / 2, 0.002) << o.t;
  }
}

}  // namespace
