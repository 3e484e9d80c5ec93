// bench/line_setup_bench.cpp: the set-up of one line from the real and test
// fits, each judged for passivity at its terminals as the reader does it: a
// case of the line alone (its ends on 1 Mohm, two steps of 20 us) run from
// its map, so the time is the whole data start, which the judgement
// dominates. One benchmark per fit of the tests, and per FRE-DEP or FRE-PHASE
// fit of the folder KORVA_LINE_FITS names, if any.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runctl/run.h"
#include "support/console_io.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(KORVA_SOURCE_DIR) / "tests" / "lines" / "fixtures";

// The map and page of the line of n conductors in `tlo`: k end at nodes
// 1..n, m end at n+1..2n, every node on 1 Mohm.
void write_case(const fs::path& tlo, int n) {
  fs::copy_file(tlo, tlo.filename(), fs::copy_options::overwrite_existing);
  const auto list = [](int from, int to) {
    std::string s;
    for (int q = from; q <= to; ++q) s.append(" ").append(std::to_string(q));
    return s;
  };
  std::string dta = "TLINES:\nTELMA Line Constants\n " + std::to_string(n) + " 0\n 1";
  dta += list(1, n) + " 1 0 1 0\n 1" + list(n + 1, 2 * n);
  dta += " 1 0 1 0\nTLINE-INPUT-DATA  l1\nTLINE-OUTPUT-DATA " + tlo.filename().string() + "\nBRANCHES:\n";
  for (int q = 1; q <= 2 * n; ++q) dta.append(list(q, q)).append(" 0 R 1E6 0 0 0 0 0 0 0 0 0\n");
  testio::write_file("fit.dta", dta + "ENDPAGE\n");
  const std::string nodes = list(1, 2 * n);
  std::string map;
  for (const std::string& l : testio::read_lines((kFixtures / "real" / "cable_energise.map").string())) {
    if (l.starts_with(" NODES")) map += " NODES = " + std::to_string(2 * n) + "\n";
    else if (l.starts_with(" BRANCHES")) map += " BRANCHES = " + std::to_string(2 * n) + "\n";
    else if (l.starts_with(" NNODES")) map += " NNODES = " + std::to_string(20 * n + 20) + "\n";
    else if (l.starts_with(" FINISH_TIME")) map += " FINISH_TIME = 40E-6\n";
    else if (l.starts_with("MAP:")) map += "MAP: fit.dta\n";
    else if (l.starts_with("1 6 ")) map += "1 " + std::to_string(2 * n) + nodes + "\n";
    else map += l + "\n";
  }
  testio::write_file("fit.map", map);
}

void set_up(benchmark::State& state, const fs::path& tlo, int n) {
  bool warned = false;
  for (auto _ : state) {
    state.PauseTiming();
    testio::TempDir dir;
    write_case(tlo, n);
    state.ResumeTiming();
    std::string log;
    {
      testio::Console console("0\n0\nfit.map\n1\n0\n0\n");
      korva(false, false);
      log = console.out();
    }
    state.PauseTiming();
    warned = log.find("The fit of tline/cable") != std::string::npos;
    if (log.find("This run is 100% complete") == std::string::npos) {
      state.SkipWithError(log.substr(log.size() > 600 ? log.size() - 600 : 0).c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["warned"] = warned ? 1 : 0;
}

struct Fit {
  const char* path;  // below the fixtures
  int n;
};

const Fit kFits[] = {
    {"fredep/line1.tlo", 1},
    {"frephase/line1.tlo", 1},
    {"studies/line160.tlo", 1},
    {"studies/dist.tlo", 1},
    {"real/oh400_fredep_8.tlo", 3},
    {"real/oh400_frephase_8.tlo", 3},
    {"real/oh400_nog_frephase_8.tlo", 3},
    {"real/cable220_fredep_8.tlo", 2},
    {"real/cable220_frephase_12.tlo", 2},
    {"real/fp_c3mT_10.tlo", 6},
};

const int kRegistered = [] {
  for (const Fit& f : kFits) {
    const fs::path p = kFixtures / f.path;
    benchmark::RegisterBenchmark((std::string("LineSetUp/") + f.path).c_str(),
                                 [p, n = f.n](benchmark::State& s) { set_up(s, p, n); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  // Every further .tlo of KORVA_LINE_FITS: FRE-PHASE and FRE-DEP files say
  // their conductor count.
  if (const char* dir = std::getenv("KORVA_LINE_FITS"))
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".tlo") continue;
      const auto lines = testio::read_lines(e.path().string());
      int n = 0;
      if (!lines.empty() && lines[0].starts_with("FRE-DEP")) n = std::atoi(lines[0].c_str() + 7);
      else if (lines.size() > 3 && lines[0].starts_with("FRE-PHASE")) n = std::atoi(lines[3].c_str());
      if (n < 1) continue;
      benchmark::RegisterBenchmark(("LineSetUp/shared/" + e.path().filename().string()).c_str(),
                                   [p = e.path(), n](benchmark::State& s) { set_up(s, p, n); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  return 0;
}();

}  // namespace
