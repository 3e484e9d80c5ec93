// bench/line_bench.cpp: the line step (dsldyn + dslout) of ten three-phase
// travelling-wave lines with lumped losses, as the reader sets them up:
// 100 km, R' = 0.03 ohm/km, the built-in transformation, modes of 0.34,
// 0.35 and 0.36 ms at 50 us (buffers of 6 to 7 steps with a fraction),
// smoothing of 100 Hz on the waves and 1 ms on the first mode. Reported:
// time per line and step. It is the reference for the frequency-dependent
// lines.
#include <benchmark/benchmark.h>

#include <cmath>

#include "lines/lines.h"
#include "runctl/allocation.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/int2.h"
#include "state/ndde.h"

namespace {

constexpr int kLines = 10;
constexpr int kN = 3;
constexpr double kDt = 50e-6;

void set_up() {
  auto& e = ndde::e_ndim;
  e.fill(0);
  e[1] = 6 * kLines;           // nodes
  e[2] = 1;                    // subsystems
  e[5] = kN;                   // conductors per line
  e[6] = kLines;               // model 0 lines
  e[31] = kLines * kN * 8;     // buffer entries
  e[32] = kLines * kN * kN;    // transformation entries
  e[36] = kLines * kN;         // slots
  e[58] = kLines;              // entities
  allocate_nd();
  e_s1::delt = kDt;
  e_s1::timezero = false;
  int2::nmat = 1;
  e_s0::mbus(1) = 6 * kLines;

  const double zc[kN] = {520.0, 300.0, 290.0}, tau[kN] = {0.36, 0.35, 0.34};
  const double r3 = 1 / std::sqrt(3.0), r15 = 1 / std::sqrt(1.5), r2 = 1 / std::sqrt(2.0);
  const double t[kN][kN] = {{r3, r15, 0.0}, {r3, -0.5 * r15, r2}, {r3, -0.5 * r15, -r2}};
  const double rq = 0.25 * 0.03 * 100.0;
  int s = 0, b = 0, tt = 0;
  for (int l = 1; l <= kLines; ++l) {
    e_s7::kss(l) = e_s7::mss(l) = 1;
    e_s7::mode(l) = kN;
    e_s7::model(l) = 0;
    e_s7::inflength(l) = false;
    e_s7::splitk(l) = 1.0 - std::exp(-kDt * 6.283185307179586 * 100.0);
    e_s7::shapek(1, l) = 1.0 - std::exp(-kDt * 1000.0);
    e_s7::shapek(2, l) = 1.0;
    const int row[5] = {0, l, s, 0, kN};
    for (int c = 1; c <= 5; ++c) e_s7::linemodel(l, c) = row[c - 1];
    for (int q = 1; q <= kN; ++q)
      for (int i = 1; i <= kN; ++i) e_s7::ti(tt + (q - 1) * kN + i) = t[q - 1][i - 1];
    tt += kN * kN;
    for (int g = 1; g <= kN; ++g) {
      ++s;
      e_s7::knode(s) = 6 * (l - 1) + g;
      e_s7::mnode(s) = 6 * (l - 1) + 3 + g;
      const double u = tau[g - 1] * 1e-3 / kDt;
      e_s7::nt(s) = static_cast<int>(u);
      e_s7::fnt(s) = u - e_s7::nt(s);
      e_s7::m1(s) = 1;
      b += e_s7::nt(s);
      e_s7::a0y(s) = 1.0 / (zc[g - 1] + rq);
      const double h = (zc[g - 1] - rq) / (zc[g - 1] + rq);
      e_s7::fk(s, 1) = e_s7::fm(s, 1) = (h + 1.0) * 0.5;
      e_s7::fk(s, 2) = e_s7::fm(s, 2) = (1.0 - h) * 0.5;
    }
  }
  e_s7::line = e_s7::img = kLines;
  e_s7::nlmodeu = s;
  e_s7::ntwbufu = b;
  e_s7::ntermtu = tt;
  for (int i = 1; i <= 6 * kLines; ++i) e_s0::vdc(i, 1) = std::sin(0.37 * i) * 230.0;
}

void BM_LineStep(benchmark::State& state) {
  set_up();
  long steps = 0;
  for (auto _ : state) {
    dsldyn();
    dslout();
    // Voltages that move from step to step, as a solution's would.
    e_s0::vdc(1 + steps % (6 * kLines), 1) += 1e-3;
    ++steps;
  }
  benchmark::DoNotOptimize(e_s0::cdctl.data());
  state.counters["per_line_step"] =
      benchmark::Counter(static_cast<double>(steps) * kLines, benchmark::Counter::kIsRate |
                                                                 benchmark::Counter::kInvert);
  deallocate_nd();
}
BENCHMARK(BM_LineStep);

}  // namespace
