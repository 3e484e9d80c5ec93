// Switching instants between the accepted state and the new solution.
#include <gtest/gtest.h>

#include <cmath>

#include "circuit.h"
#include "network/solution.h"
#include "state/e_s2.h"
#include "state/rt_config.h"
#include "state/spcial.h"
#include "state/temp1.h"
#include "support/engine_state.h"

namespace {

class Interpolation : public ::testing::Test {
 protected:
  void SetUp() override {
    e_s1::delt = 50e-6;
    circuit::allocate({});
    // A switch from node 1 to ground with conductance 1: its new current is
    // the node's new voltage.
    sw = circuit::branch(1, 1, 0, "S", {});
    branches::geq(sw, 1) = 1.0;
    temp1::consid(sw) = true;
  }
  void TearDown() override { testsupport::reset_data_model(); }

  // Event fraction of the switch for a kind and level, with the old and new
  // branch voltages, from the state `reached` of the step; the old current
  // is given, the new one equals new_v.
  double fraction(int kind, double level, double old_v, double new_v, double old_i,
                  bool aftersw = false, double reached = 0.0) {
    int1::iorv(sw, 1) = kind;
    branches::swlevl(sw, 1) = level;
    e_s0::vdc(1, 1) = old_v;
    spcial::vdcnew(1) = new_v;
    branches::cbr(sw, 1) = old_i;
    double dtfrac = 0, dtsw = 0;
    interpol(1, reached, dtfrac, dtsw, false, aftersw);
    EXPECT_EQ(dtfrac, int1::xstor(sw, 1));
    return dtfrac;
  }

  int sw = 0;
};

TEST(LinearCrossing, Formula) {
  EXPECT_DOUBLE_EQ(korva_interpx(-1.0, 3.0, 0.0), 0.25);
  EXPECT_EQ(korva_interpx(2.0, 2.0 + 1e-11, 0.0), 1.0);  // no slope: the end
  EXPECT_EQ(korva_interpx(1.0, 2.0, 0.0), 0.0);           // behind: clipped to 0
  EXPECT_EQ(korva_interpx(0.0, 1.0, 5.0), 1.0);           // beyond: clipped to 1
}

TEST_F(Interpolation, EveryConditionKind) {
  struct Case {
    int kind;
    double level, old_v, new_v, old_i, want;
  };
  const Case cases[] = {
      // current crossings (the new current equals new_v here)
      {2, 0.0, 0, 3.0, -1.0, 0.25},
      {-2, 0.0, 0, -3.0, 1.0, 0.25},
      {2, 0.0, 0, -0.5, -1.0, 1.5},
      {2, 0.0, 0, 1.0, 0.0, 0.0001},  // at the level and moving away
      {13, 0.0, 0, 1.0, -1.0, 0.5},
      {13, 0.0, 0, 1.0, 0.5, 0.0001},  // already above: at once
      {13, 0.0, 0, -0.5, -1.0, 1.5},
      {-13, 0.0, 0, -3.0, 1.0, 0.25},
      {-13, 0.0, 0, 0.5, 1.0, 1.5},
      // voltages
      {10, 1.0, 0.0, 2.0, 0, 0.5},
      {-10, 1.0, 2.0, 0.0, 0, 0.5},
      {3, 1.0, 0.0, 4.0, 0, 0.25},
      {3, 1.0, 0.0, 1.0, 0, 1.5},
      {-3, -1.0, 0.0, -4.0, 0, 0.25},
      {4, -2.0, 0.5, -3.0, 0, 0.6},
      {4, 2.0, 2.5, 3.0, 0, 0.0001},
      {-4, 2.0, 0.0, 9.0, 0, 1.5},  // never an event
      {6, 0.0, 0.0, 9.0, -9, 1.5},
      {0, 0.0, 0.0, 9.0, -9, 1.5},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(fraction(c.kind, c.level, c.old_v, c.new_v, c.old_i), c.want, 1e-15)
        << "kind " << c.kind << " old " << c.old_v << "/" << c.old_i << " new " << c.new_v;
}

TEST_F(Interpolation, TimeKindLooksOnlyInsideTheStepAndNotAfterSwitching) {
  ctrl::iii = 7;
  e_s1::time = 7 * e_s1::delt;
  int1::solution_time = 6 * e_s1::delt;
  const double at = 6.3 * e_s1::delt;
  EXPECT_NEAR(fraction(8, at, 0, 0, 0), 0.3, 1e-12);
  EXPECT_NEAR(fraction(-8, at, 0, 0, 0), 0.3, 1e-12);
  EXPECT_EQ(fraction(8, at, 0, 0, 0, true), 1.5);
  EXPECT_EQ(fraction(8, 6 * e_s1::delt, 0, 0, 0), 1.5);  // not after the state
  EXPECT_NEAR(fraction(8, 7 * e_s1::delt, 0, 0, 0), 1.0, 1e-12);  // the step end counts
  EXPECT_EQ(fraction(8, 7.1 * e_s1::delt, 0, 0, 0), 1.5);
}

TEST_F(Interpolation, NearlySimultaneousEventsAreOneGroup) {
  // Switches on branches 7 and 9 only, plus an unconsidered one with an
  // earlier event.
  for (int k = 2; k <= 9; ++k) circuit::branch(1, 1, 0, "R", {1.0});
  branches::nsw(1) = 0;
  const int list[] = {7, 9, 2};
  for (int br : list) {
    branches::brnsw(++branches::nsw(1), 1) = br;
    int1::iorv(br, 1) = 8;
    temp1::consid(br) = br != 2;
  }
  int1::solution_time = 0.0;
  e_s1::time = e_s1::delt;
  struct Case {
    double a, b, dtfrac, dtsw;
  };
  for (const Case& c : {Case{0.4, 0.40005, 0.4, 0.40005}, Case{0.40005, 0.4, 0.4, 0.40005},
                        Case{0.3, 0.30012, 0.3, 0.3}, Case{0.9, 1.0, 0.9, 0.9}}) {
    branches::swlevl(7, 1) = c.a * e_s1::delt;
    branches::swlevl(9, 1) = c.b * e_s1::delt;
    branches::swlevl(2, 1) = 0.1 * e_s1::delt;
    double dtfrac = 0, dtsw = 0;
    interpol(1, 0.0, dtfrac, dtsw, false, false);
    EXPECT_NEAR(dtfrac, c.dtfrac, 1e-12);
    EXPECT_NEAR(dtsw, c.dtsw, 1e-12);
    EXPECT_EQ(int1::xstor(2, 1), 1.5);  // not looked at
  }
  // No event at all.
  branches::swlevl(7, 1) = branches::swlevl(9, 1) = 5 * e_s1::delt;
  double dtfrac = 0, dtsw = 0;
  interpol(1, 0.0, dtfrac, dtsw, false, false);
  EXPECT_EQ(dtfrac, 1.5);
  EXPECT_EQ(dtsw, 1.5);
  EXPECT_EQ(int1::xstor(7, 1), 1.5);
}

TEST_F(Interpolation, ThreeEventsWithinAndBeyondTheGroupTolerance) {
  const int a = sw, b = circuit::branch(1, 1, 0, "S", {}), c = circuit::branch(1, 1, 0, "S", {});
  int1::solution_time = 0.0;
  e_s1::time = e_s1::delt;
  const double at[] = {0.3, 0.30005, 0.30012};
  const int brs[] = {a, b, c};
  for (int m = 0; m < 3; ++m) {
    temp1::consid(brs[m]) = true;
    int1::iorv(brs[m], 1) = 8;
    branches::swlevl(brs[m], 1) = at[m] * e_s1::delt;
  }
  double dtfrac = 0, dtsw = 0;
  interpol(1, 0.0, dtfrac, dtsw, false, false);
  EXPECT_NEAR(dtfrac, 0.3, 1e-12);
  EXPECT_NEAR(dtsw, 0.30005, 1e-12);
}

// Arrester with segments 0..2: breakpoints 0, 1, 2, 1000 of the voltage
// magnitude; conductances 1e-6, 0.1, 10; intercepts 0, 0.9, 1.8.
class ArresterSegments : public Interpolation {
 protected:
  void SetUp() override {
    Interpolation::SetUp();
    const int base = 20, e = 3;
    branches::ebrof(sw, 1) = e;
    branches::geqof(sw, 1) = base;
    const double g[] = {1e-6, 0.1, 10}, v0[] = {0, 0.9, 1.8}, b[] = {0, 1, 2, 1000};
    for (int k = 0; k < e; ++k) {
      e_s2::stor(base + 1 + k) = g[k];
      e_s2::stor(base + e + 1 + k) = v0[k];
    }
    for (int k = 0; k <= e; ++k) e_s2::stor(base + 2 * e + 1 + k) = b[k];
  }
  double step(int segment, double old_v, double new_v) {
    return fraction(5, segment, old_v, new_v, 0.0);
  }
};

TEST_F(ArresterSegments, SegmentChangesAndTheirDirection) {
  struct Case {
    int segment;
    double old_v, new_v, want;
    int direction;
  };
  for (const Case& c : {Case{0, 0.5, 1.5, 0.5, 1}, Case{0, -0.5, -1.5, 0.5, -1},
                        Case{1, 1.5, 0.5, 0.5, -1}, Case{-1, -1.5, -0.5, 0.5, 1},
                        Case{1, 1.5, 2.5, 0.5, 1}, Case{0, 0.5, 0.9, 1.5, 0},
                        Case{0, 0.5, 1.0 + 1e-11, 1.5, 0},   // within tol of the bound
                        Case{1, 1.5, 5e9, 0.0001, 1},         // beyond the last breakpoint
                        Case{2, 2.5, 5e9, 1.5, 0}}) {         // already the last segment
    EXPECT_NEAR(step(c.segment, c.old_v, c.new_v), c.want, 1e-12)
        << c.segment << " " << c.old_v << " -> " << c.new_v;
    EXPECT_EQ(branches::ebron(sw, 1), c.direction) << c.segment << " " << c.old_v;
  }
}

TEST_F(Interpolation, TableSegmentsOfASummedCurrent) {
  // Record at rtci(10): table base 20 in rtcf, 3 segments, present segment,
  // last direction, companion branch; breakpoints 0, 1, 2, 3; inductances.
  const int comp = circuit::branch(1, 1, 0, "R", {1.0});
  branches::thisbr(sw, 1) = -10;
  rt_config::rtci(10) = 20;
  rt_config::rtci(11) = 3;
  rt_config::rtci(14) = comp;
  for (int k = 0; k <= 3; ++k) rt_config::rtcf(20 + k) = k;
  auto run = [&](int segment, int last_dir, double old_i, double new_v) {
    rt_config::rtci(12) = segment;
    rt_config::rtci(13) = last_dir;
    return fraction(15, 0.0, 0.0, new_v, old_i);
  };
  // The companion (1 ohm to ground) carries new_v as well: summed 2*new_v.
  branches::cbr(comp, 1) = 0.2;
  EXPECT_NEAR(run(0, 0, 0.4, 0.8), (0.6 - 1.0) / (0.6 - 1.6), 1e-12);
  EXPECT_EQ(rt_config::rtci(13), 1);
  EXPECT_EQ(run(2, 0, 2.3, 2.0), 1.5);  // the last segment reaches beyond its table
  EXPECT_EQ(rt_config::rtci(13), 0);
  // A reversal right after the last change is suppressed.
  ctrl::iii = 4;
  rt_config::rtcf(20 + 3 * 3 + 1) = 4.0;
  branches::cbr(comp, 1) = 0.0;
  EXPECT_EQ(run(1, 1, 1.0, 0.45), 1.5);
  rt_config::rtcf(20 + 3 * 3 + 1) = 3.0;
  EXPECT_NEAR(run(1, 1, 1.0, 0.45), 0.0001, 1e-15);
  EXPECT_EQ(rt_config::rtci(13), -1);
}

}  // namespace

namespace {

// The state of an R-L-C branch moved part of the way to the new solution,
// against the rule written out: currents and internal voltages move by
// takefrac, the history terms too unless the solution repeats the instant.
TEST(StateMove, SeriesRlcBranchAtAFraction) {
  e_s1::delt = 50e-6;
  for (bool aftersw : {false, true}) {
    circuit::allocate({});
    e_s0::vdc(1, 1) = 2.0;
    e_s0::vdc(2, 1) = 0.5;
    const int k = circuit::branch(1, 1, 2, "RLCE", {1.0, 0.01, 100.0, 0.3});
    circuit::branch(1, 2, 0, "R", {5.0});
    options::dtchatter(1) = false;
    using namespace branches;
    cbr(k, 1) = 0.4;
    ccbr(k, 1) = 0.7, ccbrd(k, 1) = 0.2;
    ccl(k, 1) = 1.1, ccld(k, 1) = 0.9;
    ccc(k, 1) = -0.6, cccd(k, 1) = -0.5;
    v12l(k, 1) = 0.8, v20l(k, 1) = 0.1;
    e_s0::ccgm(1, 1) = 3.0, e_s0::ccgmd(1, 1) = 1.0;
    spcial::vdcnew(1) = 3.0;
    spcial::vdcnew(2) = 1.0;
    const double f = 0.25;
    incalcvi(1, 0.5, f, false, true, false, aftersw);

    // e: 0.3 extrapolated by reached 0.5 from an unchanged previous value.
    const double v = 3.0 - 1.0 + 0.3, i = geq(k, 1) * v + 0.7;
    EXPECT_DOUBLE_EQ(e_s0::vdc(1, 1), 2.0 + f * (3.0 - 2.0));
    EXPECT_DOUBLE_EQ(e_s0::ccgm(1, 1), aftersw ? 3.0 : 1.0 + f * (3.0 - 1.0));
    EXPECT_DOUBLE_EQ(cbr(k, 1), 0.4 + f * (i - 0.4));
    const double ccl_now = aftersw ? 1.1 : 0.9 + f * (1.1 - 0.9);
    const double x = -0.6 * rcl(k, 1) + rlg(k, 1) * v - 1.1 * rsc(k, 1);
    const double y = ccl_now * rcl(k, 1) + rcg(k, 1) * v - (-0.6) * rsl(k, 1);
    EXPECT_DOUBLE_EQ(v12l(k, 1), 0.8 + f * (x - 0.8));
    EXPECT_DOUBLE_EQ(v20l(k, 1), 0.1 + f * (y - 0.1));
    EXPECT_DOUBLE_EQ(ccl(k, 1), ccl_now);
    EXPECT_DOUBLE_EQ(ccc(k, 1), aftersw ? -0.6 : -0.5 + f * (-0.6 + 0.5));
    EXPECT_DOUBLE_EQ(ccbr(k, 1), aftersw ? 0.7 : 0.2 + f * (0.7 - 0.2));
  }
  testsupport::reset_data_model();
}

// From a state inside the step (0.6 reached), events at or within rounding
// of the step end are put at the end; those beyond it, and those of a
// re-solution, keep their fractions.
TEST_F(Interpolation, FractionsAtTheEndFromALaterState) {
  ctrl::iii = 7;
  e_s1::time = 7 * e_s1::delt;
  const double reached = 0.6, rest = 1.0 - reached;
  int1::solution_time = (6 + reached) * e_s1::delt;
  struct Case {
    int kind;
    double level, old_x, new_x;
    bool aftersw;
    double want;
  };
  const double tiny = 1e-12;  // a change below the interpolation tolerance
  for (const Case& c : {
           Case{8, e_s1::time, 0, 0, false, rest},
           Case{8, std::nextafter(e_s1::time, 0.0), 0, 0, false, rest},
           Case{8, e_s1::time + 1e-3 * e_s1::delt, 0, 0, false, 1.5},
           // crossings: 2/7 of the way, before the end; 3/7, after it
           Case{2, 0.0, 2 * tiny, -5 * tiny, false, rest},
           Case{10, 0.0, -2 * tiny, 5 * tiny, false, rest},
           Case{2, 0.0, 3 * tiny, -4 * tiny, false, 1.0},
           Case{2, 0.0, 2 * tiny, -5 * tiny, true, 1.0},
           // rest beyond the end by rounding, and by more
           Case{10, 0.0, -rest, 1.0 - rest - 1e-10, false, rest},
           Case{10, 0.0, -rest, 1.0 - rest - 1e-6, false, rest / (1.0 - 1e-6)},
           Case{3, 0.0, -0.5, 0.5, false, 0.5},
       })
    EXPECT_NEAR(fraction(c.kind, c.level, c.old_x, c.new_x, c.old_x, c.aftersw, reached),
                c.want, 1e-13)
        << "kind " << c.kind << " level " << c.level << " old " << c.old_x << " new " << c.new_x
        << " after switching " << c.aftersw;
}

}  // namespace
