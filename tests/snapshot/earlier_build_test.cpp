// A snapshot that the build before the layout mark (9e383b2) wrote of a case
// at steady state, restarted here. The case (fixtures/analyser) is the small
// RC circuit with, beside it, a group of three harmonic analysers and their
// frequency tracker, as the generator and load pages have them, fed a
// three-phase 49.95 Hz voltage with a negative sequence and a 5th and a 7th
// harmonic. Its tracker moved the analysers' cut-off from the design of time
// zero (337.5 Hz) to 337.16 Hz in steps under the redesign threshold, so that
// the filters run on that first design while the component slots of the
// snapshot (1.0 s) hold 337.16 Hz, the cut-off at which that build read the
// harmonics. earlier_straight.txt holds that build's readings of its run
// going on from the snapshot to 1.05 s, every 10th step: step, tracked
// frequency, magnitudes of harmonics 1, 5, 7 and their phases (phase a), the
// negative sequence of the fundamentals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/harmonics.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_s4.h"
#include "state/snpdat.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kChannels = 8;
const char* const kNames[kChannels] = {"tracked frequency", "magnitude 1", "magnitude 5",
                                       "magnitude 7",       "phase 1",     "phase 5",
                                       "phase 7",           "negative sequence"};

double phase_voltage(double t, int p) {
  const double w = 2 * kPi * 49.95 * t, shift = -2 * kPi / 3 * p;
  return std::cos(w + 0.2 + shift) + 0.02 * std::cos(w - 0.7 - shift) +
         0.04 * std::cos(5 * (w + shift) + 0.4) + 0.03 * std::cos(7 * (w + shift) - 1.1);
}

struct Reading {
  int step = -1;
  double v[kChannels] = {};
};

// The group as the pages call it: the tracked frequency read from the
// tracker's slot (set to 50 Hz at time zero) before the three analysers.
Reading analyser_group() {
  const int base = e_s2::nexc;
  if (e_s1::timezero) e_s2::stor(base + 250) = 50.0;
  const double f = e_s2::stor(base + 250);
  double mag[3][7], ph[3][7], dc[3];
  int pos = 0;
  for (int p = 0; p < 3; ++p)
    ftn180(0, 0, 7, 1, 50.0, f, phase_voltage(e_s1::time, p), pos, mag[p], ph[p], dc[p]);
  double tracked = 0.0;
  ftrac2(pos, 0, ph[0], 50.0, tracked);
  double m1, m2, m0, a1, a2, a0;
  seqfilter(mag[0][0], mag[1][0], mag[2][0], ph[0][0], ph[1][0], ph[2][0], m1, m2, m0, a1, a2,
            a0, 0, 0);
  return {ctrl::iii, {tracked, mag[0][0], mag[0][4], mag[0][6], ph[0][0], ph[0][4], ph[0][6], m2}};
}

class EarlierBuildSnapshot : public fixture_runs::CaseRuns {
 protected:
  void SetUp() override {
    CaseRuns::SetUp();
    fixture_runs::copy_files(fixture_runs::folder("snapshot", "analyser"));
  }
  void TearDown() override {
    snpdat::layout = snpdat::layout_now;
    CaseRuns::TearDown();
  }

  // A restart from `from`.snp for `duration` seconds, with the snapshot
  // answers `snap`: the group's reading at every step, by step number.
  std::vector<Reading> restart(const std::string& from, const std::string& duration,
                               const std::string& snap = "0\n") {
    testsupport::reset_data_model();
    std::vector<Reading> seen(21001);
    // Each pass advances the node-table and transfer cursors by the map's
    // NNODES and NPAGES, as a case's page walk would.
    probe::hooks.dsdyn = [&seen] {
      telmav3::nnode += 10;
      telmav3::ntxfr += 1;
      branches::ebr(1, 1) = 100.0;
      const Reading r = analyser_group();
      seen.at(static_cast<std::size_t>(r.step)) = r;
    };
    probe::hooks.dsout = [] {
      telmav3::nnode += 10;
      telmav3::ntxfr += 1;
      e_s4::pgb(1) = e_s0::vdc(1, 1);
      e_s4::pgb(2) = branches::cbr(1, 1);
      e_s4::pgb(3) = branches::cbr(2, 1);
    };
    testio::Console console("1\n" + snap + "0\n1\n0\n0\n" + from + "\n" + duration + "\n");
    korva(false, false);
    log = console.out();
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    return seen;
  }

  testio::TempDir dir_;
};

std::vector<Reading> earlier_straight_run() {
  std::vector<Reading> records;
  std::ifstream in(fixture_runs::folder("snapshot", "analyser") / "earlier_straight.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Reading& r = records.emplace_back();
    words >> r.step;
    for (double& v : r.v) words >> v;
    EXPECT_TRUE(words && words.eof()) << line;
  }
  return records;
}

// Restarted here, the run goes on as the earlier build's went on from the
// same file, within 3e-5 of each channel's scale (its largest value; π for
// the phases). Converting the slots to the last design's cut-off, as this
// build held them, read the 7th harmonic 4.9e-3 of its scale apart.
TEST_F(EarlierBuildSnapshot, ContinuesTheRunOfTheBuildThatWroteIt) {
  const std::vector<Reading> want = earlier_straight_run();
  ASSERT_EQ(want.size(), 100u);
  const std::vector<Reading> got = restart("earlier", "0.05");
  EXPECT_EQ(snpdat::layout, 0);
  double scale[kChannels] = {};
  for (const Reading& r : want)
    for (int c = 0; c < kChannels; ++c) scale[c] = std::max(scale[c], std::fabs(r.v[c]));
  for (int c = 4; c <= 6; ++c) scale[c] = kPi;
  double worst[kChannels] = {};
  for (const Reading& w : want) {
    const Reading& g = got.at(static_cast<std::size_t>(w.step));
    ASSERT_EQ(g.step, w.step);
    for (int c = 0; c < kChannels; ++c)
      worst[c] = std::max(worst[c], std::fabs(g.v[c] - w.v[c]) / scale[c]);
  }
  for (int c = 0; c < kChannels; ++c) EXPECT_LE(worst[c], 3e-5) << kNames[c];
}

// A snapshot written after that restart is of this build's layout and
// restarts exactly: the analysers' slots hold what the restarted run holds.
TEST_F(EarlierBuildSnapshot, ASnapshotOfTheRestartedRunRestartsExactly) {
  const std::vector<Reading> first = restart("earlier", "0.05", "1\n0.025\nlater\n");
  ASSERT_NE(log.find("File: later.snp"), std::string::npos) << log;
  const std::vector<Reading> second = restart("later", "0.025");
  EXPECT_EQ(snpdat::layout, 2);
  int compared = 0;
  for (std::size_t k = 0; k < second.size(); ++k) {
    if (second[k].step < 0) continue;
    ++compared;
    for (int c = 0; c < kChannels; ++c)
      ASSERT_EQ(second[k].v[c], first[k].v[c]) << "step " << k << ", " << kNames[c];
  }
  EXPECT_EQ(compared, 500);
}

}  // namespace
