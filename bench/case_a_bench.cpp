// bench/case_a_bench.cpp: whole time steps of case_a (dynamics pass, network
// solution, output pass, storage checks) on its bundled case files, in µs
// per 50 µs step. Real time is 50 µs a step; the goal is 5 µs or less.
//
// The case is read from a copy of cases/pages as a console run reads it,
// the start passes run at time zero, and the microgrid is stepped past its
// start-up (0.5 s) before the timed steps. Output files are off.
//
// Benchmarks:
//   Step:          one step of the running microgrid (print steps included,
//                  one in twenty as in the bundled case).
//   WriteSnapshot: one snapshot of the running microgrid written to a file,
//                  as a timed snapshot is; its size in bytes as a counter.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "base/text.h"
#include "caseinput/case_reader.h"
#include "common/station.h"
#include "common/variants.h"
#include "runctl/run.h"
#include "runctl/runloop.h"
#include "runctl/storage_checks.h"
#include "snapshot/snapshot.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/int1.h"
#include "state/korio.h"
#include "state/outppp.h"
#include "state/run_loop.h"
#include "state/snpdat.h"
#include "support/probe_model.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStepsPerPrint = 20;  // 1 ms at 50 µs

struct CaseA {
  fs::path dir;
  int to_print = 0;

  CaseA() {
    const fs::path pages = fs::path(KORVA_SOURCE_DIR) / "cases/pages";
    dir = fs::temp_directory_path() / ("korva_case_a_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& f : fs::directory_iterator(pages))
      if (f.path().extension() == ".map" || f.path().extension() == ".dta")
        fs::copy(f.path(), dir / f.path().filename(), fs::copy_options::overwrite_existing);
    fs::current_path(dir);

    probe::hooks.dsdyn = [] { pages::station_dyn(pages::kCaseA); };
    probe::hooks.dsout = [] { pages::station_out(pages::kCaseA); };
    probe::hooks.dsdyn_begin = [] { pages::station_dyn_begin(pages::kCaseA); };
    probe::hooks.dsout_begin = [] { pages::station_out_begin(pages::kCaseA); };

    // As the run routine starts a console run from the case files.
    std::ostringstream quiet;
    std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
    korio::iin = 5;
    korio::iout = 6;
    assorc::input = "DATA";
    fnames::inam = kv::pad("case_a.map", 34);
    fnames::iunit = 49;
    outppp::outfil = false;
    ctrl::mmm = ctrl::nrun = 1;
    ctrl::firstrun = true;
    korva_readdata();
    korva_initcom();
    e_s1::fintim = 1e9;  // never the last step, however long the benchmark runs

    ctrl::iii = 0;
    e_s1::timezero = e_s1::firststep = true;
    e_s1::laststep = false;
    korva_resetdsd();
    probe::hooks.dsdyn_begin();
    korva_resetdso();
    probe::hooks.dsout_begin();
    korva_chknrtc();
    while (ctrl::iii <= 10000) step();
    std::cout.rdbuf(out);
  }

  ~CaseA() {
    fs::current_path(fs::temp_directory_path());
    std::error_code ec;
    fs::remove_all(dir, ec);
    probe::reset_hooks();
  }

  // One step as the run loop makes it on the console without output files.
  void step() {
    run_loop::print_step = to_print == 0;
    to_print = (to_print + 1) % kStepsPerPrint;
    e_s1::delt = ctrl::ddelt;
    e_s1::time = ctrl::iii * e_s1::delt;
    int1::solution_time = (ctrl::iii - 1.0) * e_s1::delt;
    korva_timestep();
    ++ctrl::iii;
    e_s1::timezero = e_s1::firststep = false;
  }
};

// The measured steps, apart for profilers (perf, callgrind --toggle-collect).
[[gnu::noinline]] void timed_step(CaseA& c) { c.step(); }

// The engine arrays are allocated once per process: one case for every
// repetition the library makes.
CaseA& the_case() {
  static CaseA c;
  return c;
}

void BM_Step(benchmark::State& state) {
  CaseA& c = the_case();
  for (auto _ : state) timed_step(c);
  state.counters["simulated_s"] = e_s1::time;
}

void BM_WriteSnapshot(benchmark::State& state) {
  CaseA& c = the_case();
  (void)c;
  fnames::snam = kv::pad("snap", 34);
  snpdat::newsnp = false;
  snpdat::rtsnap = false;
  std::ostringstream quiet;  // the "Snapshot: Time:" line
  std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
  for (auto _ : state) korva_writesnap();
  std::cout.rdbuf(out);
  state.counters["bytes"] = static_cast<double>(fs::file_size("snap.snp"));
}

}  // namespace

BENCHMARK(BM_Step)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteSnapshot)->Unit(benchmark::kMillisecond);
