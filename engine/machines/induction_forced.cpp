#include "machines/induction_forced.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "base/dense_solve.h"

namespace kv::machines {

double step_steady_torque(const InductionConstants& mc, const Mat5& gamma, double w, double h) {
  const int n = mc.n;
  const StepData data{mc.r, mc.x[1], mc.wb, mc.m, mc.d, n, 1, w, 0.0, 0.0, 0.0};
  const auto derived = [](const FluxState&, const double*) {};
  const double xls = mc.x[1];
  const auto saturate = [xls](const FluxState&, Mat5&) { return xls; };
  // One step from the fluxes y (d + jq of each winding) with rotor and
  // supply aligned, turned back into the supply's frame: the supply turns
  // by wb h a step, the rotor by w wb h.
  const auto one = [&](const std::complex<double>* y, std::complex<double>* out) {
    FluxState s{};
    for (int k = 0; k < n; ++k) {
      s.psid[k] = y[k].real();
      s.psiq[k] = y[k].imag();
    }
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j) {
        s.id[k] += gamma.a[j][k] * s.psid[j];
        s.iq[k] += gamma.a[j][k] * s.psiq[j];
      }
    s.w = w;
    Mat5 g = gamma;
    with_windings(n, [&]<int N>() {
      advance_machine<N>(data, g, s, h,
                         [](double theta, double* dqz) {
                           dqz[0] = kRatedCrest * std::cos(theta);
                           dqz[1] = kRatedCrest * std::sin(theta);
                           dqz[2] = 0.0;
                         },
                         derived, saturate);
    });
    const std::complex<double> back = std::polar(1.0, -(s.theta - mc.wb * h));
    for (int k = 0; k < n; ++k) out[k] = std::complex<double>(s.psid[k], s.psiq[k]) * back;
  };
  // The step is affine in the fluxes and commutes with turning them all
  // alike (the speed voltages turn d into q): y' = P y + q with P complex
  // linear, its fixed point (I - P)^-1 q.
  std::complex<double> zero[5] = {}, q[5], a[25], col[5], unit[5];
  one(zero, q);
  for (int j = 0; j < n; ++j) {
    std::fill(unit, unit + n, std::complex<double>(0.0));
    unit[j] = 1.0;
    one(unit, col);
    for (int i = 0; i < n; ++i) a[j * n + i] = (i == j ? 1.0 : 0.0) - (col[i] - q[i]);
  }
  if (!solve_dense(a, n, q, 1, 1e-14)) return std::numeric_limits<double>::quiet_NaN();
  double id0 = 0.0, iq0 = 0.0;
  for (int j = 0; j < n; ++j) {
    id0 += gamma.a[j][0] * q[j].real();
    iq0 += gamma.a[j][0] * q[j].imag();
  }
  return 0.5 * mc.wb * (q[0].imag() * id0 - q[0].real() * iq0);
}

double forced_departure(const InductionConstants& mc, const Mat5& gamma, double w, double h) {
  const double own = steady_torque(mc, gamma, w), step = step_steady_torque(mc, gamma, w, h);
  const double r = step / own;
  if (!(r > 0.0) || !std::isfinite(r)) return std::numeric_limits<double>::infinity();
  return std::max(r, 1.0 / r);
}

double forced_limit(const InductionConstants& mc, const Mat5& gamma, double h, double from, double to) {
  // A scan for the first speed past the factor on either side, then its
  // boundary by bisection.
  constexpr double kGrid = 0.05;
  const auto off = [&](double w) {
    return forced_departure(mc, gamma, w, h) > kForcedOff || forced_departure(mc, gamma, -w, h) > kForcedOff;
  };
  double lo = from;
  if (off(lo)) return from;
  for (double hi = std::min(from + kGrid, to);; hi = std::min(hi + kGrid, to)) {
    if (off(hi)) return boundary(lo, hi, off, 40);
    if (!(hi < to)) return to;
    lo = hi;
  }
}

}  // namespace kv::machines
