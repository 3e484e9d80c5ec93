// Loads, filters and branch configuration on branch tables and a
// conductance matrix set by hand (before their assembly for the first
// solution: off-diagonal between nodes, diagonal to ground).
#include "components/loads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/harmimp.h"
#include "state/ideal.h"
#include "support/engine_state.h"
#include "switch_bench.h"

namespace {

using swtest::ended;
using swtest::literal;
using swtest::stdout_to_stderr;

// Time step in seconds. It sets the companion resistances used below, 2L/dt for an inductor and
// dt/(2C) for a capacitor, so changing it moves the worked figures in these tests.
constexpr double kDt = 50e-6;
constexpr double kTwoPi = 6.283185307179586;

// Five nodes; branches 1..3 from nodes 1..3 to ground, 4..6 between 1-2,
// 2-3 and 3-1, 7 from 5 to ground, 8 a switch from 4 to ground; every
// branch read as 100 ohm (switch excepted) and stamped into gm.
class Loads : public ::testing::Test {
 protected:
  swtest::SwitchBench bench{5, 8, kDt};
  e_s0::RealView gm;
  e_s0::FlagView filled;

  void SetUp() override {
    const int from[] = {1, 2, 3, 1, 2, 3, 5, 4}, to[] = {0, 0, 0, 2, 3, 1, 0, 0};
    // Both views are bound to subsystem 1 before the first stamp; the tests later read through
    // them what the load routines entered.
    e_s0::assign_gm_ptr(1, gm);
    e_s0::assign_filled_ptr(1, filled);
    for (int k = 1; k <= 8; ++k) {
      branches::ief(k, 1) = from[k - 1];
      branches::iet(k, 1) = to[k - 1];
      branches::switch_(k, 1) = k == 8;
      // The switch gets neither a conductance nor a stamp, so gm(4, 4) stays 0; the switch check
      // in SeriesBranchCompanionCoefficients relies on that.
      if (k == 8) continue;
      branches::geq(k, 1) = 0.01;
      stamp(from[k - 1], to[k - 1], 0.01);
    }
    // korva_addgm enters conductances only while this flag is set; the n-port test clears it to
    // show this.
    e_s1::timezero = true;
  }

  // A branch between two nodes goes to both off-diagonal places with a plus sign; the diagonal
  // takes only branches to ground. For those, one of a and b is 0, so a + b is the other node:
  // branch 7 from 5 to 0 adds 0.01 to gm(5, 5), while branch 4 from 1 to 2 adds 0.01 to gm(1, 2)
  // and gm(2, 1).
  void stamp(int a, int b, double g) {
    if (a && b) {
      gm(a, b) += g;
      gm(b, a) += g;
    } else {
      gm(a + b, a + b) += g;
    }
  }

  // Every coefficient of the branch is finite.
  static void expect_finite(int br) {
    using namespace branches;
    for (double x : {geq(br, 1), geqd(br, 1), geqon(br, 1), geqof(br, 1), rlg(br, 1), rcg(br, 1),
                     rcl(br, 1), rsc(br, 1), rsl(br, 1), g2l(br, 1), g2c(br, 1), v12l(br, 1),
                     v20l(br, 1)})
      EXPECT_TRUE(std::isfinite(x)) << "branch " << br;
  }
};

TEST_F(Loads, ResistiveStarAndDelta) {
  // R = V * V / P = 1e3 * 1e3 / 1e6 = 1 ohm for each star branch. The diagonal must read 1.0 and
  // not 1.01: the load replaces the 0.01 stamped in SetUp instead of adding to it.
  resload_cfg(1, 1, 2, 3, 0, 1e6, 1e3);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_DOUBLE_EQ(branches::geq(k, 1), 1.0) << k;
    EXPECT_DOUBLE_EQ(branches::geqon(k, 1), 1.0) << k;
    EXPECT_DOUBLE_EQ(gm(k, k), 1.0) << k;
    EXPECT_DOUBLE_EQ(harmimp::branch_r(k, 1), 1.0) << k;
    EXPECT_TRUE(branches::resistor(k, 1));
    EXPECT_FALSE(branches::inductor(k, 1) || branches::capacitr(k, 1));
  }
  // The same rating in delta takes three times the resistance, 3 ohm, hence 1/3 between the nodes,
  // again in place of the stamped 0.01.
  resload_cfg(1, 4, 5, 6, 1, 1e6, 1e3);
  EXPECT_DOUBLE_EQ(branches::geq(4, 1), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(gm(1, 2), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(gm(2, 1), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(gm(3, 1), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(gm(1, 1), 1.0);  // the delta branches leave the diagonal alone
}

TEST_F(Loads, InductiveAndCapacitive) {
  const double q = 2.0, v = 10.0, f = 50.0;
  // The rating is passed as -q but the expected L uses +q, so its sign must not matter. L = 100 /
  // (314.16 * 2) = 0.159 H makes 2L/dt about 6366 ohm and the conductance about 1.57e-4.
  indload_cfg(1, 1, 2, 3, 0, -q, v, f);
  const double l = v * v / (f * kTwoPi * q), rl = 2.0 * l / kDt;
  EXPECT_DOUBLE_EQ(harmimp::branch_l(2, 1), l);
  EXPECT_DOUBLE_EQ(branches::g2l(2, 1), 1.0 / rl);
  EXPECT_DOUBLE_EQ(branches::geq(2, 1), 1.0 / rl);
  // With no R and no C the inductor is the whole branch: rlg = g * rl = 1, and rsc = g * rl * (r +
  // rc) = 0.
  EXPECT_DOUBLE_EQ(branches::rlg(2, 1), 1.0);
  EXPECT_DOUBLE_EQ(branches::rsc(2, 1), 0.0);
  EXPECT_DOUBLE_EQ(gm(2, 2), 1.0 / rl);
  EXPECT_TRUE(branches::inductor(2, 1));
  EXPECT_FALSE(branches::resistor(2, 1));

  capload_cfg(1, 4, 5, 6, 1, q, v, f);
  // In uF: 2e6 / (314.16 * 100) = 63.66 in star and a third of it, 21.22, in delta, so rc = 25 /
  // 21.22 = 1.178 ohm. The factor keeps its fifteen digits because 1.0 / 3.0 differs from it by
  // about 1e-15 of its value, more than the four units in the last place that EXPECT_DOUBLE_EQ
  // grants.
  const double c = q * 1e6 / (f * kTwoPi * v * v) * 0.333333333333333, rc = kDt * 5e5 / c;
  EXPECT_DOUBLE_EQ(harmimp::branch_c(5, 1), c * 1e-6);
  EXPECT_DOUBLE_EQ(branches::g2c(5, 1), 1.0 / rc);
  EXPECT_DOUBLE_EQ(branches::geq(5, 1), 1.0 / rc);
  EXPECT_DOUBLE_EQ(branches::rcg(5, 1), 1.0);
  EXPECT_DOUBLE_EQ(gm(2, 3), 1.0 / rc);
  EXPECT_DOUBLE_EQ(gm(3, 2), 1.0 / rc);
}

// Data without a finite value disable the load, with its warning.
TEST_F(Loads, UnrealisticDataDisableTheLoad) {
  struct Case {
    void (*load)();
    const char* warning;
  };
  // A negative P would give a negative R, and V = 0 an R of 0. For the inductor, Q = 0 or f = 0
  // divides by zero in L = V * V / (2 pi f Q) and V = 0 makes L zero; for the capacitor, V = 0
  // divides by zero and Q = 0 leaves C at zero.
  const Case cases[] = {
      {[] { resload_cfg(1, 1, 2, 3, 0, -1.0, 10.0); },
       "Resistive load disabled due to unrealistic data"},
      {[] { resload_cfg(1, 1, 2, 3, 0, 3.0, 0.0); },
       "Resistive load disabled due to unrealistic data"},
      {[] { indload_cfg(1, 1, 2, 3, 0, 0.0, 10.0, 50.0); },
       "Reactive load disabled due to unrealistic load or frequency"},
      {[] { indload_cfg(1, 1, 2, 3, 0, 1.0, 10.0, 0.0); },
       "Reactive load disabled due to unrealistic load or frequency"},
      {[] { indload_cfg(1, 1, 2, 3, 0, 1.0, 0.0, 50.0); },
       "Reactive load disabled due to unrealistic load or frequency"},
      {[] { capload_cfg(1, 1, 2, 3, 0, 1.0, 0.0, 50.0); },
       "Capacitive load disabled due to unrealistic voltage or frequency"},
      {[] { capload_cfg(1, 1, 2, 3, 0, 0.0, 10.0, 50.0); },
       "Capacitive load disabled due to unrealistic voltage or frequency"},
  };
  for (const Case& c : cases) {
    for (int k = 1; k <= 3; ++k) {
      // From the second case on the branches come in disabled; without this reset the checks below
      // would pass even if the load did nothing.
      e_branch_cfg(k, 1, 1, 0, 0, 100.0, 0.0, 0.0);  // back to the 100 ohm read
      EXPECT_DOUBLE_EQ(gm(k, k), 0.01);
    }
    // Capturing starts after the reset, so the text compared is the load's alone: one warning for
    // the three branches together.
    testsupport::CaptureStdout out;
    c.load();
    EXPECT_EQ(out.text(), " ***WARN*** " + std::string(c.warning) + "\n");
    for (int k = 1; k <= 3; ++k) {
      // The conductance must be exactly 0, but the matrix entry is what remains after the old
      // value is taken out, so it may keep a rounding residue.
      EXPECT_EQ(branches::geq(k, 1), 0.0) << c.warning;
      EXPECT_NEAR(gm(k, k), 0.0, 1e-15) << c.warning;
      EXPECT_FALSE(branches::resistor(k, 1) || branches::inductor(k, 1) ||
                   branches::capacitr(k, 1));
      expect_finite(k);
    }
  }
}

TEST_F(Loads, SeriesBranchCompanionCoefficients) {
  const double r = 2.0, l = 1e-3, c = 10.0;  // C in uF
  e_branch_cfg(7, 1, 1, 1, 1, r, l, c);
  // rl = 2e-3 / 50e-6 = 40 ohm and rc = 25 / 10 = 2.5 ohm, so g = 1 / (2 + 40 + 2.5) = 0.02247.
  const double rl = 2 * l / kDt, rc = kDt * 5e5 / c, g = 1.0 / (r + rl + rc);
  using namespace branches;
  EXPECT_DOUBLE_EQ(geq(7, 1), g);
  EXPECT_DOUBLE_EQ(geqd(7, 1), g);
  EXPECT_DOUBLE_EQ(geqof(7, 1), g);
  EXPECT_DOUBLE_EQ(rlg(7, 1), g * rl);
  EXPECT_DOUBLE_EQ(rcg(7, 1), g * rc);
  EXPECT_DOUBLE_EQ(rcl(7, 1), g * rl * rc);
  // rsc equals rl in parallel with the rest of the branch, 40 * 4.5 / 44.5 = 4.04 ohm; rsl is the
  // same for rc, 2.5 * 42 / 44.5 = 2.36 ohm.
  EXPECT_DOUBLE_EQ(rsc(7, 1), g * rl * (r + rc));
  EXPECT_DOUBLE_EQ(rsl(7, 1), g * rc * (r + rl));
  EXPECT_DOUBLE_EQ(gm(5, 5), g);
  EXPECT_TRUE(resistor(7, 1) && inductor(7, 1) && capacitr(7, 1));

  // A capacitance of 0 blocks the branch; L = 0 leaves no stale g2l.
  e_branch_cfg(7, 1, 1, 1, 1, r, 0.0, 0.0);
  EXPECT_EQ(geq(7, 1), 0.0);
  EXPECT_EQ(g2l(7, 1), 0.0);
  EXPECT_EQ(g2c(7, 1), 0.0);
  EXPECT_EQ(rsl(7, 1), 0.0);
  EXPECT_NEAR(gm(5, 5), 0.0, 1e-15);
  expect_finite(7);

  // A switch's conductance is not entered into the matrix.
  e_branch_cfg(8, 1, 1, 0, 0, 0.5, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(geqon(8, 1), 2.0);
  EXPECT_EQ(gm(4, 4), 0.0);
}

TEST_F(Loads, SmallResistanceBecomesIdeal) {
  const std::string dashes(47, '-');
  {
    testsupport::CaptureStdout out;
    e_branch_cfg(1, 1, 1, 0, 0, 1e-9, 0.0, 0.0);
    EXPECT_EQ(out.text(), " " + dashes + "\n Branch            1  in SS            1\n" +
                              " has been converted to an ideal branch because\n"
                              " R value is less than the user defined limit!\n " + dashes + "\n");
  }
  // An ideal branch carries no conductance: geq is 0, not 1e9, and the 0.01 stamped for it has
  // left the diagonal.
  EXPECT_TRUE(branches::idealbr(1, 1));
  EXPECT_TRUE(e_s0::idealss(1));
  EXPECT_EQ(branches::geq(1, 1), 0.0);
  EXPECT_EQ(harmimp::branch_r(1, 1), 0.0);
  EXPECT_NEAR(gm(1, 1), 0.0, 1e-15);

  testsupport::CaptureStdout out;
  e_branch_cfg(2, 1, 1, 1, 0, 1e-9, 1e-3, 0.0);
  // With an inductance in series only the resistance is dropped. The branch stays an ordinary one
  // with g = dt / (2L) = 50e-6 / 2e-3 = 0.025.
  EXPECT_NE(out.text().find(" Resistive portion\n has been converted"), std::string::npos);
  EXPECT_FALSE(branches::idealbr(2, 1));
  EXPECT_FALSE(branches::resistor(2, 1));
  EXPECT_DOUBLE_EQ(branches::geq(2, 1), kDt / 2e-3);
}

TEST_F(Loads, NPortAdmittanceEntersAsBranchConductances) {
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) gm(i, j) = 0.0;
  const int one[] = {5, 0};
  const double y1[] = {3.0, -1.0, 2.0};
  // The admittances are packed as y11, y12, y22, so two ports take 3 values. Port 2 is grounded:
  // node 5 gets 3 - 1 = 2 to ground plus 1 towards the grounded port, 3 in all, and the port's own
  // 2.0 enters nowhere.
  korva_addgm(3, 2, 1, one, y1);
  EXPECT_DOUBLE_EQ(gm(5, 5), 3.0);
  EXPECT_TRUE(filled(5, 5));

  // Three ports on nodes 1, 2 and ground.
  const int three[] = {1, 2, 0};
  const double y3[] = {5.0, -1.0, 4.0, -2.0, -0.5, 6.0};
  // Six values for three ports, in the order y11, y12, y22, y13, y23, y33. The branch between
  // nodes 1 and 2 is -y12 = 1; the row sums are the conductances to ground.
  korva_addgm(6, 3, 1, three, y3);
  EXPECT_DOUBLE_EQ(gm(1, 2), 1.0);
  EXPECT_DOUBLE_EQ(gm(2, 1), 1.0);
  EXPECT_DOUBLE_EQ(gm(1, 1), (5.0 - 1.0 - 2.0) + 2.0);  // to ground, and to the grounded port
  EXPECT_DOUBLE_EQ(gm(2, 2), (4.0 - 1.0 - 0.5) + 0.5);
  EXPECT_TRUE(filled(1, 2) && filled(2, 1));

  e_s1::timezero = false;  // only on the time-zero step
  // If the same data were entered again, gm(1, 2) would become 2.
  korva_addgm(6, 3, 1, three, y3);
  EXPECT_DOUBLE_EQ(gm(1, 2), 1.0);
}

TEST_F(Loads, NPortDataErrorsStop) {
  const int nodes[] = {1, 2};
  const double y[] = {1.0, 0.0, 1.0};
  // Two ports need 2 * 3 / 2 = 3 packed values, but a count of 2 is passed. EXPECT_EXIT matches
  // only stderr, so stdout is redirected there first.
  EXPECT_EXIT((stdout_to_stderr(), korva_addgm(2, 2, 1, nodes, y)), ended,
              "^" + literal(" ***WARN*** dimension mismatch\n") + "(.|\n)*by KORVA_ADD_GM\n");
  const int far[] = {1, 9};
  EXPECT_EXIT((stdout_to_stderr(), korva_addgm(3, 2, 1, far, y)), ended,
              "^" + literal("Current Node# (    9 ) > max Node#    5 in SS  1\n") +
                  "(.|\n)*by KORVA_ADD_GM\n");
}

TEST(Filters, ValuesFromRatingAndTuning) {
  double r = 0, l = 0, c = 0, c1 = 0;
  // C = 1e6 / (314.16 * 100) = 31.83 uF. L resonates with it at 250 Hz, 12.73 mH, with a reactance
  // of 20 ohm there, and R = 20 / 30 for a quality factor of 30.
  tunedfilter1_cfg(30.0, 50.0, 250.0, 1.0, 10.0, r, l, c);
  EXPECT_NEAR(c, 31.831, 1e-3);
  EXPECT_NEAR(l, 12.732e-3, 1e-6);
  EXPECT_NEAR(r, 0.66667, 1e-5);
  // A negative rating gives the same C. R is now the reactance times the quality factor, 20 * 30 =
  // 600 ohm.
  bandpassfilter1_cfg(30.0, 50.0, 250.0, -1.0, 10.0, r, l, c);
  EXPECT_NEAR(c, 31.831, 1e-3);
  EXPECT_NEAR(r, 600.0, 1e-9);
  // For tuning at harmonic 3, C is 3 * 3 - 1 = 8 times C1, and L cancels C at 50 Hz. R = 2 * 100 /
  // 3.
  ctypefilter1_cfg(2.0, 50.0, 3.0, 1.0, 10.0, r, l, c, c1);
  EXPECT_NEAR(c1, 31.831, 1e-3);
  EXPECT_NEAR(c, 8 * c1, 1e-9);
  EXPECT_NEAR(l, 100.0 / (kTwoPi * 50.0 * 8.0), 1e-12);
  EXPECT_NEAR(r, 200.0 / 3.0, 1e-12);
}

TEST(FiltersDeathTest, UnrealisticSpecificationsStop) {
  double r = 0, l = 0, c = 0, c1 = 0;
  // Tuning at harmonic 1 makes the factor n * n - 1 zero, which leaves L without a finite value.
  EXPECT_EXIT((stdout_to_stderr(), ctypefilter1_cfg(2.0, 50.0, 1.0, 1.0, 10.0, r, l, c, c1)),
              ended,
              "^" + literal(" ***ERROR** Unrealistic specifications in C-Type Filter\n") +
                  "(.|\n)*by CTYPE_FILTER\n");
  // This rating is positive and its L and C would be finite, yet it is refused: the limit lies
  // above zero.
  EXPECT_EXIT((stdout_to_stderr(), tunedfilter1_cfg(30.0, 50.0, 250.0, 1e-5, 10.0, r, l, c)),
              ended,
              "^" + literal(" ***ERROR** Unrealistic specifications in Tuned Filter\n") +
                  "(.|\n)*by TUNED_FILTER\n");
  EXPECT_EXIT((stdout_to_stderr(), bandpassfilter1_cfg(30.0, 50.0, 0.0, 1.0, 10.0, r, l, c)),
              ended,
              "^" + literal(" ***ERROR** Unrealistic specifications in Band Pass Filter\n") +
                  "(.|\n)*by BPASS_FILTER\n");
}

}  // namespace
