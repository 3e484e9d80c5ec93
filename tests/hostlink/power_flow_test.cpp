// The power-flow display values: the two filters against closed forms, the
// sums of branch, winding and line-end currents, and the configuration check.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "hostlink/protocol.h"
#include "runctl/allocation.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s5.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/pf_display.h"
#include "support/engine_state.h"

namespace {

using namespace pf_display;

class PowerFlow : public testsupport::DataModelTest {
 protected:
  void SetUp() override {
    testsupport::DataModelTest::SetUp();
    ndde::e_ndim[1] = 6;    // nodes
    ndde::e_ndim[2] = 2;    // subsystems
    ndde::e_ndim[15] = 4;   // branches
    ndde::e_ndim[3] = 2;    // windings
    ndde::e_ndim[4] = 1;    // transformers
    ndde::e_ndim[5] = 2;    // conductors of a line
    ndde::e_ndim[58] = 2;   // line entities
    ndde::e_ndim[6] = 1;    // travelling-wave and modal lines
    ndde::e_ndim[36] = 4;   // their conductor slots
    ndde::e_ndim[41] = 1;   // phase-domain lines
    ndde::e_ndim[42] = 4;
    ndde::e_ndim[53] = 1;   // MFDTD lines
    ndde::e_ndim[54] = 4;
    allocate_nd();
    int2::nmat = 2;
    for (int ss = 1; ss <= 2; ++ss) {
      e_s0::mbus(ss) = 6;
      int2::insb(ss) = 4;
    }
    checked = false;
  }
  void TearDown() override {
    checked = false;
    testsupport::DataModelTest::TearDown();
  }

  // Display sizes as message 17 gives them, everything configured 0.
  static void display(int buses, int elements) {
    allocate_pf(buses, elements, 3, 2, 3);
    pfdata.clear();
    pfsubs.clear();
    pfnodes.clear();
    pfbus.clear();
    pfbranch.clear();
    pftwindings.clear();
    pfconductors.clear();
    pfpqdata.clear();
  }
  static void bus(int g, int ss, int n, int n1, int n2 = 0, int n3 = 0) {
    pfsubs(g, 1) = ss;
    pfsubs(g, 2) = n;
    pfnodes(g, 1) = n1;
    pfnodes(g, 2) = n2;
    pfnodes(g, 3) = n3;
  }
};

TEST_F(PowerFlow, FiltersFromRestAgainstClosedForms) {
  display(3, 0);
  bus(1, 1, 1, 1);        // one node: RMS of v
  bus(2, 1, 2, 1, 2);     // two nodes: RMS of |v1| + |v2| with q = 1
  bus(3, 1, 3, 1, 2, 3);  // three nodes: the linear filter
  e_s0::vdc(1, 1) = -3.0;
  e_s0::vdc(2, 1) = 5.0;
  e_s0::vdc(3, 1) = 1.0;
  for (const double delt : {1e-4, 0.02, 0.5}) {
    pfdata.clear();
    e_s1::delt = delt;
    const double h = std::exp(-50.0 * delt), c = std::min(50.0 * delt, 1.0);
    calc_pf();
    // From 0, one step of each filter.
    EXPECT_DOUBLE_EQ(pfdata(1), std::sqrt(4.0 * c * (c + 1.0) * 9.0) / (2.0 * (c + 1.0))) << delt;
    EXPECT_DOUBLE_EQ(pfdata(2), std::sqrt(c * (c + 1.0) * 64.0) / (2.0 * (c + 1.0))) << delt;
    EXPECT_DOUBLE_EQ(pfdata(3), (1.0 - h) * 0.7404804896930618 * 8.0) << delt;
    // Held inputs: the RMS filter settles at |u| (q = 4) and |u| / 2 (q = 1),
    // the linear filter at u.
    for (int k = 0; k < 20000; ++k) calc_pf();
    EXPECT_NEAR(pfdata(1), 3.0, 1e-9) << delt;
    EXPECT_NEAR(pfdata(2), 4.0, 1e-9) << delt;
    EXPECT_NEAR(pfdata(3), 0.7404804896930618 * 8.0, 1e-9) << delt;
  }
  EXPECT_EQ(std::min(50.0 * 0.02, 1.0), 1.0);  // from 20 ms on c is 1
}

TEST_F(PowerFlow, BalancedThreePhaseBusAndElement) {
  display(1, 1);
  bus(1, 1, 3, 1, 2, 3);
  pfbus(1) = 1;
  for (int p = 1; p <= 3; ++p) {
    branches::ief(p, 1) = p;  // phase p's branch from its node to ground
    branches::iet(p, 1) = 0;
    pfbranch(1, p, 1) = p;
  }
  pfbranch(1, 1, 2) = 4;  // a branch between two other nodes adds nothing
  branches::ief(4, 1) = 5;
  branches::iet(4, 1) = 6;
  branches::cbr(4, 1) = 1e6;

  const double vp = 100.0, ip = 2.0, phi = 0.3, w = 2 * std::numbers::pi * 50.0;
  e_s1::delt = 1e-4;
  const int steps = 10000;  // one second
  for (int k = 1; k <= steps; ++k) {
    const double t = k * e_s1::delt;
    for (int p = 1; p <= 3; ++p) {
      const double shift = (p - 1) * 2 * std::numbers::pi / 3;
      e_s0::vdc(p, 1) = vp * std::cos(w * t - shift);
      branches::cbr(p, 1) = ip * std::cos(w * t - shift - phi);
    }
    calc_pf();
  }
  // Line-to-line RMS from the six-pulse average: sqrt(3) Vp / sqrt(2).
  EXPECT_NEAR(pfdata(1), std::sqrt(3.0) * vp / std::sqrt(2.0), 0.005 * vp);
  EXPECT_NEAR(pfpqdata(1, 1), std::sqrt(3.0) * ip / std::sqrt(2.0) / std::sqrt(3.0), 0.005 * ip);
  // P and Q of a balanced set are constant: the linear filter from 0.
  const double settled = 1.0 - std::pow(std::exp(-50.0 * e_s1::delt), steps);
  EXPECT_NEAR(pfpqdata(1, 2), settled * 1.5 * vp * ip * std::cos(phi), 1e-6);
  EXPECT_NEAR(pfpqdata(1, 3), settled * 1.5 * vp * ip * std::sin(phi), 1e-6);
}

TEST_F(PowerFlow, CurrentsOfBranchesWindingsAndLineEnds) {
  // A time step of 1 s makes the linear filter pass its input: (e, 2) = I v.
  e_s1::delt = 1.0;
  display(1, 1);
  bus(1, 1, 1, 2);
  pfbus(1) = 1;
  e_s0::vdc(2, 1) = 1.0;
  branches::ief(1, 1) = 2, branches::iet(1, 1) = 0, branches::cbr(1, 1) = 1.0;   // from the node: +
  branches::ief(2, 1) = 3, branches::iet(2, 1) = 2, branches::cbr(2, 1) = 2.0;   // into it: -
  branches::ief(3, 1) = 4, branches::iet(3, 1) = 5, branches::cbr(3, 1) = 100.0;  // elsewhere
  pfbranch(1, 1, 1) = 1;
  pfbranch(1, 1, 2) = 2;
  pfbranch(1, 1, 3) = 3;
  e_s5::mcb(1, 1) = 2, e_s5::ncb(1, 1) = 0, e_s0::cdctro(1, 1) = 10.0;
  e_s5::mcb(2, 1) = 0, e_s5::ncb(2, 1) = 2, e_s0::cdctro(2, 1) = 20.0;
  pftwindings(1, 1, 1, 1) = 1, pftwindings(1, 1, 1, 2) = 1;
  pftwindings(1, 1, 2, 1) = 1, pftwindings(1, 1, 2, 2) = 2;
  // Line 1 (modal): conductor 1 ends at node 2 on its k end, conductor 2 on its m end.
  e_s7::linemodel(1, 1) = 1, e_s7::linemodel(1, 2) = 1, e_s7::linemodel(1, 3) = 0;
  e_s7::kss(1) = 1, e_s7::mss(1) = 1;
  e_s7::knode(1) = 2, e_s7::mnode(1) = 6;
  e_s7::knode(2) = 3, e_s7::mnode(2) = 2;
  e_s0::cdctl(1, 1, 1) = 100.0, e_s0::cdctl(2, 2, 1) = 1000.0, e_s0::cdctl(2, 1, 1) = 7.0;
  pfconductors(1, 1, 1, 1) = 1, pfconductors(1, 1, 1, 2) = 1;
  pfconductors(1, 1, 2, 1) = 1, pfconductors(1, 1, 2, 2) = 2;
  const double base = 1.0 - 2.0 + 10.0 - 20.0 + 100.0 + 1000.0;

  // A third pair, line 2 conductor 1, by the line's model code: the
  // phase-domain table puts it at the node, the MFDTD table in another
  // subsystem, an unknown code nowhere; half a pair is no pair.
  e_s7::linemodel(2, 2) = 1, e_s7::linemodel(2, 3) = 1;  // table index 1, slots from 1 + j
  e_s7ph::kssph(1) = 1, e_s7ph::knodeph(2) = 2;
  e_s7mfd::kssmfd(1) = 2, e_s7mfd::knodemfd(2) = 2;
  e_s0::cdctl(1, 1, 2) = 10000.0;
  struct Case {
    int model, line;
    double want;
  };
  for (const Case& c : {Case{2, 2, base + 10000.0}, Case{3, 2, base}, Case{7, 2, base},
                        Case{-1, 2, base}, Case{2, 0, base}}) {
    e_s7::linemodel(2, 1) = c.model;
    pfconductors(1, 1, 3, 1) = c.line;
    pfconductors(1, 1, 3, 2) = 1;
    calc_pf();
    EXPECT_DOUBLE_EQ(pfpqdata(1, 2), c.want) << c.model << " " << c.line;
  }
}

TEST_F(PowerFlow, SinglePhaseReactivePowerFromTheApparentPower) {
  e_s1::delt = 1.0;  // c = 1
  display(1, 1);
  bus(1, 1, 1, 2);
  pfbus(1) = 1;
  pfbranch(1, 1, 1) = 1;
  branches::ief(1, 1) = 2;
  e_s0::vdc(2, 1) = 1.0;
  branches::cbr(1, 1) = 2.0;
  auto rms = [](double x, double u) { return (x + std::sqrt(x * x + 8.0 * u * u)) / 4.0; };

  // Filtered apparent power above P: Q = sqrt(S² - P²).
  pfdata(1) = 10.0;
  pfpqdata(1, 1) = 5.0;
  calc_pf();
  const double s = rms(5.0, 2.0) * rms(10.0, 1.0);
  EXPECT_DOUBLE_EQ(pfpqdata(1, 1), rms(5.0, 2.0));
  EXPECT_DOUBLE_EQ(pfpqdata(1, 2), 2.0);
  EXPECT_DOUBLE_EQ(pfpqdata(1, 3), std::sqrt(s * s - 4.0));

  // P not below S: no reactive power.
  pfdata(1) = 0.0;
  pfpqdata(1, 1) = 0.0;
  pfpqdata(1, 3) = 7.0;
  calc_pf();
  EXPECT_DOUBLE_EQ(pfpqdata(1, 3), 0.0);
  // P far below -S: no root of a negative number.
  branches::cbr(1, 1) = -200.0;
  pfdata(1) = 0.0;
  pfpqdata(1, 1) = 0.0;
  calc_pf();
  EXPECT_DOUBLE_EQ(pfpqdata(1, 3), 0.0);
}

TEST_F(PowerFlow, OtherNodeCountsAndBusNumbers) {
  e_s1::delt = 1.0;
  display(2, 3);
  bus(1, 1, 4, 1, 2, 3);  // four nodes: shows 0
  bus(2, 1, 2, 1, 2);
  e_s0::vdc(1, 1) = 1.0;
  pfdata(1) = 9.0;
  pfbus(1) = 1;  // at the four-node bus: three zeros
  pfbus(2) = 0;  // no bus: keeps its values
  pfbus(3) = 2;  // at a two-node bus: three zeros
  for (int e = 1; e <= 3; ++e)
    for (int v = 1; v <= 3; ++v) pfpqdata(e, v) = 5.0;
  calc_pf();
  EXPECT_EQ(pfdata(1), 0.0);
  for (int v = 1; v <= 3; ++v) {
    EXPECT_EQ(pfpqdata(1, v), 0.0);
    EXPECT_EQ(pfpqdata(2, v), 5.0);
    EXPECT_EQ(pfpqdata(3, v), 0.0);
  }
  pfbus(2) = 3;  // above the buses
  pfpqdata(2, 1) = 6.0;
  calc_pf();
  EXPECT_EQ(pfpqdata(2, 1), 6.0);
}

TEST_F(PowerFlow, NumbersOutsideTheCaseBecomeNoneWithOneWarning) {
  e_s1::delt = 1.0;
  display(2, 1);
  bus(1, 9, 1, 1);        // no subsystem 9
  bus(2, 1, 3, 1, 99, 2); // no node 99
  pfbus(1) = 2;
  pfbranch(1, 1, 1) = 50;                                      // no branch 50
  pfbranch(1, 1, 2) = -1;
  pftwindings(1, 2, 1, 1) = 5, pftwindings(1, 2, 1, 2) = 1;    // no transformer 5
  pfconductors(1, 3, 1, 1) = 7, pfconductors(1, 3, 1, 2) = 1;  // no line 7
  pfconductors(1, 3, 2, 1) = 1, pfconductors(1, 3, 2, 2) = 0;  // half a pair
  testsupport::CaptureStdout out;
  calc_pf();
  calc_pf();
  EXPECT_EQ(out.text(),
            " ***WARN*** Power-flow display names nodes, branches, windings or lines outside "
            "this case; they are shown as none.\n");
  EXPECT_EQ(pfsubs(1, 1), 0);
  EXPECT_EQ(pfnodes(1, 1), 0);
  EXPECT_EQ(pfnodes(2, 1), 1);
  EXPECT_EQ(pfnodes(2, 2), 0);
  EXPECT_EQ(pfbranch(1, 1, 1), 0);
  EXPECT_EQ(pfbranch(1, 1, 2), 0);
  EXPECT_EQ(pftwindings(1, 2, 1, 1), 0);
  EXPECT_EQ(pfconductors(1, 3, 1, 1), 0);
  EXPECT_EQ(pfconductors(1, 3, 2, 1), 0);
  EXPECT_EQ(pfdata(1), 0.0);
}

}  // namespace
