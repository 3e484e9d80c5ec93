// bench/solver_bench.cpp: factorisation, refactorisation from the middle row
// and one solution of a grounded three-phase ladder of 50, 150 and 300 nodes.
//
// Per phase a chain of series R-L sections (companion conductance) with
// shunt C to ground at every node, coupling between the phases at every
// section, a source behind an impedance at the head, a load at the tail and
// a fault switch to ground at the middle. Nodes of the three phases are
// interleaved, as a generated case numbers them. RefactorFromMiddleRowIdeal:
// the fault closed as an ideal switch, so that every factorisation collapses
// it and finds the fill pattern again.
#include <benchmark/benchmark.h>

#include "network/network_fixture.h"
#include "network/solution.h"

namespace {

// ideal: the fault is an ideal switch, closed, which makes the subsystem one
// with ideal branches.
int build_ladder(int n, bool ideal = false) {
  nettest::allocate(n, 1, 4 * n + 16, 8 * n + 64);
  nettest::Builder b(1, n);
  const double dt = 50e-6;
  const double g_series = 1.0 / (0.05 + 2 * 1e-3 / dt);
  const double g_shunt = 2 * 0.2e-6 / dt;
  auto node = [](int phase, int s) { return 3 * (s - 1) + phase; };
  const int sections = n / 3;
  int middle_row = 0;
  for (int p = 1; p <= 3; ++p) {
    const int head = node(p, 1);
    const int k = b.branch(0, head, 10.0);  // source behind 0.1 ohm
    b.set_emf(k, 1.0);
    for (int s = 1; s <= sections; ++s) {
      const int i = node(p, s);
      b.branch(i, 0, g_shunt);
      if (s < sections) b.branch(i, node(p, s + 1), g_series);
      if (p > 1) b.branch(node(p - 1, s), i, 0.1 * g_shunt);
    }
    b.branch(node(p, sections), 0, 1.0 / 200.0);
    const int mid = node(p, sections / 2 + 1);
    if (ideal)
      b.ideal_branch(mid, 0, 0.0);
    else
      b.switch_branch(mid, 0, 1e-6);  // the fault, open
    middle_row = mid;
  }
  for (int i = 3 * sections + 1; i <= n; ++i) b.branch(i, i - 1, g_series);  // the rest of n
  for (int i = 1; i <= n; ++i) e_s0::ccgm(i, 1) = 1e-3 * i;
  itriang(1);  // first factorisation: pattern and lists
  e_s1::firststep = e_s1::timezero = false;
  ctrl::iii = 1;
  return middle_row;
}

void BM_FirstFactorisation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  build_ladder(n);
  for (auto _ : state) {
    int2::ntriang(1) = 0;
    e_s8::mxinv(1) = 1;
    itriang(1);
  }
}

void BM_Factorisation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  build_ladder(n);
  for (auto _ : state) {
    e_s8::mxinv(1) = 1;
    itriang(1);
  }
}

void BM_RefactorFromMiddleRow(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  build_ladder(n);
  for (auto _ : state) {
    e_s8::mxinv(1) = n / 2;
    itriang(1);
  }
}

void BM_RefactorFromMiddleRowIdeal(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  build_ladder(n, true);
  for (auto _ : state) {
    e_s8::mxinv(1) = n / 2;
    itriang(1);
  }
}

void BM_Solve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  build_ladder(n);
  buildca(1, 0.0, false, false, false);
  for (auto _ : state) {
    slvnew(1, 0.0, false, false, false);
    benchmark::DoNotOptimize(spcial::vdcnew.data());
  }
}

void BM_BuildAndSolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  build_ladder(n);
  for (auto _ : state) {
    buildca(1, 0.0, false, false, false);
    slvnew(1, 0.0, false, false, false);
    benchmark::DoNotOptimize(spcial::vdcnew.data());
  }
}

}  // namespace

BENCHMARK(BM_FirstFactorisation)->Arg(50)->Arg(150)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Factorisation)->Arg(50)->Arg(150)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefactorFromMiddleRow)->Arg(50)->Arg(150)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefactorFromMiddleRowIdeal)
    ->Arg(50)
    ->Arg(150)
    ->Arg(300)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Solve)->Arg(50)->Arg(150)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildAndSolve)->Arg(50)->Arg(150)->Arg(300)->Unit(benchmark::kMicrosecond);
