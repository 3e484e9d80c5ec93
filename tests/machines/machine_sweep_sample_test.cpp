// A sample of the machine sweep (bench/tools/machine_sweep): studies each
// run in a child process and judged against the same study at a small step.
// Run-ups from rest into a heavy star and into a fault run to their end as
// the 5 us run does; an unbalanced star at 500 us, beyond its zero
// sequence's limit, is ended no later than the earlier builds ended it; an
// induction machine started at ten times the small step settles where that
// run does. Each run, restarted half way from its own snapshot, gives the
// uninterrupted run's records bit for bit and ends where it does.
#include <gtest/gtest.h>

#include <cstdio>
#include <span>

#include "support/engine_state.h"
#include "support/machine_sweep.h"

namespace {

using namespace machine_sweep;

struct Expected {
  const char* family;
  double step;
  Verdict verdict;
};

// Runs the studies, each child starting from the data model as at program
// start whatever the tests before it left, and checks each row's verdict.
std::vector<Row> expect_verdicts(const std::vector<Study>& studies, std::span<const Expected> expected) {
  std::vector<Row> rows = sweep(studies, 2, 100.0, [] { testsupport::reset_data_model(); });
  EXPECT_EQ(rows.size(), expected.size());
  for (std::size_t k = 0; k < std::min(rows.size(), expected.size()); ++k) {
    SCOPED_TRACE(describe(rows[k]));
    EXPECT_EQ(rows[k].study->family, expected[k].family);
    EXPECT_DOUBLE_EQ(rows[k].step, expected[k].step);
    EXPECT_STREQ(verdict_name(rows[k].verdict), verdict_name(expected[k].verdict));
  }
  return rows;
}

// Open-machine studies whose runs are all ended: each end's message names
// `what`, and each run restarted from a snapshot taken `after` s past the
// opening ends at the same step.
std::vector<Row> expect_open_ends(const std::vector<Study>& studies, std::span<const Expected> expected, double after,
                                  const char* what) {
  const double was = snapshot_at;
  snapshot_at = (studies[0].m.interruption.on + after) / studies[0].finish;
  std::vector<Row> rows = expect_verdicts(studies, expected);
  snapshot_at = was;
  for (const Row& r : rows) {
    SCOPED_TRACE(describe(r));
    EXPECT_NE(std::string(r.run.message).find(what), std::string::npos);
    EXPECT_EQ(r.restart_check, HalfCheck::same) << describe_halves(r, false);
  }
  return rows;
}

TEST(MachineSweepSample, PmRunUpsRunAndTheRunawayEnds) {
  const std::vector<Study> studies = pm_population(true);
  const Expected expected[] = {
      {"PM run-up", 5e-6, Verdict::sound},
      {"PM run-up", 50e-6, Verdict::sound},
      {"PM run-up into fault", 5e-6, Verdict::sound},
      {"PM run-up into fault", 50e-6, Verdict::sound},
      {"PM steady", 500e-6, Verdict::ended},
  };
  // The snapshot before the runaway's end (0.2995 s).
  const double was = snapshot_at;
  snapshot_at = 0.4;
  const std::vector<Row> rows = expect_verdicts(studies, expected);
  ASSERT_EQ(rows.size(), std::size(expected));
  const double snapshot = snapshot_time(rows[4].study->finish, rows[4].step);
  snapshot_at = was;
  // The runaway ends on its watch, with a message, by the time the earlier
  // builds ended it; the sound runs' watches stay a rise or more short of
  // their chains (4 and 5).
  EXPECT_NE(std::string(rows[4].run.message).find("at t ="), std::string::npos) << rows[4].run.message;
  EXPECT_LE(rows[4].run.t_end, 0.4515 + 1e-9);
  for (const std::size_t k : {1, 3}) {
    EXPECT_LE(rows[k].run.chain_zero, 3);
    EXPECT_LE(rows[k].run.chain_dq, 4);
  }  // The restarts, the runaway's among them (it ends after the snapshot).
  for (const Row& r : rows) EXPECT_EQ(r.restart_check, HalfCheck::same) << describe_halves(r, false);
  EXPECT_GT(rows[4].restart.t_begun, snapshot);
}

// What a restart is held to: one bit of its records, its end or its
// message apart is a difference; an end before the snapshot's time must
// come in the first half, alike.
TEST(MachineSweepSample, ARestartDiffersOnOneBitOrAnotherEnd) {
  const double half = 0.05, step = 50e-6;
  Outcome run;
  run.status = 0;
  run.t_begun = 0.1;
  run.steps_after = 1000;
  run.sum_after = 0x1234;
  Outcome ended = run;
  ended.status = 1;
  std::snprintf(ended.message, sizeof ended.message, "growing, at t = 0.1 s");
  Outcome early = ended;
  early.t_begun = 0.03;
  Outcome first_half = early;
  first_half.first_ended = 1;
  const auto with = [](Outcome o, auto change) {
    change(o);
    return o;
  };
  // A lasting-swing warning at t.
  const auto warned = [](Outcome o, double t) {
    o.warned = 1;
    o.warned_at = t;
    std::snprintf(o.warning, sizeof o.warning, " ***WARN*** Speed swinging by 0.15 pu for good, at t = %g s", t);
    return o;
  };
  const struct {
    const char* what;
    Outcome run, restarted;
    HalfCheck check;
  } cases[] = {
      {"the same", run, run, HalfCheck::same},
      {"one bit of the records", run, with(run, [](Outcome& o) { o.sum_after ^= 1; }), HalfCheck::differs},
      {"a step fewer", run, with(run, [](Outcome& o) { --o.steps_after; }), HalfCheck::differs},
      {"ended where the run went on", run, ended, HalfCheck::differs},
      {"the same end", ended, ended, HalfCheck::same},
      {"another message", ended, with(ended, [](Outcome& o) { o.message[0] = 'G'; }), HalfCheck::differs},
      {"ended a step later", ended, with(ended, [step](Outcome& o) { o.t_begun += step; }), HalfCheck::differs},
      {"ended in the first half, alike", early, first_half, HalfCheck::ended_first},
      {"ended before the snapshot, restarted anyway", early, early, HalfCheck::differs},
      {"the first half ended, the run did not", run, first_half, HalfCheck::differs},
      {"the same warning after the snapshot", warned(run, 0.08), warned(run, 0.08), HalfCheck::same},
      {"the warning not given", warned(run, 0.08), run, HalfCheck::differs},
      {"another warning", warned(run, 0.08), warned(run, 0.09), HalfCheck::differs},
      {"not warned again", warned(run, 0.03), run, HalfCheck::same},
      {"warned again", warned(run, 0.03), warned(run, 0.03), HalfCheck::differs},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_restart(c.run, c.restarted, half, step), c.check) << c.what;
}

TEST(MachineSweepSample, AnInductionStartSettlesAsAtTheSmallStepAndRestarts) {
  const Expected expected[] = {{"IM start", 20e-6, Verdict::sound}, {"IM start", 200e-6, Verdict::sound}};
  const std::vector<Row> rows = expect_verdicts(im_population(true), expected);
  for (const Row& r : rows) {
    EXPECT_EQ(r.restart_check, HalfCheck::same) << describe_halves(r, false);
    EXPECT_GT(r.restart.steps_after, 0) << describe_halves(r, false);
  }
}

// An open machine whose two interface modes beat (random 1 at 300 us,
// its d/q currents turning by about 1.4 rad a step and growing 2 % a step
// on average, between 0.95 and 1.13 a step): ended within twice the
// small-step run's terminal peak, where no steady count followed it (138
// times the crest with the supply cut at once; 2.9 times opened at current
// zero, exit 0). A restart ends it at the same step.
TEST(MachineSweepSample, AnOpenMachineWhoseInterfaceModesBeatEndsWithinTwiceItsSmallStepPeak) {
  std::vector<Study> studies;
  for (Study& s : im_population(false))
    if (s.family == "IM interruption" && s.name.starts_with("random 1, ") && s.name.ends_with("0.1 s")) {
      s.steps = {300e-6};
      studies.push_back(std::move(s));
    }
  ASSERT_EQ(studies.size(), 2u);
  const Expected expected[] = {{"IM interruption", 300e-6, Verdict::ended},
                               {"IM interruption", 300e-6, Verdict::ended}};
  // The snapshot taken while the currents grow, 20 ms after the opening.
  for (const Row& r : expect_open_ends(studies, expected, 0.02, "their peak over 16 steps growing"))
    EXPECT_LT(r.run.peak_v, 2.0 * r.ref.peak_v) << describe(r);
}

// A supply opened at current zero leaves a current flowing in the zero
// sequence while its phases open one by one, and the interface's runaway
// rides on it (random 1.6 of a probe: X'' 2.8 times its stator leakage):
// ended within ten times the crest at 200 and 500 us (they ended at 31 and
// 14 times), not falsely. Each restarted from a snapshot taken 2 ms after
// the opening, to the same end.
TEST(MachineSweepSample, AZeroSequenceRunawayRidingOnAnOpenPhasesCurrentEndsInTime) {
  std::vector<Study> studies;
  for (Study& s : im_population(false))
    if (s.name == "random 1.6, supply opened at current zero for 0.1 s") {
      s.steps = {200e-6, 500e-6};
      s.finish = s.m.interruption.on + 0.05;  // ended by then
      studies.push_back(std::move(s));
    }
  ASSERT_EQ(studies.size(), 1u);
  const Expected expected[] = {{"IM interruption", 200e-6, Verdict::ended},
                               {"IM interruption", 500e-6, Verdict::ended}};
  for (const Row& r : expect_open_ends(studies, expected, 0.002, "Zero-sequence current changing sign"))
    EXPECT_LT(r.run.peak_v, 10.0 * im_crest(r.study->m.mc)) << describe(r);
}

// A zero sequence whose root lies just beyond -1 (random 5.5 of a probe,
// started through 10 % X at 1 ms: 1.007 a step) grows from rounding too
// slowly for the steps' count, and is held by saturation at 8 % of the
// crest 10 s on. At the study's finish (1.633 s) it is still at 1e-10 pu;
// run on 3 s it is ended on its levels, counted from 1e-4 pu of current,
// at 3.834 s at a thousandth of the crest, where with its watches cleared
// it reaches 8 % and its 500 us run keeps rounding. The 1 ms run restarted
// from a snapshot half way ends at the same step.
TEST(MachineSweepSample, ASlowZeroSequenceRunawayThroughASupplysInductanceEnds) {
  Study study;
  for (Study& s : im_population(false))
    if (s.name == "random 5.5, start through 10 % X") study = std::move(s);
  ASSERT_EQ(study.name, "random 5.5, start through 10 % X");
  const double finish = study.finish;
  study.finish += 3.0;
  const std::vector<Job> jobs = {{&study, 1e-3, true},
                                 {&study, 1e-3, true, Halves::this_build},
                                 {&study, 1e-3, true, Halves::none, true},
                                 {&study, 500e-6, true}};
  const std::vector<Outcome> out = run_jobs(jobs, 2, 100.0, [] { testsupport::reset_data_model(); });
  ASSERT_EQ(out.size(), jobs.size());
  const double crest = im_crest(study.m.mc);
  EXPECT_EQ(out[0].status, 1);
  EXPECT_NE(std::string(out[0].message).find("Zero-sequence current changing sign"), std::string::npos)
      << out[0].message;
  EXPECT_GT(out[0].t_end, finish);
  EXPECT_LT(out[0].v0_end, 0.01 * crest);
  EXPECT_EQ(check_restart(out[0], out[1], snapshot_time(study.finish, 1e-3), 1e-3), HalfCheck::same);
  EXPECT_EQ(out[2].status, 0) << out[2].message;
  EXPECT_GT(out[2].v0_end, 10.0 * out[0].v0_end);
  EXPECT_EQ(out[3].status, 0) << out[3].message;
  EXPECT_LT(out[3].v0_end, 1e-12 * crest);
}

// A machine of five windings, whose matrix fills its block's area, keeps
// its d/q counts in slots its form spares (the configured block's last
// three; the data-file form's rotor damping histories, with no rotor
// node): opened at current zero (configured) or at once (data file) at
// 500 us, its open terminals run away and are ended within the late bound
// (they ran on to the stator current's bound at 273 and 291 kV, 500 times
// the crest), not falsely (the run with its watches cleared runs away
// too). Each restarted from a snapshot taken 10 ms after the opening, to
// the same end.
TEST(MachineSweepSample, AFiveWindingMachineOpenAtALongStepEndsInTime) {
  std::vector<Study> studies;
  for (Study& s : im_population(false))
    if (s.family == "IM cages" && (s.name == "five windings, supply opened at current zero for 0.3 s" ||
                                   s.name == "five windings, supply open for 0.1 s, data file")) {
      s.steps = {500e-6};
      s.finish = s.m.interruption.on + 0.3;  // both ended by then
      studies.push_back(std::move(s));
    }
  ASSERT_EQ(studies.size(), 2u);
  const Expected expected[] = {{"IM cages", 500e-6, Verdict::ended}, {"IM cages", 500e-6, Verdict::ended}};
  for (const Row& r : expect_open_ends(studies, expected, 0.01, "Stator d- and q-axis currents"))
    EXPECT_LT(r.run.peak_v, 10.0 * im_crest(r.study->m.mc)) << describe(r);
}

// A light load's runaways after a load rejection at 250 us end at the
// second rise of their new pace, within twice the small-step run's peak:
// the d/q currents of a balanced rest (12 steps a level, then 19 and 19,
// from twice the working point's currents; they ran a rise on, to 133 kV),
// the zero sequence of an unbalanced one (9, then 14, 12 and 13; to
// 165 kV). Each restarted from a snapshot taken while it grows, to the
// same end.
TEST(MachineSweepSample, ALightLoadsRunawayAfterALoadRejectionEndsWithinTwiceItsSmallStepPeak) {
  std::vector<Study> studies;
  for (Study& s : pm_population(false))
    if (s.family == "PM load rejection" && s.name.find("light, 1 pu star out at 0.1 s") != std::string::npos &&
        !s.name.starts_with("pmmachine")) {
      s.steps = {250e-6};
      studies.push_back(std::move(s));
    }
  ASSERT_EQ(studies.size(), 4u);
  const double was = snapshot_at;
  snapshot_at = 0.112 / studies[0].finish;
  const Expected ended{"PM load rejection", 250e-6, Verdict::ended};
  const Expected expected[] = {ended, ended, ended, ended};
  const std::vector<Row> rows = expect_verdicts(studies, expected);
  snapshot_at = was;
  for (const Row& r : rows) {
    SCOPED_TRACE(describe(r));
    const bool unbalanced = r.study->name.ends_with("unbalanced rest");
    const char* message = unbalanced ? "Zero-sequence current and voltage growing" : "Stator d- and q-axis currents growing";
    EXPECT_NE(std::string(r.run.message).find(message), std::string::npos);
    EXPECT_LT(r.run.peak_v, 2.0 * r.ref.peak_v);
    EXPECT_EQ(r.restart_check, HalfCheck::same) << describe_halves(r, false);
    EXPECT_GT(r.restart.t_begun, 0.11);
  }
}

}  // namespace
