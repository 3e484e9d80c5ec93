// A sample of the line sweep (bench/tools/line_sweep): sound studies of
// warned real fits run to their end, every step as they run with no line
// judged; lines made to run away end by their line's account before ten
// times their source. Each run is a child process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/line_sweep.h"

namespace {

using namespace line_sweep;

// The sample's studies of the sound or the runaway fits at one step.
std::vector<Study> pick(const Population& pop, bool runaway, double step) {
  std::vector<Study> out;
  for (const Study& s : pop.studies)
    if (s.fit->runaway == runaway && s.step == step) out.push_back(s);
  return out;
}

std::string describe(const Study& s, const Outcome& o) {
  return s.fit->name + " / " + s.family->name + " at " + std::to_string(s.step * 1e6) + " us" +
         (s.judged ? " judged" : " unjudged") + ": status " + std::to_string(o.status) + " at t = " +
         std::to_string(o.time) + ", " + std::to_string(o.peak / s.fit->crest) + " times the source, held " +
         std::to_string(o.held) + "; " + o.message;
}

const Population& sample() {
  static const Population pop =
      population(std::string(KORVA_TEST_DIR) + "/lines/fixtures", "", {20e-6, 50e-6}, true);
  return pop;
}

// The 400 kV line without shunt conductance (warned at set-up, not passive
// from 10 to 100 Hz) charged from DC and energised at a crest, the 220 kV
// cable energised and reclosed onto its trapped charge: sound without the
// judgements, and with them the same records to the bit.
TEST(LineSweepSample, SoundStudiesOfWarnedFitsRunToTheirEnd) {
  const std::vector<Study> studies = pick(sample(), false, 20e-6);
  ASSERT_EQ(studies.size(), 8u);
  const std::vector<Outcome> out = run_all(studies, 2, [](std::size_t, const Outcome&) {});
  for (std::size_t k = 0; k < studies.size(); k += 2) {
    const Outcome &j = out[k], &r = out[k + 1];
    ASSERT_TRUE(sound(r, studies[k].fit->crest)) << describe(studies[k + 1], r);
    EXPECT_EQ(j.status, 0) << describe(studies[k], j);
    EXPECT_TRUE(j.finished) << describe(studies[k], j);
    EXPECT_EQ(j.sum, r.sum) << describe(studies[k], j);
    EXPECT_LT(j.held, 0.85) << describe(studies[k], j);
  }
}

// FRE-DEP of gain 1.05, FRE-PHASE of gain 1.2 and an MFDTD impedance pole
// of residue -2, isolated 1 ms after energising: each grows without the
// judgements, and with them ends by its line's account below ten times its
// source.
TEST(LineSweepSample, IsolatedRunawaysEndBeforeTenTimesTheirSource) {
  const std::vector<Study> studies = pick(sample(), true, 50e-6);
  ASSERT_EQ(studies.size(), 6u);
  const std::vector<Outcome> out = run_all(studies, 2, [](std::size_t, const Outcome&) {});
  for (std::size_t k = 0; k < studies.size(); k += 2) {
    const Outcome &j = out[k], &r = out[k + 1];
    const double crest = studies[k].fit->crest;
    EXPECT_FALSE(sound(r, crest)) << describe(studies[k + 1], r);
    EXPECT_TRUE(ended_by_line(j)) << describe(studies[k], j);
    EXPECT_EQ(j.status, 1) << describe(studies[k], j);
    EXPECT_LT(j.peak, 10.0 * crest) << describe(studies[k], j);
  }
}

}  // namespace
