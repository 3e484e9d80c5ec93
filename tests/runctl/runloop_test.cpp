// The time-step loop, one run, the print-step counter and the storage rule,
// driven through the probe case model.
#include "runctl/runloop.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "hostlink/bridge.h"
#include "hostlink/exchange.h"
#include "hostlink/test_peer.h"
#include "runctl/run.h"
#include "runctl/storage_checks.h"
#include "state/assorc.h"
#include "state/clvi.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_s4.h"
#include "state/e_s8.h"
#include "state/int2.h"
#include "state/outppp.h"
#include "state/radiolinks.h"
#include "state/rt_config.h"
#include "state/run_loop.h"
#include "state/snpdat.h"
#include "state/storage.h"
#include "state/telmav3.h"
#include "support/probe_model.h"

namespace {

// What the case model saw in one pass.
struct Seen {
  std::string pass;
  // Step number as the model saw it. It is 0 at time zero and goes on from the snapshot's step
  // after a restart.
  int iii;
  double time;
  bool timezero, firststep, laststep, print_step, update_ag;
};

class RunLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    probe::reset_hooks();
    // These times give 1e-3 / 50e-6 = 20 steps after time zero and a print step every 250 / 50 = 5
    // steps.
    e_s1::delt = 50e-6;
    e_s1::print = 250e-6;
    e_s1::fintim = 1e-3;
    e_s1::time = 0.0;
    ctrl::mmm = 1;
    ctrl::nrun = 1;
    ctrl::multirun = false;
    ctrl::mrunctrl = false;
    assorc::input = "DATA";
    snpdat::iiisnp = 0;
    snpdat::newsnp = false;
    // A restart here reads no snapshot: the cursors it would restore, and
    // the storage check's references, are those of a program's start, not
    // what an earlier test's run left.
    kv::reset_cursor_references();
    // Has to come before the reset, which works through this many subsystems and would reach for
    // injection arrays that this fixture does not allocate.
    int2::nmat = 0;
    korva_resetdsd();
    outppp::outfil = false;
    outppp::snpfil = false;
    outppp::pplot = false;
    int2::nmat = 0;
    telmav3::guisoc = false;
    ctrl::not2trace = false;
    // Builds a hook that copies the loop's global state at the moment of the pass. Those globals
    // change with each step, so they cannot be inspected after the run. The name is held as a
    // pointer, which is fine for the string literals passed below.
    auto record = [this](const char* pass) {
      return [this, pass] {
        seen.push_back({pass, ctrl::iii, e_s1::time, e_s1::timezero, e_s1::firststep,
                        e_s1::laststep, run_loop::print_step, e_s4::update_ag});
      };
    };
    probe::hooks.dsdyn = record("dsdyn");
    probe::hooks.dsout = record("dsout");
    probe::hooks.dsdyn_begin = record("dsdyn_begin");
    probe::hooks.dsout_begin = record("dsout_begin");
  }
  void TearDown() override { probe::reset_hooks(); }

  // Picks out the records of one pass, in the order they were made.
  std::vector<Seen> passes(const std::string& name) const {
    std::vector<Seen> r;
    for (const Seen& s : seen)
      if (s.pass == name) r.push_back(s);
    return r;
  }

  // Runs the initialisation and then the loop, and returns the abort code that the loop reports.
  // With gui set, the run goes through a real loopback connection to a scripted peer.
  int run(bool gui = false) {
    // Under the link a scripted TELMA grants every step and answers the end
    // of the run.
    std::unique_ptr<peer::TestPeer> telma;
    if (gui) {
      telma = std::make_unique<peer::TestPeer>();
      telma->run({peer::accept(), peer::send(peer::Message().i(1).i(1000000)),
                  peer::expect_until(0), peer::send(peer::Message().i(22).i(0))});
      EXPECT_TRUE(host_link_connect("127.0.0.1", static_cast<unsigned short>(telma->port())));
    }
    telmav3::guisoc = gui;
    // Must come before the loop: it works out ndelt and the run flags from the times set by the
    // test.
    korva_initcom();
    // Starts at a value that differs from the expected 0, so a loop that does not set it is
    // noticed.
    int abort = -1;
    korva_runloop(gui, abort);
    telmav3::guisoc = false;
    if (telma) {
      // The peer collects what went wrong on its side, and the list must be empty.
      EXPECT_EQ(telma->join(), std::vector<std::string>{});
      // Drops the connection object so that the next run can connect afresh, as the test with two
      // linked runs needs.
      delete exTELMA;
      exTELMA = nullptr;
    }
    return abort;
  }

  std::vector<Seen> seen;
};

TEST_F(RunLoop, RunFromDataStepsFromZeroToFinish) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(ctrl::ndelt, 20);

  const auto steps = passes("dsdyn");
  // Steps 0 to 20 are 21 passes, one more than ndelt.
  ASSERT_EQ(steps.size(), 21u);
  std::vector<int> print_steps, last_steps, zero_steps;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    EXPECT_EQ(steps[k].iii, static_cast<int>(k));
    // Time must follow the step number, so step 20 falls on 1 ms.
    EXPECT_DOUBLE_EQ(steps[k].time, k * 50e-6);
    EXPECT_EQ(steps[k].firststep, k == 0);
    if (steps[k].print_step) print_steps.push_back(steps[k].iii);
    if (steps[k].laststep) last_steps.push_back(steps[k].iii);
    if (steps[k].timezero) zero_steps.push_back(steps[k].iii);
  }
  EXPECT_EQ(print_steps, (std::vector<int>{0, 5, 10, 15, 20}));
  EXPECT_EQ(last_steps, std::vector<int>{20});
  EXPECT_EQ(zero_steps, std::vector<int>{0});
  EXPECT_EQ(passes("dsout").size(), 21u);

  // The start-of-run passes come once, before the first dynamics pass.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].pass, "dsdyn_begin");
  EXPECT_EQ(seen[1].pass, "dsout_begin");
  EXPECT_EQ(seen[2].pass, "dsdyn");
  EXPECT_EQ(passes("dsdyn_begin").size(), 1u);
  EXPECT_EQ(passes("dsout_begin").size(), 1u);

  EXPECT_TRUE(e_s1::laststep);  // stays set after the run
  EXPECT_FALSE(e_s1::timezero);
}

TEST_F(RunLoop, NoStepsMeansExactlyTheTimeZeroStep) {
  // A finish time of zero still runs step 0, and prints it, but that step is not marked as the
  // last one.
  e_s1::fintim = 0.0;
  run();
  EXPECT_EQ(ctrl::ndelt, 0);
  const auto steps = passes("dsdyn");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].iii, 0);
  EXPECT_TRUE(steps[0].timezero);
  EXPECT_TRUE(steps[0].print_step);
  EXPECT_FALSE(steps[0].laststep);
}

TEST_F(RunLoop, RestartFromSnapshotContinuesAfterTheSnapshotStep) {
  assorc::input = "SNAP";
  snpdat::iiisnp = 1000;
  // The snapshot step 1000 stands for 1000 * 50e-6 = 0.05 s, so the finish time becomes 0.1 + 0.05
  // = 0.15 s.
  e_s1::fintim = 0.1;  // counted from the snapshot
  run();
  // The run has 0.1 / 50e-6 = 2000 steps, from 1001 to 3000. ndelt counts those after the first,
  // hence 1999.
  EXPECT_EQ(ctrl::ndelt, 1999);
  EXPECT_DOUBLE_EQ(e_s1::fintim, 0.15);

  const auto steps = passes("dsdyn");
  ASSERT_EQ(steps.size(), 2000u);
  EXPECT_EQ(steps.front().iii, 1001);
  EXPECT_EQ(steps.back().iii, 3000);
  // The start-of-run passes belong to a start from data and are left out on a restart.
  EXPECT_TRUE(passes("dsdyn_begin").empty());
  std::vector<int> print_steps;
  for (const Seen& s : steps) {
    EXPECT_FALSE(s.timezero);
    if (s.print_step) print_steps.push_back(s.iii);
  }
  // Every fifth step of the run, counted from its first.
  ASSERT_EQ(print_steps.size(), 400u);
  EXPECT_EQ(print_steps.front(), 1005);
  EXPECT_EQ(print_steps[1], 1010);
  EXPECT_EQ(print_steps.back(), 3000);
  EXPECT_TRUE(steps.back().laststep);
  EXPECT_FALSE(steps[steps.size() - 2].laststep);
}

// Under the link the output routines animate on the first and the last step,
// unless TELMA wants no graphics traffic.
TEST_F(RunLoop, UnderTheLinkAnimatedValuesOnFirstAndLastStep) {
  for (const bool quiet : {false, true}) {
    // Both runs happen in one test, so the records of the first must go before the second starts.
    seen.clear();
    ctrl::not2trace = quiet;
    EXPECT_EQ(run(true), 0);
    std::vector<int> animated;
    for (const Seen& s : passes("dsout"))
      if (s.update_ag) animated.push_back(s.iii);
    // Graphics traffic alone depends on the quiet flag; the check after this one shows that the
    // number of steps does not.
    EXPECT_EQ(animated, quiet ? std::vector<int>{} : (std::vector<int>{0, 20})) << quiet;
    EXPECT_EQ(passes("dsdyn").size(), 21u);
  }
}

TEST_F(RunLoop, PrintIntervalNeverBelowTheTimeStep) {
  // Shorter than the 50 us step, so the interval is raised to one step and every step prints.
  e_s1::print = 10e-6;
  run();
  EXPECT_DOUBLE_EQ(e_s1::print, 50e-6);
  for (const Seen& s : passes("dsdyn")) EXPECT_TRUE(s.print_step) << s.iii;
}

// A change of the print interval takes effect from the next step and keeps
// the counter.
TEST(PrintStepCounter, IntervalChangeKeepsTheCounter) {
  telmav3::guisoc = false;
  e_s1::delt = 1.0;
  // The second value is the interval the counter last worked with. It starts equal to the first,
  // so the first call sees no change.
  double print = 5.0, seen = 5.0;
  // One short of the interval, so the very first step prints and sets the counter back to zero.
  int counter = 4, steps = 5;
  bool poll = true, prt = false;
  std::string marks;
  auto step = [&] {
    korva_chkstep(print, seen, counter, steps, poll, prt);
    marks += prt ? 'P' : '.';
    EXPECT_FALSE(poll);  // no link: never polls
  };
  for (int k = 0; k < 8; ++k) step();
  // Prints fall on calls 1 and 6. Calls 7 and 8 then leave the counter at 2.
  EXPECT_EQ(marks, "P....P..");
  // The counter is not restarted, so the next call raises it to 3, which already reaches the new
  // interval of 2.
  print = 2.0;  // counter stands at 2: the next step prints
  step();
  EXPECT_EQ(steps, 2);
  for (int k = 0; k < 4; ++k) step();
  // The interval is rounded to whole steps. The last call above printed, so the count starts from
  // zero and the third call prints.
  print = 2.6;  // rounds to 3
  for (int k = 0; k < 3; ++k) step();
  EXPECT_EQ(marks, "P....P..P.P.P..P");
}

TEST(PrintStepCounter, NearestWholeStepsRoundHalvesAwayFromZero) {
  EXPECT_EQ(kv::nearest_steps(2.5), 3.0);
  EXPECT_EQ(kv::nearest_steps(2.4999), 2.0);
  // Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(kv::nearest_steps(-2.5), -3.0);
  EXPECT_EQ(kv::nearest_steps(-0.4), 0.0);
  // Neither time is exact in binary, so the quotient may miss 20 by a rounding error. Rounding to
  // the nearest step absorbs that.
  EXPECT_EQ(kv::nearest_steps(1e-3 / 50e-6), 20.0);
}

// Two subsystems with a few injection nodes; every cursor off its reset value.
class StorageRule : public ::testing::Test {
 protected:
  void SetUp() override {
    int2::nmat = 2;
    int2::nmb.allocate(2);
    int2::ll.allocate(4, 2);
    e_s0::ccin.allocate(4, 2);
    e_s0::ggin.allocate(4, 2);
    telmav3::nbrch.allocate(2);
    // nmb holds the number of injection nodes of each subsystem and ll lists their node numbers.
    // Subsystem 1 has nodes 3 and 1, deliberately out of order, and subsystem 2 has node 4.
    int2::nmb(1) = 2;
    int2::ll(1, 1) = 3;
    int2::ll(2, 1) = 1;
    int2::nmb(2) = 1;
    int2::ll(1, 2) = 4;
    // Filled in every node, so that a reset reaching beyond the listed ones shows.
    e_s0::ccin.fill(7.0);
    e_s0::ggin.fill(8.0);
    scramble();
  }
  void TearDown() override {
    // The subsystem count goes back to zero with the arrays, since code that loops over subsystems
    // would otherwise use released arrays.
    int2::nmat = 0;
    for (kv::ArrayBase* a : std::initializer_list<kv::ArrayBase*>{
             &int2::nmb, &int2::ll, &e_s0::ccin, &e_s0::ggin, &telmav3::nbrch})
      a->release();
  }
  // Sets the cursors and counters to 99, which is neither of the reset values 0 and 1. A cursor
  // that a reset leaves alone can then be told from one it restarts.
  static void scramble() {
    e_s2::nexc = 99;
    storage::nstorl = storage::nstori = storage::nstorf = storage::nstorc = 99;
    storage::this_ = 99;
    rt_config::nrtcl = rt_config::nrtci = rt_config::nrtcf = rt_config::nrtcc = 99;
    storage::nstxfrl = storage::nstxfri = storage::nstxfrf = storage::nstxfrc = 99;
    telmav3::nstol = telmav3::nstoi = telmav3::nstof = telmav3::nstoc = 99;
    telmav3::nvar = telmav3::ncx = 99;
    telmav3::nnode = telmav3::npgb = telmav3::nsubs = telmav3::ntxfr = telmav3::nxfmr = 99;
    radiolinks::ntxrx = 99;
    telmav3::ncall_no = 99;
    telmav3::ncscs = telmav3::ncscr = 99;
    telmav3::nbrch(1) = telmav3::nbrch(2) = 99;
  }
  // The counters reset before both passes.
  static void expect_pass_counters_reset() {
    // These four cursors restart at 1, so their sum is 4, while the counters in the next checks
    // restart at 0.
    EXPECT_EQ(storage::nstxfrl + storage::nstxfri + storage::nstxfrf + storage::nstxfrc, 4);
    EXPECT_EQ(telmav3::nnode + telmav3::npgb + telmav3::nsubs + telmav3::ntxfr + telmav3::nxfmr,
              0);
    EXPECT_EQ(radiolinks::ntxrx, 0);
    EXPECT_EQ(telmav3::ncall_no, 1);
    EXPECT_EQ(telmav3::ncscs + telmav3::ncscr, 0);
    EXPECT_EQ(telmav3::nbrch(1) + telmav3::nbrch(2), 0);
  }
};

TEST_F(StorageRule, BeforeTheDynamicsPassEverythingStartsAgain) {
  // With the dynamics reset the storage cursors go back to the start as well, so each step finds
  // its stored values in the same places.
  korva_resetdsd();
  expect_pass_counters_reset();
  EXPECT_EQ(e_s2::nexc, 0);
  EXPECT_EQ(storage::nstorl + storage::nstori + storage::nstorf + storage::nstorc, 4);
  EXPECT_EQ(storage::this_, 1);
  EXPECT_EQ(rt_config::nrtcl + rt_config::nrtci + rt_config::nrtcf + rt_config::nrtcc, 4);
  // This group restarts at 0, unlike the storage cursors above, which restart at 1.
  EXPECT_EQ(telmav3::nstol + telmav3::nstoi + telmav3::nstof + telmav3::nstoc, 0);
  EXPECT_EQ(telmav3::nvar + telmav3::ncx, 0);
  // Injections cleared at the injection nodes only.
  for (int ss = 1; ss <= 2; ++ss)
    for (int n = 1; n <= 4; ++n) {
      // The nodes set up in the fixture: 3 and 1 in subsystem 1, 4 in subsystem 2. The other nodes
      // must keep 7.0 and 8.0.
      const bool injection = (ss == 1 && (n == 1 || n == 3)) || (ss == 2 && n == 4);
      EXPECT_EQ(e_s0::ccin(n, ss), injection ? 0.0 : 7.0) << n << "," << ss;
      EXPECT_EQ(e_s0::ggin(n, ss), injection ? 0.0 : 8.0) << n << "," << ss;
    }
}

TEST_F(StorageRule, TheOutputPassContinuesTheStores) {
  // The output reset touches only the counters of a single pass. The stores stay at 99 because the
  // output routines go on from where the dynamics pass stopped. Restarting them here would make
  // both passes use the same elements.
  korva_resetdso();
  expect_pass_counters_reset();
  EXPECT_EQ(e_s2::nexc, 99);
  EXPECT_EQ(storage::nstorl, 99);
  EXPECT_EQ(storage::nstorc, 99);
  EXPECT_EQ(storage::this_, 99);
  EXPECT_EQ(rt_config::nrtcf, 99);
  EXPECT_EQ(telmav3::nstof, 99);
  EXPECT_EQ(telmav3::nvar, 99);
  EXPECT_EQ(telmav3::ncx, 99);
  // Node 1 is an injection node that the dynamics reset would clear; the output reset must keep
  // its value.
  EXPECT_EQ(e_s0::ccin(1, 1), 7.0);
}

TEST(InitCom, ResetsTheSolutionCountersOfEverySubsystem) {
  int2::nmat = 2;
  int2::ntriang.allocate(2);
  e_s8::mxinv.allocate(2);
  e_s0::mbus.allocate(2);
  int2::insb.allocate(2);
  clvi::icntv.allocate(3, 2);
  clvi::nchat_rep.allocate(3, 2);
  clvi::icntbr.allocate(4, 2);
  clvi::brchat_rep.allocate(4, 2);
  // The counts differ between the subsystems and stay below the allocated extents in places. A
  // reset that runs over the full extent, or uses the wrong subsystem's count, therefore shows.
  e_s0::mbus(1) = 3, e_s0::mbus(2) = 1;
  int2::insb(1) = 2, int2::insb(2) = 4;
  // Start values that differ from the expected results, so that each reset has a visible effect.
  int2::ntriang.fill(5);
  e_s8::mxinv.fill(9);
  clvi::icntv.fill(-3);
  clvi::icntbr.fill(2);
  ctrl::mmm = 1, ctrl::nrun = 1;
  snpdat::iiisnp = 0;
  // The initialisation also checks the length of the run and ends the process if it is refused, so
  // valid times are needed here.
  e_s1::delt = 50e-6, e_s1::print = 250e-6, e_s1::fintim = 1e-3;

  korva_initcom();
  for (int ss = 1; ss <= 2; ++ss) {
    EXPECT_EQ(int2::ntriang(ss), 0);
    EXPECT_EQ(e_s8::mxinv(ss), 1);
    for (int j = 1; j <= 3; ++j) {
      // Subsystem 2 has a count of 1, so entries 2 and 3 must still hold -3 there, while all three
      // are reset in subsystem 1.
      EXPECT_EQ(clvi::icntv(j, ss), j <= e_s0::mbus(ss) ? 0 : -3);
      EXPECT_EQ(clvi::nchat_rep(j, ss), j <= e_s0::mbus(ss));
    }
    for (int j = 1; j <= 4; ++j) {
      EXPECT_EQ(clvi::icntbr(j, ss), j <= int2::insb(ss) ? 0 : 2);
      EXPECT_EQ(clvi::brchat_rep(j, ss), j <= int2::insb(ss));
    }
  }
  // Clears the count and releases the arrays, which are globals that other tests in this program
  // allocate or loop over.
  int2::nmat = 0;
  for (kv::ArrayBase* a : std::initializer_list<kv::ArrayBase*>{
           &int2::ntriang, &e_s8::mxinv, &e_s0::mbus, &int2::insb, &clvi::icntv,
           &clvi::nchat_rep, &clvi::icntbr, &clvi::brchat_rep})
    a->release();
}

TEST(InitCom, FirstAndLastRunFlags) {
  int2::nmat = 0;
  snpdat::iiisnp = 0;
  e_s1::delt = 1.0, e_s1::print = 1.0, e_s1::fintim = 10.0;
  ctrl::nrun = 3;
  for (int run = 1; run <= 3; ++run) {
    ctrl::mmm = run;
    korva_initcom();
    EXPECT_EQ(ctrl::firstrun, run == 1);
    EXPECT_EQ(ctrl::lastrun, run == 3);
    // The step count is worked out anew for each run and must not grow from one run to the next.
    EXPECT_EQ(ctrl::ndelt, 10);
  }
  ctrl::nrun = 1;
}

// Step numbers must stay 32-bit integers up to one past the last step.
using InitComDeathTest = ::testing::Test;

// Runs in the child process of a death test. The status tells the outcome: 0 when the
// initialisation returns, 1 when it refuses the run.
void initcom_to_stderr(double delt, double fintim, int iiisnp, int run) {
  // EXPECT_EXIT matches its pattern against standard error only, so standard output is redirected
  // there.
  dup2(2, 1);  // the messages go to standard output
  int2::nmat = 0;
  ctrl::mmm = run, ctrl::nrun = 2;
  snpdat::iiisnp = iiisnp;
  assorc::input = iiisnp > 0 ? "SNAP" : "DATA";  // a restart is told by the input kind
  e_s1::delt = delt, e_s1::print = delt, e_s1::fintim = fintim;
  korva_initcom();
  std::exit(0);
}

// A restart goes on with the step after the snapshot's, also from step 0.
TEST(InitCom, RestartStepsCountFromTheSnapshotStep) {
  for (const int iiisnp : {0, 400}) {
    int2::nmat = 0;
    ctrl::mmm = 1, ctrl::nrun = 1;
    snpdat::iiisnp = iiisnp;
    assorc::input = "SNAP";
    e_s1::delt = 5e-5, e_s1::print = 5e-5, e_s1::fintim = 0.02;
    korva_initcom();
    // 0.02 / 5e-5 is 400 steps, of which ndelt leaves out the first. Step 0 gives the same count
    // because the restart is recognised by the input kind, not by a step number above zero.
    EXPECT_EQ(ctrl::ndelt, 400 - 1) << iiisnp;
    // For step 400 the finish time moves by 400 * 5e-5 = 0.02 s to 0.04 s; for step 0 it stays as
    // it was.
    EXPECT_DOUBLE_EQ(e_s1::fintim, 0.02 + iiisnp * 5e-5);
  }
  assorc::input = "DATA";
  snpdat::iiisnp = 0;
}

// GoogleTest runs suites whose names end in DeathTest before the others, which is better for tests
// that start child processes.
TEST_F(InitComDeathTest, RunLongerThanTheStepCounterIsRefused) {
  const char* too_long = "Duration of run is too long for the selected time step\\.(.|\n)*"
                         "Increase the solution time step or reduce the duration of run\\."
                         "(.|\n)*INITCOM";
  // The longest run allowed: one past the last step is 2147483647, the largest 32-bit integer. One
  // step more, in the next check, no longer fits.
  EXPECT_EXIT(initcom_to_stderr(1.0, 2147483646.0, 0, 1), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(initcom_to_stderr(1.0, 2147483647.0, 0, 1), ::testing::ExitedWithCode(1),
              too_long);
  // 3 s in steps of 1 ns is 3e9 steps, beyond the range, and the check applies to later runs as
  // well.
  EXPECT_EXIT(initcom_to_stderr(1e-9, 3.0, 0, 2), ::testing::ExitedWithCode(1), too_long);
  // From a snapshot the finish time counts from the snapshot step.
  EXPECT_EXIT(initcom_to_stderr(1.0, 1000.0, 2147483000, 1), ::testing::ExitedWithCode(1),
              too_long);
  // In the second run the finish time already counts from zero, so the snapshot step is not added
  // again. If it were, this run would be refused.
  EXPECT_EXIT(initcom_to_stderr(1.0, 2147483646.0, 2147483000, 2),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(initcom_to_stderr(1.0, 2147483647.0, 2147483000, 2),
              ::testing::ExitedWithCode(1), too_long);
  // A time step of zero has no valid step count, as 0 / 0 is not a number, and must be refused
  // with the same message.
  EXPECT_EXIT(initcom_to_stderr(0.0, 0.0, 0, 1), ::testing::ExitedWithCode(1), too_long);
}

}  // namespace
