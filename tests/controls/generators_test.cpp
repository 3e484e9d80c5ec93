// Signal generators, the reference angle, the phase advance and the sampler.
#include "controls/generators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "state/ctrl.h"
#include "state/e_s1.h"
#include "support/block_driver.h"
#include "support/engine_state.h"

namespace {

using testsupport::BlockDriver;

constexpr double kPi = 3.141592653589793;
// A 50 Hz cycle is 400 of these steps, so run lengths below convert at 20 steps per millisecond.
constexpr double kDt = 50e-6;

// y and t are parallel, one entry per step from time zero, so a run to step N leaves N + 1 entries
// in each.
struct GenRun {
  std::vector<double> y, t;
  std::string printed;
  int stor = 0;
};

// Drives one sgen11 call per step and records its output beside the engine time, so the checks
// compare against the time the block itself saw. The printed text is read only after the run has
// finished, and stor is the number of store slots the block took.
GenRun sgen(int kind, double amp, double f, int n, int nr, int nc, double tstart, int last) {
  GenRun r;
  testsupport::CaptureStdout out;
  BlockDriver drv(kDt);
  drv.dsdyn = [&] {
    r.y.push_back(sgen11(kind, amp, f, n, nr, nc, tstart));
    r.t.push_back(e_s1::time);
  };
  drv.new_run(last);
  drv.finish();
  r.printed = out.text();
  r.stor = drv.first_use().stor;
  return r;
}

TEST(Sgen11, SineDescribesItselfRunsForItsPeriodsThenStops) {
  // Five periods of 20 ms end at 0.1 s, while 2200 steps reach 0.11 s, which leaves 10 ms to show
  // that the output stays at zero afterwards.
  const GenRun r = sgen(1, 1.0, 50.0, 1, 0, 5, 0.0, 2200);
  EXPECT_EQ(r.printed,
            "\n"
            " **** SIN WAVE SIGNAL OF FREQ =   50.00     & AMPLITUDE   1.000     ****\n"
            "  5 PERIODS OF  0.2000E-01SECS START AT TIME =  0.000    \n");
  EXPECT_EQ(r.stor, 11);
  EXPECT_EQ(r.y[0], 0.0);
  for (size_t i = 0; i < r.y.size(); ++i) {
    // The step at 0.1 s itself is left unchecked, because rounding in the time may put it on
    // either side of the stop.
    if (r.t[i] < 0.1 - 1e-9) {
      EXPECT_NEAR(r.y[i], std::sin(2 * kPi * 50 * r.t[i]), 1e-9) << r.t[i];
    } else if (r.t[i] > 0.1 + 1e-9) {
      EXPECT_EQ(r.y[i], 0.0) << r.t[i];
    }
  }
}

TEST(Sgen11, WrongArgumentsLeaveItInoperative) {
  const std::string mistake =
      " **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****\n"
      "      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE\n"
      "\n **** EXECUTION CONTINUING ****\n\n";
  struct Case {
    int kind, n;
    double f, tstart;
    std::string printed;
  };
  // The first three cases have a zero frequency, a kind of 0 and a negative start time. The last
  // asks for a band from harmonic 4 up to harmonic 3, which is empty; its heading is already
  // printed when the mistake is reported.
  for (const Case& c :
       {Case{1, 1, 0.0, 0.0, mistake}, Case{0, 1, 50.0, 0.0, mistake},
        Case{1, 1, 50.0, -1.0, mistake},
        Case{3, 4, 50.0, 0.0,
             "\n ****  3 HARMONIC FUNCTION GENERATOR BASED ON F =  50.00     ****\n" + mistake}}) {
    const GenRun r = sgen(c.kind, 1.0, c.f, c.n, 0, 5, c.tstart, 400);
    EXPECT_EQ(r.printed, c.printed) << c.kind << " " << c.f;
    for (double y : r.y) ASSERT_EQ(y, 0.0);
  }
}

TEST(Sgen11, SquareWaveRampAndHarmonicBand) {
  const double f = 50.0;
  const GenRun sq = sgen(2, 2.0, f, 1, 0, 3, 0.01, 1400);
  // Two ramp periods come before the three full ones, so the sine lasts 5 * 20 ms = 0.1 s.
  const GenRun ramp = sgen(1, 1.0, f, 1, 2, 3, 0.0, 2400);
  // The band runs from harmonic 3 to harmonic 5, and its periods are those of the lowest one: 4 /
  // 150 Hz = 26.7 ms.
  const GenRun band = sgen(5, 1.0, f, 3, 0, 4, 0.0, 1700);
  EXPECT_EQ(band.printed,
            "\n ****  5 HARMONIC FUNCTION GENERATOR BASED ON F =  50.00     ****\n"
            " AND STARTING AT F =  150.0     HERTZ.\n"
            " **** EACH HARMONIC HAS AN AMPLITUDE OF  0.4576    \n"
            "  4 PERIODS OF  0.6667E-02SECS START AT TIME =  0.000    \n");
  for (size_t i = 0; i < sq.y.size(); ++i) {
    const double t = sq.t[i];
    if (t < 0.01 || t > 0.07) {
      EXPECT_EQ(sq.y[i], 0.0) << t;
      continue;
    }
    const double s = std::sin(2 * kPi * f * (t - 0.01));
    if (std::fabs(std::fabs(s) - 0.7071) < 1e-6) continue;  // on the level
    // The wave has three levels: plus or minus the amplitude where the sine is beyond 0.7071, zero
    // between. At 5 ms after the start the sine is 1 and the output 2; at 1 ms it is 0.31 and the
    // output 0.
    EXPECT_EQ(sq.y[i], s > 0.7071 ? 2.0 : (s < -0.7071 ? -2.0 : 0.0)) << t;
  }
  for (size_t i = 0; i < ramp.y.size(); ++i) {
    const double t = ramp.t[i];
    if (t > 0.1 - 1e-9) break;
    // The amplitude grows linearly over two periods: at 5 ms the sine is 1 and the output 0.125.
    const double r = std::min(1.0, t / 0.04);
    EXPECT_NEAR(ramp.y[i], r * std::sin(2 * kPi * f * t), 1e-9) << t;
  }
  // Harmonics 3, 4 and 5 of F, each of amplitude 1 / (3 * 0.7285).
  for (size_t i = 0; i < band.y.size(); ++i) {
    const double t = band.t[i];
    if (t > 4.0 / 150.0 - 1e-9) break;
    double want = 0.0;
    for (int h = 3; h <= 5; ++h) want += std::sin(2 * kPi * h * f * t);
    EXPECT_NEAR(band.y[i], want / (3 * 0.7285), 2e-3) << t;
  }
}

TEST(Generators, ReferenceAnglePhaseAdvanceAndSampler) {
  BlockDriver drv(kDt);
  std::vector<double> angle, still, held;
  double oa = 0, ob = 0, oc = 0;
  const double w = 2 * kPi * 50;
  drv.dsdyn = [&] {
    angle.push_back(e_omegaref(w));
    still.push_back(e_omegaref(0.0));
    // A 2.5-step interval is first seen to have passed at the third step, and the next interval
    // counts from there. Counting from multiples of 2.5 would instead sample at steps 0, 3, 5 and
    // 8.
    held.push_back(sampl2(2.5 * kDt, ctrl::iii));
    const double th = w * e_s1::time;
    // F is read on the time-zero step only.
    edph2(std::cos(th), std::cos(th - 2 * kPi / 3), std::cos(th + 2 * kPi / 3), oa, ob, oc,
          ctrl::iii == 0 ? 50.0 : 0.0);
  };
  drv.new_run(500);
  drv.finish();
  EXPECT_EQ(drv.first_use().stor, 4);
  EXPECT_EQ(drv.first_use().storf, 4);
  for (int i = 0; i <= 500; ++i) {
    const double a = std::fmod(w * i * kDt, 2 * kPi);
    // The remainder folds the difference into half a turn either way, so an angle just below 2 pi
    // matches an expected value just above 0.
    EXPECT_NEAR(std::remainder(angle[i] - a, 2 * kPi), 0.0, 1e-9) << i;
    EXPECT_GE(angle[i], 0.0);
    EXPECT_LE(angle[i], 2 * kPi);
    EXPECT_EQ(still[i], 0.0);
    EXPECT_EQ(held[i], i - i % 3) << i;  // a sample every third step
  }
  // One step ahead, to second order in the step's angle.
  const double th = w * 500 * kDt, d = w * kDt;
  // The outputs are those of the last step, 500. Here d is 0.0157 rad, which makes the tolerance
  // about 2.5e-4, far less than the error of an output with no advance in phases b and c.
  EXPECT_NEAR(oa, std::cos(th + d), d * d);
  EXPECT_NEAR(ob, std::cos(th + d - 2 * kPi / 3), d * d);
  EXPECT_NEAR(oc, std::cos(th + d + 2 * kPi / 3), d * d);
}

}  // namespace
