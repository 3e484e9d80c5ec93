// Ideal branches collapsed into the factors, their currents from the node
// balances, and the short-circuit test; against an extended dense solve.
#include <gtest/gtest.h>
#include <unistd.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "network/solution.h"
#include "random_network.h"

using namespace nettest;

namespace {

// Currents of the ideal branches moved all the way to the new solution.
void ideal_currents(int ss) {
  double unused = 0.0;
  idlcur(ss, 1.0, 0, unused, false, false);
}

// Current leaving node x through the non-ideal elements (gm, ground
// conductance, switches) minus the injections: what the ideal branches at x
// must carry away.
double balance_rest(int ss, int x) {
  e_s0::RealView gm;
  e_s0::assign_gm_ptr(ss, gm);
  const int n = e_s0::mbus(ss);
  auto v = [](int i) { return i == 0 ? 0.0 : spcial::vdcnew(i); };
  double out = v(x) * (gm(x, x) + e_s0::ggin(x, ss));
  for (int w = 1; w <= n; ++w)
    if (w != x) out -= gm(x, w) * v(w);
  for (int s = 1; s <= branches::nsw(ss); ++s) {
    const int k = branches::brnsw(s, ss);
    if (branches::idealbr(k, ss)) continue;
    const int f = branches::ief(k, ss), t = branches::iet(k, ss);
    if (f == x) out += branches::geq(k, ss) * (v(x) - v(t));
    if (t == x) out += branches::geq(k, ss) * (v(x) - v(f));
  }
  return e_s0::ca(x) - out;
}

}  // namespace

TEST(IdealBranch, EmfAppearsAcrossTheBranchInBothOrientations) {
  const double E = 7.25;
  struct Case { int from, to; };
  for (const Case c : {Case{4, 2}, Case{2, 4}}) {
    allocate(6, 1, 20, 60);
    Builder b(1, 4);
    b.branch(1, 2, 2.0);
    b.branch(2, 3, 0.5);
    b.branch(3, 4, 4.0);
    b.branch(4, 0, 1.0);
    b.branch(1, 0, 3.0);
    e_s0::ccli(1, 1) = 1.5;
    e_s0::ccli(3, 1) = -0.75;
    const int k = b.ideal_branch(c.from, c.to, E);
    solve_plain(1);
    ideal_currents(1);
    const double v_to = spcial::vdcnew(c.to), v_from = spcial::vdcnew(c.from);
    EXPECT_NEAR(v_to - v_from, E, 1e-12 * std::abs(E)) << c.from << "->" << c.to;
    // The branch current closes the balance at both of its ends.
    const double i = branches::cbr(k, 1);
    EXPECT_NEAR(balance_rest(1, c.from), i, 1e-12 * (1 + std::abs(i)));
    EXPECT_NEAR(balance_rest(1, c.to), -i, 1e-12 * (1 + std::abs(i)));
    const Reference ref = reference_solve(1);
    EXPECT_NEAR(i, ref.current[k], 1e-12 * (1 + std::abs(i)));
    // The collapsed node is the lower one: node 2 into node 4.
    EXPECT_EQ(ideal::clpslist(1, 1), c.from == 4 ? -k : k);
  }
}

TEST(IdealBranch, ForestsOfIdealBranchesAndSourcesMatchDenseSolve) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> u(0.0, 1.0), x(-5.0, 5.0);
  for (int trial = 0; trial < 150; ++trial) {
    const int n = 2 + trial % 40;
    allocate(45, 1, 4000, 4000);
    make_random(rng, n);
    // Ideal branches that close no loop, ground counting as a node.
    std::vector<int> root(n + 1);
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](int a) {
      while (root[a] != a) a = root[a] = root[root[a]];
      return a;
    };
    Builder b(1, n, false);
    std::uniform_int_distribution<int> node(0, n);
    const int wanted = 1 + static_cast<int>(u(rng) * n / 3);
    for (int c = 0, tries = 0; c < wanted && tries < 100; ++tries) {
      const int f = node(rng), t = node(rng);
      if (f == t || find(f) == find(t)) continue;
      root[find(f)] = find(t);
      b.ideal_branch(f, t, u(rng) < 0.5 ? x(rng) : 0.0);
      ++c;
    }
    solve_plain(1);
    ideal_currents(1);
    const Reference ref = reference_solve(1);
    const double scale = max_abs(ref.v);
    for (int i = 1; i <= n; ++i)
      ASSERT_NEAR(spcial::vdcnew(i), ref.v[i - 1], 1e-11 * scale) << "trial " << trial << " node " << i;
    const double iscale = 1 + max_abs(ref.current);
    for (int k = 1; k <= int2::insb(1); ++k) {
      if (!branches::idealbr(k, 1)) continue;
      ASSERT_NEAR(branches::cbr(k, 1), ref.current[k], 1e-10 * iscale) << "trial " << trial;
    }
  }
}

TEST(IdealBranch, ChainRewritesTheLaterConstraint) {
  // 3 -> 5 collapses 3 into 5; 3 -> 7 is then the constraint between 5 and 7.
  allocate(8, 1, 20, 80);
  Builder b(1, 7);
  for (int i = 1; i <= 7; ++i) b.branch(i, i < 7 ? i + 1 : 0, 1.0 + i);
  e_s0::ccli(2, 1) = 3.0;
  b.ideal_branch(3, 5, 2.0);
  b.ideal_branch(3, 7, -1.0);
  solve_plain(1);
  EXPECT_NEAR(spcial::vdcnew(5) - spcial::vdcnew(3), 2.0, 1e-12);
  EXPECT_NEAR(spcial::vdcnew(7) - spcial::vdcnew(3), -1.0, 1e-12);
}

TEST(IdealBranch, ParallelPairWithoutSourceIsAcceptedAndSharesTheCurrent) {
  allocate(4, 1, 10, 40);
  Builder b(1, 2);
  b.branch(1, 0, 1.0);
  b.branch(2, 0, 2.0);
  e_s0::ccli(1, 1) = 6.0;
  const int k1 = b.ideal_branch(1, 2, 0.0);
  const int k2 = b.ideal_branch(1, 2, 0.0);
  solve_plain(1);
  ideal_currents(1);
  EXPECT_EQ(ideal::clpslist(2, 1), 0);  // the second entry is dropped
  EXPECT_NEAR(spcial::vdcnew(1), 2.0, 1e-12);
  EXPECT_NEAR(spcial::vdcnew(2), 2.0, 1e-12);
  EXPECT_NEAR(branches::cbr(k1, 1), 2.0, 1e-12);
  EXPECT_NEAR(branches::cbr(k2, 1), 2.0, 1e-12);
}

TEST(IdealBranch, IstnewLowersTheFirstRowBelowEveryStraddlingBranch) {
  allocate(8, 1, 20, 80);
  Builder b(1, 7);
  b.ideal_branch(2, 7, 0.0);
  b.ideal_branch(1, 3, 0.0);  // reaches below 2 from 3
  e_s8::mxinv(1) = 5;
  istnew(1);
  EXPECT_EQ(e_s8::mxinv(1), 1);
}

TEST(IdealBranchDeath, ParallelPairWithASourceIsAShortCircuit) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        allocate(4, 1, 10, 40);
        Builder b(1, 2);
        b.branch(1, 0, 1.0);
        b.branch(2, 0, 2.0);
        b.branch(1, 2, 3.0);
        b.ideal_branch(1, 2, 0.0);
        b.ideal_branch(1, 2, 10.0);  // branch 5, second in the work list
        itriang(1);
      },
      ::testing::ExitedWithCode(1),
      " \\*\\*\\*ERROR\\*\\* Short circuited voltage source \n"
      " \\*\\*\\*ERROR\\*\\* branch 5 of subsystem 1\n(.|\n)*SCTEST");
}

// Two loops of ideal branches are refused, naming the lowest-numbered
// branch that lies on one: not an ideal source from them to ground, nor a
// lower-numbered branch that joins them and lies on neither.
TEST(IdealBranchDeath, TwoLoopsAreRefusedNamingABranchOnThem) {
  struct Ideal {
    int from, to;
    double emf;
  };
  struct Case {
    const char* what;
    int nodes;
    std::vector<Ideal> ideal;  // branches 2, 3, ...; then one conductance to ground per node
    int named;
  };
  const Case cases[] = {
      {"three in parallel, fed through a source", 2,
       {{2, 0, 5.0}, {1, 2, 0.0}, {2, 1, 0.0}, {1, 2, 0.0}}, 3},
      {"two pairs joined by a bridge", 4,
       {{1, 4, 0.0}, {1, 2, 0.0}, {1, 2, 0.0}, {4, 3, 0.0}, {4, 3, 0.0}}, 3},
      {"two pairs joined by two bridges in a row", 5,
       {{1, 5, 0.0}, {5, 4, 0.0}, {1, 2, 0.0}, {1, 2, 0.0}, {4, 3, 0.0}, {4, 3, 0.0}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          allocate(6, 1, 20, 60);
          Builder b(1, c.nodes);
          b.branch(1, 0, 1.0);
          e_s0::ccli(1, 1) = 6.0;
          for (const Ideal& i : c.ideal) b.ideal_branch(i.from, i.to, i.emf);
          for (int x = 2; x <= c.nodes; ++x) b.branch(x, 0, 0.5 * x);  // node 1 has its own
          solve_plain(1);
          ideal_currents(1);
        },
        ::testing::ExitedWithCode(1),
        " \\*\\*\\*ERROR\\*\\* More than 1 loops entirely \n"
        " \\*\\*\\*ERROR\\*\\* consisting of ideal branches. \n"
        " \\*\\*\\*ERROR\\*\\* Check branch " + std::to_string(c.named) +
            " in subsystem 1\\.\n(.|\n)*IDLCUR");
  }
}
