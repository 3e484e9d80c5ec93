// Control blocks per call, as a page calls them every step: cursors reset,
// the block called on its slots (no redesign unless the name says so).
// Argument 1: one instance, so each call waits for the state the previous
// call wrote (latency); 8: eight instances on their own slots, as the blocks
// of a page follow each other. "per_call" is the time of one call.
#include <benchmark/benchmark.h>

#include <cmath>

#include "controls/complex_poles.h"
#include "controls/continuous.h"
#include "controls/filters.h"
#include "controls/interpolated.h"
#include "runctl/allocation.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/ndde.h"
#include "state/rt_config.h"
#include "state/storage.h"

namespace {

constexpr double kDt = 50e-6;

void reset_cursors() {
  e_s2::nexc = 0;
  storage::nstorl = storage::nstori = storage::nstorf = storage::nstorc = 1;
  rt_config::nrtcf = 1;
}

// Stores allocated and zeroed; `first` runs once as the time-zero step.
template <class F>
void setup(F&& first) {
  deallocate_nd();
  ndde::e_ndim.fill(0);
  ndde::e_ndim[10] = 1000;
  ndde::e_ndim[27] = ndde::e_ndim[28] = 100;
  ndde::e_ndim[29] = 1000;
  ndde::e_ndim[63] = 100;
  allocate_nd();
  e_s1::delt = kDt;
  e_s1::time = 0.0;
  e_s1::timezero = e_s1::firststep = true;
  reset_cursors();
  first();
  e_s1::timezero = e_s1::firststep = false;
  e_s1::time = kDt;
}

// A sampled 50 Hz sine with an offset: an input whose states never decay
// into subnormal numbers (an input alternating in sign would, through the
// averaged input of the bilinear blocks).
struct Input {
  double v[400];
  int k = 0;
  Input() {
    for (int i = 0; i < 400; ++i) v[i] = 0.3 + std::sin(2 * 3.141592653589793 * i / 400.0);
  }
  double next() {
    k = k == 399 ? 0 : k + 1;
    return v[k];
  }
};

void per_call(benchmark::State& state, int instances) {
  state.counters["per_call"] = benchmark::Counter(
      instances, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class F>
void run(benchmark::State& state, F&& call) {
  const int instances = static_cast<int>(state.range(0));
  setup([&] {
    for (int k = 0; k < instances; ++k) call(0.0);
  });
  Input in;
  for (auto _ : state) {
    reset_cursors();
    const double x = in.next();
    for (int k = 0; k < instances; ++k) benchmark::DoNotOptimize(call(x));
  }
  per_call(state, instances);
}

void BM_Realp2Trapezoid(benchmark::State& state) {
  run(state, [](double x) { return realp2(2.0, 0.01, x); });
}
void BM_Realp2Exponential(benchmark::State& state) {
  run(state, [](double x) { return realp2(2.0, 3 * kDt, x); });
}
void BM_Pi3(benchmark::State& state) {
  run(state, [](double x) { return pi3(5.0, 0.01, -1.0, 1.0, 0.0, x); });
}
void BM_KorvaXpi(benchmark::State& state) {
  run(state, [](double x) { return korva_xpi(1, 5.0, 0.01, -1.0, 1.0, 0.0, {x, 0.2 * kDt}); });
}
void BM_SoComplexPoleExe(benchmark::State& state) {
  const int instances = static_cast<int>(state.range(0));
  setup([&] {
    for (int k = 0; k < instances; ++k) e_socmplxpole_cfg(1, 1.0, 0.7, 100.0);
    reset_cursors();
    double y;
    for (int k = 0; k < instances; ++k) e_socmplxpole_exe(0.0, y);
  });
  Input in;
  double y = 0.0;
  for (auto _ : state) {
    reset_cursors();
    const double x = in.next();
    for (int k = 0; k < instances; ++k) {
      e_socmplxpole_exe(x, y);
      benchmark::DoNotOptimize(y);
    }
  }
  per_call(state, instances);
}
void BM_Filn15BandPass4(benchmark::State& state) {
  run(state, [](double x) {
    double y;
    filn15(4, 60.0, 2.0, 0.0, 1, 3, 1, x, y);
    return y;
  });
}
void BM_Tfnn35Order4(benchmark::State& state) {
  static const double num[11] = {1, 0.5, 0.2, 0.1, 0.0}, den[11] = {1, 2.6, 3.4, 2.6, 1}, x0[10] = {};
  run(state, [](double x) {
    double y;
    tfnn35(4, num, den, x0, 1, 500.0, x, y);
    return y;
  });
}
void BM_Tfdn10Order4(benchmark::State& state) {
  static double num[11] = {1, 0.5, 0.2, 0.1, 0.0}, den[11] = {1, 2.6, 3.4, 2.6, 1}, x0[10] = {};
  run(state, [](double x) {
    double y;
    tfdn10(4, num, den, x0, 1, e_s1::firststep ? 1 : 0, x, y);
    return y;
  });
}
BENCHMARK(BM_Tfdn10Order4)->Arg(1)->Arg(8);

// Every call moves F by more than the tolerance: design and discretisation.
void BM_Filn15Order10Redesign(benchmark::State& state) {
  double f = 10.0;
  run(state, [&](double x) {
    double y;
    f = f == 10.0 ? 10.001 : 10.0;
    filn15(10, f, 0.0, 0.0, 1, 1, 1, x, y);
    return y;
  });
}

// Every call moves wc by more than the tolerance: an order-10 design whose
// poles (0.003 to 0.4 rad/s) only the cascade form holds at this step, and
// its state carried over.
void BM_Tfnn35Order10CascadeRedesign(benchmark::State& state) {
  static const double num[11] = {0.0022386470872990606, 0.070968632890120328, 0.8334438593248612,
                                 9.4079151334596336,    54.759233644558698,   329.54698914855317,
                                 868.84787991674807,    703.68424534942756,   17.253454602128901,
                                 2.2537771132686677,    0.0};
  static const double den[11] = {0.0022386470872990606, 0.0067521209552856192, 0.6080679997205749,
                                 1.297391875539736,     49.294649049880036,    63.034021110858617,
                                 1250.2536668343548,    552.68904200082181,    576.96689554084833,
                                 33.720830730821547,    1.0};
  static const double x0[10] = {};
  double wc = 4.09;
  run(state, [&](double x) {
    double y;
    wc = wc == 4.09 ? 4.0901 : 4.09;
    tfnn35(10, num, den, x0, 1, wc, x, y);
    return y;
  });
}

BENCHMARK(BM_Realp2Trapezoid)->Arg(1)->Arg(8);
BENCHMARK(BM_Realp2Exponential)->Arg(1)->Arg(8);
BENCHMARK(BM_Pi3)->Arg(1)->Arg(8);
BENCHMARK(BM_KorvaXpi)->Arg(1)->Arg(8);
BENCHMARK(BM_SoComplexPoleExe)->Arg(1)->Arg(8);
BENCHMARK(BM_Filn15BandPass4)->Arg(1)->Arg(8);
BENCHMARK(BM_Tfnn35Order4)->Arg(1)->Arg(8);
BENCHMARK(BM_Filn15Order10Redesign)->Arg(1);
BENCHMARK(BM_Tfnn35Order10CascadeRedesign)->Arg(1);

}  // namespace
