// bench/transformer_bench.cpp: whole runs of a case with a six-winding
// five-limb (layout 2) magnetic-circuit transformer, read from its
// TRANSFORMERS: record and configured by umec6w5l_cfg with a two-point
// curve whose knee is at 1.0 per unit flux. A three-phase source of 1.15
// per unit behind 10 mohm feeds the primaries; each secondary has 1 kohm.
// The core saturates every half cycle.
//
// Benchmarks (time per step over a 0.2 s run of 4000 steps, reading
// included):
//   Saturated:   the enable input at 1: the saturated admittance and the
//                injection are formed whenever a branch is past the knee.
//   Unsaturated: the enable input at 0: the same core, fluxes integrated and
//                segments tracked, but no injection.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "components/sources.h"
#include "runctl/run.h"
#include "state/rt_config.h"
#include "state/umec.h"
#include "support/console_io.h"
#include "support/probe_model.h"
#include "transformers/configured.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kSteps = 4000;

const char* const kMap = R"(! six-winding five-limb core at 1.15 per unit
DIMENSIONS:
 NODES = 6
 SUBSYS = 1
 BRANCHES = 6
 WINDINGS = 6
 TRAFOS = 1
 NNODES = 10
 NPAGES = 1
 PGBS = 1
 STOR = 10
 STORL = 1
 STORI = 20
 STORF = 20
PARAMETERS:
 TITLE = 'umec_bench'
 TIME_STEP = 50E-6
 PRINT_STEP = 1E-2
 FINISH_TIME = 0.19995
MAP: umec6.dta
1 6 1 2 3 4 5 6
0 0
ENDCASE
)";

const char* const kPage = R"(BRANCHES:
 0 1 RE 0.01 0 0 0 0 0 0 0 0 0
 0 2 RE 0.01 0 0 0 0 0 0 0 0 0
 0 3 RE 0.01 0 0 0 0 0 0 0 0 0
 4 0 R 1000.0 0 0 0 0 0 0 0 0 0
 5 0 R 1000.0 0 0 0 0 0 0 0 0 0
 6 0 R 1000.0 0 0 0 0 0 0 0 0 0
TRANSFORMERS:
 6 1 0
 1 0 100.0 1e-5
 4 0 10.0 1e-5
 2 0 100.0 1e-5
 5 0 10.0 1e-5
 3 0 100.0 1e-5
 6 0 10.0 1e-5
 1 1 1 2 1 2 1e-6
 0.01 1
 1 1 /
 6 19 2
ENDPAGE
)";

void run_case(benchmark::State& state, int enable) {
  testio::TempDir dir;
  std::ofstream("umec6.map") << kMap;
  std::ofstream("umec6.dta") << kPage;
  probe::reset_hooks();
  probe::hooks.dsdyn_begin = [] {
    for (int p = 1; p <= 20; ++p) rt_config::umecsatdata(p) = 0.0;
    rt_config::umecsatdata(1) = 1.0;
    rt_config::umecsatdata(2) = 11.0;
    rt_config::umecsatdata(11) = 1.0;
    rt_config::umecsatdata(12) = 1.2;
    umec6w5l_cfg(1, 2, 100, 50, 0.1, 100, 10, 1.0, 1.0, 1.0, 1.0, 1.0);
  };
  long injecting = 0;
  probe::hooks.dsdyn = [enable, &injecting] {
    korva_3phvsrc(1, 1, 2, 3, 0.0, 1, 1.15 * std::sqrt(2.0) * 100.0, 2 * kPi * 50, kPi / 2);
    umecsat5(enable, 1, 50.0);
    if (umec::fininjs(1, 1) != 0.0) ++injecting;
  };
  for (auto _ : state) {
    testio::Console console("0\n0\numec6.map\n1\n0\n0\n");
    korva(false, false);
  }
  state.counters["us_per_step"] = benchmark::Counter(
      static_cast<double>(kSteps) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
  state.counters["injecting_steps_per_run"] =
      static_cast<double>(injecting) / static_cast<double>(state.iterations());
  probe::reset_hooks();
}

void BM_Saturated(benchmark::State& state) { run_case(state, 1); }
void BM_Unsaturated(benchmark::State& state) { run_case(state, 0); }

}  // namespace

BENCHMARK(BM_Saturated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unsaturated)->Unit(benchmark::kMillisecond);
