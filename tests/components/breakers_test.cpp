// Breakers, timed breaker and fault logic, three-phase faults: the rules of
// one step with branch currents set by hand, through the block driver.
#include "components/breakers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "state/branches.h"
#include "state/e_s1.h"
#include "state/e_warn.h"
#include "state/harmimp.h"
#include "state/int1.h"
#include "state/options.h"
#include "support/engine_state.h"
#include "switch_bench.h"

namespace {

using swtest::ended;
using swtest::literal;
using swtest::stdout_to_stderr;
using swtest::SwitchBench;

// What a step leaves behind: the switch state, the request and the current level at which the
// request opens the breaker. A request of 6 means none is pending; -13 waits for a positive
// current to fall to the level, 13 for a negative one to rise to it.
struct State {
  bool open;
  int request;
  double level;
};

// Step 0 sets the breaker up closed or open; step 1 finds the current `i`
// and the request `pending` left by the previous step and gets the command.
struct Rule {
  // State set at time zero. The request and current below are put in place only after that step.
  bool closed;
  int pending;
  double i;
  int command;
  // Nonzero lets an open command act at once, whatever the current.
  int open_now;
  State want;
};

// Plays a rule through two steps and returns the state after the second. level_before is the level
// found by that step, so a rule can show whether it was kept or replaced.
template <class Breaker>
State one_step(const Rule& r, Breaker&& breaker, double level_before = 0.0) {
  SwitchBench b;
  b.drv.dsdyn = [&] {
    if (e_s1::timezero)
      breaker(0, r.closed ? 1 : 0);
    else
      breaker(r.open_now, r.command);
  };
  b.drv.new_run(1);
  b.drv.step();
  // These values must be written between the two steps: the breaker reads them in step 1, and
  // setting them earlier would let step 0 come after them.
  int1::iorv(1, 1) = r.pending;
  branches::cbr(1, 1) = r.i;
  branches::swlevl(1, 1) = level_before;
  b.drv.step();
  return {branches::openbr(1, 1), int1::iorv(1, 1), branches::swlevl(1, 1)};
}

// Failures would all point into this helper, so the table row's line is passed along and printed.
void expect_state(const State& got, const State& want, int line) {
  EXPECT_EQ(got.open, want.open) << "case at line " << line;
  EXPECT_EQ(got.request, want.request) << "case at line " << line;
  EXPECT_DOUBLE_EQ(got.level, want.level) << "case at line " << line;
}

TEST(Breaker1, RulesOfOneStepWithChopLevelOne) {
  struct Case {
    int line;
    Rule rule;
  };
  // The level is passed as -1.0, but its sign follows the current: 5.0 waits for 1.0 and -5.0 for
  // -1.0. A current of exactly 1.0 is already within the level and opens at once. Rows that end
  // with level 0.0 never touched it, since one_step starts it at 0.0.
  const Case cases[] = {
      // Ordered open: a request at the level's crossing, or open at once.
      {__LINE__, {true, 6, 5.0, 0, 0, {false, -13, 1.0}}},
      {__LINE__, {true, 6, -5.0, 0, 0, {false, 13, -1.0}}},
      {__LINE__, {true, 6, 1.0, 0, 0, {true, 6, 1.0}}},
      {__LINE__, {true, 6, -0.3, 0, 0, {true, 6, 1.0}}},
      {__LINE__, {true, 6, 5.0, 0, 1, {true, 6, 1.0}}},
      // A pending request: the current reached the level, open whatever
      // the command; otherwise a close command withdraws it.
      {__LINE__, {true, -13, 0.8, 1, 0, {true, 6, 1.0}}},
      {__LINE__, {true, 13, -0.8, 0, 0, {true, 6, 1.0}}},
      {__LINE__, {true, -13, 5.0, 1, 0, {false, 6, 0.0}}},
      {__LINE__, {true, 13, -5.0, 0, 0, {false, 13, -1.0}}},
      // Only a command of 1 closes; 2 keeps either state.
      {__LINE__, {false, 6, 5.0, 2, 0, {true, 6, 0.0}}},
      {__LINE__, {false, 6, 5.0, 1, 0, {false, 6, 0.0}}},
      {__LINE__, {true, 6, 5.0, 2, 0, {false, 6, 0.0}}},
  };
  for (const Case& c : cases)
    expect_state(one_step(c.rule,
                          [](int open_now, int cmd) {
                            korva_breaker1(1, 1, 0.5, 1e6, -1.0, open_now, cmd);
                          }),
                 c.rule.want, c.line);
}

TEST(Breaker, RequestsKeepTheLevelOfTheLastSwitching) {
  struct Case {
    int line;
    Rule rule;
  };
  const Case cases[] = {
      {__LINE__, {true, 6, 5.0, 0, 0, {false, -13, 0.25}}},
      {__LINE__, {true, 6, -5.0, 0, 0, {false, 13, 0.25}}},
      {__LINE__, {true, 6, 0.0, 0, 0, {true, 6, 0.0}}},
      {__LINE__, {true, 6, 1e-3, 0, 1, {true, 6, 0.0}}},
  };
  for (const Case& c : cases)
    expect_state(one_step(c.rule,
                          [](int open_now, int cmd) {
                            korva_breaker(1, 1, 0.5, 1e6, open_now, cmd);
                          },
                          0.25),
                 c.rule.want, c.line);
}

TEST(Breaker, SafetyTurnoffIsReportedWithInterpolation) {
  testsupport::CaptureStdout out;
  // Request -13 was left by a positive current. Finding -0.1 means that zero has been passed with
  // the breaker still closed, so it opens now and says so. The empty State is a filler, as the
  // result is checked below.
  const State s = one_step({true, -13, -0.1, 0, 0, {}}, [](int open_now, int cmd) {
    korva_breaker(1, 1, 0.5, 1e6, open_now, cmd);
  });
  EXPECT_TRUE(s.open);
  EXPECT_EQ(out.text(), " BREAKER:Safety turnoff at nodes:           1           0 ss:           1\n");
}

TEST(Breaker1, RecordsTheResistanceOfItsState) {
  struct Case {
    double ron;
    int command;
    double want;
  };
  // A closed breaker records its ON resistance, but not less than 1e-12, so 1e-15 is raised to
  // that. An open one records its OFF resistance.
  for (const Case& c : {Case{0.5, 1, 0.5}, Case{1e-15, 1, 1e-12}, Case{0.5, 0, 1e6}}) {
    SwitchBench b;
    b.drv.dsdyn = [&] { korva_breaker1(1, 2, c.ron, 1e6, 0.0, 0, c.command); };
    b.drv.new_run(2);
    b.drv.finish();
    EXPECT_DOUBLE_EQ(harmimp::branch_r(2, 1), c.want) << c.ron << " " << c.command;
  }
  // An ideal breaker closes with no conductance of its own.
  SwitchBench b;
  b.drv.dsdyn = [] { korva_breaker1(1, 2, 1e-15, 1e6, 0.0, 0, 1); };
  b.drv.new_run(0);
  b.drv.finish();
  EXPECT_TRUE(branches::idealbr(2, 1));
  // The OFF side of an ideal breaker stays an ordinary conductance, 1 / 1e6.
  EXPECT_DOUBLE_EQ(branches::geqof(2, 1), 1e-6);
}

TEST(E1pbrkr1, ChopLevelFromTheConfigurationStore) {
  SwitchBench b;
  // Each cfg call stores one chop level, and the exe calls fetch them in the same order. Swapping
  // either pair would give branch 1 the level 2, and its current of 5 would no longer open it at
  // once.
  b.drv.dsdyn_begin = [] {
    e1pbrkr1_cfg(0.5, 1e6, 9.0);
    e1pbrkr1_cfg(0.5, 1e6, -2.0);
  };
  b.drv.dsdyn = [] {
    // Closed at time zero and ordered open from step 1 on, when the currents set below are found.
    e1pbrkr1_exe(1, 1, 0.5, 1e6, 0, e_s1::timezero ? 1 : 0);
    e1pbrkr1_exe(1, 2, 0.5, 1e6, 0, e_s1::timezero ? 1 : 0);
  };
  b.drv.new_run(1);
  b.drv.step();
  branches::cbr(1, 1) = 5.0;
  branches::cbr(2, 1) = -5.0;
  b.drv.step();
  EXPECT_TRUE(branches::openbr(1, 1));  // within its chop level of 9
  EXPECT_FALSE(branches::openbr(2, 1));
  EXPECT_EQ(int1::iorv(2, 1), 13);
  // The level takes the sign of the current, here -5.
  EXPECT_DOUBLE_EQ(branches::swlevl(2, 1), -2.0);
  // Two cfg calls, one stored value each.
  EXPECT_EQ(b.drv.first_use().rtcf, 2);
}

// A run from a snapshot refreshes the conductance of the state the breaker
// is not in; bad data leave them and warn.
TEST(Breaker1, SnapshotStartRefreshesTheInactiveConductance) {
  SwitchBench b;
  // The block lambda captures both by reference, so changing them between runs changes what the
  // next run passes in.
  double ron = 0.5, roff = 1e6;
  b.drv.dsdyn = [&] {
    korva_breaker1(1, 1, ron, roff, 0.0, 0, 1);
    korva_breaker1(1, 2, ron, roff, 0.0, 0, 0);
  };
  b.drv.new_run(1);
  b.drv.finish();
  ron = 0.25;
  roff = 1e5;
  b.drv.snapshot_run(1);
  b.drv.finish();
  // Branch 1 is closed, so its OFF conductance becomes 1 / 1e5 while the active one stays at 1 /
  // 0.5 = 2. Branch 2 is open, so its ON conductance becomes 1 / 0.25 = 4 while the active one
  // stays at 1e-6.
  EXPECT_DOUBLE_EQ(branches::geqof(1, 1), 1e-5);
  EXPECT_DOUBLE_EQ(branches::geq(1, 1), 2.0);
  EXPECT_DOUBLE_EQ(branches::geqon(2, 1), 4.0);
  EXPECT_DOUBLE_EQ(branches::geq(2, 1), 1e-6);

  // Now ON at 2e6 exceeds OFF at 1e5. Both breakers refuse the pair, which gives one warning each,
  // and keep the values of the previous run.
  ron = 2e6;
  testsupport::CaptureStdout out;
  b.drv.snapshot_run(1);
  b.drv.finish();
  EXPECT_DOUBLE_EQ(branches::geqof(1, 1), 1e-5);
  EXPECT_EQ(out.text(),
            " ***WARN*** OFF resistance of switch must be larger than ON resistance, Proceeding "
            "with original values.\n"
            " ***WARN*** OFF resistance of switch must be larger than ON resistance, Proceeding "
            "with original values.\n");
}

TEST(E1pbrkr1, SnapshotStartWithBadDataWritesTwoLines) {
  SwitchBench b;
  double ron = 0.5;
  b.drv.dsdyn_begin = [] { e1pbrkr1_cfg(0.5, 1e6, 0.0); };
  b.drv.dsdyn = [&] { e1pbrkr1_exe(1, 1, ron, 1e6, 0, 1); };
  b.drv.new_run(0);
  b.drv.finish();
  // The OFF resistance of 1e6 is unchanged, so raising ON above it is enough to be refused. This
  // routine words its message differently from korva_breaker1.
  ron = 2e6;
  testsupport::CaptureStdout out;
  b.drv.snapshot_run(1);
  b.drv.finish();
  EXPECT_EQ(out.text(),
            " OFF resistance of switch must be larger than ON res.\n"
            " Proceeding with original values.\n");
}

TEST(BreakerDeathTest, DataErrorsStopTheRun) {
  // Equal resistances are refused too: the open one must be strictly greater. The two component
  // numbers appear in the message, so they are set first.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        e_warn::comp_id1 = 4;
        e_warn::comp_id2 = 9;
        e1pbrkr1_cfg(1e6, 1e6, 0.0);
      },
      ended,
      "^" + literal(" ***ERROR** Open resistance must be greater than closed resistance"
                    "[           4 :           9 ]\n") +
          "(.|\n)*by BREAKER1    \n");
  // The branch check reports BREAKER as the caller, although korva_breaker1 was called.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        SwitchBench b;
        b.drv.dsdyn = [] { korva_breaker1(1, -2, 0.5, 1e6, 0.0, 0, 1); };
        b.drv.new_run(0);
        b.drv.finish();
      },
      ended, "^" + literal("Negative Branch #   -2 in SS  1\n") + "(.|\n)*by BREAKER     \n");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        SwitchBench b;
        b.drv.dsdyn = [] { korva_breaker(1, 1, 2.0, 1.0, 0, 1); };
        b.drv.new_run(0);
        b.drv.finish();
      },
      ended, literal("must be larger than the ON resistance.") + "(.|\n)*by BREAKER     \n");
}

// Outputs of one timed routine over 0 .. 1 s at 1 ms; steps within half a
// step of an edge are not compared.
void expect_pattern(const std::vector<double>& out, const std::vector<double>& edges,
                    bool on_first, const char* what) {
  // Must equal the step that the callers hand to block_outputs, as times are rebuilt from the
  // index alone.
  const double dt = 1e-3;
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double t = n * dt;
    // Each edge already passed flips the state. With edges 0.1 and 0.3 and a start of off, t = 0.2
    // has passed one edge and is on, and t = 0.35 has passed two and is off again.
    bool on = on_first, near = false;
    for (double e : edges) {
      // On an edge, rounding decides which side a step falls on, so either value is accepted
      // there.
      if (std::abs(t - e) < 0.5 * dt) near = true;
      if (t >= e) on = !on;
    }
    if (!near) {
      EXPECT_EQ(out[n], on ? 1.0 : 0.0) << what << " at t = " << t;
    }
  }
}

TEST(TimedBreaker, OnceAndCyclic) {
  auto run = [](double a, double b, int mode, bool fault) {
    return testsupport::block_outputs(1e-3, 1000, [=] {
      // Starts at -1, which is neither state, so a routine that fails to write its output shows
      // up.
      int out = -1;
      (fault ? korva_tfault : korva_tbreak)(a, b, mode, out);
      return static_cast<double>(out);
    });
  };
  // The first time turns the output on and the second turns it off. With the times swapped, the
  // output starts on and the same edges turn it off and on.
  expect_pattern(run(0.1, 0.3, 0, false), {0.1, 0.3}, false, "tbreak(0.1, 0.3, 0)");
  expect_pattern(run(0.3, 0.1, 0, false), {0.1, 0.3}, true, "tbreak(0.3, 0.1, 0)");
  // The cycle repeats with the later time as its period: 0.1 and 0.3 come back as 0.4 and 0.6,
  // then 0.7 and 0.9, and 1.0 begins the next.
  expect_pattern(run(0.1, 0.3, 1, false), {0.1, 0.3, 0.4, 0.6, 0.7, 0.9, 1.0}, false,
                 "tbreak(0.1, 0.3, 1)");
  expect_pattern(run(0.3, 0.1, 1, false), {0.1, 0.3, 0.4, 0.6, 0.7, 0.9, 1.0}, true,
                 "tbreak(0.3, 0.1, 1)");
  // The fault routine has the opposite sense, 1 outside the interval and 0 inside it.
  expect_pattern(run(0.1, 0.3, 0, true), {0.1, 0.3}, true, "tfault(0.1, 0.3, 0)");
  const auto same = testsupport::block_outputs(1e-3, 3, [] {
    int out = -1;
    tbreak1(0.1, 0.3, 0, out);
    return static_cast<double>(out);
  });
  // Three steps give four outputs because time zero counts as well; all lie before the first edge
  // at 0.1 s.
  EXPECT_EQ(same, std::vector<double>(4, 0.0));
}

TEST(TimedBreakerDeathTest, EqualTimes) {
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        testsupport::block_outputs(1e-3, 1, [] {
          int out = -1;
          korva_tbreak(0.2, 0.2, 0, out);
          return 0.0;
        });
      },
      ended,
      "^" + literal(" ERROR: Breaker on/off times are the same\n") + "(.|\n)*by TBREAK      \n");
  // A fault of no duration is off at time zero and stops the run after it.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        testsupport::block_outputs(1e-3, 1, [] {
          int out = -1;
          korva_tfault(0.2, 0.2, 1, out);
          // Printing at time zero only proves that the routine returned 0 there. The error has to
          // follow this line, which places the stop in the next step.
          if (e_s1::timezero) std::cout << " out " << out << "\n";
          return 0.0;
        });
      },
      ended,
      "^" + literal(" out 0\n ERROR: Fault duration is zero\n") + "(.|\n)*by TFAULT      \n");
}

// Branches: 1 A-B, 2 B-C, 3 C-A, 4 A-ground, 5 B-ground, 6 C-ground.
TEST(ThreePhaseFault, TypesCloseTheirBreakers) {
  // Digit k is 1 when branch k is closed. Type 4 gives 000110, A and B to ground. Types 8, 9 and
  // 10 take the phase pairs in the order A-B, C-A, B-C, so type 9 closes branch 3 and not branch
  // 2.
  const char* want[] = {"", "000100", "000010", "000001", "000110", "000101", "000011",
                        "000111", "100000", "001000", "010000", "111000", "000000"};
  for (int type = 0; type <= 12; ++type) {
    // All three routines must give the same pattern. Their argument orders differ: the first takes
    // the resistances before the commands, the second after the type, and the third gets its OFF
    // resistance and chop level from the configuration call.
    for (int which = 0; which < 3; ++which) {
      SwitchBench b;
      if (which == 2) b.drv.dsdyn_begin = [] { e3phflt1_cfg(1e6, 0.0); };
      b.drv.dsdyn = [&] {
        if (which == 0) korva_3phfault(1, 1, 2, 3, 4, 5, 6, 0.5, 1e6, 0, 1, type);
        if (which == 1) korva_3phfault1(1, 1, 2, 3, 4, 5, 6, 0, 1, type, 0.0, 0.5, 1e6);
        if (which == 2) e3phflt1_exe(1, 1, 2, 3, 4, 5, 6, 0, 1, type, 0.5);
      };
      b.drv.new_run(0);
      b.drv.finish();
      std::string closed;
      for (int k = 1; k <= 6; ++k) closed += branches::openbr(k, 1) ? '0' : '1';
      // Type 0 closes nothing, like type 12.
      EXPECT_EQ(closed, type == 0 ? "000000" : want[type]) << "type " << type << " model " << which;
    }
  }
}

TEST(ThreePhaseFault, ConfiguredFaultLimitsItsOnResistance) {
  SwitchBench b;
  int on = 1;
  b.drv.dsdyn_begin = [] { e3phflt1_cfg(10.0, -2.0); };
  b.drv.dsdyn = [&] { e3phflt1_exe(1, 1, 2, 3, 4, 5, 6, 0, on, 11, 1.0); };
  b.drv.new_run(1);
  b.drv.step();
  for (int k = 1; k <= 6; ++k) {
    // A conductance of 10 is 0.1 ohm, not the 1.0 passed in: against an OFF resistance of only 10
    // the ON resistance is brought down, here to a hundredth of it. This holds for all six
    // branches, including the ground ones that type 11 leaves open.
    EXPECT_DOUBLE_EQ(branches::geqon(k, 1), 10.0) << k;
    EXPECT_DOUBLE_EQ(branches::geqof(k, 1), 0.1) << k;
  }
  on = 0;  // the fault clears: each phase-to-phase breaker waits for its level
  // The configured level of -2.0 acts as 2 on a positive current. Branch 1 at 5.0 is above it and
  // places a request, while branch 2 at 1.5 is already below it and opens in this step.
  branches::cbr(1, 1) = 5.0;
  branches::cbr(2, 1) = 1.5;
  b.drv.step();
  EXPECT_EQ(int1::iorv(1, 1), -13);
  EXPECT_DOUBLE_EQ(branches::swlevl(1, 1), 2.0);
  EXPECT_TRUE(branches::openbr(2, 1));
  // One configuration call takes two stored values here.
  EXPECT_EQ(b.drv.first_use().rtcf, 2);
}

}  // namespace
