// Cost of one call of the machine models in steady running, on arrays set
// up by hand; the data-file models read their data at time zero from a
// page file written for the benchmark.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "caseinput/data_lines.h"
#include "machines/induction_machine.h"
#include "machines/induction_step_check.h"
#include "machines/pm_machine.h"
#include "network/network_fixture.h"
#include "state/e_s2.h"
#include "state/fnames.h"
#include "state/harmimp.h"

namespace {

constexpr double kWb = 314.1592653589793;

void arrays() {
  nettest::allocate(8, 1, 16, 32);
  using namespace branches;
  for (auto* a : {&g2c, &g2l, &rcg, &rsl}) nettest::fresh(*a, 16, 1);
  for (auto* a : {&resistor, &inductor, &capacitr, &switch_}) nettest::fresh(*a, 16, 1);
  for (auto* a : {&harmimp::branch_r, &harmimp::branch_c}) nettest::fresh(*a, 16, 1);
  nettest::fresh(e_s2::stor, 1000);
  e_s0::mbus(1) = 8;
  int2::insb(1) = 16;
  for (int k = 1; k <= 3; ++k) {  // terminal branches k -> ground, damping 3 + k
    for (int b : {k, 3 + k}) {
      branches::ief(b, 1) = k;
      branches::iet(b, 1) = 0;
      branches::switch_(b, 1) = true;
    }
  }
  harmimp::harm_num = 0;
}

// A balanced set at the terminals, moved on every step.
void terminal_voltages(double t, double crest) {
  for (int k = 0; k < 3; ++k) e_s0::vdc(k + 1, 1) = crest * std::sin(kWb * t - k * 2.0943951023931953);
}

// Opens a page file holding `data` in its DATADSD: section, as a page does
// at time zero.
void open_page(const std::string& data) {
  const std::string path = (std::filesystem::temp_directory_path() / "machine_bench.dta").string();
  std::ofstream(path) << "DATADSD:\n" << data << "ENDPAGE\n";
  fnames::filename = path;
  korva_openfile();
  fnames::section = "DATADSD:";
  korva_gotosection();
}

const char* kInductionData =
    " 0.01 0.02 0.03 0.04 0.05\n"
    " 3.0 0.1 0.12 0.13 0.14 0.15 0.01 0.02 0.03 0.04 0.05 0.06\n"
    " 2.0 0.69 314.1592653589793\n"
    " 1.0 0.0 1.0\n"
    " 0 0 1 1 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    " 0 0 1 1 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

// Steps the model from time zero, then times its calls.
template <class Call>
void steady(benchmark::State& state, Call&& call, double crest) {
  arrays();
  int iii = 0;
  const auto step = [&] {
    // As the run loop: time zero and the first step on the first call only.
    e_s1::timezero = e_s1::firststep = iii == 0;
    e_s1::time = iii * e_s1::delt;
    terminal_voltages(e_s1::time, crest);
    e_s2::nexc = 0;
    storage::nstorf = 1;
    rt_config::nrtcf = rt_config::nrtci = 1;
    call();
    ++iii;
  };
  for (int k = 0; k < 2000; ++k) step();
  for (auto _ : state) step();
}

void BM_Pmmachine(benchmark::State& state) {
  const int nodes[3] = {1, 2, 3};
  double te = 0.0;
  steady(state, [&] {
    if (e_s1::timezero)
      open_page(" 11 0.5248638810814779 314.1592653589793\n 1.0 0.8 0.9 0.7 1.1 0.9 0.1\n"
                " 0.01 0.05 0.05\n 1.414213562373095\n 1.21\n 1000 1\n");
    pmmachine(1, nodes, 4, 5, 6, 1.0, te);
    if (e_s1::timezero) korva_closefile();
    benchmark::DoNotOptimize(te);
  }, 9.0);
}
BENCHMARK(BM_Pmmachine);

void BM_Pmmac2Exe(benchmark::State& state) {
  steady(state, [] {
    if (e_s1::timezero)
      pmmac2_cfg(11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0, 10.0, 1000.0, 1.0,
                 0.0, 1.0);
    rt_config::nrtcf = 1;
    pmmac2_exe(1, 1, 2, 3, 4, 5, 6, 1, 1.0, 0.0);
  }, 9.0);
}
BENCHMARK(BM_Pmmac2Exe);

template <int Nrc, bool Reform>
void BM_Inducmc(benchmark::State& state) {
  steady(state, [] {
    if (e_s1::timezero) open_page(kInductionData);
    if (Reform) e_s2::stor(106) = -1.0;  // the factor in force moves: re-form
    inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 2, 0.0, Nrc);
    if (e_s1::timezero) korva_closefile();
  }, 0.5634);
}
BENCHMARK(BM_Inducmc<0, false>)->Name("BM_Inducmc");
BENCHMARK(BM_Inducmc<3, true>)->Name("BM_Inducmc_nrc3_reformed");

// The speed integrated (mode 0) against 0.1 pu of load, so that the
// running watches of the speed (its swings) are paid as well.
void BM_InducmcSpeedIntegrated(benchmark::State& state) {
  steady(state, [] {
    if (e_s1::timezero) open_page(kInductionData);
    inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.0, 0, 0.1, 0);
    if (e_s1::timezero) korva_closefile();
  }, 0.5634);
}
BENCHMARK(BM_InducmcSpeedIntegrated);

// Configured form; five windings (Nrc 3) keep their d/q counts in the
// block's spare slots.
template <int Nrc>
void BM_Inducmc1Exe(benchmark::State& state) {
  const double r[5] = {0.01, 0.02, 0.03, 0.04, 0.05};
  const double x[12] = {3.0, 0.1, 0.12, 0.13, 0.14, 0.15, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06};
  const double cx[10] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0}, cy[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  steady(state, [&] {
    if (e_s1::timezero) inducmc1_cfg(Nrc, 2.0, 0.69, kWb, 1.0, 0.0, 1.0, 20.0, 10.0, r, x, cx, cy, cx, cy);
    rt_config::nrtcf = rt_config::nrtci = 1;
    inducmc1_exe(1, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0.98, 2, 0.0);
  }, 0.5634);
}
BENCHMARK(BM_Inducmc1Exe<0>)->Name("BM_Inducmc1Exe");
BENCHMARK(BM_Inducmc1Exe<3>)->Name("BM_Inducmc1Exe_nrc3");

// The set-up judgement of a mode-0 machine's step, once per machine: the
// test fixture's machine at 50 us and 1 ms, a 2250 hp machine (60 Hz,
// inertia 1.35 s) at 50 us, all accepted.
void BM_InductionStartCheck(benchmark::State& state) {
  kv::machines::InductionConstants fixture;
  fixture.r[0] = 0.01;
  fixture.r[1] = 0.02;
  fixture.x[0] = 3.0;
  fixture.x[1] = 0.1;
  fixture.x[2] = 0.12;
  fixture.wb = kWb;
  fixture.m = 1.0;
  kv::machines::InductionConstants large = fixture;
  large.r[0] = 0.029 / 3.152;
  large.r[1] = 0.022 / 3.152;
  large.x[0] = 13.04 / 3.152;
  large.x[1] = large.x[2] = 0.226 / 3.152;
  large.wb = 376.99111843077515;
  large.m = 1.35;
  const kv::machines::InductionConstants& mc = state.range(0) == 2 ? large : fixture;
  const double h = state.range(0) == 1 ? 1e-3 : 50e-6;
  for (auto _ : state) kv::machines::check_start("INDUCMC", mc, h);
}
BENCHMARK(BM_InductionStartCheck)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
