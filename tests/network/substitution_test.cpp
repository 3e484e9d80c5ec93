// Source EMFs, history currents and injections taken at a sub-step instant.
#include <gtest/gtest.h>

#include <cmath>

#include "components/sources.h"
#include "network/solution.h"
#include "network_fixture.h"

using namespace nettest;

namespace {

struct Flags { bool aftersw, substep, atstart, changed, extrapolate; };

}  // namespace

TEST(SubStepValues, EmfAndHistoryCurrentRows) {
  allocate(4, 1, 4, 8);
  Builder b(1, 2);
  const int k = b.add(1, 2, 0.5);
  branches::ebr(k, 1) = 10.0, branches::ebrd(k, 1) = 6.0;
  branches::ccbr(k, 1) = 3.0, branches::ccbrd(k, 1) = 1.0;
  const double r = 0.25;
  struct Case { Flags f; bool defrd; double emf, hist; };
  for (const Case& c : {
           // atstart: present when the conductance changed, else previous
           Case{{false, true, true, true, false}, true, 10.0, 3.0},
           Case{{true, true, true, false, false}, true, 6.0, 1.0},
           // plain solution: present, extrapolated by reached only with a solution before it
           Case{{false, false, false, false, false}, true, 10.0, 3.0},
           Case{{false, true, false, false, true}, true, 11.0, 3.5},
           // re-solution after switching: interpolated from the previous value
           Case{{true, true, false, false, false}, true, 7.0, 1.5},
           Case{{true, false, false, false, false}, true, 6.0, 1.0},
           // a branch that is not a current source keeps its history current
           Case{{true, true, false, false, false}, false, 7.0, 3.0}}) {
    branches::geqchange(k) = c.f.changed;
    branches::defrdbr(k, 1) = c.defrd;
    options::xterpsrc(1) = c.f.extrapolate;
    EXPECT_DOUBLE_EQ(korva_gete(k, 1, c.f.aftersw, false, c.f.substep, true, c.f.atstart, r), c.emf);
    EXPECT_DOUBLE_EQ(korva_geti(k, 1, c.f.aftersw, c.f.substep, c.f.atstart, r), c.hist);
  }
}

TEST(SubStepValues, ExtrapolatedAcSourceIsEvaluatedAtTheSolutionInstant) {
  allocate(4, 1, 4, 8);
  Builder b(1, 1);
  const int k = b.add(0, 1, 1.0);
  branches::source(k, 1) = true;
  options::xterpsrc(1) = true;
  const double w = 314.0;
  korva_1pvsrc(1, k, 0.0, 1, 2.0, w, 0.0);  // time zero: angle 0
  EXPECT_DOUBLE_EQ(branches::ebr(k, 1), 0.0);
  branches::ebrd(k, 1) = 0.0;
  e_s1::timezero = false;
  e_s1::time = 2 * e_s1::delt;
  int1::solution_time = 1.5 * e_s1::delt;  // a sub-step instant
  const double want = 2.0 * std::sin(w * 2.5 * e_s1::delt);
  EXPECT_DOUBLE_EQ(korva_gete(k, 1, false, true, true, true, false, 0.5), want);
  // A second evaluation at the same instant advances the angle by nothing.
  EXPECT_DOUBLE_EQ(korva_gete(k, 1, false, true, true, true, false, 0.5), want);
  // Without re-evaluation: the present value; after switching: the previous one.
  branches::ebr(k, 1) = 1.0;
  EXPECT_DOUBLE_EQ(korva_gete(k, 1, false, true, true, false, false, 0.5), 1.0);
  EXPECT_DOUBLE_EQ(korva_gete(k, 1, true, true, true, true, false, 0.5), 0.0);
}

TEST(SubStepValues, CurrentVectorInjections) {
  allocate(4, 1, 4, 8);
  Builder b(1, 2);
  b.list_injection(1);
  e_s0::ccli(1, 1) = 4.0, int4::cclid(1, 1) = 2.0;
  e_s0::ccin(1, 1) = 8.0, int4::ccind(1, 1) = 6.0;
  e_s0::ccgm(1, 1) = 1.0;
  const int grounded = b.add(0, 0, 1.0);  // both ends at ground: adds nothing
  branches::defrdbr(grounded, 1) = true;
  branches::ccbr(grounded, 1) = 100.0;
  const double r = 0.5;
  struct Case { Flags f; bool gginchange; double want; };
  for (const Case& c : {
           Case{{false, false, true, false, true}, true, 2.0 + 8.0 - 1.0},    // atstart, changed node
           Case{{false, false, true, false, true}, false, 2.0 + 6.0 - 1.0},   // atstart
           Case{{true, true, false, false, true}, false, 3.0 + 7.0 - 1.0},    // after switching
           Case{{false, true, false, false, true}, false, 5.0 + 9.0 - 1.0},   // extrapolated
           Case{{false, false, false, false, true}, false, 5.0 + 8.0 - 1.0},  // first solution
           Case{{false, true, false, false, false}, false, 5.0 + 8.0 - 1.0}}) {
    options::xterpsrc(1) = c.f.extrapolate;
    int4::gginchange(1) = c.gginchange;
    buildca(1, r, c.f.substep, c.f.aftersw, c.f.atstart);
    EXPECT_DOUBLE_EQ(e_s0::ca(1), c.want);
    EXPECT_DOUBLE_EQ(e_s0::ca(2), 0.0);
  }
}
