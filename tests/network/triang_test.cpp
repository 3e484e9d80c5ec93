// Triangularisation and substitution of one subsystem against a dense
// reference, partial refactorisation against a full one, and the failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <string>

#include "network/solution.h"
#include "support/death_text.h"
#include "random_network.h"

using namespace nettest;

namespace {

// The output of a death statement is matched on standard error: send
// standard output there too, and match literal text.
using death_text::literal;
using death_text::stdout_to_stderr;

}  // namespace

TEST(Triangularisation, RandomGroundedNetworksMatchDenseSolve) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + trial % 60;
    allocate(60, 1, 4000, 4000);
    make_random(rng, n);
    solve_plain(1);
    const Reference ref = reference_solve(1);
    const double scale = max_abs(ref.v);
    for (int i = 1; i <= n; ++i)
      ASSERT_NEAR(spcial::vdcnew(i), ref.v[i - 1], 1e-12 * scale) << "trial " << trial << " node " << i;
  }
}

TEST(Triangularisation, SwitchStatesChangedLaterSolveAgainstDenseSolve) {
  // Later steps: only the changed rows are refactorised.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; ++trial) {
    allocate(60, 1, 4000, 4000);
    const RandomNet net = make_random(rng, 20 + trial);
    solve_plain(1);
    e_s1::firststep = e_s1::timezero = false;
    ctrl::iii = 1;
    std::uniform_real_distribution<double> g(0.1, 10.0);
    for (int round = 0; round < 5 && !net.switches.empty(); ++round) {
      const int k = net.switches[rng() % net.switches.size()];
      branches::geq(k, 1) = branches::geq(k, 1) > 1e-3 ? 1e-6 : g(rng);
      setmxinv(1, branches::ief(k, 1), branches::iet(k, 1));
      solve_plain(1);
      const Reference ref = reference_solve(1);
      const double scale = max_abs(ref.v);
      for (int i = 1; i <= net.n; ++i)
        ASSERT_NEAR(spcial::vdcnew(i), ref.v[i - 1], 1e-12 * scale) << trial << " " << round;
      ASSERT_EQ(e_s8::mxinv(1), net.n + 1);
    }
  }
}

TEST(Triangularisation, RefactorisingFromAnyRowGivesTheFullFactors) {
  std::mt19937 rng(99);
  for (int n : {1, 2, 7, 30}) {
    allocate(40, 1, 4000, 4000);
    make_random(rng, n);
    itriang(1);
    e_s1::firststep = e_s1::timezero = false;
    ctrl::iii = 3;
    for (int k = 1; k <= n; ++k) {
      const std::vector<double> before = factors(1);
      e_s0::ggin(k, 1) += 0.5;  // changes row k and every row whose factors follow from it
      e_s8::mxinv(1) = k;
      itriang(1);
      const std::vector<double> partial = factors(1);
      ASSERT_NE(partial, before) << "refactorisation from row " << k << " changed nothing";
      int2::ntriang(1) = 0;  // a first factorisation: pattern, lists and every row afresh
      e_s8::mxinv(1) = 1;
      itriang(1);
      ASSERT_EQ(partial, factors(1)) << "n " << n << " from row " << k;
    }
  }
}

// Everything a factorisation leaves: the row lists with the columns they
// name, the working pattern, the collapse list, the factors and a solution
// through their packed copy.
std::vector<double> factorisation_state(int ss) {
  const int n = e_s0::mbus(ss);
  std::vector<double> out = factors(ss);
  for (int i = 1; i <= n; ++i) e_s0::ca(i) = i;
  slvnew(ss, 0.0, false, false, false);
  for (int i = 1; i <= n; ++i) out.push_back(spcial::vdcnew(i));
  for (int i = 1; i <= n; ++i) {
    for (int p = sparse::lbegin(i, ss); p <= sparse::lend(i, ss); ++p)
      out.push_back(sparse::lcol(p, ss));
    for (int p = sparse::ubegin(i, ss); p <= sparse::uend(i, ss); ++p)
      out.push_back(sparse::ucol(p, ss));
    out.push_back(-sparse::uend(i, ss));
  }
  e_s0::FlagView temfil;
  e_s0::assign_temfil_ptr(ss, temfil);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) out.push_back(temfil(i, j));
  for (int l = 1; l <= ideal::gidlbr(ss); ++l) out.push_back(ideal::clpslist(l, ss));
  return out;
}

// With ideal branches the pattern and the lists are found again at every
// factorisation, from the first rebuilt row on: the result must be that of
// a pass over every row, also when the collapses below that row change.
TEST(Triangularisation, IdealSubsystemRefactorisedFromAnyRowAsFromRowOne) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int trial = 0; trial < 24; ++trial) {
    const int n = 2 + trial;
    allocate(30, 1, 4000, 4000);
    make_random(rng, n);
    Builder b(1, n, false);
    std::vector<int> ideals;  // a path of ideal branches, some to ground
    for (int i = 1; i < n; i += 3)
      ideals.push_back(b.ideal_branch(i, u(rng) < 0.3 ? 0 : i + 1, 0.0));
    e_s1::firststep = e_s1::timezero = true;
    ctrl::iii = 0;
    itriang(1);
    e_s1::firststep = e_s1::timezero = false;
    ctrl::iii = 3;
    for (int k = 1; k <= n; ++k) {
      if (k % 2 == 0) {
        e_s0::ggin(k, 1) += 0.5;
        e_s8::mxinv(1) = k;
      } else {  // an ideal branch turned off or on again: its collapse goes or comes
        const int br = ideals[static_cast<std::size_t>(k / 2) % ideals.size()];
        const bool on = !branches::idealbr(br, 1);
        branches::idealbr(br, 1) = on;
        branches::geq(br, 1) = on ? 0.0 : 2.0;
        setmxinv(1, branches::ief(br, 1), branches::iet(br, 1));
      }
      itriang(1);
      const std::vector<double> partial = factorisation_state(1);
      int2::ntriang(1) = 0;  // a first factorisation: pattern, lists and every row afresh
      e_s8::mxinv(1) = 1;
      itriang(1);
      ASSERT_EQ(partial, factorisation_state(1)) << "n " << n << " step " << k;
    }
  }
}

TEST(Triangularisation, SwitchRowsAboveTheFirstRebuiltRowKeepTheirFactors) {
  allocate(4, 1, 10, 40);
  Builder b(1, 3);
  b.branch(1, 0, 1.0);
  b.branch(2, 3, 1.0);
  b.branch(3, 0, 1.0);
  const int sw = b.switch_branch(1, 2, 2.0);
  const int sg = b.switch_branch(2, 0, 3.0);  // to ground: the diagonal only
  itriang(1);
  e_s0::RealView r;
  e_s0::assign_rdc_ptr(1, r);
  EXPECT_DOUBLE_EQ(r(1, 1), 1.0 / 3.0);  // 1 + 2
  EXPECT_DOUBLE_EQ(r(1, 2), -2.0 / 3.0);
  // Row 3 alone is rebuilt: the switch between rows 1 and 2 is not stamped again.
  e_s1::firststep = false;
  ctrl::iii = 1;
  branches::geq(sw, 1) = 5.0;
  branches::geq(sg, 1) = 4.0;
  e_s8::mxinv(1) = 3;
  itriang(1);
  EXPECT_DOUBLE_EQ(r(1, 1), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(r(1, 2), -2.0 / 3.0);
}

TEST(TriangularisationDeath, UngroundedSubsystem) {
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        allocate(4, 1, 10, 40);
        Builder b(1, 3);
        b.branch(1, 2, 1.0);
        b.branch(2, 3, 2.0);
        b.switch_branch(3, 0, 0.0);  // an open switch in the only ground path
        itriang(1);
      },
      ::testing::ExitedWithCode(1),
      literal(" ***ERROR** Ungrounded subsystem 1\n"
              " ***ERROR** . It may be due an open switch in the ground path.\n") +
          "(.|\n)*ITRIANG");
}

// The zero-pivot lines, for node 2 of subsystem 1.
const std::string kSingularityAtNode2 =
    " ***ERROR** Singularity (a zero diagonal) encountered\n"
    " ***ERROR**  during the triangularization of the circuit\n"
    " ***ERROR**  conductance matrix. This occured at node \n"
    " ***ERROR** 2 in subsystem 1\n";

TEST(TriangularisationDeath, ZeroPivotOnALaterStep) {
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        allocate(4, 1, 10, 40);
        Builder b(1, 3);
        b.branch(1, 0, 1.0);
        b.branch(1, 3, 1.0);  // node 2 is connected to nothing
        ctrl::iii = 4;
        itriang(1);
      },
      ::testing::ExitedWithCode(1),
      literal(kSingularityAtNode2 +
              " ***ERROR** . The simulation cannot be completed due to \n"
              " ***ERROR** numerically ill-conditioned matrices.\n " +
              std::string(52, '*') + "\n ***WARN*** Check Non-Standard Messages\n Look for:\n") +
          "(.|\n)*ITRIANG");
}

// An infinite diagonal (a damaged restart) is no pivot either: it ends the
// run as a zero one does, instead of factorising to a zero inverse.
TEST(TriangularisationDeath, InfiniteDiagonal) {
  for (const double inf : {HUGE_VAL, -HUGE_VAL}) {
    EXPECT_EXIT(
        {
          stdout_to_stderr();
          allocate(4, 1, 10, 40);
          Builder b(1, 3);
          b.branch(1, 0, 1.0);
          b.branch(1, 2, 1.0);
          b.branch(2, 3, 1.0);
          e_s0::RealView gm;
          e_s0::assign_gm_ptr(1, gm);
          gm(2, 2) = inf;
          ctrl::iii = 4;
          itriang(1);
        },
        ::testing::ExitedWithCode(1),
        literal(kSingularityAtNode2) +
            "(.|\n)*ITRIANG")
        << inf;
  }
}

TEST(TriangularisationDeath, SparsityDimensionExceeded) {
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        allocate(6, 1, 30, 5);
        Builder b(1, 5);
        for (int i = 1; i <= 5; ++i) {
          b.branch(i, 0, 1.0);
          for (int j = i + 1; j <= 5; ++j) b.branch(i, j, 1.0);
        }
        itriang(1);
      },
      ::testing::ExitedWithCode(1),
      literal(" ***ERROR** Sparsity dimension ND19 = 5\n"
              " ***ERROR**  exceeded. It should be greater than 11\n") +
          "(.|\n)*ITRIANG");
}

TEST(Triangularisation, IllConditionedNodesReportedOnTheLastStep) {
  allocate(4, 1, 10, 40);
  Builder b(1, 2);
  b.branch(1, 2, 1.0);
  e_s0::ggin(2, 1) = 1e-15;  // row 2 keeps about 1e-15 of its diagonal
  ctrl::iii = 1;              // past the ground test of the first step
  itriang(1);
  EXPECT_TRUE(int2::nilltr(2, 1));
  EXPECT_FALSE(int2::nilltr(1, 1));
  e_s1::firststep = false;
  e_s1::laststep = true;
  ctrl::iii = 9;
  ::testing::internal::CaptureStdout();
  itriang(1);  // nothing to refactorise; the report still comes
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string stars(52, '*');
  EXPECT_EQ(out.substr(0, out.find(" Look for:")),
            " ***ERROR** A very small diagonal was encountered \n"
            " ***ERROR** during the triangularization of the circuit \n"
            " ***ERROR** conductance matrix. The simulation results can be \n"
            " ***ERROR** incorrect due to numerically ill-conditioned matrices.\n " +
                stars +
                "\n A very small diagonal was encountered\n"
                " For subsystem            1 , this occurred at nodes:\n"
                "           2\n"
                " ***WARN*** Check Non-Standard Messages\n");
  EXPECT_NE(out.find("\n Try:\n  - Grounding a transformer sub-circuit (either by a\n"), std::string::npos);
  EXPECT_NE(out.find("\n  - Changing transformers to ideal type.\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 54), " " + stars + "\n");
}

TEST(Triangularisation, OneNodeSubsystem) {
  allocate(2, 1, 4, 4);
  Builder b(1, 1);
  b.branch(1, 0, 4.0);
  e_s0::ccli(1, 1) = 2.0;
  solve_plain(1);
  EXPECT_DOUBLE_EQ(spcial::vdcnew(1), 0.5);
}

TEST(Triangularisation, RowBelowOneSetByAModelIsWarnedAndFactorisedFromRowOne) {
  allocate(4, 1, 10, 40);
  Builder b(1, 2);
  b.branch(1, 2, 1.0);
  b.branch(2, 0, 1.0);
  e_s8::mxinv(1) = 0;
  ::testing::internal::CaptureStdout();
  solve_plain(1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " ***WARN*** Possible error in a user model, check Non-standard messages\n"
            " WARNING: Zero or negative MXINV by a user model\n"
            " Model is used in subsystem:           1\n"
            " Correct this problem to increase simulation speed!\n");
  EXPECT_EQ(e_s8::mxinv(1), 3);
  EXPECT_EQ(int2::ntriang(1), 1);
}
