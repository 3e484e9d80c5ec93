// Interface branches, Park transforms, saturation curves and the induction
// machine equations, on arrays set up by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "components/sources.h"
#include "machines/induction_equations.h"
#include "machines/interface_branches.h"
#include "machines/park.h"
#include "state/e_s2.h"
#include "state/harmimp.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"

using kv::machines::Mat5;

namespace {

// 120 degrees in radians, the displacement between phases, used to build a balanced set.
constexpr double kPhi = 2.094395102393195;

// The hand-built subsystem with room for the machine models' stores, and its
// conductance matrix entries.
struct MachineArrays : fixture_runs::MachineArrays {
  MachineArrays() : fixture_runs::MachineArrays(400) {}
  // Takes the view again on each call, so a value read after SetUp() has run once more comes from
  // the current storage. The result is a copy, and writing to it leaves the matrix alone.
  double gm(int i, int j) {
    e_s0::RealView v;
    e_s0::assign_gm_ptr(1, v);
    return v(i, j);
  }
};

// ---------------------------------------------------------------- branches

TEST_F(MachineArrays, RcBranchSetsTheCompanionOfRAndC) {
  using namespace branches;
  // Expected values for a 50 us step: C = 50 uF has the trapezoidal companion resistance dt / 2C =
  // 0.5 ohm, so with R = 10 the branch conductance is 1 / 10.5 and g2c is 1 / 0.5 = 2. At C =
  // 1e-13 the capacitor is ignored and 1 / R = 0.1 remains.
  struct Case {
    double r, c;
    double geq, g2c, rcg, rsl, branch_c;
    bool cap;
  };
  const double keep = -7.0;  // fields the call must leave alone
  for (const Case& k : {Case{10, 50, 1 / 10.5, 2.0, 0.5 / 10.5, 5 / 10.5, 5e-5, true},
                        Case{10, 1e-13, 0.1, keep, keep, keep, keep, false}}) {
    SCOPED_TRACE(k.c);
    g2c(1, 1) = rcg(1, 1) = rsl(1, 1) = harmimp::branch_c(1, 1) = keep;
    // Set beforehand so that the case without a capacitor shows the flag being cleared, not merely
    // left false.
    capacitr(1, 1) = true;
    // The list count goes back to zero on each pass, so that the new entry lands in slot 1, where
    // the checks below look.
    harmimp::harm_num = 0;
    rcbranch(1, 1, k.r, k.c);
    EXPECT_DOUBLE_EQ(geq(1, 1), k.geq);
    EXPECT_DOUBLE_EQ(geqd(1, 1), k.geq);
    EXPECT_DOUBLE_EQ(geqon(1, 1), k.geq);
    EXPECT_DOUBLE_EQ(geqof(1, 1), k.geq);
    EXPECT_DOUBLE_EQ(g2c(1, 1), k.g2c);
    EXPECT_DOUBLE_EQ(rcg(1, 1), k.rcg);
    EXPECT_DOUBLE_EQ(rsl(1, 1), k.rsl);
    EXPECT_DOUBLE_EQ(harmimp::branch_c(1, 1), k.branch_c);
    EXPECT_DOUBLE_EQ(harmimp::branch_r(1, 1), k.r);
    EXPECT_EQ(capacitr(1, 1), k.cap);
    EXPECT_TRUE(resistor(1, 1));
    EXPECT_FALSE(inductor(1, 1));
    ASSERT_EQ(harmimp::harm_num, 1);
    EXPECT_EQ(harmimp::harm_type[1], 9);
    EXPECT_EQ(harmimp::harm_node[1][1], 1);
  }
}

TEST_F(MachineArrays, RcBranchWithoutResistanceIsACurrentSourceAndOnlyAtTimeZero) {
  using namespace branches;
  // Values from before the call: geq must be zeroed while geqd keeps its 0.3. The routine takes
  // subsystem then branch, whereas the arrays are indexed branch first.
  geq(2, 1) = geqd(2, 1) = 0.3;
  switch_(2, 1) = true;  // kept out of gm
  rcbranch(1, 2, 0.0, 50.0);
  EXPECT_TRUE(defrdbr(2, 1));
  EXPECT_EQ(geq(2, 1), 0.0);
  EXPECT_EQ(geqd(2, 1), 0.3);
  EXPECT_FALSE(resistor(2, 1));
  EXPECT_EQ(harmimp::harm_num, 1);

  // After time zero the call must do nothing, even with a resistance that would give a
  // conductance: geq stays 0 and no list entry is added.
  e_s1::timezero = false;
  rcbranch(1, 3, 10.0, 50.0);
  EXPECT_EQ(geq(3, 1), 0.0);
  EXPECT_EQ(harmimp::harm_num, 1);
}

TEST_F(MachineArrays, InterfaceBranchAndItsCompensation) {
  using namespace branches;
  // A negative resistance gives no conductance, yet the branch still counts as a resistor and a
  // current source, and the impedance list gets 1 ohm, not -1.
  intfc_brnch1_cfg(1, 4, -1.0);
  EXPECT_EQ(geq(4, 1), 0.0);
  EXPECT_TRUE(resistor(4, 1));
  EXPECT_TRUE(defrdbr(4, 1));
  EXPECT_EQ(harmimp::branch_r(4, 1), 1.0);
  EXPECT_EQ(harmimp::harm_type[1], 9);

  ief(5, 1) = 1;
  iet(5, 1) = 2;
  e_s0::vdc(1, 1) = 3.0;
  e_s0::vdc(2, 1) = 1.0;
  intfc_brnch1_cfg(1, 5, 4.0);
  ccbr(5, 1) = 10.0;
  intfc_brnch1_exe(1, 5);
  // The branch voltage is 3 - 1 = 2 V and its conductance 1 / 4, so 0.5 A is taken off the source
  // current.
  EXPECT_DOUBLE_EQ(ccbr(5, 1), 10.0 - 0.5);
  intfc_brnch1_exe(1, 5);  // twice without a new current: twice the correction
  // The correction is applied to whatever ccbr holds, so a caller must store a fresh current
  // before each call or the 0.5 A accumulates.
  EXPECT_DOUBLE_EQ(ccbr(5, 1), 9.0);
}

// A branch read with 1 ohm and given 2 ohm: the matrix follows in branch
// form, between two nodes or to ground; a switch branch is left to the
// network solution.
TEST_F(MachineArrays, NewConductanceOfANonSwitchBranchIsStampedAtTimeZero) {
  using namespace branches;
  struct Case {
    int from, to;
    bool sw;
  };
  for (const Case& c : {Case{1, 2, false}, Case{0, 3, false}, Case{1, 2, true}}) {
    SCOPED_TRACE(c.from * 10 + c.to + (c.sw ? 100 : 0));
    // Rebuilds the arrays for each case, as the expected entries are changes from an empty matrix.
    SetUp();
    ief(6, 1) = c.from;
    iet(6, 1) = c.to;
    geq(6, 1) = 1.0;
    switch_(6, 1) = c.sw;
    intfc_brnch1_cfg(1, 6, 2.0);
    // The change is 1 / 2 - 1 / 1 = -0.5. In branch form an off-diagonal entry holds the branch
    // conductance with its own sign, not negated as in a nodal matrix, and a branch to ground goes
    // on the diagonal.
    const double want = c.sw ? 0.0 : -0.5;
    if (c.from != 0) {
      EXPECT_EQ(gm(1, 2), want);
      EXPECT_EQ(gm(2, 1), want);
    } else {
      EXPECT_EQ(gm(3, 3), want);
    }
    // The stamp is the difference from the geq now stored, so this adds +0.5 and cancels the first
    // change. With C = 0 the branch is a plain resistance.
    rcbranch(1, 6, 1.0, 0.0);  // and back to 1 ohm
    EXPECT_EQ(gm(c.from ? 1 : 3, c.from ? 2 : 3), 0.0);
  }
}

TEST(HarmonicImpedanceList, EntriesCarryTheirValuesAndStopAtTheListSize) {
  harmimp::harm_num = 0;
  harmimp_add(12, 3, 4, 2, {1.5, 2.5, -1.0});
  EXPECT_EQ(harmimp::harm_type[1], 12);
  EXPECT_EQ(harmimp::harm_node[1][2], 4);
  EXPECT_EQ(harmimp::harm_ss[1], 2);
  EXPECT_EQ(harmimp::harm_var[1][3], -1.0);
  // Values not given in the list read as zero.
  EXPECT_EQ(harmimp::harm_var[1][4], 0.0);
  // One free slot is left: the next entry takes it, and the one after must change neither the
  // count nor the last entry.
  harmimp::harm_num = harmimp::maxharm - 1;
  harmimp_add(1, 7, 0, 1, {0.5});
  harmimp_add(1, 8, 0, 1, {0.5});  // past the last entry: dropped
  EXPECT_EQ(harmimp::harm_num, harmimp::maxharm);
  EXPECT_EQ(harmimp::harm_node[harmimp::maxharm][1], 7);
  // The count is global, so it is put back for whatever test runs next.
  harmimp::harm_num = 0;
}

// ------------------------------------------------------------ Park, curves

TEST(ParkTransform, KnownValuesAndRoundTrips) {
  double a = 1, b = -0.5, c = -0.5, d = 0, q = 0, z = 0;
  // Direction 0 transforms phases to dq0 here, as 1 does further down, and -1 goes back. The
  // scaling keeps amplitudes: d = 2/3 (1 + 0.25 + 0.25) = 1.
  trdqo(a, b, c, d, q, z, 0.0, 0);
  EXPECT_NEAR(d, 1.0, 1e-14);
  EXPECT_NEAR(q, 0.0, 1e-14);
  EXPECT_NEAR(z, 0.0, 1e-14);
  d = 1, q = 0, z = 0;
  trdqo(a, b, c, d, q, z, 0.0, -1);
  EXPECT_NEAR(a, 1.0, 1e-14);
  EXPECT_NEAR(b, -0.5, 1e-14);
  EXPECT_NEAR(c, -0.5, 1e-14);

  for (const double th : {0.0, 0.7, 2.5, -4.0}) {
    // The phases sum to -0.35, so the round trip also exercises the zero sequence.
    double abc[3] = {0.3, -1.2, 0.55}, dqz[3], back[3];
    double xa = abc[0], xb = abc[1], xc = abc[2], xd, xq, x0;
    trdqo(xa, xb, xc, xd, xq, x0, th, 1);
    trdqo(xa, xb, xc, xd, xq, x0, th, -1);
    trns_nv(abc, dqz, th, 1);
    // In trns_nv, 0 means the inverse, unlike in trdqo, where 0 is a forward transform. The flags
    // of the two routines cannot be exchanged.
    trns_nv(back, dqz, th, 0);
    const double got[2][3] = {{xa, xb, xc}, {back[0], back[1], back[2]}};
    for (const auto& g : got)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], abc[k], 1e-13) << th;
    // A cosine set of peak 1 at the transform's own angle lies wholly on the d axis.
    double bal[3] = {std::cos(th), std::cos(th - kPhi), std::cos(th + kPhi)};
    trns_nv(bal, dqz, th, 1);
    EXPECT_NEAR(dqz[0], 1.0, 1e-13);
    EXPECT_NEAR(dqz[1], 0.0, 1e-13);
    EXPECT_NEAR(dqz[2], 0.0, 1e-13);
  }
}

// Works on curves kept in the machine store as x, y pairs from slot i. The two cells before them
// are the origin pair, whose ordinate doubles as the flag that sat() sets to 1 once the points are
// ratios.
struct Curves : MachineArrays {
  double& s(int k) { return e_s2::stor(k); }
  // Curve at slot i: origin pair, then the points, then an end marker.
  void put(int i, std::initializer_list<double> xy, double flag) {
    s(i - 2) = 0.0;
    s(i - 1) = flag;
    int k = i;
    for (double v : xy) s(k++) = v;
    // A block has room for nine pairs, 18 cells. A full one has no end marker, since writing it
    // would run into the cell after the block.
    if (k < i + 18) s(k) = -1.0;
  }
};

TEST_F(Curves, SatScalesByTheSlotsRule) {
  s(27) = 0.1;
  s(28) = 2.0;
  s(29) = 0.4;
  struct Case {
    int i;
    double f;
  };
  // Points (1, 2), (2, 3): r = 2; factors 1 and 0.75.
  for (const Case& c : {Case{63, 2.0 / 2.0 * 1.4142135623730951}, Case{83, 2.0 / 0.5}, Case{43, 1.0}}) {
    put(c.i, {1, 2, 2, 3}, 0.0);
    testsupport::CaptureStdout out;
    sat(c.i);
    EXPECT_EQ(s(c.i - 1), 1.0);
    EXPECT_DOUBLE_EQ(s(c.i), c.f);
    EXPECT_DOUBLE_EQ(s(c.i + 1), 1.0);
    EXPECT_DOUBLE_EQ(s(c.i + 2), 2.0 * c.f);
    EXPECT_DOUBLE_EQ(s(c.i + 3), 0.75);
    EXPECT_EQ(out.text(), "");
  }
  // Flag within 0.001 of 1: only checked; a rising factor is reported once.
  put(43, {1, 1, 2, 1.1, 3, 1.2}, 1.0005);
  testsupport::CaptureStdout out;
  sat(43);
  EXPECT_EQ(s(43), 1.0);
  EXPECT_EQ(s(46), 1.1);
  EXPECT_EQ(out.text(),
            " ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )\n\n"
            " **** EXECUTION CONTINUING ****\n\n");
}

TEST_F(Curves, LookupsInterpolateThenFollowTheExponential) {
  put(23, {1, 1, 2, 0.8, 4, 0.5}, 1.0);
  double y = 0, b = 0;
  satrn(0.5, y, b, 23);  // from the origin pair (0, 1)
  EXPECT_DOUBLE_EQ(y, 1.0);
  EXPECT_DOUBLE_EQ(b, 1.0);
  satrn(2.0, y, b, 23);  // at the second point's abscissa: its ordinate
  EXPECT_DOUBLE_EQ(y, 0.8);
  // b is the slope of x * y along the segment. Exactly at a point the following segment counts:
  // from x = 2 to 4 the product goes from 1.6 to 2.0, so b = 0.2.
  EXPECT_DOUBLE_EQ(b, (4 * 0.5 - 2 * 0.8) / 2);
  satrn(6.0, y, b, 23);  // beyond the last point
  // The exponential passes through the last two points and is measured from the earlier one: 0.8 *
  // 0.625^2 = 0.3125.
  EXPECT_DOUBLE_EQ(y, 0.8 * std::exp(4.0 * std::log(0.5 / 0.8) / 2.0));

  put(23, {}, 1.0);  // no points: no saturation
  satrn(3.0, y, b, 23);
  EXPECT_EQ(y, 1.0);
  EXPECT_EQ(b, 1.0);
}

TEST_F(Curves, ConfigurationLookupsDifferOnTheLastSegment) {
  nettest::fresh(rt_config::rtcf, 100);
  // Start of the configured block. The literal 10 in put_r must match it.
  rt_config::nrtcf = 10;
  const auto put_r = [](int i, int points) {
    rt_config::rtcf(10 + i - 2) = 0.0;
    rt_config::rtcf(10 + i - 1) = 1.0;
    for (int k = 1; k <= 9; ++k) {
      rt_config::rtcf(10 + i + 2 * (k - 1)) = k <= points ? k : -1.0;
      rt_config::rtcf(10 + i + 2 * (k - 1) + 1) = k <= points ? 1.0 / k : 0.0;
    }
  };
  const auto expo = [](double x, double x1, double y1, double x2, double y2) {
    return y1 * std::exp((x - x1) * std::log(y2 / y1) / (x2 - x1));
  };
  double y1 = 0, y2 = 0, b = 0;
  // All nine points are used, so no end marker exists and the last segment runs from 8 to 9. There
  // satrn1 interpolates linearly, while satrn2 already follows the exponential.
  put_r(5, 9);
  satrn1(8.5, y1, b, 5);
  satrn2(8.5, y2, b, 5);
  EXPECT_DOUBLE_EQ(y1, 1.0 / 8 + 0.5 * (1.0 / 9 - 1.0 / 8));
  EXPECT_DOUBLE_EQ(y2, expo(8.5, 8, 1.0 / 8, 9, 1.0 / 9));
  put_r(5, 8);  // ends at its eighth point: through points 7 and 8
  satrn2(8.5, y2, b, 5);
  EXPECT_DOUBLE_EQ(y2, expo(8.5, 7, 1.0 / 7, 8, 1.0 / 8));
  EXPECT_EQ(rt_config::rtcf(10 + 5 + 16), -1.0);  // the block is not changed
}

TEST_F(Curves, ParamChoosesTheClassByRating) {
  s(60) = 2.0;
  // The rating goes in as a negative number in s(24), which param() overwrites with a machine
  // constant, so it has to be set again before each call.
  s(24) = -10.0;
  param();
  EXPECT_EQ(s(24), 0.0767);
  EXPECT_EQ(s(58), 68.0);
  EXPECT_EQ(s(82), 1.0);
  EXPECT_EQ(s(83), 0.781);

  s(24) = -100.0;
  testsupport::CaptureStdout out;
  param();
  EXPECT_EQ(s(24), 0.066);
  EXPECT_EQ(s(82), 1.0);  // curve 2 normalised by sat(83)
  const double r = 0.286 / 1.196;
  EXPECT_DOUBLE_EQ(s(83), 1.196 * r / (0.122 + 0.046));
  EXPECT_DOUBLE_EQ(s(84), 1.0);
  // Slot 83 + 8: the marker follows four points and survives the scaling.
  EXPECT_EQ(s(91), -1.0);

  s(24) = -600.0;
  param();
  EXPECT_EQ(s(62), 1.0);  // the open-circuit curve became ratios
  EXPECT_DOUBLE_EQ(s(64), 1.0);
}

TEST_F(Curves, AxisMatrixInverse) {
  s(54) = 0.15;
  s(31) = 1.7, s(32) = 0.05, s(33) = 0.2, s(34) = 0.3;
  xinv(30, 3);
  // Sums of the inputs above: b = 1.7 + 0.15, c = 1.7 + 0.05, d = c + 0.2, e = c + 0.3. The
  // inverse is symmetric and only its upper triangle is stored, row by row, from 30 + 13.
  const double a = 1.7, b = 1.85, c = 1.75, d = 1.95, e = 2.05;
  const double m[3][3] = {{b, a, a}, {a, d, c}, {a, c, e}};
  const double inv[3][3] = {{s(43), s(44), s(45)}, {s(44), s(46), s(47)}, {s(45), s(47), s(48)}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double p = 0;
      for (int k = 0; k < 3; ++k) p += m[i][k] * inv[k][j];
      EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-12);
    }
  s(43) = 5.0;
  xinv(30, 4);  // no such matrix: unchanged
  EXPECT_EQ(s(43), 5.0);

  // axis() moves both indices on by 13, so successive calls walk through consecutive blocks. The
  // second call's result is s(26) * s(7) = 7 * 2 = 14.
  int id = 0, iq = 30;
  for (int k = 13; k <= 18; ++k) s(k) = 0.0;
  s(26) = 7.0;  // (1,1) of the block the second call reads
  const double pd[3] = {0, 0, 0}, pq[3] = {0, 0, 0};
  double dd[3], dq[3];
  axis(pd, dd, pq, dq, id, iq);
  EXPECT_EQ(id, 13);
  EXPECT_EQ(iq, 43);
  s(7) = 2.0;
  axis(pd, dd, pq, dq, id, iq);
  EXPECT_EQ(dd[0], 14.0);
}

// ------------------------------------------------------ induction equations

TEST(InductionEquations, InductanceMatrixTakesThePairsOfTheWindingsPresent) {
  double x[12];
  // With powers of two a sum shows exactly which reactances went in, and stays exact in floating
  // point. For three windings L(2,2) is (1 + 4 + 64) / 2 = 34.5.
  for (int k = 0; k < 12; ++k) x[k] = 1 << k;  // every reactance its own bit
  struct Case {
    int n;
    double l22;
  };
  // L(2,2) = X(1) + X(3) + mutual leakages of the pairs with winding 2.
  for (const Case& c : {Case{2, 1 + 4}, Case{3, 1 + 4 + 64}, Case{4, 1 + 4 + 64 + 128},
                        Case{5, 1 + 4 + 64 + 128 + 256}}) {
    Mat5 l;
    frmlmat_nv(x, 2.0, l, c.n);
    EXPECT_EQ(l(2, 2), c.l22 / 2) << c.n;
    EXPECT_EQ(l(1, c.n), 0.5);
    if (c.n >= 4) {
      EXPECT_EQ(l(3, 4), (1 + 512) / 2.0);
    }
    if (c.n >= 3) {
      EXPECT_EQ(l(3, 2), l(2, 3));
    }
  }
}

TEST(InductionEquations, InverseWithAndWithoutARowExchange) {
  double x[12] = {3.0, 0.1, 0.12, 0.15, 0.2, 0.25, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06};
  Mat5 l, g;
  frmlmat_nv(x, 314.0, l, 5);
  Mat5 z;  // first pivot 0, a positive entry below it
  z(1, 2) = 1.0, z(2, 1) = 2.0, z(2, 2) = 1.0;
  for (auto [m, n] : {std::pair<Mat5*, int>{&l, 5}, {&z, 2}}) {
    inverse_nv(*m, g, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double p = 0;
        // Multiplies by the original matrix, so the check also fails if inverse_nv alters its
        // input.
        for (int k = 1; k <= n; ++k) p += (*m)(i, k) * g(k, j);
        EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-10) << n;
      }
  }
}

TEST(InductionEquationsDeath, SingularMatrixStops) {
  Mat5 a, b;
  a(1, 1) = a(1, 2) = a(2, 1) = a(2, 2) = 2.0;
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  // The death test's pattern sees only stderr, so the child sends its stdout to a file, which is
  // read back here once it has ended.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        inverse_nv(a, b, 2);
      },
      ::testing::ExitedWithCode(1), "");
  const std::string out = testsupport::read_file(path);
  EXPECT_NE(out.find("***ERROR** Unable to find the inverse of the matrix"), std::string::npos) << out;
  EXPECT_NE(out.find("Abnormal termination of KORVA by INDUCMC"), std::string::npos) << out;
}

struct Saturation : MachineArrays {
  void curve(std::initializer_list<double> xy) {
    int k = 86;  // A(1) of the magnetising curve
    for (double v : xy) e_s2::stor(k++) = v;
    e_s2::stor(k) = -1.0;
  }
  // Returns the ratio of the curve's ordinate to x, which is 1 in the unsaturated region.
  double at(double x) {
    double k = 0;
    satur_nv(x, k, 1);
    return k;
  }
};

TEST_F(Saturation, FactorOfThePiecewiseLinearCurve) {
  curve({0, 0, 1, 1, 2, 1.5});
  for (const double x : {0.3, 1.0}) EXPECT_EQ(at(x), 1.0) << x;
  // The last segment, of slope 0.5, continues past its end: at x = 3 the ordinate is 2 and the
  // factor 2 / 3.
  for (const double x : {1.5, 2.0, 3.0}) EXPECT_DOUBLE_EQ(at(x), (1 + 0.5 * (x - 1)) / x) << x;
  curve({0, 0, 1, 1});  // two points
  EXPECT_EQ(at(5.0), 1.0);
  nettest::fresh(rt_config::rtcf, 100);  // the configured curve at offset 23
  rt_config::nrtcf = 1;
  const double pts[] = {0, 0, 1, 1, 2, 1.5, -1};
  for (int k = 0; k < 7; ++k) rt_config::rtcf(24 + k) = pts[k];
  double k = 0;
  satur_nvrt(3.0, k, 23);
  EXPECT_DOUBLE_EQ(k, 2.0 / 3.0);
}

// At a run's first step only: time zero, or a restart's first step.
TEST_F(Saturation, BadCurveStopsAtTheFirstStepOnly) {
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  // The first curve does not start at the origin; the second repeats the abscissa 1, so it is not
  // ascending.
  for (auto xy : {std::initializer_list<double>{0, 0.001, 1, 1, 2, 1.5},
                  std::initializer_list<double>{0, 0, 1, 1, 1, 1.5}}) {
    curve(xy);
    e_s1::firststep = true;
    EXPECT_EXIT(
        {
          testsupport::stdout_to_file(path);
          at(1.5);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string out = testsupport::read_file(path);
    EXPECT_EQ(out.substr(0, out.find(" ====")),
              " ERROR in saturation data\n"
              " First point need to be 0,0 and Second point\n"
              " should be in the unsaturated region\n"
              " Points should be entered in ascending order.\n");
    EXPECT_NE(out.find("Abnormal termination of KORVA by INDUCMC"), std::string::npos);
    // The same bad curve must now be accepted. This call runs in the test process itself, so an
    // exit here would end the whole program; the returned factor is not compared.
    e_s1::firststep = false;
    at(1.5);
  }
}

}  // namespace
