// bench/controls2_bench.cpp: harmonic analysers, power meters and a page of
// typical control blocks, per call or per step (release build, one core).
//
//   Ftn180Period:    ftn180 (NH 7, filter on, 50 Hz, 50 us) per call,
//                    averaged over whole periods (400 steps, 16 samples).
//   Ftn180Sample:    a step that takes a sample (filter, FFT, compensation).
//   Ftn180NoSample:  a step without a sample (filter and copies only).
//   GeneratorPage:   the analysers of one generator output page per step:
//                    6 ftn180, 2 ftrac2 (one per group of three), 2 seqfilter.
//   P3ph2:           one p3ph2 call (far nodes 0) on a small network.
//   BlockPage:       a page of 50 typical blocks per step, cursor resets
//                    included (see the function for the mix).
// Per-call figures: divide the time of a 400-step iteration by 400.
#include <benchmark/benchmark.h>

#include <cmath>

#include "components/power_meters.h"
#include "controls/complex_poles.h"
#include "controls/continuous.h"
#include "controls/filters.h"
#include "controls/harmonics.h"
#include "controls/interpolated.h"
#include "runctl/allocation.h"
#include "runctl/runloop.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/storage.h"

namespace {

constexpr double kDt = 50e-6;
constexpr double kPi = 3.141592653589793;

// Stores for the blocks and a one-subsystem network of six nodes: load
// nodes 1..3 with one branch each to ground.
void set_up_engine() {
  deallocate_nd();
  ndde::e_ndim.fill(0);
  ndde::nd.fill(0);
  ndde::e_ndim[1] = 6;
  ndde::e_ndim[2] = 1;
  ndde::e_ndim[15] = 6;
  ndde::e_ndim[10] = 4000;
  ndde::e_ndim[27] = 100;
  ndde::e_ndim[28] = 100;
  ndde::e_ndim[29] = 400;
  ndde::e_ndim[30] = 100;
  ndde::e_ndim[61] = ndde::e_ndim[62] = ndde::e_ndim[63] = ndde::e_ndim[64] = 100;
  allocate_nd();
  int2::nmat = 0;
  ctrl::ddelt = e_s1::delt = kDt;
}

// One step of the clock as the run loop sets it; `step` 0 is time zero.
void clock(long step) {
  e_s1::timezero = step == 0;
  e_s1::time = step * kDt;
  korva_resetdsd();
}

double signal(double t, int phase) {
  const double a = 2 * kPi * 50 * t - phase * 2.0943951023931953;
  return std::cos(a + 0.5) + 0.2 * std::cos(3 * a - 1.0) + 0.05 * std::cos(5 * a);
}

struct Spectrum {
  int pos = 0;
  double mag[7], phase[7], dc;
};

void analyse(Spectrum& s, double x) {
  ftn180(0, 0, 7, 1, 50.0, 50.0, x, s.pos, s.mag, s.phase, s.dc);
}

void Ftn180Period(benchmark::State& state) {
  set_up_engine();
  Spectrum s;
  long step = 0;
  clock(step);
  analyse(s, signal(0.0, 0));
  step = 1;
  for (auto _ : state) {
    for (int k = 0; k < 400; ++k, ++step) {  // one 50 Hz period
      clock(step);
      analyse(s, signal(e_s1::time, 0));
    }
    benchmark::DoNotOptimize(s.mag[0]);
  }
  state.SetItemsProcessed(state.iterations() * 400);  // calls
}
BENCHMARK(Ftn180Period);

// Steps of one kind only: the clock is set so that every call takes a
// sample (or none).
void Ftn180Step(benchmark::State& state, bool sample) {
  set_up_engine();
  Spectrum s;
  clock(0);
  analyse(s, 0.3);
  e_s1::timezero = false;
  const double ts = 1.0 / (16 * 50.0);
  double x = 0.0;
  for (auto _ : state) {
    e_s2::nexc = 0;
    storage::nstorf = 1;
    // The next sample instant is slot 1 after the filter's 49.
    e_s1::time = sample ? e_s2::stor(50) : e_s2::stor(50) - 0.5 * ts;
    x += 0.001;
    analyse(s, std::sin(x));
    benchmark::DoNotOptimize(s.mag[0]);
  }
}
void Ftn180Sample(benchmark::State& state) { Ftn180Step(state, true); }
void Ftn180NoSample(benchmark::State& state) { Ftn180Step(state, false); }
BENCHMARK(Ftn180Sample);
BENCHMARK(Ftn180NoSample);

void GeneratorPage(benchmark::State& state) {
  set_up_engine();
  Spectrum v[3], i[3];
  double f_v = 50.0, f_i = 50.0;
  double seq[2][6];
  long step = 0;
  auto page = [&] {
    const double t = e_s1::time;
    for (int p = 0; p < 3; ++p)
      ftn180(0, 0, 7, 1, 50.0, f_v, signal(t, p), v[p].pos, v[p].mag, v[p].phase, v[p].dc);
    ftrac2(v[0].pos, 0, v[0].phase, 50.0, f_v);
    for (int p = 0; p < 3; ++p)
      ftn180(0, 0, 7, 1, 50.0, f_i, 0.5 * signal(t - 0.001, p), i[p].pos, i[p].mag, i[p].phase,
             i[p].dc);
    ftrac2(i[0].pos, 0, i[0].phase, 50.0, f_i);
    Spectrum* g[2] = {v, i};
    for (int k = 0; k < 2; ++k) {
      double* o = seq[k];
      seqfilter(g[k][0].mag[0], g[k][1].mag[0], g[k][2].mag[0], g[k][0].phase[0],
                g[k][1].phase[0], g[k][2].phase[0], o[0], o[1], o[2], o[3], o[4], o[5], 0, 1);
    }
  };
  for (auto _ : state) {
    for (int k = 0; k < 400; ++k, ++step) {
      clock(step);
      page();
    }
    benchmark::DoNotOptimize(seq[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * 400);  // steps
}
BENCHMARK(GeneratorPage);

void P3ph2(benchmark::State& state) {
  set_up_engine();
  int2::nmat = 1;
  int2::insb(1) = 6;
  e_s0::mbus(1) = 6;
  for (int k = 1; k <= 6; ++k) {
    branches::ief(k, 1) = k <= 3 ? k + 3 : k - 3;  // far-node branches first
    branches::iet(k, 1) = k <= 3 ? k : 0;
    branches::cbr(k, 1) = std::cos(k);
    e_s0::vdc(k, 1) = std::sin(k);
  }
  e_s1::timezero = false;
  double y = 0.0;
  for (auto _ : state) {
    e_s2::nexc = 0;
    y += p3ph2(1, 1, 2, 3, 0, 0, 0, 0.02);
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(P3ph2);

// The page of 50 typical blocks per step: 10 realp2, 5 ldlag2, 5 pi3,
// 5 limit, 5 deriv1, 5 korva_xpi, 5 korva_x2comp, 3 delay of 20 samples,
// 2 ramp3, 2 e_socmplxpole_exe (configured in the start pass), 2 first-order
// filn15, 1 second-order tfnn35. Each block feeds the next, so the step is a
// chain as on a page.
void BlockPage(benchmark::State& state) {
  set_up_engine();
  static const double num[11] = {1.0}, den[11] = {1.0, 1.4142135623730951, 1.0}, x0[10] = {};
  long step = 0;
  double sink = 0.0;
  auto page = [&] {
    const double t = e_s1::time;
    double x = 0.3 + std::sin(314.1592653589793 * t);
    for (int k = 0; k < 10; ++k) x = realp2(1.0, 0.01 + 0.001 * k, x);
    for (int k = 0; k < 5; ++k) x = ldlag2(0.02, 0.01, 1.0, x);
    for (int k = 0; k < 5; ++k) x = pi3(1.0, 0.05, -2.0, 2.0, 0.0, x);
    for (int k = 0; k < 5; ++k) x = limit(-1.5, 1.5, x);
    for (int k = 0; k < 5; ++k) x = 0.001 * deriv1(1.0, x) + x;
    for (int k = 0; k < 5; ++k) x = korva_xpi(1, 1.0, 0.05, -2.0, 2.0, 0.0, {x, 0.0});
    kv::InterpSignal c;
    for (int k = 0; k < 5; ++k) {
      korva_x2comp(1, 0, x, 0.1 * k, 1.0, 0.0, -1.0, c);
      x += 1e-3 * c.value;
    }
    for (int k = 0; k < 3; ++k) x = delay(20 * kDt, 20, x);
    for (int k = 0; k < 2; ++k) x = ramp3(100.0, -100.0, x);
    for (int k = 0; k < 2; ++k) e_socmplxpole_exe(x, x);
    for (int k = 0; k < 2; ++k) filn15(1, 100.0, 0.0, 0.0, 1, 1, 1, x, x);
    tfnn35(2, num, den, x0, 1, 2 * kPi * 200.0, x, x);
    sink += x;
  };
  korva_resetdsd();  // the start pass configures the pole blocks
  for (int k = 0; k < 2; ++k) e_socmplxpole_cfg(1, 1.0, 0.7, 100.0);
  for (auto _ : state) {
    for (int k = 0; k < 400; ++k, ++step) {
      clock(step);
      page();
    }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * 400);  // steps
}
BENCHMARK(BlockPage);

}  // namespace
