// Valve decisions of one call, from a state set by hand: record layout,
// orders per device type, watched conditions, break-down, recovery, safety
// turn-off and their messages.
#include "network/valves.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "caseinput/case_files.h"
#include "circuit.h"
#include "state/e_s2.h"
#include "state/harmimp.h"
#include "state/rt_config.h"
#include "support/engine_state.h"

namespace {

constexpr double kDt = 20e-6;
// Current at which the OFF line carries Vf: 0.7 V / 1 Mohm = 0.7 uA. The valve's characteristics
// meet there, so it is the level watched for turn-off.
constexpr double kRon = 0.01, kRoff = 1e6, kVf = 0.7, kIx = kVf / kRoff;

// Model-store slots of the record.
constexpr int kSafety = 1, kFireAt = 4, kOnAt = 10, kOffAt = 11, kOnIndicator = 14,
              kBlockAt = 15, kForwardAt = 21, kLastV = 22, kOffToForward = 23, kFrozen = 24,
              kForwardToOn = 25;

// Holds one valve between nodes 1 and 2, with 10 ohm from each node to ground, and never solves
// the network: a test writes voltage, current and clock by hand, makes one call and reads back the
// decision. The first call must come at step 0, since that call writes the record the accessors
// follow.
class Valve : public ::testing::Test {
 protected:
  // Also called by hand inside the case loops. It rebuilds the network and the clock but leaves d,
  // recovery, tx and the other members below as they are, so a loop has to set those its cases
  // change.
  void SetUp() override {
    e_s1::delt = kDt;
    circuit::allocate({});
    circuit::branch(1, 1, 0, "R", {10.0});
    br = circuit::branch(1, 1, 2, "S", {});
    circuit::branch(1, 2, 0, "R", {10.0});
    at_step(0);
  }
  void TearDown() override { testsupport::reset_data_model(); }

  // The clock and the cursors as a page sees them at step iii.
  static void at_step(int iii) {
    // Rewinding the cursors makes each later call find the record written at step 0; without it
    // the call would look one record further on. The nexc cursor starts at 0 because its slots
    // count from 1 past it.
    ctrl::iii = iii;
    e_s1::time = iii * kDt;
    e_s1::timezero = e_s1::firststep = iii == 0;
    storage::nstori = storage::nstorl = storage::nstorf = 1;
    e_s2::nexc = 0;
    rt_config::nrtcl = rt_config::nrtci = rt_config::nrtcf = 1;
  }
  // Voltage across the valve and its current in the accepted state.
  void state(double v, double i) {
    // With node 2 held at zero, the voltage of node 1 is the voltage across the valve. The current
    // is set independently and need not agree with it.
    e_s0::vdc(1, 1) = v;
    e_s0::vdc(2, 1) = 0.0;
    branches::cbr(br, 1) = i;
  }
  // d is passed as the member itself and can come back changed: a blocked diode returns as type 2.
  void call(int n, double offset = 0.0) {
    korva_peswitch2(1, br, ron, roff, n, offset, d, recovery, vfb, vrb, kVf, tx);
  }
  // Set up at time zero, then called at `iii` with the state given.
  void set_up_then(int iii, double v, double i) {
    // The step 0 call gives n = 0, which fires a diode, blocks a GTO and is no order for a
    // thyristor.
    call(0);
    at_step(iii);
    state(v, i);
  }
  // Puts the valve ON without a firing order, watching for its current to fall below Ix, as a
  // valve that has been conducting would be.
  void turn_on() { korva_turnon(1, br, -13, kIx); }

  int rec() const { return branches::thisbr(br, 1); }
  // Two look-ups: the eighth integer of the record holds the base of its model-store slots, and k
  // is added to that. It returns a reference, so a value to compare across a call must be copied
  // first.
  double& slot(int k) const { return e_s2::stor(storage::stori(rec() + 7) + k); }
  bool open() const { return branches::openbr(br, 1); }
  // Condition the solution watches on the branch: 3 is voltage above level(), -13 is current below
  // it, 8 is an instant, with level() then a time, and 6 is none.
  int kind() const { return int1::iorv(br, 1); }
  double level() const { return branches::swlevl(br, 1); }

  int br = 0;
  int d = valve::diode, recovery = 1;
  // The break-down voltages are given as negative numbers, and tx is in microseconds, unlike the
  // other times here, which are in seconds.
  double ron = kRon, roff = kRoff, vfb = -50.0, vrb = -60.0, tx = 0.0;
};

TEST_F(Valve, TimeZeroWritesTheRecordAtTheCursorsAndLeavesTheValveOff) {
  // Four different starting values, so that a mixed-up cursor shows. The record takes 8 integers,
  // 2 logicals, 7 reals and 25 model-store slots, which moves nstori from 5 to 13 and nexc from 7
  // to 32.
  storage::nstori = 5, storage::nstorl = 2, storage::nstorf = 3, e_s2::nexc = 7;
  d = valve::gto;
  tx = 15.0;
  call(0);
  const int i = 5, l = 2, f = 3, s = 7;
  EXPECT_EQ(rec(), i);
  EXPECT_EQ(storage::nstori, i + 8);
  EXPECT_EQ(storage::nstorl, l + 2);
  EXPECT_EQ(storage::nstorf, f + 7);
  EXPECT_EQ(e_s2::nexc, s + 25);
  using storage::stori, storage::storf;
  // The type is stored with 10 added, so a GTO, type 2, reads 12.
  EXPECT_EQ(stori(i), 12);
  EXPECT_EQ(stori(i + 1), l);
  EXPECT_EQ(stori(i + 2), f);
  EXPECT_EQ(stori(i + 7), s);
  EXPECT_EQ(stori(i + 4), 1);
  EXPECT_EQ(stori(i + 5), br);
  EXPECT_EQ(stori(i + 6), -1);  // a GTO without gate is blocked
  EXPECT_FALSE(storage::storl(l));
  EXPECT_TRUE(storage::storl(l + 1));
  EXPECT_DOUBLE_EQ(storf(f + 1), kIx);
  EXPECT_DOUBLE_EQ(storf(f + 2), kVf);
  // The reverse limit keeps its sign, while the forward one above is stored as a magnitude: -50
  // became 50.
  EXPECT_DOUBLE_EQ(storf(f + 3), 50.0);
  EXPECT_DOUBLE_EQ(storf(f + 4), 15.0);
  EXPECT_DOUBLE_EQ(storf(f + 6), -60.0);
  // The order instants start at -40 us, two steps before time zero.
  EXPECT_DOUBLE_EQ(slot(kFireAt), -2 * kDt);
  EXPECT_DOUBLE_EQ(slot(kBlockAt), -2 * kDt);
  EXPECT_DOUBLE_EQ(slot(6), kIx);
  EXPECT_DOUBLE_EQ(slot(7), kVf);
  EXPECT_EQ(slot(kOnIndicator), 0.0);
  EXPECT_DOUBLE_EQ(harmimp::branch_r(br, 1), kRoff);
  // OFF; ON it is RON behind the EMF that meets the OFF line at (Vf, Ix).
  EXPECT_TRUE(open());
  EXPECT_DOUBLE_EQ(branches::geq(br, 1), 1.0 / kRoff);
  EXPECT_DOUBLE_EQ(branches::geqon(br, 1), 1.0 / kRon);
  const double eon = -branches::ebron(br, 1);
  // The EMF is Vf less 7 nV, and 7 nV over 0.01 ohm is 0.7 uA. Subtracting two nearly equal
  // numbers loses digits, with a relative error near 1e-8, hence the wide tolerance.
  EXPECT_NEAR((kVf - eon) / kRon, kIx, 1e-7 * kIx);
  EXPECT_EQ(branches::ebrof(br, 1), 0.0);
}

// An open contact without leakage: ON it keeps the whole forward voltage,
// the limit of the EMF as ROFF grows.
TEST_F(Valve, InfiniteOffResistanceKeepsTheForwardVoltage) {
  // Written as (ROFF - RON) * Vf / ROFF, the EMF would be infinity over infinity, a NaN, so the
  // limit has to be taken separately.
  roff = HUGE_VAL;
  call(0);
  EXPECT_EQ(branches::geq(br, 1), 0.0);
  EXPECT_EQ(branches::ebron(br, 1), -kVf);
  EXPECT_EQ(harmimp::branch_r(br, 1), HUGE_VAL);
}

TEST_F(Valve, GateInputGivesTheOrderOfEachDeviceType) {
  struct Case {
    int d, n, order, d_after;
  };
  // A diode is fired by 0 and -1 alike, and 2 turns it into a blocked type 2. A thyristor takes 0
  // as no order and passes 7 through. For the other types here 1 fires and the remaining inputs
  // block.
  for (const Case& c : {Case{0, 0, 1, 0}, Case{0, -1, 1, 0}, Case{0, 2, -1, 2},  // diode
                        Case{1, 1, 1, 1}, Case{1, -1, -1, 1}, Case{1, 0, 0, 1},  // thyristor
                        Case{1, 7, 7, 1}, Case{1, 2, -1, 1},
                        Case{2, 1, 1, 2}, Case{2, 0, -1, 2}, Case{2, 5, -1, 2},  // GTO
                        Case{3, 0, -1, 3}, Case{4, 1, 1, 4}, Case{5, -1, -1, 5},
                        Case{8, 0, -1, 8}}) {
    SetUp();
    d = c.d;
    call(c.n, 5e-6);
    EXPECT_EQ(storage::stori(rec() + 6), c.order) << c.d << " " << c.n;
    EXPECT_EQ(d, c.d_after) << c.d << " " << c.n;
    EXPECT_EQ(storage::stori(rec()), c.d + 10) << "the record keeps the type it was set up with";
    // A diode carries no order instant.
    EXPECT_EQ(storage::storf(storage::stori(rec() + 2) + 5), c.d == 0 && c.n != 2 ? 0.0 : 5e-6);
    TearDown();
  }
}

TEST_F(Valve, DiodeFiresAboveVfAndWatchesItsCurrentWhileOn) {
  set_up_then(1, 0.3, 0.0);
  call(0);
  EXPECT_TRUE(open());
  EXPECT_EQ(kind(), 3);  // fire when the forward voltage exceeds Vf
  EXPECT_EQ(level(), kVf);

  at_step(2);
  state(2.0, 2.0 / kRoff);  // above Vf already: on at once
  call(0);
  EXPECT_FALSE(open());
  EXPECT_EQ(kind(), -13);
  EXPECT_EQ(level(), kIx);
  EXPECT_DOUBLE_EQ(slot(kOnAt), 2 * kDt);
  EXPECT_EQ(slot(kOnIndicator), 1.0);

  // ON, switched by the solution at 0.25 of the previous step.
  at_step(3);
  state(1.0, 0.5);
  int1::xstor(br, 1) = 0.25;
  call(0);
  EXPECT_FALSE(open());
  EXPECT_EQ(kind(), -13);
  // A fraction x found by the solution is dated time - 2 dt + x dt: at step 3, 60 - 40 + 5 = 25
  // us, a quarter into the step from 20 to 40 us.
  EXPECT_DOUBLE_EQ(slot(kOnAt), 3 * kDt - 1.75 * kDt);
  EXPECT_DOUBLE_EQ(slot(kForwardAt), slot(kOnAt));  // a diode's forward voltage returned then
  // The fraction has been used and is overwritten with 1.5, which no point inside a step can have.
  EXPECT_EQ(int1::xstor(br, 1), 1.5);
  EXPECT_TRUE(storage::storl(storage::stori(rec() + 1)));  // has conducted
}

// With interpolation off the valve is judged at step ends alone, so kind() stays at 6 in both
// states.
TEST_F(Valve, WithoutInterpolationNoConditionIsWatched) {
  options::interpss(1) = false;
  set_up_then(1, 0.3, 0.0);
  call(0);
  EXPECT_TRUE(open());
  EXPECT_EQ(kind(), 6);
  at_step(2);
  state(1.0, 0.5);
  turn_on();
  call(0);
  EXPECT_FALSE(open());
  EXPECT_EQ(kind(), 6);
  // Its current falling below Ix is the ordinary turn-off, at the step end.
  at_step(3);
  // Half of Ix, 0.35 uA. With interpolation on, the same current found at a call counts as a
  // safety turn-off, as the next test shows.
  state(1.0, 0.5 * kIx);
  testsupport::CaptureStdout out;
  call(0);
  EXPECT_TRUE(open());
  EXPECT_EQ(out.text(), "");
  EXPECT_DOUBLE_EQ(slot(kOffAt), 3 * kDt);
  EXPECT_EQ(slot(kSafety), 0.0);
}

TEST_F(Valve, SafetyTurnOffIsReportedTwicePerRun) {
  d = valve::thyristor;
  e_warn::comp_id1 = 5, e_warn::comp_id2 = 9;
  set_up_then(1, 0.0, 0.0);
  std::string text[3];
  for (int k = 0; k < 3; ++k) {
    // The safety turn-off leaves the valve open, so each pass has to turn it on again before the
    // low current can trip it.
    at_step(4 + k);
    state(0.1, 0.5 * kIx);
    turn_on();
    testsupport::CaptureStdout out;
    call(1);
    text[k] = out.text();
    EXPECT_TRUE(open());
    EXPECT_EQ(kind(), 3) << "fired again when the forward voltage returns";
    EXPECT_EQ(level(), kVf);
    // The turn-off is dated one step back: 60 us for the call at 80 us.
    EXPECT_DOUBLE_EQ(slot(kOffAt), (3 + k) * kDt);  // the start of the step
  }
  EXPECT_EQ(text[0],
            "Thyristor   Safety off: SS#  1   Br#    2\n"
            " ***INFO*** Thyristor Safety turn off in branch 2[           5 :           9 ]\n"
            " ***INFO***  of subsystem 1\n");
  EXPECT_EQ(text[1],
            "Thyristor   Safety off: SS#  1   Br#    2 (Multiple)\n"
            " ***INFO*** Thyristor Safety turn off in branch 2[           5 :           9 ]\n"
            " ***INFO***  of subsystem 1 [Multiple]\n");
  // The third turn-off still opens the valve but prints nothing, and the counter stops at 2.
  EXPECT_EQ(text[2], "");
  EXPECT_EQ(slot(kSafety), 2.0);
}

TEST_F(Valve, SafetyMessageNamesTheDeviceType) {
  struct Case {
    int d;
    const char *line, *name;
  };
  for (const Case& c : {Case{0, "Diode:      Safety off: SS# 12   Br#  345\n", "Diode:"},
                        Case{2, "GTO:        Safety off: SS# 12   Br#  345\n", "GTO:"},
                        Case{5, "Transistor: Safety off: SS# 12   Br#  345\n", "Transistor:"},
                        Case{9, "PESwitch:   Safety off: SS# 12   Br#  345\n", "PESwitch:"}}) {
    double counter = 0.0;
    testsupport::CaptureStdout out;
    // The fixture sets no component ids here, and the bracketed pair of the previous test is
    // absent. Type 9 falls back to the general name, and the second line uses the names without
    // their padding.
    korva_safety_msg(counter, c.d, 345, 12);
    EXPECT_EQ(out.text(), std::string(c.line) + " ***INFO*** " + c.name +
                              " Safety turn off in branch 345\n ***INFO***  of subsystem 12\n");
    EXPECT_EQ(counter, 1.0);
  }
}

TEST_F(Valve, SwitchNames) {
  const char* want[] = {"Diode:      ", "Thyristor   ", "GTO:        ", "IGBT:       ",
                        "MOSFET:     ", "Transistor: ", "PESwitch:   "};
  // The names are padded to 12 characters to keep the message columns aligned; numbers outside 0
  // to 6 give the same name as 6.
  for (int t = 0; t <= 6; ++t) EXPECT_EQ(korva_switchname(t), want[t]);
  EXPECT_EQ(korva_switchname(-1), "PESwitch:   ");
  EXPECT_EQ(korva_switchname(9), "PESwitch:   ");
}

TEST_F(Valve, BreakDown) {
  const std::string where = " ***WARN*** branch 2 of subsystem 1\n";
  struct Case {
    int d, n, recovery;
    double v;
    bool frozen;
    std::string text;
  };
  const std::string forward = " ***WARN*** Forward break down of PESwitch in \n" + where;
  const std::string permanent = " ***WARN*** Permanent break down of PESwitch in \n" + where;
  const std::string reverse = " ***WARN*** Reverse break down of PESwitch in \n" + where;
  // Both limits are strict: 50 V and -60 V do nothing, 51 V and -61 V break down. Forward
  // break-down freezes the valve only without recovery, whereas the reverse one freezes it with
  // recovery set too.
  for (const Case& c : {Case{1, 0, 1, 51.0, false, forward},
                        Case{2, 0, 0, 51.0, true, forward + permanent},
                        Case{1, 0, 1, 50.0, false, ""},  // at |Vfb|: no break-down
                        Case{1, 0, 1, -61.0, true, reverse},
                        Case{0, 0, 1, -61.0, true, reverse},  // a fired valve too
                        Case{1, 0, 1, -60.0, false, ""}}) {
    SetUp();
    d = c.d;
    recovery = c.recovery;
    set_up_then(7, c.v, c.v / kRoff);
    testsupport::CaptureStdout out;
    call(c.n);
    EXPECT_EQ(out.text(), c.text) << c.d << " " << c.v;
    // Break-down closes the valve, so it is open exactly where no message is expected.
    EXPECT_EQ(open(), c.text.empty()) << c.d << " " << c.v;
    EXPECT_EQ(slot(kFrozen), c.frozen ? 1.0 : 0.0) << c.d << " " << c.v;
    if (!c.text.empty()) {
      EXPECT_EQ(kind(), 6);
    }
    if (c.v < 0.0 && !c.text.empty()) {
      // Called at step 7, 140 us, and dated at the start of that step, 120 us.
      EXPECT_DOUBLE_EQ(slot(kOnAt), 6 * kDt);
    }
    TearDown();
  }
}

TEST_F(Valve, PermanentBreakDownFreezesTheValve) {
  d = valve::gto;
  recovery = 0;
  set_up_then(3, 51.0, 0.0);
  call(0);
  ASSERT_EQ(slot(kFrozen), 1.0);
  // A blocking order, a current below Ix, reverse voltage: nothing changes,
  // while the cursors move on and the entry keeps its order and indicator.
  at_step(4);
  state(-100.0, -1.0);
  // Copied before the call; a reference to the slot would compare equal to itself whatever the
  // call did.
  const double last_v = slot(kLastV);
  testsupport::CaptureStdout out;
  call(0, 5e-6);
  EXPECT_EQ(out.text(), "");
  EXPECT_FALSE(open());
  EXPECT_EQ(kind(), 6);
  EXPECT_EQ(slot(kLastV), last_v);
  // A frozen valve still has to step over its 8 integers and 25 slots, or the next component of
  // the page would work on this valve's record.
  EXPECT_EQ(storage::nstori, 9);
  EXPECT_EQ(e_s2::nexc, 25);
  EXPECT_EQ(storage::stori(rec() + 6), -1);
  // The blocking order is still recorded, at 80 - 5 = 75 us, although it has no effect.
  EXPECT_DOUBLE_EQ(slot(kBlockAt), 4 * kDt - 5e-6);
  EXPECT_EQ(slot(kOnIndicator), 1.0);
}

TEST_F(Valve, ThyristorConductsAgainWhenForwardVoltageReturnsWithinTx) {
  struct Case {
    bool conducted;
    double v, tx;
    bool on;
  };
  // Turned off at step 5 by a blocking order; called again at step 6, 20 us later.
  for (const Case& c : {Case{true, 1.0, 25.0, true}, Case{true, 1.0, 15.0, false},
                        Case{false, 1.0, 25.0, false}, Case{true, 0.7, 25.0, false}}) {
    SetUp();
    d = valve::thyristor;
    tx = c.tx;
    set_up_then(5, 1.0, 1.0);
    if (c.conducted) {
      turn_on();
      call(-1);  // blocked at once: no order instant
      ASSERT_TRUE(open());
      EXPECT_DOUBLE_EQ(slot(kOffAt), 5 * kDt);
    } else {
      // Writes the turn-off instant by hand, so this case differs from the first only in never
      // having conducted.
      e_s2::stor(storage::stori(rec() + 7) + kOffAt) = 5 * kDt;
    }
    at_step(6);
    state(c.v, c.v / kRoff);
    call(0);
    EXPECT_EQ(open(), !c.on) << c.conducted << " " << c.v << " " << c.tx;
    if (c.on) {
      EXPECT_EQ(kind(), -13);
      // The renewed conduction is dated at the start of the step, 100 us, not at the call.
      EXPECT_DOUBLE_EQ(slot(kOnAt), 5 * kDt);
    }
    TearDown();
  }
}

TEST_F(Valve, GtoBlockedWhileConducting) {
  struct Case {
    bool interpolate;
    double offset;
    bool at_instant;
  };
  // The call comes at 180 us. An offset of 7 us puts the order at 173 us, inside the step, and the
  // valve conducts until then. An offset of 20 us or more reaches back to 160 us or earlier,
  // leaving no instant in the step to wait for.
  for (const Case& c : {Case{true, 0.0, false}, Case{true, 7e-6, true}, Case{false, 7e-6, false},
                        Case{true, kDt, false},  // the order at the very step start acts now
                        Case{true, kDt + 1e-9, false}}) {
    SetUp();
    d = valve::gto;
    options::interpss(1) = c.interpolate;
    set_up_then(9, 1.0, 0.5);
    turn_on();
    call(0, c.offset);
    if (c.at_instant) {
      EXPECT_FALSE(open());
      EXPECT_EQ(kind(), 8);
      EXPECT_DOUBLE_EQ(level(), 9 * kDt - c.offset);
    } else {
      EXPECT_TRUE(open()) << c.interpolate << " " << c.offset;
      EXPECT_EQ(kind(), 6);
      // Acting at once dates the turn-off at the call, 180 us, even for an order with an offset.
      EXPECT_DOUBLE_EQ(slot(kOffAt), 9 * kDt);
    }
    TearDown();
  }
}

TEST_F(Valve, GtoFiredAtAnInstantInsideTheStep) {
  d = valve::gto;
  set_up_then(4, 5.0, 5.0 / kRoff);
  call(1, 3e-6);
  EXPECT_TRUE(open());
  EXPECT_EQ(kind(), 8);
  // The valve stays open and waits for the instant 80 - 3 = 77 us.
  EXPECT_DOUBLE_EQ(level(), 4 * kDt - 3e-6);
  EXPECT_DOUBLE_EQ(slot(kFireAt), 4 * kDt - 3e-6);
  // Reverse biased the order instant does not count: fire above Vf.
  SetUp();
  d = valve::gto;
  set_up_then(4, -5.0, -5.0 / kRoff);
  call(1, 3e-6);
  EXPECT_EQ(kind(), 3);
  EXPECT_EQ(level(), kVf);
}

TEST_F(Valve, InstantsOfForwardVoltageAndTurnOn) {
  d = valve::thyristor;
  set_up_then(5, 1.0, 1.0);
  turn_on();
  call(-1);  // off at the end of step 5
  at_step(6);
  state(0.2, 0.2 / kRoff);
  call(0);
  at_step(7);
  state(1.2, 1.2 / kRoff);  // through Vf half way into step 6 -> 7
  call(0);
  // The voltage passes 0.7 V half way from 0.2 to 1.2 V. The state read at step 7 belongs to the
  // end of step 6, so the crossing lies at 5.5 dt = 110 us, which is 10 us after the turn-off at
  // 100 us.
  const double forward = 7 * kDt - 1.5 * kDt;
  EXPECT_DOUBLE_EQ(slot(kForwardAt), forward);
  EXPECT_DOUBLE_EQ(slot(kOffToForward), forward - 5 * kDt);
  at_step(8);
  state(1.5, 1.5 / kRoff);
  call(1);  // no order instant: on at once
  EXPECT_FALSE(open());
  EXPECT_DOUBLE_EQ(slot(kOnAt), 8 * kDt);
  // From the return of forward voltage to the turn-on: 160 - 110 = 50 us.
  EXPECT_DOUBLE_EQ(slot(kForwardToOn), 8 * kDt - forward);
}

TEST_F(Valve, OnIndicatorOfAnIdealValve) {
  ron = 0.0;  // below the ideal-branch threshold
  set_up_then(1, 0.0, 0.0);
  // An ideal valve's ON conductance is stored as zero, so a large conductance cannot serve as the
  // sign that it is ON.
  EXPECT_EQ(branches::geqon(br, 1), 0.0);
  call(0);
  EXPECT_EQ(slot(kOnIndicator), 0.0);
  at_step(2);
  state(0.0, 1.0);
  turn_on();
  EXPECT_TRUE(branches::idealbr(br, 1));
  call(0);
  EXPECT_EQ(slot(kOnIndicator), 1.0);
  // The mark is the conductance below half the OFF conductance.
  at_step(3);
  branches::geq(br, 1) = 0.49 / kRoff;
  call(0);
  EXPECT_EQ(slot(kOnIndicator), 1.0);
  at_step(4);
  // Exactly half counts as OFF, since the comparison is strict.
  branches::geq(br, 1) = 0.5 / kRoff;
  call(0);
  EXPECT_EQ(slot(kOnIndicator), 0.0);
}

TEST_F(Valve, ConfiguredValveReadsItsParametersBack) {
  // Stores one logical, one integer and six reals, the voltages with the signs given. The second
  // argument, 0, means no recovery.
  peswitch1_cfg(valve::diode, 0, kRon, kRoff, -50.0, -60.0, kVf, 12.0);
  EXPECT_EQ(rt_config::nrtcl, 2);
  EXPECT_EQ(rt_config::nrtci, 2);
  EXPECT_EQ(rt_config::nrtcf, 7);
  EXPECT_FALSE(rt_config::rtcl(1));
  EXPECT_EQ(rt_config::rtci(1), 0);
  const double written[] = {kRon, kRoff, -50.0, -60.0, kVf, 12.0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(rt_config::rtcf(1 + k), written[k]);

  // Rewinds the configuration cursors, so the execution call reads the values just written.
  at_step(0);
  peswitch1_exe(1, br, 2, 0.0);  // blocked: a type 2 for this call only
  EXPECT_EQ(rt_config::nrtcl, 2);
  EXPECT_EQ(rt_config::nrtci, 2);
  EXPECT_EQ(rt_config::nrtcf, 7);
  // The change to type 2 must not reach the stored configuration, or the valve would stay a GTO in
  // later steps.
  EXPECT_EQ(rt_config::rtci(1), 0);
  EXPECT_EQ(storage::stori(rec()), 10);
  EXPECT_EQ(storage::stori(rec() + 6), -1);
  const int f = storage::stori(rec() + 2);
  EXPECT_DOUBLE_EQ(storage::storf(f + 3), 50.0);
  EXPECT_DOUBLE_EQ(storage::storf(f + 4), 12.0);
  EXPECT_DOUBLE_EQ(storage::storf(f + 6), -60.0);
  EXPECT_FALSE(storage::storl(storage::stori(rec() + 1) + 1));

  at_step(1);
  state(2.0, 2.0 / kRoff);
  // With the stored type still a diode, n = 0 fires it again, and 2 V is above Vf, so it turns on
  // at once.
  peswitch1_exe(1, br, 0, 0.0);  // a diode again
  EXPECT_FALSE(open());
  EXPECT_EQ(storage::stori(rec() + 6), 1);
}

TEST_F(Valve, OlderEntryUsesOneBreakdownVoltageAndNoRecovery) {
  d = valve::thyristor;
  // The single -40 V serves as both limits, and without recovery the 41 V below freeze the valve.
  korva_peswitch(1, br, kRon, kRoff, 0, 0.0, d, -40.0, kVf, 0.0);
  const int f = storage::stori(rec() + 2);
  EXPECT_DOUBLE_EQ(storage::storf(f + 3), 40.0);
  EXPECT_DOUBLE_EQ(storage::storf(f + 6), -40.0);
  at_step(1);
  state(41.0, 41.0 / kRoff);
  testsupport::CaptureStdout out;
  korva_peswitch(1, br, kRon, kRoff, 0, 0.0, d, -40.0, kVf, 0.0);
  EXPECT_NE(out.text().find("Permanent break down of PESwitch in "), std::string::npos);
  EXPECT_EQ(slot(kFrozen), 1.0);
}

TEST_F(Valve, SetUpErrorsAreThoseOfTheSwitch) {
  using caseinput_test::ended;
  using caseinput_test::literal;
  // The call ends the process, so it runs in a child, with stdout redirected because the exit
  // check matches stderr. literal() is needed since the message contains asterisks, which a
  // pattern would read as operators.
  EXPECT_EXIT((caseinput_test::stdout_to_stderr(),
               korva_peswitch2(1, br, 2.0, 1.0, 0, 0.0, d, 1, 50, 60, kVf, 0.0)),
              ended,
              literal(" ***ERROR** OFF resistance of switch in branch 2 of subsystem \n"
                      " ***ERROR** 1 must be larger than the ON resistance.\n") +
                  ".*by PESWITCH    \n");
  // An OFF resistance of zero is below RON and ends in the same way.
  EXPECT_EXIT((caseinput_test::stdout_to_stderr(),
               korva_peswitch2(1, br, kRon, 0.0, 0, 0.0, d, 1, 50, 60, kVf, 0.0)),
              ended, ".*by PESWITCH    \n");
}

// Needs no fixture: the call ends the run with its message, whatever the arguments, and no network
// has been set up.
TEST(Thyr25, IsDiscontinued) {
  using caseinput_test::literal;
  EXPECT_EXIT((caseinput_test::stdout_to_stderr(),
               thyr25(1, 2, 3, 0.0, 0.0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)),
              caseinput_test::ended,
              "^" + literal(" THYR25       has been discontinued and cannot be supported\n"
                            " See Migrating to KORVA 3.1 section in on-line help\n") +
                  ".*by THYR25      \n");
}

}  // namespace
