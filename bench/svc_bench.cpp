// Cost of one svc400 call in steady running on a stiff 100 kV, 60 Hz set of
// terminal voltages, firing at 2.0 rad so that the valves switch every half
// cycle; the data lines are read at time zero from a page file written for
// the benchmark.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "caseinput/data_lines.h"
#include "machines/svc400.h"
#include "network/network_fixture.h"
#include "state/e_s2.h"
#include "state/fnames.h"
#include "state/harmimp.h"

namespace {

constexpr double kW = 376.99111843077515;

const char* kData =
    " 26.525823848649267\n"
    " 0 26.525823848649267\n"
    " 0 0 26.525823848649267\n"
    " 4.59211025811735 0 0 0.7957747154594775\n"
    " 0 4.59211025811735 0 0 0.7957747154594775\n"
    " 0 0 4.59211025811735 0 0 0.7957747154594775\n"
    " 2.651256093672495 0 0 0.4589813054386426 0 0 0.26525823848649277\n"
    " 0 2.651256093672495 0 0 0.4589813054386426 0 0 0.26525823848649277\n"
    " 0 0 2.651256093672495 0 0 0.4589813054386426 0 0 0.26525823848649277\n"
    " 0.02493427441773027 1000 0.1 0.01 1E6\n"
    " 42.10448229944321 1E5 5 3 0\n";

void open_page() {
  const std::string path = (std::filesystem::temp_directory_path() / "svc_bench.dta").string();
  std::ofstream(path) << "DATADSD:\n" << kData << "ENDPAGE\n";
  fnames::filename = path;
  korva_openfile();
  fnames::section = "DATADSD:";
  korva_gotosection();
}

// Steps the compensator from time zero over 0.5 s, then times its calls.
template <int Nsub, int Nref>
void BM_Svc400(benchmark::State& state) {
  nettest::allocate(8, 1, 16, 32);
  nettest::fresh(e_s2::stor, 1000);
  e_s0::mbus(1) = 8;
  harmimp::harm_num = 0;
  e_s1::delt = 50e-6;
  int iii = 0, req = 0, dir = 0, ntarget = 0;
  const auto step = [&] {
    e_s1::timezero = iii == 0;
    e_s1::time = iii * e_s1::delt;
    for (int k = 0; k < 3; ++k) {
      e_s0::vdc(k + 1, 1) = 81.64965809277261 * std::cos(kW * e_s1::time - k * 2.0943951023931953);
      e_s0::ccin(k + 1, 1) = e_s0::ggin(k + 1, 1) = 0.0;
    }
    e_s2::nexc = 0;
    if (e_s1::timezero) open_page();
    svc400(1, 1, 2, 3, 2.0, req, 1, dir, ntarget, 0, 50.0, 500.0, Nsub, Nref, 100.0, 100.0, 60.0,
           0.2, 1.5, 0.0, 1.0, 1.0);
    if (e_s1::timezero) korva_closefile();
    ++iii;
  };
  for (int k = 0; k < 10000; ++k) step();
  for (auto _ : state) step();
  benchmark::DoNotOptimize(e_s0::ccin(1, 1));
}
BENCHMARK(BM_Svc400<1, 4>)->Name("BM_Svc400_nsub1_nref4");
BENCHMARK(BM_Svc400<4, 4>)->Name("BM_Svc400_nsub4_nref4");

}  // namespace
