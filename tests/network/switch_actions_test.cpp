// Switch set-up, state changes, re-factorisation marks and the switching pass.
#include <gtest/gtest.h>

#include <string>

#include "circuit.h"
#include "network/solution.h"
#include "state/e_s2.h"
#include "state/e_s8.h"
#include "state/rt_config.h"
#include "state/temp1.h"
#include "support/engine_state.h"

namespace {

// Two 10 ohm resistors tie nodes 1 and 2 to ground, and the switch under test joins the two nodes.
// Each test sets the switch up itself, since only the branch exists after SetUp.
class SwitchActions : public ::testing::Test {
 protected:
  void SetUp() override {
    e_s1::delt = 50e-6;
    circuit::allocate({});
    circuit::branch(1, 1, 0, "R", {10.0});
    sw = circuit::branch(1, 1, 2, "S", {});
    circuit::branch(1, 2, 0, "R", {10.0});
    // Starts above both switch nodes, so a mark set by a switch action shows as a drop from 3 to
    // 1, the lower of nodes 1 and 2.
    e_s8::mxinv(1) = 3;
  }
  // The engine state is global and outlives the fixture object, so it has to be cleared before the
  // next test allocates its own circuit.
  void TearDown() override { testsupport::reset_data_model(); }

  // One switching pass in which the switch acts at fraction 0.5.
  void act() {
    // The pass acts only on a considered switch whose stored fraction is within the sub-step, and
    // it can clear both values. They are therefore set again before each pass.
    temp1::consid(sw) = true;
    int1::xstor(sw, 1) = 0.5;
    switchbr(1, 0.5);
  }

  // Branch number returned by the builder. It is 2 here because one resistor is added first, and
  // the expected messages below name that number.
  int sw = 0;
};

const std::string kRule = " =========================================================\n";

TEST_F(SwitchActions, SetUpLeavesTheSwitchOff) {
  korva_initswbr(1, sw, 0.5, 1e6, 2.0, 3.0, "BRK1");
  EXPECT_TRUE(branches::openbr(sw, 1));
  // Resistances are stored as conductances: 1e6 ohm off gives 1e-6, and 0.5 ohm on gives 2.0. The
  // present value starts as the off one.
  EXPECT_DOUBLE_EQ(branches::geqof(sw, 1), 1e-6);
  EXPECT_DOUBLE_EQ(branches::geqon(sw, 1), 2.0);
  EXPECT_DOUBLE_EQ(branches::geq(sw, 1), 1e-6);
  // The on and off voltages are stored negated, so 2.0 and 3.0 become -2.0 and -3.0. Being off,
  // the switch takes -3.0 as both its present and its previous EMF.
  EXPECT_EQ(branches::ebron(sw, 1), -2.0);
  EXPECT_EQ(branches::ebrof(sw, 1), -3.0);
  EXPECT_EQ(branches::ebr(sw, 1), -3.0);
  EXPECT_EQ(branches::ebrd(sw, 1), -3.0);
  EXPECT_TRUE(branches::source(sw, 1));
  EXPECT_EQ(int1::iorv(sw, 1), 6);
  // A fraction of 1.5 lies beyond the whole step and stands for no event pending.
  EXPECT_EQ(int1::xstor(sw, 1), 1.5);
  EXPECT_EQ(e_s8::mxinv(1), 1);
  EXPECT_FALSE(e_s0::idealss(1));

  korva_turnon(1, sw, -13, 0.25);
  EXPECT_FALSE(branches::openbr(sw, 1));
  EXPECT_DOUBLE_EQ(branches::geq(sw, 1), 2.0);
  EXPECT_EQ(branches::ebr(sw, 1), -2.0);
  EXPECT_EQ(int1::iorv(sw, 1), -13);
  EXPECT_EQ(branches::swlevl(sw, 1), 0.25);
  EXPECT_FALSE(branches::idealbr(sw, 1));
}

TEST_F(SwitchActions, ZeroOnResistanceIsAnIdealOnState) {
  korva_initswbr(1, sw, 0.0, 1e6, 0.0, 0.0, "BRK1");
  // Zero resistance has no finite reciprocal, so the conductance stays 0 and the ideal flags carry
  // the on state: one for the subsystem from set-up, one for the branch only while it is on.
  EXPECT_EQ(branches::geqon(sw, 1), 0.0);
  EXPECT_TRUE(e_s0::idealss(1));
  EXPECT_FALSE(branches::source(sw, 1));
  korva_turnon(1, sw, 6, 0.0);
  EXPECT_TRUE(branches::idealbr(sw, 1));
  korva_turnoff(1, sw, 6, 0.0);
  EXPECT_FALSE(branches::idealbr(sw, 1));
}

// The mark only ever moves down, to the lower switch node, and a single grounded end is ignored:
// nodes 0 and 7 turn 9 into 7 but leave 5 alone. With both ends at ground the result is 0.
TEST_F(SwitchActions, LowestRowToRefactorise) {
  struct Case {
    int a, b, before, after;
  };
  for (const Case& c : {Case{0, 7, 9, 7}, Case{0, 7, 5, 5}, Case{7, 0, 9, 7}, Case{5, 3, 9, 3},
                        Case{3, 5, 9, 3}, Case{0, 0, 9, 0}}) {
    e_s8::mxinv(1) = c.before;
    setmxinv(1, c.a, c.b);
    EXPECT_EQ(e_s8::mxinv(1), c.after) << c.a << " " << c.b << " from " << c.before;
  }
}

TEST_F(SwitchActions, OffResistanceNotAboveOnResistanceEndsTheRun) {
  const std::string dir = testsupport::make_temp_dir();
  struct Case {
    double ron, roff;
    std::string second;
  };
  // The first pair fails because equal resistances are refused. In the second, 5e-9 is above 1e-9
  // but still below the ideal threshold of 1e-8, so the other message appears.
  const Case cases[] = {
      {2.0, 2.0, " ***ERROR** 1 must be larger than the ON resistance.\n"},
      {1e-9, 5e-9,
       " ***ERROR** 1 must be larger than the ideal branch threshold  0.1000000000000000E-07\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir + "out" + std::to_string(++n) + ".txt";
    // The exit happens in a child process and the matcher sees only stderr, so the child sends its
    // stdout to a file that the parent reads afterwards. Each case has its own file.
    EXPECT_EXIT(
        {
          testsupport::stdout_to_file(path);
          korva_initswbr(1, sw, c.ron, c.roff, 0.0, 0.0, "BRK1");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(testsupport::read_file(path),
              " ***ERROR** OFF resistance of switch in branch 2 of subsystem \n" + c.second +
                  kRule + " ERROR: Abnormal termination of KORVA by BRK1        \n" + kRule +
                  " \n");
  }
}

TEST_F(SwitchActions, PassActsUpToTheSubStepOnly) {
  korva_initswbr(1, sw, 1.0, 1e6, 0.0, 0.0, "BRK1");
  korva_turnon(1, sw, -13, 0.0);
  // Equal to the sub-step: acts (an ON breaker opens) and keeps its fraction.
  temp1::consid(sw) = true;
  int1::xstor(sw, 1) = 0.4;
  switchbr(1, 0.4);
  EXPECT_TRUE(branches::openbr(sw, 1));
  EXPECT_EQ(int1::iorv(sw, 1), 6);
  EXPECT_EQ(int1::xstor(sw, 1), 0.4);
  // Beyond it, or not considered: no action, no event left.
  int1::xstor(sw, 1) = 0.41;
  // 0.41 is just past the sub-step of 0.4, so the switch stays open and its fraction goes back to
  // 1.5.
  switchbr(1, 0.4);
  EXPECT_TRUE(branches::openbr(sw, 1));
  EXPECT_EQ(int1::xstor(sw, 1), 1.5);
  temp1::consid(sw) = false;
  int1::xstor(sw, 1) = 0.2;
  switchbr(1, 0.4);
  EXPECT_EQ(int1::xstor(sw, 1), 1.5);
  EXPECT_TRUE(branches::openbr(sw, 1));
  // An OFF switch closes.
  e_s8::mxinv(1) = 3;
  act();
  EXPECT_FALSE(branches::openbr(sw, 1));
  EXPECT_EQ(e_s8::mxinv(1), 1);
}

// A valve record: type, then its real base F at +2 and its block S in
// e_s2::stor at +7; extinction current at F+1, forward voltage at F+2.
void valve_record(int sw, int type) {
  const int rec = 10, f = 30, s = 50;
  // A positive entry leads to this kind of record; the segment table test further down uses a
  // negative one.
  branches::thisbr(sw, 1) = rec;
  storage::stori(rec) = type;
  storage::stori(rec + 2) = f;
  storage::stori(rec + 7) = s;
  storage::storf(f + 1) = 0.01;
  storage::storf(f + 2) = 0.7;
}

TEST_F(SwitchActions, ValveBudgetRunsOutOnTheTenthSwitching) {
  korva_initswbr(1, sw, 0.01, 1e6, 0.0, 0.0, "VALVE");
  valve_record(sw, 11);
  // The budget counts down by one for each switching, so 10 allows exactly ten.
  temp1::icnt(sw) = 10;
  testsupport::CaptureStdout out;
  for (int n = 1; n <= 10; ++n) {
    int1::solution_time = n * 1e-6;
    // Read before the pass, since it decides which half of the checks applies. The switch starts
    // open, so odd passes turn it on and even ones turn it off.
    const bool was_open = branches::openbr(sw, 1);
    act();
    EXPECT_NE(branches::openbr(sw, 1), was_open) << "switching " << n;
    // act() sets the flag before every pass, so finding it false after the tenth shows that the
    // pass itself cleared it.
    EXPECT_EQ(temp1::consid(sw), n < 10) << "switching " << n;
    if (was_open) {
      EXPECT_EQ(int1::iorv(sw, 1), -13);
      EXPECT_EQ(branches::swlevl(sw, 1), 0.01);
      EXPECT_EQ(e_s2::stor(60), n * 1e-6);  // last turn-on
    } else {
      EXPECT_EQ(int1::iorv(sw, 1), 6);  // waits for its firing
      EXPECT_EQ(e_s2::stor(61), n * 1e-6);  // last turn-off
    }
  }
  EXPECT_EQ(out.text(),
            " ***INFO*** Power Electronic Switch in branch 2 of subsystem \n"
            " ***INFO*** 1 reached maximum number of switching in one time step.\n");
}

TEST_F(SwitchActions, DiodeWaitsForItsForwardVoltage) {
  korva_initswbr(1, sw, 0.01, 1e6, 0.0, 0.0, "DIODE");
  valve_record(sw, 10);
  korva_turnon(1, sw, -13, 0.01);
  temp1::icnt(sw) = 10;
  act();
  EXPECT_TRUE(branches::openbr(sw, 1));
  // Unlike the valve of type 11, which goes to kind 6 when it opens, the diode is watched as kind
  // 3 against the 0.7 from its record.
  EXPECT_EQ(int1::iorv(sw, 1), 3);
  EXPECT_EQ(branches::swlevl(sw, 1), 0.7);
  EXPECT_EQ(temp1::icnt(sw), 9);
}

// Arrester of three segments at table base 20 (Part of its record: the
// number of segments in ebrof, the base in geqof, the segment in swlevl).
class ArresterActions : public SwitchActions {
 protected:
  void SetUp() override {
    SwitchActions::SetUp();
    korva_initswbr(1, sw, 1.0, 1e6, 0.0, 0.0, "ARRESTER");
    // These two fields are written by korva_initswbr as the off voltage and off conductance, so
    // the arrester values must be stored after that call.
    branches::ebrof(sw, 1) = 3;
    branches::geqof(sw, 1) = 20;
    const double g[] = {1e-6, 0.1, 10}, v0[] = {0, 0.9, 1.8};
    for (int k = 0; k < 3; ++k) {
      // Segments count from 0: segment k has its conductance at base + 1 + k and its intercept at
      // base + 1 + 3 + k, which puts segment 2 at 23 and 26.
      e_s2::stor(21 + k) = g[k];
      e_s2::stor(24 + k) = v0[k];
    }
    korva_turnon(1, sw, 5, 1.0);
    temp1::icnt(sw) = 0;
    int1::solution_time = 0.5;
  }
  // One segment change in a direction (+1 up, -1 down).
  void change(int direction) {
    branches::ebron(sw, 1) = direction;
    act();
  }
};

const std::string kExcessive =
    " ***INFO*** Arrester in branch 2 of subsystem \n"
    " ***INFO*** 1 had excessive switching in one time step \n"
    " ***INFO*** at time  0.5000000000000000\n";
const std::string kMaximum =
    " ***INFO*** Arrester in branch 2 of subsystem \n"
    " ***INFO*** 1 reached maximum number of switching in one time step \n"
    " ***INFO*** at time  0.5000000000000000\n";

TEST_F(ArresterActions, FiveAlternatingChangesGiveTheMessageOnce) {
  testsupport::CaptureStdout out;
  // The size counts the alternating changes and the sign gives the direction of the latest one.
  // The excessive switching message comes when the size reaches 5.
  const int counts[] = {-1, 2, -3, 4, -5};
  int direction = -1;
  for (int want : counts) {
    change(direction);
    EXPECT_EQ(temp1::icnt(sw), want);
    direction = -direction;
  }
  EXPECT_EQ(out.text(), kExcessive);
  EXPECT_TRUE(temp1::consid(sw));
  // The switch stays on, watched as kind 5 in its new segment.
  EXPECT_FALSE(branches::openbr(sw, 1));
  EXPECT_EQ(int1::iorv(sw, 1), 5);
  // Five changes starting downwards from segment 1 run 0, 1, 0, 1, 0.
  EXPECT_EQ(branches::swlevl(sw, 1), 0.0);
}

TEST_F(ArresterActions, TenAlternatingChangesDropTheSwitchForTheStep) {
  testsupport::CaptureStdout out;
  int direction = -1;
  for (int n = 1; n <= 10; ++n) {
    change(direction);
    direction = -direction;
  }
  // Positive because the tenth change goes up.
  EXPECT_EQ(temp1::icnt(sw), 10);
  EXPECT_FALSE(temp1::consid(sw));
  EXPECT_EQ(out.text(), kExcessive + kMaximum);
}

TEST_F(ArresterActions, SameDirectionRestartsTheCountAndUpwardsStartsAtZero) {
  testsupport::CaptureStdout out;
  change(1);
  // An upward change from a zero count leaves it at zero, while the downward one after it counts
  // as -1. A second downward change is no alternation and sets the count back to 0.
  EXPECT_EQ(temp1::icnt(sw), 0);
  change(-1);
  EXPECT_EQ(temp1::icnt(sw), -1);
  change(-1);
  EXPECT_EQ(temp1::icnt(sw), 0);
  EXPECT_EQ(out.text(), "");
}

TEST_F(ArresterActions, NewSegmentTakesItsConductanceAndIntercept) {
  // From segment 1 up to 2 with a positive branch voltage: intercept negated.
  e_s0::vdc(1, 1) = 3.0;
  change(1);
  EXPECT_EQ(branches::swlevl(sw, 1), 2.0);
  EXPECT_EQ(branches::geq(sw, 1), 10.0);
  EXPECT_EQ(branches::ebr(sw, 1), -1.8);
  // Down to segment 1 with a negative branch voltage.
  e_s0::vdc(1, 1) = -3.0;
  change(-1);
  EXPECT_EQ(branches::swlevl(sw, 1), 1.0);
  EXPECT_EQ(branches::geq(sw, 1), 0.1);
  EXPECT_EQ(branches::ebr(sw, 1), 0.9);
}

TEST_F(SwitchActions, TableSegmentChangeBackToZeroClearsTheConductance) {
  const int comp = circuit::branch(1, 2, 0, "R", {4.0});
  // The negative sign selects the table in rt_config, with its record at index 10.
  branches::thisbr(sw, 1) = -10;
  rt_config::rtci(10) = 20;  // table base
  rt_config::rtci(11) = 3;   // segments
  rt_config::rtci(14) = comp;
  // The index is base + number of segments + segment + 1, here 26.
  rt_config::rtcf(20 + 3 + 2 + 1) = 1e-3;  // inductance of segment 2
  int1::iorv(sw, 1) = 15;
  ctrl::iii = 12;
  // Up from 1 to 2: conductance from the inductance, less the companion's.
  rt_config::rtci(12) = 1;
  rt_config::rtci(13) = 1;
  e_s8::mxinv(1) = 3;
  act();
  // Half the step over the inductance is 25e-6 / 1e-3 = 0.025, and the companion's 1 / 4 ohm takes
  // off 0.25. The result is -0.225, so a negative conductance is expected here.
  EXPECT_DOUBLE_EQ(branches::geq(sw, 1), 0.5 * 50e-6 / 1e-3 - 0.25);
  EXPECT_EQ(rt_config::rtci(12), 2);
  EXPECT_DOUBLE_EQ(rt_config::rtcf(30), 12.5);
  EXPECT_EQ(e_s8::mxinv(1), 1);
  // Down from 1 to 0.
  rt_config::rtci(12) = 1;
  rt_config::rtci(13) = -1;
  act();
  // Segment 0 takes no table value: the conductance is exactly 0, without the companion's 0.25
  // subtracted.
  EXPECT_EQ(branches::geq(sw, 1), 0.0);
  EXPECT_EQ(rt_config::rtci(12), 0);
  EXPECT_EQ(int1::iorv(sw, 1), 15);  // kind and on/off state stay
}

}  // namespace
