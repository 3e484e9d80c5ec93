// The per-step driver: injection lists, change detection, the sub-step
// sequences, history currents and the end-of-step copies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "circuit.h"
#include "network/branch_lists.h"
#include "network/solution.h"
#include "runctl/buildgm.h"
#include "state/e_s5.h"
#include "state/e_s5tap.h"
#include "state/e_s8.h"
#include "state/int4.h"
#include "state/temp1.h"
#include "support/engine_state.h"

namespace {

constexpr double kDt = 50e-6;

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    e_s1::delt = kDt;
    circuit::allocate({});
  }
  void TearDown() override { testsupport::reset_data_model(); }

  // What the run loop does around the solution of step iii.
  void step(int iii) {
    ctrl::iii = iii;
    e_s1::timezero = e_s1::firststep = iii == 0;
    e_s1::laststep = false;
    e_s1::time = iii * kDt;
    int1::solution_time = (iii - 1) * kDt;
    if (e_s1::timezero) {
      for (int ss = 1; ss <= int2::nmat; ++ss) {
        e_s8::mxinv(ss) = 1;
        int2::ntriang(ss) = 0;
      }
      korva_buildgm();
    }
    intsolvi();
  }

  // A 1 ohm source branch with EMF 10 V into node 1, 2 ohm to ground, and
  // a switch of 1 ohm ON from node 1 to ground, starting OFF.
  int divider() {
    circuit::branch(1, 0, 1, "RE", {1.0, 10.0});
    circuit::branch(1, 1, 0, "R", {2.0});
    const int sw = circuit::branch(1, 1, 0, "S", {});
    korva_initswbr(1, sw, 1.0, 1e9, 0.0, 0.0, "SWITCH");
    return sw;
  }
};

TEST_F(Driver, InjectionNodesAreListedAtTimeZero) {
  for (int i = 1; i <= 4; ++i) circuit::branch(1, i, 0, "R", {1.0});
  e_s0::ggin(2, 1) = 0.5;
  e_s0::ccin(3, 1) = 1e-19;
  e_s0::ccin(1, 1) = 1e-21;  // too small to count
  e_s0::enabccin(4, 1) = true;
  step(0);
  EXPECT_EQ(int2::nmb(1), 3);
  EXPECT_EQ(int2::ll(1, 1), 2);
  EXPECT_EQ(int2::ll(2, 1), 3);
  EXPECT_EQ(int2::ll(3, 1), 4);
  EXPECT_EQ(int4::ggind(2, 1), 0.5);
  EXPECT_EQ(int4::ccind(1, 1), 1e-21);
  // Later steps keep the list, even for a node that gets an injection now.
  e_s0::ccin(1, 1) = 1.0;
  step(1);
  EXPECT_EQ(int2::nmb(1), 3);
  EXPECT_EQ(e_s0::vdc(1, 1), 0.0);
}

TEST_F(Driver, GroundConductanceChangeBeyondTheRelativeThresholdRefactorises) {
  circuit::branch(1, 1, 0, "R", {1.0});
  circuit::branch(1, 2, 1, "R", {1.0});
  e_s0::ggin(2, 1) = 1e10;
  step(0);
  ASSERT_EQ(int2::ntriang(1), 1);
  e_s0::ggin(2, 1) = 1e10 + 1.0;  // exactly 1e-10 of the previous value: no change
  step(1);
  EXPECT_FALSE(int4::gginchange(2));
  EXPECT_EQ(int2::ntriang(1), 1);
  e_s0::ggin(2, 1) = 1e10 + 3.0;
  step(2);
  EXPECT_TRUE(int4::gginchange(2));
  EXPECT_EQ(int2::ntriang(1), 2);
  EXPECT_EQ(e_s8::mxinv(1), 3);  // reset after the factorisation
  // From a previous value of 0 any change counts.
  e_s0::ggin(2, 1) = 0.0;
  step(3);
  e_s0::ggin(2, 1) = 1e-30;
  step(4);
  EXPECT_TRUE(int4::gginchange(2));
}

TEST_F(Driver, PlainStepsSolveOnceAndEndOnTheStep) {
  divider();
  circuit::set_options(true, false);
  for (int iii = 0; iii <= 5; ++iii) {
    step(iii);
    EXPECT_TRUE(e_s1::onstep) << iii;
    EXPECT_NEAR(int1::solution_time, iii * kDt, 1e-18);
  }
  EXPECT_EQ(int2::ntriang(1), 1);
  EXPECT_NEAR(e_s0::vdc(1, 1), 10.0 * 2.0 / 3.0, 1e-7);  // the OFF switch leaks 1e-9 S
}

TEST_F(Driver, TimedEventSwitchesInsideTheStep) {
  const int sw = divider();
  circuit::set_options(true, false);
  step(0);
  step(1);
  // Close at 0.25 of step 2.
  int1::iorv(sw, 1) = 8;
  branches::swlevl(sw, 1) = 1.25 * kDt;
  step(2);
  EXPECT_FALSE(e_s1::onstep);
  EXPECT_FALSE(branches::openbr(sw, 1));
  EXPECT_EQ(int1::iorv(sw, 1), 6);
  EXPECT_EQ(int2::ntriang(1), 2);
  EXPECT_NEAR(int1::solution_time, 2 * kDt, 1e-18);
  EXPECT_NEAR(e_s0::vdc(1, 1), 10.0 * (2.0 / 3.0) / (1.0 + 2.0 / 3.0), 1e-9);
  EXPECT_NEAR(branches::cbr(sw, 1), e_s0::vdc(1, 1), 1e-9);
}

TEST_F(Driver, WithoutInterpolationNoSwitchIsConsidered) {
  const int sw = divider();
  circuit::set_options(false, false);
  step(0);
  int1::iorv(sw, 1) = 8;
  branches::swlevl(sw, 1) = 1.25 * kDt;
  step(1);
  EXPECT_TRUE(e_s1::onstep);
  EXPECT_TRUE(branches::openbr(sw, 1));
  EXPECT_FALSE(temp1::consid(sw));
}

TEST_F(Driver, EventsStraddlingTheStepEndActAtTheEnd) {
  const int a = divider();
  const int b = circuit::branch(1, 1, 0, "S", {});
  korva_initswbr(1, b, 1.0, 1e9, 0.0, 0.0, "SWITCH");
  circuit::set_options(true, false);
  step(0);
  step(1);
  // One event just before the end, the other at the end, within 0.0001.
  int1::iorv(a, 1) = 8;
  branches::swlevl(a, 1) = 1.99995 * kDt;
  int1::iorv(b, 1) = 8;
  branches::swlevl(b, 1) = 2 * kDt;
  step(2);
  EXPECT_FALSE(branches::openbr(a, 1));
  EXPECT_FALSE(branches::openbr(b, 1));
  EXPECT_NEAR(int1::solution_time, 2 * kDt, 1e-18);
  // The state at the end is that of the switched network.
  EXPECT_NEAR(e_s0::vdc(1, 1), 10.0 * 0.4 / 1.4, 1e-9);
}

TEST_F(Driver, ChatterRemovalCutsTheStepAfterAFactorisationAtHalf) {
  circuit::branch(1, 0, 1, "RE", {1.0, 0.0});
  circuit::branch(1, 1, 0, "C", {100.0});
  circuit::set_options(true, true);
  step(0);
  EXPECT_FALSE(e_s1::onstep);  // the first factorisation asks for a half step
  EXPECT_FALSE(temp1::stabck(1));
  step(1);
  EXPECT_TRUE(e_s1::onstep);
  EXPECT_NEAR(int1::solution_time, kDt, 1e-18);
  circuit::set_options(true, false);
  e_s8::mxinv(1) = 1;
  step(2);
  EXPECT_FALSE(temp1::stabck(1));  // cleared at every solution without removal
}

TEST_F(Driver, HistoryOfInductorsAndCapacitorsOnly) {
  const int r = circuit::branch(1, 1, 2, "R", {1.0});
  const int lc = circuit::branch(1, 0, 2, "LC", {1e-3, 10.0});
  branches::ccbr(r, 1) = 5.0;
  branches::cbr(lc, 1) = 2.0;
  branches::v12l(lc, 1) = 3.0;
  branches::v20l(lc, 1) = 4.0;
  e_s0::ccgm(1, 1) = 7.0;
  history(1);
  EXPECT_EQ(branches::ccbr(r, 1), 5.0);
  EXPECT_EQ(branches::ccbrd(r, 1), 0.0);
  const double ccl = 2.0 + 3.0 * branches::g2l(lc, 1);
  const double ccc = -2.0 - 4.0 * branches::g2c(lc, 1);
  const double h = ccl * branches::rlg(lc, 1) + ccc * branches::rcg(lc, 1);
  EXPECT_DOUBLE_EQ(branches::ccl(lc, 1), ccl);
  EXPECT_DOUBLE_EQ(branches::ccc(lc, 1), ccc);
  EXPECT_DOUBLE_EQ(branches::ccbr(lc, 1), h);
  EXPECT_EQ(e_s0::ccgmd(1, 1), 7.0);
  EXPECT_EQ(e_s0::ccgm(1, 1), 0.0);  // no inductor or capacitor at node 1
  EXPECT_DOUBLE_EQ(e_s0::ccgm(2, 1), -h);
}

TEST_F(Driver, EndOfStepCopiesKeepTheExtrapolatedAcSourceEmf) {
  const int src = circuit::branch(1, 0, 1, "RE", {1.0, 3.0});
  const int other = circuit::branch(1, 1, 0, "RE", {1.0, 4.0});
  branches::thisbr(src, 1) = 5;
  storage::stori(5) = 101;
  branches::ebr(src, 1) = 6.0;
  branches::ebr(other, 1) = 8.0;
  branches::geq(other, 1) = 0.25;
  branches::geqchange(other) = true;
  e_s0::ccli(1, 1) = 2.0;
  finishup(1);
  EXPECT_EQ(branches::ebrd(src, 1), 3.0);
  EXPECT_EQ(branches::ebrd(other, 1), 8.0);
  EXPECT_EQ(branches::geqd(other, 1), 0.25);
  EXPECT_FALSE(branches::geqchange(other));
  EXPECT_EQ(int4::cclid(1, 1), 2.0);
  EXPECT_EQ(storage::this_, 0);  // the last branch's record
  options::xterpsrc(1) = false;
  finishup(1);
  EXPECT_EQ(branches::ebrd(src, 1), 6.0);
}

TEST_F(Driver, MoreTransformersThanTheSubsystemCountsEndTheRun) {
  circuit::branch(1, 1, 0, "R", {1.0});
  e_s5::numt(1) = 1;
  e_s5::jset = 2;
  e_s5tap::tss(1) = 1;
  e_s5tap::tss(2) = -1;
  e_s5::msiz(1) = e_s5::msiz(2) = 1;
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        finishup(1);
      },
      ::testing::ExitedWithCode(1), "");
  const std::string rule = " =========================================================\n";
  EXPECT_EQ(testsupport::read_file(path),
            " ***ERROR** Error duing solution of transformers. \n"
            " ***ERROR** Transformer Subsystem Numbers are mis-aligned\n" +
                rule + " ERROR: Abnormal termination of KORVA by FINISHUP    \n" + rule + " \n");
}

// A switch list naming a branch the subsystem does not have (a damaged
// snapshot, say) ends the run instead of marking outside the branch table.
TEST_F(Driver, SwitchListOutsideTheBranchesEndsTheRun) {
  circuit::branch(1, 1, 0, "R", {1.0});
  branches::nsw(1) = 1;
  for (int k : {2, 0}) {
    branches::brnsw(1, 1) = k;
    const std::string path = testsupport::make_temp_dir() + "out.txt";
    EXPECT_EXIT(
        {
          testsupport::stdout_to_file(path);
          kv::network::branch_kinds(1);
        },
        ::testing::ExitedWithCode(1), "")
        << k;
    EXPECT_NE(testsupport::read_file(path).find("Abnormal termination of KORVA by BRANCH KINDS"),
              std::string::npos)
        << k;
  }
}

}  // namespace
