// bench/step_bench.cpp: whole time steps (dynamics pass, network solution,
// output pass, storage checks) of a three-phase ladder.
//
// Per phase N sections of series R = 0.05 ohm and L = 1 mH with a shunt
// C = 0.2 uF, a 200 ohm load at the far end, a 50 Hz source of 8.165 kV
// peak behind the first section's resistance, and a 20 ohm fault switch from
// the far end to ground. Nodes are numbered along the line with the three
// phases interleaved (6N nodes). Time step 50 us; every solution option on,
// as a case runs by default.
//
// Benchmarks:
//   Plain:          steps without any switching.
//   PlainNoChatterDetection: the same with chatter detection off, so that
//                   the detection's share of a plain step shows.
//   SwitchAtStart:  every step the fault changes state in the model's
//                   dynamics pass (a timed fault): re-solution at the start
//                   of the step, history, plain solution.
//   SwitchInside:   every step the fault changes state at an instant inside
//                   the step (a condition met at 0.37 of the step): solution,
//                   state moved to 0.37, the three fault switches act,
//                   factorisation from their rows (the last three), re-solution
//                   at 0.37, history; the factorisation asks for a half step
//                   (chatter removal), so: solution taken at 0.87, history,
//                   solution taken at the step end. Four solutions, three
//                   history passes and one partial factorisation a step,
//                   where Plain has one solution and one history pass.
//   SwitchInsideNoChatterRemoval: the same with chatter removal off: no half
//                   step, three solutions and two history passes a step.
//   PlainIdeal, SwitchInsideIdeal: Plain and SwitchInside with ideal fault
//                   switches (zero ON resistance), which make the subsystem
//                   one with ideal branches: every factorisation collapses
//                   them and finds the fill pattern again.
//   FaultRun:       the scenario from 0 to 0.4 s: fault in at 0.1 s, out at
//                   0.3 s at each phase's next current zero; time per step.
//   FaultRunIdeal:  the same with ideal fault switches.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "components/sources.h"
#include "network/circuit.h"
#include "runctl/runloop.h"
#include "runctl/storage_checks.h"
#include "support/probe_model.h"

namespace {

constexpr double kDt = 50e-6;
constexpr double kPi = 3.141592653589793;

struct Ladder {
  int sections = 0;
  int fault[4] = {};  // fault switch branch per phase
  int source[4] = {};
  enum class Mode { none, at_start, inside, scenario } mode = Mode::none;
  double fault_ron = 20.0;  // 0: an ideal fault switch

  static int node(int sections, int p, int s, int which) {
    (void)sections;
    return ((s - 1) * 2 + which) * 3 + p;
  }

  void build(int n) {
    sections = n;
    e_s1::delt = kDt;
    circuit::allocate({6 * n, 8 * 3 * n, 1, 400});
    for (int p = 1; p <= 3; ++p) {
      for (int s = 1; s <= n; ++s) {
        const int from = s == 1 ? 0 : node(n, p, s - 1, 1);
        const int a = node(n, p, s, 0), b = node(n, p, s, 1);
        if (s == 1)
          source[p] = circuit::branch(1, from, a, "RE", {0.05, 0.0});
        else
          circuit::branch(1, from, a, "R", {0.05});
        circuit::branch(1, a, b, "L", {1e-3});
        circuit::branch(1, b, 0, "C", {0.2});
      }
      circuit::branch(1, node(n, p, n, 1), 0, "R", {200.0});
      fault[p] = circuit::branch(1, node(n, p, n, 1), 0, "S", {});
    }
    probe::reset_hooks();
    probe::hooks.dsdyn = [this] { dynamics(); };
    e_s1::fintim = 1e4;
    e_s1::print = kDt;
    korva_initcom();
    ctrl::iii = 0;
    e_s1::timezero = e_s1::firststep = true;
    e_s1::laststep = false;
    korva_resetdsd();
    korva_resetdso();
    korva_chknrtc();
    step();
  }

  void dynamics() {
    korva_3phvsrc(1, source[1], source[2], source[3], 0.0, 1, 8165.0, 2 * kPi * 50, 0.0);
    const double t = e_s1::time;
    if (e_s1::timezero) {
      for (int p = 1; p <= 3; ++p) korva_initswbr(1, fault[p], fault_ron, 1e6, 0.0, 0.0, "FAULT");
      return;
    }
    switch (mode) {
      case Mode::none:
        break;
      case Mode::at_start:
        for (int p = 1; p <= 3; ++p)
          if (branches::openbr(fault[p], 1))
            korva_turnon(1, fault[p], 6, 0.0);
          else
            korva_turnoff(1, fault[p], 6, 0.0);
        break;
      case Mode::inside:
        for (int p = 1; p <= 3; ++p) {
          int1::iorv(fault[p], 1) = 8;
          branches::swlevl(fault[p], 1) = t - 0.63 * kDt;
        }
        break;
      case Mode::scenario:
        if (std::abs(t - 0.1) < 0.5 * kDt)
          for (int p = 1; p <= 3; ++p) korva_turnon(1, fault[p], 6, 0.0);
        if (std::abs(t - 0.3) < 0.5 * kDt)
          for (int p = 1; p <= 3; ++p) {
            int1::iorv(fault[p], 1) = branches::cbr(fault[p], 1) > 0.0 ? -13 : 13;
            branches::swlevl(fault[p], 1) = 0.0;
          }
        break;
    }
  }

  // One step as the run loop makes it.
  void step() {
    e_s1::time = ctrl::iii * kDt;
    int1::solution_time = (ctrl::iii - 1) * kDt;
    korva_timestep();
    ++ctrl::iii;
    e_s1::timezero = e_s1::firststep = false;
  }
};

// The measured steps, apart for profilers (callgrind --toggle-collect).
long timed_steps = 0;
[[gnu::noinline]] void timed_step(Ladder& ladder) {
  ++timed_steps;
  ladder.step();
}
struct ReportSteps {
  ~ReportSteps() {
    if (std::getenv("KORVA_BENCH_COUNT")) std::fprintf(stderr, "timed steps %ld\n", timed_steps);
  }
} report_steps;

struct StepOptions {
  bool detect_chatter = true, remove_chatter = true;
  double fault_ron = 20.0;
};

void run_steps(benchmark::State& state, Ladder::Mode mode, StepOptions o = {}) {
  Ladder ladder;
  ladder.fault_ron = o.fault_ron;
  ladder.build(static_cast<int>(state.range(0)));
  options::dtchatter(1) = o.detect_chatter;
  options::rmchatter(1) = o.remove_chatter;
  for (int k = 0; k < 200; ++k) ladder.step();  // past the start-up
  ladder.mode = mode;
  const int triang = int2::ntriang(1);
  for (auto _ : state) timed_step(ladder);
  state.counters["nodes"] = e_s0::mbus(1);
  state.counters["factorisations_per_step"] =
      static_cast<double>(int2::ntriang(1) - triang) / static_cast<double>(state.iterations());
  probe::reset_hooks();
}

void BM_Plain(benchmark::State& state) { run_steps(state, Ladder::Mode::none); }
void BM_PlainNoChatterDetection(benchmark::State& state) {
  run_steps(state, Ladder::Mode::none, {.detect_chatter = false});
}
void BM_SwitchAtStart(benchmark::State& state) { run_steps(state, Ladder::Mode::at_start); }
void BM_SwitchInside(benchmark::State& state) { run_steps(state, Ladder::Mode::inside); }
void BM_SwitchInsideNoChatterRemoval(benchmark::State& state) {
  run_steps(state, Ladder::Mode::inside, {.remove_chatter = false});
}
void BM_PlainIdeal(benchmark::State& state) {
  run_steps(state, Ladder::Mode::none, {.fault_ron = 0.0});
}
void BM_SwitchInsideIdeal(benchmark::State& state) {
  run_steps(state, Ladder::Mode::inside, {.fault_ron = 0.0});
}

void fault_run(benchmark::State& state, double fault_ron) {
  for (auto _ : state) {
    state.PauseTiming();
    Ladder ladder;
    ladder.fault_ron = fault_ron;
    ladder.build(static_cast<int>(state.range(0)));
    ladder.mode = Ladder::Mode::scenario;
    state.ResumeTiming();
    while (ctrl::iii <= 8000) ladder.step();
  }
  state.counters["us_per_step"] = benchmark::Counter(
      8000.0 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
  state.counters["factorisations"] = int2::ntriang(1);
  probe::reset_hooks();
}
void BM_FaultRun(benchmark::State& state) { fault_run(state, 20.0); }
void BM_FaultRunIdeal(benchmark::State& state) { fault_run(state, 0.0); }

}  // namespace

BENCHMARK(BM_Plain)->Arg(25)->Arg(50);
BENCHMARK(BM_PlainNoChatterDetection)->Arg(25)->Arg(50);
BENCHMARK(BM_SwitchAtStart)->Arg(25)->Arg(50);
BENCHMARK(BM_SwitchInside)->Arg(25)->Arg(50);
BENCHMARK(BM_SwitchInsideNoChatterRemoval)->Arg(25)->Arg(50);
BENCHMARK(BM_PlainIdeal)->Arg(25)->Arg(50);
BENCHMARK(BM_SwitchInsideIdeal)->Arg(25)->Arg(50);
BENCHMARK(BM_FaultRun)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaultRunIdeal)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
