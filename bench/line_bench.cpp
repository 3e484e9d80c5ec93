// bench/line_bench.cpp: the line step (dsldyn + dslout) of ten three-phase
// travelling-wave lines with lumped losses, as the reader sets them up:
// 100 km, R' = 0.03 ohm/km, the built-in transformation, modes of 0.34,
// 0.35 and 0.36 ms at 50 us (buffers of 6 to 7 steps with a fraction),
// smoothing of 100 Hz on the waves and 1 ms on the first mode. Reported:
// time per line and step. It is the reference for the frequency-dependent
// lines that follow: the same ten three-phase lines as FRE-DEP lines with 15
// attenuation and 12 surge-impedance poles per mode, as FRE-PHASE lines with
// 2 delay groups of 15 poles and 12 Yc poles per column, and as MFDTD lines
// of 20 segments without poles; each judged by its net intake alone (data
// set-up showed passive) and with its held account too (data set-up warned
// of).
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <limits>

#include "lines/balance_slots.h"
#include "lines/held_weights.h"
#include "lines/lines.h"
#include "runctl/allocation.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_tldyn.h"
#include "state/int2.h"
#include "state/ndde.h"

namespace {

constexpr int kLines = 10;
constexpr int kN = 3;
constexpr double kDt = 50e-6;

void set_up(int model = 0) {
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
  e[8] = 15;                   // poles of one modal fit
  e[34] = kLines * kN * 15;    // attenuation poles
  e[35] = kLines * kN * 12;    // surge-impedance poles
  e[41] = kLines;              // phase-domain lines
  e[42] = kLines * kN;
  e[43] = kN;
  e[44] = kLines * kN * 9;
  e[45] = kLines * 2 * kN * kN;
  e[46] = kLines * 2 * kN * kN * 15;
  e[47] = kLines * kN * kN * 12;
  e[48] = kLines * 2 * kN * 15;
  e[49] = 15;
  e[53] = kLines;              // MFDTD lines
  e[54] = kLines * kN;
  e[55] = kN;
  e[56] = 1;
  e[57] = 21;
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
    e_s7::model(l) = model;
    e_s7::inflength(l) = false;
    e_s7::splitk(l) = 1.0 - std::exp(-kDt * 6.283185307179586 * 100.0);
    e_s7::shapek(1, l) = 1.0 - std::exp(-kDt * 1000.0);
    e_s7::shapek(2, l) = 1.0;
    const int row[5] = {model, l, s, 0, kN};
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
  if (model == 1) {
    // Stable complex poles of 1 to 1e5 rad/s with small residues.
    using C = std::complex<double>;
    for (int q = 1; q <= e[34]; ++q) {
      const C a(300.0 * (q % 15 + 1), 40.0 * (q % 3)), x = a * kDt, al = std::exp(-x);
      e_s7::alphaa(q) = al;
      e_s7::lamdaa(q) = (1.0 - (1.0 - al) / x) * 0.05 * a / a;
      e_s7::mua(q) = ((1.0 - al) / x - al) * 0.05;
    }
    for (int q = 1; q <= e[35]; ++q) {
      const C a(500.0 * (q % 12 + 1), 30.0 * (q % 2)), ex = std::exp(-a * kDt);
      e_s7::zreq(q) = C(2.0, 0.0) * (1.0 - ex) / a;
      e_s7::zgc(q) = ex / e_s7::zreq(q);
    }
    for (int k = 1; k <= s; ++k) {
      e_s7::npolea(k) = 15;
      e_s7::npolez(k) = 12;
      e_s7::a0a(k) = 0.2;
    }
  }
  e_s7::line = e_s7::img = kLines;
  e_s7::nlmodeu = s;
  e_s7::ntwbufu = b;
  e_s7::ntermtu = tt;
  for (int i = 1; i <= 6 * kLines; ++i) e_s0::vdc(i, 1) = std::sin(0.37 * i) * 230.0;
  // The end voltages are held, not solved: the lines' energy balance is
  // given a most held that no step exhausts, so that it is judged in every
  // step (at its cost) without ending the bench; no restart's window.
  // Lines whose data set-up showed passive: the net account alone.
  for (int e = 1; e <= kLines; ++e) {
    e_tldyn::linebal(kv::lines::kMost + 1, e) = 1e300;
    e_tldyn::linebal(kv::lines::kWindowEnd + 1, e) = -std::numeric_limits<double>::infinity();
    e_tldyn::linebal(kv::lines::kStarted + 1, e) = -1.0;
  }
}

// Lines whose data set-up warned of: their held account runs too, with
// each mode or delay group weighed by its own travel time.
void warn_all() {
  for (int e = 1; e <= kLines; ++e) {
    const int code = e_s7::linemodel(e, 1);
    kv::lines::form_held_weights(e, code, e_s7::linemodel(e, 2), kN);
    // Running, with a most held that keeps its scale beyond any rise.
    e_tldyn::linebal(kv::lines::kStarted + 1, e) = 1.0;
    e_tldyn::linebal(kv::lines::kHeldMost + 1, e) = 1e300;
    e_tldyn::linebal(kv::lines::kWeight + 1, e) = 0.1;
  }
}

// The same lines in the phase-domain model: Yc with 12 poles per column,
// H in two delay groups (7.2 and 6.8 steps) of 15 poles.
void set_up_phase() {
  set_up();
  using C = std::complex<double>;
  e_s7::line = 0;
  for (int l = 1; l <= kLines; ++l) {
    e_s7::linemodel(l, 1) = 2;
    e_s7::linemodel(l, 3) = (l - 1) * kN;
    e_s7ph::kssph(l) = e_s7ph::mssph(l) = 1;
    e_s7ph::modeph(l) = kN;
    e_s7ph::ng(l) = 2;
    e_s7ph::tauj(l, 1) = 7;
    e_s7ph::tauj(l, 2) = 6;
    e_s7ph::epsarr(l, 1) = 0.2;
    e_s7ph::epsarr(l, 2) = 0.8;
    e_s7ph::maxtauj(l) = 7;
    e_s7ph::pek2(1, l) = e_s7ph::pek2(2, l) = 2;
    for (int q = 1; q <= kN; ++q) {
      e_s7ph::knodeph((l - 1) * kN + q) = 6 * (l - 1) + q;
      e_s7ph::mnodeph((l - 1) * kN + q) = 6 * (l - 1) + 3 + q;
      e_s7ph::nyc(q, l) = 12;
      for (int j = 1; j <= kN; ++j) e_s7ph::gyc(q, j, l) = q == j ? 3e-3 : -5e-4;
      for (int a = 1; a <= 12; ++a) e_s7ph::alfayc(a, q, l) = std::exp(-C(400.0 * a, 20.0) * kDt);
    }
    for (int g = 1; g <= 2; ++g) {
      e_s7ph::nh(g, l) = 15;
      for (int a = 1; a <= 15; ++a) {
        e_s7ph::alfah(a, g, l) = std::exp(-C(350.0 * a, 25.0) * kDt);
        e_s7ph::betah(a, g, l) = C(1e-6, 1e-8);
        e_s7ph::gammah(a, g, l) = C(2e-6, -1e-8);
      }
    }
  }
  for (int k = 1; k <= ndde::e_ndim[45]; ++k) e_s7ph::gh(k) = 0.05;
  for (int k = 1; k <= ndde::e_ndim[46]; ++k) e_s7ph::hserc(k) = C(20.0, 1.0);
  for (int k = 1; k <= ndde::e_ndim[47]; ++k) e_s7ph::ycserc(k) = C(1e-5, 1e-7);
  e_s7ph::lineph = kLines;
}

// The same lines as MFDTD lines of 20 segments: 100 km cut at 5 km, the
// matrices of a lossless line (full 3 x 3 products all the same).
void set_up_mfdtd() {
  set_up();
  e_s7::line = 0;
  const double dx = 5000.0, l = 1e-6, c = 1.0 / (1e-6 * 1e8 * 1e8);
  for (int k = 1; k <= kLines; ++k) {
    e_s7::linemodel(k, 1) = 3;
    e_s7::linemodel(k, 3) = (k - 1) * kN;
    e_s7mfd::kssmfd(k) = e_s7mfd::mssmfd(k) = 1;
    e_s7mfd::modemfd(k) = kN;
    e_s7mfd::nmfd(k) = 20;
    e_s7mfd::npolesmfd(k) = 0;
    e_s7mfd::dxmfd(k) = dx;
    for (int q = 1; q <= kN; ++q) {
      e_s7mfd::knodemfd((k - 1) * kN + q) = 6 * (k - 1) + q;
      e_s7mfd::mnodemfd((k - 1) * kN + q) = 6 * (k - 1) + 3 + q;
      for (int j = 1; j <= kN; ++j) {
        const double f = q == j ? 1.0 : 0.0;  // decoupled: the grid stays bounded
        e_s7mfd::zplusimfd(q, j, k) = q == j ? kDt / (l * dx) : 0.0;
        e_s7mfd::zminusmfd(q, j, k) = f * l / kDt * dx;
        e_s7mfd::yplusmfd(q, j, k) = f * c / kDt * dx;
        e_s7mfd::yplusimfd(q, j, k) = q == j ? kDt / (c * dx) : 0.0;
        e_s7mfd::yminusmfd(q, j, k) = f * c / kDt * dx;
        e_s7mfd::yhmfd(q, j, k) = -f * c / kDt * dx;
      }
    }
  }
  e_s7mfd::linemfd = kLines;
}

void step_loop(benchmark::State& state) {
  long steps = 0;
  for (auto _ : state) {
    dsldyn();
    dslout();
    e_s0::vdc(1 + steps % (6 * kLines), 1) += 1e-3;
    ++steps;
  }
  benchmark::DoNotOptimize(e_s0::cdctl.data());
  state.counters["per_line_step"] =
      benchmark::Counter(static_cast<double>(steps) * kLines, benchmark::Counter::kIsRate |
                                                                 benchmark::Counter::kInvert);
  e_s7::line = e_s7::img = e_s7ph::lineph = e_s7mfd::linemfd = 0;
  deallocate_nd();
}

void BM_FreDepLineStep(benchmark::State& state) {
  set_up(1);
  step_loop(state);
}
BENCHMARK(BM_FreDepLineStep);

void BM_FrePhaseLineStep(benchmark::State& state) {
  set_up_phase();
  step_loop(state);
}
BENCHMARK(BM_FrePhaseLineStep);

void BM_MfdtdLineStep(benchmark::State& state) {
  set_up_mfdtd();
  step_loop(state);
}
BENCHMARK(BM_MfdtdLineStep);

void BM_FreDepLineStepWarned(benchmark::State& state) {
  set_up(1);
  warn_all();
  step_loop(state);
}
BENCHMARK(BM_FreDepLineStepWarned);

void BM_FrePhaseLineStepWarned(benchmark::State& state) {
  set_up_phase();
  warn_all();
  step_loop(state);
}
BENCHMARK(BM_FrePhaseLineStepWarned);

void BM_MfdtdLineStepWarned(benchmark::State& state) {
  set_up_mfdtd();
  warn_all();
  step_loop(state);
}
BENCHMARK(BM_MfdtdLineStepWarned);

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
