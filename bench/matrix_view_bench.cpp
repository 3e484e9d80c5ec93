// Matrix views in the solver's access pattern (a full pass over a
// subsystem matrix, column by column), in both layouts, against plain
// indexing of a contiguous column-major block.
#include <benchmark/benchmark.h>

#include <vector>

#include "runctl/dimension_table.h"
#include "runctl/ss_matrices.h"
#include "state/ndde.h"

namespace {

constexpr int kN = 200;

// Releases the matrices left by an earlier benchmark before switching the layout flag, so each run
// allocates afresh under its own layout; both subsystems get kN nodes.
void setup(bool per_subsystem) {
  int status = 0;
  e_s0::deallocate_ss(status);
  ndde::use_subsysdim = per_subsystem;
  ndde::e_ndim[1] = kN;
  ndde::e_ndim[2] = 2;
  put_nd();
  e_s0::allocate_ssdim_array(2, status);
  e_s0::ssdim(1) = kN;
  e_s0::ssdim(2) = kN;
  e_s0::allocate_ss_matrices(2, e_s0::ssdim, status);
}

void sweep_view(benchmark::State& state, bool per_subsystem) {
  setup(per_subsystem);
  e_s0::RealView gm;
  e_s0::assign_gm_ptr(2, gm);
  for (auto _ : state) {
    double sum = 0.0;
    for (int j = 1; j <= kN; ++j)
      for (int i = 1; i <= kN; ++i) sum += gm(i, j);
    // Feeding the sum back into an element makes each pass depend on the one before, so the
    // compiler cannot hoist the sweep out of the timing loop; the 1e-300 factor keeps the stored
    // value negligible.
    gm(1, 1) = sum * 1e-300;
    benchmark::DoNotOptimize(sum);
  }
}

void BM_ViewGlobalLayout(benchmark::State& state) { sweep_view(state, false); }
void BM_ViewPerSubsystemLayout(benchmark::State& state) { sweep_view(state, true); }

void BM_PlainColumnMajor(benchmark::State& state) {
  std::vector<double> a(static_cast<std::size_t>(kN) * kN, 0.0);
  for (auto _ : state) {
    double sum = 0.0;
    // Zero-based here, with rows innermost so that memory is read consecutively: i = 3, j = 2
    // reads element 3 + 2 * 200 = 403.
    for (int j = 0; j < kN; ++j)
      for (int i = 0; i < kN; ++i) sum += a[static_cast<std::size_t>(i + j * kN)];
    a[0] = sum * 1e-300;
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_ViewGlobalLayout);
BENCHMARK(BM_ViewPerSubsystemLayout);
BENCHMARK(BM_PlainColumnMajor);

}  // namespace
