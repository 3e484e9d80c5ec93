// On-line harmonic analysis, frequency tracking, sequence components.
#include "controls/harmonics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "caseinput/case_files.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "support/block_driver.h"
#include "support/engine_state.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;
using testsupport::StoreUse;

constexpr double kPi = 3.141592653589793;

double two_harmonics(double t) {
  return std::cos(2 * kPi * 50 * t + 0.5) + 0.2 * std::cos(2 * kPi * 150 * t - 1.0);
}

struct Spectrum {
  int pos = -1;
  double mag[7] = {}, phase[7] = {}, dc = -1.0;
};

TEST(OnLineFft, TwoHarmonicsWithTheFilterOffAndOn) {
  testsupport::BlockDriver drv(50e-6);
  Spectrum off, on, rms_sine, deg_sine;
  std::vector<int> positions;
  std::vector<int> sample_steps;
  bool repeats = true;
  drv.dsdyn = [&] {
    const double t = e_s1::time, x = two_harmonics(t);
    const Spectrum before = off;
    ftn180(1, 0, 7, 0, 50.0, 50.0, x, off.pos, off.mag, off.phase, off.dc);
    ftn180(1, 0, 7, 1, 50.0, 50.0, x, on.pos, on.mag, on.phase, on.dc);
    ftn180(0, 2, 7, 0, 60.0, 50.0, x + 0.3, rms_sine.pos, rms_sine.mag, rms_sine.phase,
           rms_sine.dc);
    ftn180(1, 3, 7, 0, 50.0, 50.0, std::cos(2 * kPi * 50 * t + 100.0 / 57.29577951308232),
           deg_sine.pos, deg_sine.mag, deg_sine.phase, deg_sine.dc);
    if (off.pos != 0) {
      positions.push_back(off.pos);
      sample_steps.push_back(ctrl::iii);
    } else if (ctrl::iii > 0) {
      for (int k = 0; k < 7; ++k)
        repeats = repeats && off.mag[k] == before.mag[k] && off.phase[k] == before.phase[k];
    }
  };
  drv.new_run(6000);  // 0.3 s
  drv.finish();
  EXPECT_EQ(drv.first_use(), (StoreUse{.stor = 4 * 83, .storf = 4}));
  EXPECT_TRUE(repeats);
  ASSERT_GE(positions.size(), 20u);
  EXPECT_EQ(sample_steps[0], 25);  // the first step with t >= 1.25 ms
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_EQ(positions[i], static_cast<int>(i + 1) % 16 + 1) << i;
    // Sample instants accumulate 1.25 ms: a sample may land one step late,
    // as the fraction ~0 of that step.
    EXPECT_NEAR(sample_steps[i], 25 * static_cast<int>(i + 1), 1) << i;
  }
  ASSERT_EQ(positions.size(), 240u);
  EXPECT_EQ(positions.back(), 1);
  for (int k = 0; k < 7; ++k) {
    const double mag = k == 0 ? 1.0 : k == 2 ? 0.2 : 0.0;
    EXPECT_NEAR(off.mag[k], mag, 1e-9) << "harmonic " << k + 1;
    EXPECT_NEAR(on.mag[k], mag, 1e-4) << "harmonic " << k + 1;
    EXPECT_NEAR(rms_sine.mag[k], mag * 0.707106781186548, 1e-9) << "harmonic " << k + 1;
  }
  EXPECT_NEAR(off.phase[0], 0.5, 1e-9);
  EXPECT_NEAR(off.phase[2], -1.0, 1e-9);
  EXPECT_NEAR(on.phase[0], 0.5, 1e-4);
  EXPECT_NEAR(on.phase[2], -1.0, 1e-3);
  EXPECT_NEAR(off.dc, 0.0, 1e-9);
  EXPECT_NEAR(rms_sine.phase[0], 0.5 + kPi / 2, 1e-9);
  EXPECT_NEAR(rms_sine.phase[2], -1.0 + kPi / 2, 1e-9);
  EXPECT_NEAR(rms_sine.dc, 0.3, 1e-9);
  EXPECT_NEAR(deg_sine.phase[0], -170.0, 1e-7);  // 100 degrees of a cosine, sine reference
}

TEST(OnLineFft, RunFromASnapshotGoesOnFromTheStoredState) {
  testsupport::BlockDriver drv(50e-6);
  Spectrum s;
  std::vector<int> positions;
  drv.dsdyn = [&] {
    ftn180(1, 0, 7, 1, 50.0, 50.0, two_harmonics(e_s1::time), s.pos, s.mag, s.phase, s.dc);
    if (s.pos != 0) positions.push_back(s.pos);
  };
  drv.new_run(2000);
  drv.finish();
  const size_t before = positions.size();
  drv.snapshot_run(4000);  // no time-zero step: no design, no set-up
  drv.finish();
  ASSERT_GT(positions.size(), before);
  EXPECT_EQ(positions[before], positions[before - 1] % 16 + 1);
  EXPECT_NEAR(s.mag[0], 1.0, 1e-4);
  EXPECT_NEAR(s.mag[2], 0.2, 1e-4);
  EXPECT_NEAR(s.phase[0], 0.5, 1e-4);
}

TEST(OnLineFft, SlotsOfAGroupOfThreeAndTheTrackerAfterThem) {
  for (int filter : {0, 1}) {
    testsupport::BlockDriver drv(50e-6);
    drv.dsdyn = [&] {
      const int start = e_s2::nexc;
      Spectrum s;
      for (int k = 0; k < 3; ++k)
        ftn180(0, 0, 7, filter, 50.0, 50.0, std::sin(e_s1::time), s.pos, s.mag, s.phase, s.dc);
      double f = 0.0;
      ftrac2(s.pos, 0, s.phase, 50.0, f);
      EXPECT_EQ(e_s2::stor(start + 250), f);
      EXPECT_EQ(f, 50.0);
    };
    drv.new_run(100);
    drv.finish();
    EXPECT_EQ(drv.first_use(), (StoreUse{.stor = 251, .storf = 3})) << filter;
  }
}

// The cut-off creeps by 0.2 Hz at every call, then jumps by 0.6 Hz: the
// filter is redesigned whenever it has moved by more than 0.5 Hz from its
// last design (every third call while it creeps, at once on the jump), and
// the component-store slot holds the cut-off of that design.
TEST(OnLineFft, FilterRedesignsOnceTheCutOffHasMovedHalfAHertzFromItsDesign) {
  testsupport::BlockDriver drv(50e-6);
  double fc = 337.5;
  std::vector<double> design, previous, slot, designed_fc;
  std::vector<int> redesigned_at;
  drv.dsdyn = [&] {
    fc += ctrl::iii == 0 ? 0.0 : ctrl::iii == 20 ? 0.6 : 0.2;
    Spectrum s;
    ftn180(1, 0, 7, 1, 50.0, fc / 6.75, std::sin(e_s1::time), s.pos, s.mag, s.phase, s.dc);
    design.assign(&e_s2::stor(1), &e_s2::stor(1) + 42);
    if (ctrl::iii == 0 || design != previous) {
      if (ctrl::iii > 0) redesigned_at.push_back(static_cast<int>(ctrl::iii));
      designed_fc.push_back(0.84375 * 8 * (fc / 6.75));
    } else {
      designed_fc.push_back(designed_fc.back());
    }
    slot.push_back(storage::storf(1));
    previous = design;
  };
  drv.new_run(24);
  drv.finish();
  EXPECT_EQ(redesigned_at, (std::vector<int>{3, 6, 9, 12, 15, 18, 20, 23}));
  EXPECT_EQ(slot, designed_fc);
}

// A cosine of amplitude 1 at 50 Hz for 0.1 s, then drifting to 49 Hz over
// 0.3 s, then at 49 Hz; its phase is the integral of its frequency.
double drift_frequency(double t) { return 50.0 - std::clamp(t - 0.1, 0.0, 0.3) / 0.3; }
double drifting_cosine(double t) {
  const double a = std::min(t, 0.1), b = std::clamp(t - 0.1, 0.0, 0.3), c = std::max(t - 0.4, 0.0);
  return std::cos(2 * kPi * (50.0 * a + 50.0 * b - b * b / 0.6 + 49.0 * c));
}

// Analysers of the drifting cosine: filter on and off at its frequency, and
// filter on at the frequency that a tracker following that analyser reached
// in the previous step (read from the tracker's slot, as the pages do). One
// record per step, fundamental magnitudes as peak values.
struct DriftRecord {
  double on, off, tracked, phase, f;
  int pos;
};

void drift_step(std::vector<DriftRecord>& out) {
  const int start = e_s2::nexc;
  if (e_s1::timezero) e_s2::stor(start + 250) = 50.0;
  const double f = drift_frequency(e_s1::time), tracked_f = e_s2::stor(start + 250);
  const double x = drifting_cosine(e_s1::time);
  Spectrum on, off, tracked;
  ftn180(1, 0, 7, 1, 50.0, f, x, on.pos, on.mag, on.phase, on.dc);
  ftn180(1, 0, 7, 0, 50.0, f, x, off.pos, off.mag, off.phase, off.dc);
  ftn180(1, 0, 7, 1, 50.0, tracked_f, x, tracked.pos, tracked.mag, tracked.phase, tracked.dc);
  double unused = 0.0;
  ftrac2(tracked.pos, 0, tracked.phase, 50.0, unused);
  out.push_back({on.mag[0], off.mag[0], tracked.mag[0], tracked.phase[0], tracked_f, on.pos});
}

// The cut-off creeps by far less than the redesign threshold from call to
// call and is redesigned as the drift adds up; the fundamental reads right
// throughout, between designs as at them.
TEST(OnLineFft, FundamentalOfADriftingFrequencyWithTheFilterOn) {
  testsupport::BlockDriver drv(50e-6);
  std::vector<DriftRecord> r;
  drv.dsdyn = [&] { drift_step(r); };
  drv.new_run(10000);  // 0.5 s
  drv.finish();
  EXPECT_EQ(drv.first_use(), (StoreUse{.stor = 251, .storf = 3}));
  // The largest error of each analyser from 40 ms (a full window) on, and
  // the time it was seen.
  struct Worst {
    double error = 0.0, t = 0.0;
    void see(double mag, double at) {
      if (std::fabs(mag - 1.0) > error) error = std::fabs(mag - 1.0), t = at;
    }
  } on, off, tracked;
  int samples = 0;
  for (size_t k = 800; k < r.size(); ++k) {
    if (r[k].pos == 0) continue;
    ++samples;
    on.see(r[k].on, k * 50e-6);
    off.see(r[k].off, k * 50e-6);
    tracked.see(r[k].tracked, k * 50e-6);
  }
  EXPECT_GT(samples, 350);
  EXPECT_LT(on.error, 0.005) << "at " << on.t << " s";
  EXPECT_LT(off.error, 0.005) << "at " << off.t << " s";
  EXPECT_LT(tracked.error, 0.005) << "at " << tracked.t << " s";
  EXPECT_NEAR(r.back().on, 1.0, 1e-4);  // at 49 Hz
  EXPECT_NEAR(r.back().f, 49.0, 0.05);  // the tracker followed

  // The filter alone at DC while its cut-off creeps by 0.4 Hz at every call
  // without a redesign: the output settles at the input.
  testsupport::BlockDriver filter(50e-6);
  double y = 0.0;
  filter.dsdyn = [&] {
    const double fc = 337.5 + 0.4 * ctrl::iii;
    y = pfft49(1.0, fc, 1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641,
               7.464101615137755, 3.863703305156273, 1.0, 0);
  };
  filter.new_run(2000);
  filter.finish();
  EXPECT_NEAR(y, 1.0, 1e-9);
}

// A restart from the stores alone, in a fresh data model, half-way through
// the drift: the run goes on as the uninterrupted one.
TEST(OnLineFft, RestartInsideTheDriftContinuesTheRun) {
  std::vector<DriftRecord> whole, restarted;
  {
    testsupport::BlockDriver drv(50e-6);
    drv.dsdyn = [&] { drift_step(whole); };
    drv.new_run(10000);
    drv.finish();
  }
  std::vector<double> stor, storf;
  int iii = 0;
  {
    testsupport::BlockDriver drv(50e-6);
    drv.dsdyn = [&] { drift_step(restarted); };
    drv.new_run(10000);
    for (int k = 0; k <= 5000; ++k) drv.step();  // to 0.25 s, 49.5 Hz
    stor.assign(e_s2::stor.data(), e_s2::stor.data() + e_s2::stor.size());
    storf.assign(storage::storf.data(), storage::storf.data() + storage::storf.size());
    iii = ctrl::iii;
  }
  {
    testsupport::BlockDriver drv(50e-6);  // zeroed stores, then the saved ones
    std::copy(stor.begin(), stor.end(), e_s2::stor.data());
    std::copy(storf.begin(), storf.end(), storage::storf.data());
    drv.dsdyn = [&] { drift_step(restarted); };
    ctrl::iii = iii;
    drv.snapshot_run(10001 - iii);
    drv.finish();
  }
  ASSERT_EQ(restarted.size(), whole.size());
  for (size_t k = 5001; k < whole.size(); ++k) {
    ASSERT_NEAR(restarted[k].on, whole[k].on, 1e-10) << k;
    ASSERT_NEAR(restarted[k].tracked, whole[k].tracked, 1e-10) << k;
    ASSERT_NEAR(restarted[k].phase, whole[k].phase, 1e-10 * kPi) << k;
    ASSERT_NEAR(restarted[k].f, whole[k].f, 1e-10 * 50.0) << k;
    ASSERT_EQ(restarted[k].pos, whole[k].pos) << k;
  }
}

// A fundamental at f0 Hz that moves linearly to f1 Hz between t0 and
// t0 + ramp (at once when ramp is 0), with 0.1 of each harmonic 2..nh; the
// phase of the fundamental is the integral of its frequency.
struct Drift {
  double f0, f1, t0, ramp;
  double frequency(double t) const {
    return ramp == 0.0 ? (t < t0 ? f0 : f1) : f0 + (f1 - f0) * std::clamp((t - t0) / ramp, 0.0, 1.0);
  }
  double signal(double t, int nh) const {
    const double moved = ramp == 0.0 ? std::max(t - t0, 0.0)
                         : t < t0    ? 0.0
                         : t < t0 + ramp ? (t - t0) * (t - t0) / (2 * ramp)
                                         : ramp / 2 + (t - t0 - ramp);
    const double phi = 2 * kPi * (f0 * t + (f1 - f0) * moved);
    double x = std::cos(phi);
    for (int h = 2; h <= nh; ++h) x += 0.1 * std::cos(h * phi + 0.3 * h);
    return x;
  }
};

// Magnitudes (peak) of harmonics 1..nh at the end of 0.5 s of the drift,
// filter on, the analyser given the signal's frequency, step 10 us.
std::vector<double> magnitudes_after(const Drift& d, int nh) {
  testsupport::BlockDriver drv(10e-6);
  std::vector<double> mag(nh), phase(nh);
  int pos = 0;
  double dc = 0.0;
  drv.dsdyn = [&] {
    const double t = e_s1::time;
    ftn180(1, 0, nh, 1, 50.0, d.frequency(t), d.signal(t, nh), pos, mag.data(), phase.data(), dc);
  };
  drv.new_run(50000);
  drv.finish();
  return mag;
}

// After a slow drift (a few mHz per call, far below the redesign threshold
// from one call to the next) every harmonic reads as in a run started at
// the final frequency, to 0.02 %: the filter was redesigned as the drift
// added up, and is compensated where the harmonics lie on the design it
// runs with. So it does after a step of the cut-off to just under the
// threshold, which leaves the filter on its first design. A step of 10 us
// keeps the linear interpolation of the sample instants, which differs
// between the two runs, below 1e-4.
TEST(OnLineFft, HarmonicsAfterADriftReadAsAtTheFinalFrequency) {
  struct Case {
    int nh;
    Drift drift;
  };
  const Case cases[] = {
      {7, {50.0, 49.0, 0.05, 0.3}},  {7, {50.0, 51.0, 0.05, 0.3}},
      {15, {50.0, 49.0, 0.05, 0.3}}, {15, {50.0, 51.0, 0.05, 0.3}},
      {7, {50.0, 48.0, 0.05, 0.3}},  {7, {50.0, 50.07, 0.05, 0.0}},  // 0.47 Hz of cut-off
  };
  for (const Case& c : cases) {
    const Drift& d = c.drift;
    const auto got = magnitudes_after(d, c.nh);
    const auto want = magnitudes_after({d.f1, d.f1, 0.0, 0.0}, c.nh);
    for (int h = 1; h <= c.nh; ++h)
      EXPECT_NEAR(got[h - 1] / want[h - 1], 1.0, 2e-4)
          << "NH " << c.nh << ", " << d.f0 << " -> " << d.f1 << " Hz, harmonic " << h << ": "
          << got[h - 1] << " for " << want[h - 1];
  }
}

// Analysers of 7 and of 15 harmonics on one creeping frequency sit off their
// first designs by the same ratio at every step (0.1 Hz/s, under both
// redesign thresholds); the factors kept for one count must not serve the
// other. Side by side, in either order, each reads as it reads alone.
TEST(OnLineFft, AnalysersOfTwoHarmonicCountsAtOneRatioReadAsEachAlone) {
  const Drift d{50.0, 50.03, 0.0, 0.3};
  // Every step's magnitudes and phases of each analyser, by count.
  auto run = [&d](std::vector<int> counts) {
    std::map<int, std::vector<double>> out;
    testsupport::BlockDriver drv(50e-6);
    drv.dsdyn = [&] {
      const double t = e_s1::time;
      for (const int nh : counts) {
        double mag[15], phase[15], dc = 0.0;
        int pos = 0;
        ftn180(1, 0, nh, 1, 50.0, d.frequency(t), d.signal(t, 15), pos, mag, phase, dc);
        out[nh].insert(out[nh].end(), mag, mag + nh);
        out[nh].insert(out[nh].end(), phase, phase + nh);
      }
    };
    drv.new_run(6000);
    drv.finish();
    return out;
  };
  auto alone = run({7});
  alone.merge(run({15}));
  for (const std::vector<int>& order : {std::vector<int>{7, 15}, std::vector<int>{15, 7}}) {
    auto both = run(order);
    for (const int nh : {7, 15}) {
      ASSERT_EQ(both[nh].size(), alone[nh].size());
      EXPECT_TRUE(both[nh] == alone[nh]) << "NH " << nh << ", NH " << order[0] << " called first";
    }
  }
}

// At a constant frequency the filter keeps its first design and the tables
// compensate it: the outputs of such runs, taken from the engine before the
// redesign rule and the compensation followed a drift, to the bit.
TEST(OnLineFft, ConstantFrequencyOutputsAreUnchanged) {
  struct Case {
    int nh;
    double f;
    std::vector<double> mag, phase;  // harmonics 1, 4, 7, ...
  };
  const Case cases[] = {
      {7, 50.0, {0x1.000002021f6dp+0, 0x1.999ac27c0fd71p-4, 0x1.97c985dbfa4eep-4},
       {-0x1.94b423511p-17, 0x1.32f9373efb71ep+0, 0x1.0c0c431a6c49ep+1}},
      {15, 49.3,
       {0x1.fff5210b12158p-1, 0x1.990272f417554p-4, 0x1.9c4178f5055f1p-4, 0x1.98707c5762159p-4,
        0x1.95310a97a96e9p-4},
       {-0x1.52fd893eap-16, 0x1.331f42752cebcp+0, 0x1.121878cb76edap+1, 0x1.7ede29ae0a82cp+1,
        -0x1.33e3c7d4eb6f3p+1}},
  };
  for (const Case& c : cases) {
    const Drift d{c.f, c.f, 0.0, 0.0};
    testsupport::BlockDriver drv(50e-6);
    std::vector<double> mag(c.nh), phase(c.nh);
    int pos = 0;
    double dc = 0.0;
    drv.dsdyn = [&] {
      const double t = e_s1::time;
      ftn180(1, 0, c.nh, 1, 50.0, c.f, d.signal(t, c.nh) + 0.2 * std::sin(2 * kPi * 1234.5 * t),
             pos, mag.data(), phase.data(), dc);
    };
    drv.new_run(2000);
    drv.finish();
    for (int h = 1, i = 0; h <= c.nh; h += 3, ++i) {
      EXPECT_EQ(mag[h - 1], c.mag[i]) << "NH " << c.nh << ", harmonic " << h;
      EXPECT_EQ(phase[h - 1], c.phase[i]) << "NH " << c.nh << ", harmonic " << h;
    }
  }
}

TEST(OnLineFft, TimeStepTooLongForTheSamplingStops) {
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        testsupport::BlockDriver drv(2e-3);
        drv.dsdyn = [] {
          Spectrum s;
          ftn180(1, 0, 7, 1, 50.0, 50.0, 1.0, s.pos, s.mag, s.phase, s.dc);
        };
        drv.new_run(10);
        drv.finish();
      },
      ended,
      "^" + literal(" ***ERROR** Sampling rate is too high for calculation time step.\n"
                    " ***ERROR**  Reduce time step in Project Settings or Reduce \n"
                    " ***ERROR** Number of Harmonics in On-Line Frequency Scanner.\n") +
          "(.|\n)*" + literal("Abnormal termination of KORVA by ON_LINE_FFT"));
  // One sample per step exactly is accepted.
  testsupport::BlockDriver drv(1.0 / (16 * 50.0));
  Spectrum s;
  drv.dsdyn = [&] { ftn180(1, 0, 7, 0, 50.0, 50.0, std::cos(2 * kPi * 50 * e_s1::time), s.pos, s.mag, s.phase, s.dc); };
  drv.new_run(40);
  drv.finish();
  EXPECT_NEAR(s.mag[0], 1.0, 1e-9);
}

void analyser_with_eight_harmonics() {
  stdout_to_stderr();
  testsupport::BlockDriver drv(50e-6);
  drv.dsdyn = [] {
    int pos = 0;
    double mag[8], phase[8], dc;
    ftn180(1, 0, 8, 0, 50.0, 50.0, 1.0, pos, mag, phase, dc);
  };
  drv.new_run(10);
  drv.finish();
}

void transform_of_eighteen_samples() {
  stdout_to_stderr();
  double x[18] = {}, mag[8], phase[8], dc;
  ftcaln(x, 8, mag, phase, dc);
}

TEST(OnLineFft, HarmonicCountOutsideTheRadix2SetEndsTheRunWithAMessage) {
  const std::string want =
      "^" + literal(" ***ERROR** Number of harmonics in On-Line Frequency Scanner must be 7, 15, "
                    "31, 63, 127 or 255\n") +
      "(.|\n)*" + literal("Abnormal termination of KORVA by ON_LINE_FFT");
  EXPECT_EXIT(analyser_with_eight_harmonics(), ::testing::ExitedWithCode(1), want);
  EXPECT_EXIT(transform_of_eighteen_samples(), ::testing::ExitedWithCode(1), want);
}

TEST(OnLineFft, TransformOfTheLargestBufferAgainstADirectSum) {
  const int nh = 255, n = 512;
  std::vector<double> x(n), mag(nh), phase(nh);
  for (int i = 0; i < n; ++i) x[i] = std::sin(0.37 * i * i) + 0.25;  // broadband
  double dc = 0.0;
  ftcaln(x.data(), nh, mag.data(), phase.data(), dc);
  for (int h : {1, 2, 77, 255}) {
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i) {
      re += x[i] * std::cos(2 * kPi * h * i / n);
      im -= x[i] * std::sin(2 * kPi * h * i / n);
    }
    EXPECT_NEAR(mag[h - 1], 2 * std::hypot(re, im) / n, 1e-12) << h;
    EXPECT_NEAR(phase[h - 1], std::atan2(im, re), 1e-10) << h;
  }
  double mean = 0.0, nyquist = 0.0;
  for (int i = 0; i < n; ++i) {
    mean += x[i] / n;
    nyquist += (i % 2 ? -x[i] : x[i]) / n;
  }
  EXPECT_NEAR(dc, std::fabs(mean + nyquist) * (mean > 0 ? 1 : -1), 1e-12);
}

TEST(OnLineFft, CompensationTables) {
  EXPECT_EQ(zftn_gain(1), 1.0);
  EXPECT_EQ(zftn_gain(14), 1.0);
  EXPECT_GT(zftn_gain(15), 1.0);
  EXPECT_DOUBLE_EQ(zftn_gain(216), 1.4142135623731);
  EXPECT_DOUBLE_EQ(zftn_gain(255), 2.88597855977193);
  EXPECT_DOUBLE_EQ(zftn_phase(1), 0.01788756207910318);
  EXPECT_DOUBLE_EQ(zftn_phase(216), 4.71238898038469);
  EXPECT_DOUBLE_EQ(zftn_phase(255), 5.68725543614822);
  double mag[3] = {1, 1, 1}, phase[3] = {0, 0, 3.0};
  zftn(3, mag, phase);  // step 64: tables at 64, 128, 192
  EXPECT_EQ(mag[0], zftn_gain(64));
  EXPECT_EQ(phase[1], zftn_phase(128));
  EXPECT_NEAR(phase[2], 3.0 + zftn_phase(192) - 2 * kPi, 1e-15);
}

TEST(FrequencyTracker, WaitsTwoPeriodsThenFollowsThePhaseDrift) {
  testsupport::BlockDriver drv(1e-3);
  std::vector<double> f_at_update;
  double f = 0.0, phase = 3.1;
  drv.dsdyn = [&] {
    const int pos = ctrl::iii % 20 == 10 ? 1 : 3;  // a period completes at 10 ms, 30 ms, ...
    if (pos == 1) {
      phase += 0.01;
      if (phase > kPi) phase -= 2 * kPi;  // the drift goes on across the wrap
    }
    ftrac2(pos, 0, &phase, 50.0, f);
    if (pos == 1) f_at_update.push_back(f);
  };
  drv.new_run(200);
  drv.finish();
  ASSERT_EQ(f_at_update.size(), 10u);
  EXPECT_EQ(f_at_update[0], 50.0);  // 10 ms and 30 ms: before 2 / F
  EXPECT_EQ(f_at_update[1], 50.0);
  for (size_t i = 2; i < f_at_update.size(); ++i)
    EXPECT_NEAR(f_at_update[i] / f_at_update[i - 1], 1 + 0.01 * 0.159154943091895, 1e-13) << i;
}

TEST(SequenceComponents, BalancedSetsAndDistortion) {
  double m1, m2, m0, a1, a2, a0;
  seqfilter(2, 2, 2, 10, -110, 130, m1, m2, m0, a1, a2, a0, 1, 1);
  EXPECT_NEAR(m1, 2.0, 1e-12);
  EXPECT_NEAR(m2, 0.0, 1e-12);
  EXPECT_NEAR(m0, 0.0, 1e-12);
  EXPECT_NEAR(a1, 10.0, 1e-9);
  seqfilter(1, 1, 1, 0.2, 0.2, 0.2, m1, m2, m0, a1, a2, a0, 0, 0);  // zero sequence
  EXPECT_NEAR(m0, 1.0, 1e-12);
  EXPECT_NEAR(a0, 0.2, 1e-12);

  const double deg = 1.0 / 57.29577951308232;
  double ma[2] = {1, 1}, mb[2] = {1, 1}, mc[2] = {1, 1};
  double aa[2] = {100 * deg, 0.3}, ab[2] = {-20 * deg, 0.3 + 2 * kPi / 3},
         ac[2] = {220 * deg, 0.3 - 2 * kPi / 3};
  ftseqn(2, 3, ma, mb, mc, aa, ab, ac);
  EXPECT_NEAR(ma[0], 1.0, 1e-12);  // harmonic 1 positive, harmonic 2 negative sequence
  EXPECT_NEAR(mb[0], 0.0, 1e-12);
  EXPECT_NEAR(aa[0], -170.0, 1e-9);
  EXPECT_NEAR(mb[1], 1.0, 1e-12);
  EXPECT_NEAR(ma[1], 0.0, 1e-12);
}

// Results are kept for repeated arguments: a repeat, however many other
// calls came between, and the same numbers under other units give what a
// first call gives.
TEST(SequenceComponents, RepeatedArgumentsGiveTheFirstAnswers) {
  struct Out {
    double v[6];
    bool operator==(const Out& o) const { return std::memcmp(v, o.v, sizeof v) == 0; }
  };
  auto call = [](int i, int in_unit, int out_unit) {
    Out o;
    const double x = 0.37 * i;
    seqfilter(1 + 0.01 * i, 2 - 0.003 * i, 0.5, x, x - 2.1, x + 1.9, o.v[0], o.v[1], o.v[2], o.v[3],
              o.v[4], o.v[5], in_unit, out_unit);
    return o;
  };
  constexpr int kSets = 600;  // more than are kept
  std::vector<Out> first;
  for (int i = 0; i < kSets; ++i) first.push_back(call(i, 0, 0));
  for (int i = kSets - 1; i >= 0; --i) EXPECT_EQ(call(i, 0, 0), first[i]) << i;
  for (int i = 0; i < kSets; ++i) {
    ASSERT_EQ(call(i, 0, 0), first[i]) << i;
    ASSERT_EQ(call(i, 0, 0), first[i]) << i;  // at once again
  }
  const Out degrees_in = call(5, 1, 0), degrees_out = call(5, 0, 1);
  EXPECT_FALSE(degrees_in == first[5]);
  EXPECT_FALSE(degrees_out == first[5]);
  EXPECT_EQ(call(5, 0, 0), first[5]);
  EXPECT_EQ(call(5, 1, 0), degrees_in);
}

TEST(SequenceComponents, TotalHarmonicDistortion) {
  const double mag[3] = {10, 3, 4};
  double rel[3] = {-1, -1, -1};
  EXPECT_NEAR(thdn(3, 1, mag, rel), 50.0, 1e-12);
  EXPECT_NEAR(rel[0], 100.0, 1e-12);
  EXPECT_NEAR(rel[1], 30.0, 1e-12);
  EXPECT_NEAR(rel[2], 40.0, 1e-12);
  EXPECT_NEAR(thdn(3, 0, mag, rel), 0.5, 1e-15);
  const double none[3] = {0, 3, 4};
  rel[1] = -7;
  EXPECT_EQ(thdn(3, 1, none, rel), 0.0);
  EXPECT_EQ(rel[1], -7.0);
}

}  // namespace
