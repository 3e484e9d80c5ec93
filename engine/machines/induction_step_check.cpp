#include "machines/induction_step_check.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "base/format.h"
#include "controls/block_support.h"
#include "machines/dense_matrix.h"
#include "machines/machine_data.h"

namespace kv::machines {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// Rated voltage's crest in the machine's per unit (its base is the rms
// phase voltage).
constexpr double kRatedCrest = 1.4142135623730951;
constexpr double kInterruption = 0.1;  // s

// Steady fluxes at the speed w and the voltage 1 on the d axis (d in
// psi[k], q in psi[n + k]), in the supply's frame: with psi = d + jq,
// 0 = v - R Gamma psi + j w_k psi, the stator turning at wb against the
// supply's frame, the rotor at the slip; false where singular.
bool steady_fluxes(const InductionConstants& mc, const Mat5& gamma, double w, double* psi) {
  const int n = mc.n;
  std::complex<double> a[5][6] = {};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i][j] = -mc.r[i] * gamma(i + 1, j + 1);
    a[i][i] += std::complex<double>(0.0, i == 0 ? mc.wb : mc.wb * (1.0 - w));
  }
  a[0][n] = -1.0;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int i = c + 1; i < n; ++i)
      if (std::abs(a[i][c]) > std::abs(a[p][c])) p = i;
    if (!(std::abs(a[p][c]) > 0.0)) return false;
    for (int j = 0; j <= n; ++j) std::swap(a[c][j], a[p][j]);
    for (int i = 0; i < n; ++i) {
      if (i == c) continue;
      const std::complex<double> f = a[i][c] / a[c][c];
      for (int j = c; j <= n; ++j) a[i][j] -= f * a[c][j];
    }
  }
  for (int k = 0; k < n; ++k) {
    const std::complex<double> v = a[k][n] / a[k][k];
    psi[k] = v.real();
    psi[n + k] = v.imag();
  }
  return true;
}

void currents(const Mat5& gamma, const double* psi, int n, double* id, double* iq) {
  for (int k = 0; k < n; ++k) {
    id[k] = iq[k] = 0.0;
    for (int j = 0; j < n; ++j) {
      id[k] += gamma.a[j][k] * psi[j];
      iq[k] += gamma.a[j][k] * psi[n + j];
    }
  }
}

// The steady electrical torque at the speed w and rated voltage.
double steady_torque(const InductionConstants& mc, const Mat5& gamma, double w) {
  double psi[10], id[5], iq[5];
  if (!steady_fluxes(mc, gamma, w, psi)) return 0.0;
  currents(gamma, psi, mc.n, id, iq);
  const double v2 = kRatedCrest * kRatedCrest;
  return v2 * 0.5 * mc.wb * (psi[mc.n] * id[0] - psi[0] * iq[0]);
}

// The largest real part of the eigenvalues of the machine's own equations
// linearised at the steady state of the speed w, rated voltage (central
// differences); +1 where not found.
double own_growth_rate(const InductionConstants& mc, const Mat5& gamma, double w) {
  const int n = mc.n, m = 2 * n + 1;
  double x0[11];
  if (!steady_fluxes(mc, gamma, w, x0)) return 1.0;
  for (int k = 0; k < 2 * n; ++k) x0[k] *= kRatedCrest;
  x0[2 * n] = w;
  const auto field = [&](const double* x, double* f) {
    double id[5], iq[5];
    currents(gamma, x, n, id, iq);
    for (int k = 0; k < n; ++k) {
      const double turn = k == 0 ? mc.wb : mc.wb * (1.0 - x[2 * n]);
      f[k] = (k == 0 ? kRatedCrest : 0.0) - mc.r[k] * id[k] - turn * x[n + k];
      f[n + k] = -mc.r[k] * iq[k] + turn * x[k];
    }
    f[2 * n] = (0.5 * mc.wb * (x[n] * id[0] - x[0] * iq[0]) - mc.d * x[2 * n]) / mc.m;
  };
  double jac[121], xp[11], xm[11], yp[11], ym[11], wr[11], wi[11];
  for (int j = 0; j < m; ++j) {
    const double e = 1e-6 * std::max(std::abs(x0[j]), j < 2 * n ? 1.0 / mc.wb : 1.0);
    std::copy(x0, x0 + m, xp);
    std::copy(x0, x0 + m, xm);
    xp[j] += e;
    xm[j] -= e;
    field(xp, yp);
    field(xm, ym);
    for (int i = 0; i < m; ++i) jac[j * m + i] = (yp[i] - ym[i]) / (2.0 * e);
  }
  if (!eigenvalues(jac, m, wr, wi)) return 1.0;
  return *std::max_element(wr, wr + m);
}

// The machine's state as its step keeps it (rotor frame), on a stiff
// balanced supply of crest v at the angle a.
struct State {
  double psid[5] = {}, psiq[5] = {}, id[5] = {}, iq[5] = {};
  double w = 0.0, theta = 0.0, te = 0.0, wdot = 0.0, a = 0.0;
};

// One step of h, as the machine's step takes it in mode 0 with the rotor
// short-circuited: the speed from the last torque, the angle, the
// voltages at the new angle and at the predicted one, the improved-Euler
// flux step, the currents and the torque.
void step(const InductionConstants& mc, const Mat5& gamma, State& s, double v, double load,
          double h) {
  const int n = mc.n;
  const double wb = mc.wb, w_old = s.w;
  const double wdot = (s.te - load - mc.d * w_old) / mc.m;
  s.w = w_old + (s.wdot + wdot) * h / 2.0;
  s.wdot = wdot;
  s.theta += h * wb * (s.w + w_old) / 2.0;
  if (s.theta >= kTwoPi) s.theta -= kTwoPi;
  if (s.theta <= -kTwoPi) s.theta += kTwoPi;
  double dpsid[5], dpsiq[5];
  for (int k = 0; k < n; ++k) {
    dpsid[k] = -mc.r[k] * s.id[k];
    dpsiq[k] = -mc.r[k] * s.iq[k];
  }
  dpsid[0] += v * std::cos(s.theta - s.a) - wb * w_old * s.psiq[0];
  dpsiq[0] += v * std::sin(s.theta - s.a) + wb * w_old * s.psid[0];
  const double predicted = s.theta + (w_old + s.w) * 0.5 * wb * h - s.a;
  const double vp[3] = {v * std::cos(predicted), v * std::sin(predicted), 0.0};
  double psiz = 0.0;
  heun_flux_step(mc.r, mc.x[1], gamma, s.psid, s.psiq, psiz, dpsid, dpsiq, 0.0, s.w, vp, wb, 0.0,
                 0.0, n, h);
  for (int k = 0; k < n; ++k) {
    double id = 0.0, iq = 0.0;
    for (int j = 0; j < n; ++j) {
      id += gamma.a[j][k] * s.psid[j];
      iq += gamma.a[j][k] * s.psiq[j];
    }
    s.id[k] = id;
    s.iq[k] = iq;
  }
  s.te = 0.5 * wb * (s.psiq[0] * s.id[0] - s.psid[0] * s.iq[0]);
  s.a += wb * h;
  if (s.a >= kTwoPi) s.a -= kTwoPi;
}

// Steps of h at the crest v until `until` says so or `steps` are taken;
// false where the state leaves the speed bound or is not a number.
template <class Until>
bool run(const InductionConstants& mc, const Mat5& gamma, State& s, double v, double load,
         double h, long steps, Until&& until) {
  for (long k = 0; k < steps; ++k) {
    step(mc, gamma, s, v, load, h);
    if (!(std::abs(s.w) <= kSpeedBound) || !std::isfinite(s.te)) return false;
    if (until(s)) return true;
  }
  return true;
}

}  // namespace

StartPoint start_point(const InductionConstants& mc, const Mat5& gamma) {
  StartPoint p;
  constexpr int kGrid = 100;
  double net[kGrid + 1];
  int top = 0;
  for (int k = 0; k <= kGrid; ++k) {
    const double w = static_cast<double>(k) / kGrid;
    net[k] = steady_torque(mc, gamma, w) - mc.d * w;
    if (net[k] > net[top]) top = k;
  }
  // Half the least torque on the way up to the breakdown torque, at most
  // half the rated: a load every such machine starts against.
  double least = net[0];
  for (int k = 0; k <= top; ++k) least = std::min(least, net[k]);
  if (!(least > 0.0)) return p;
  p.load = std::min(0.5, 0.5 * least);
  // The settled speed, on the stable side of the breakdown torque.
  double lo = static_cast<double>(top) / kGrid, hi = 1.0;
  const auto surplus = [&](double w) { return steady_torque(mc, gamma, w) - mc.d * w - p.load; };
  if (!(surplus(hi) <= 0.0)) return p;
  for (int k = 0; k < 60; ++k) {
    const double mid = 0.5 * (lo + hi);
    (surplus(mid) > 0.0 ? lo : hi) = mid;
  }
  p.speed = 0.5 * (lo + hi);
  // The time the speed takes to come halfway from the breakdown speed to
  // the settled one at the steady torques, three times over, and a second.
  p.near = 0.5 * (static_cast<double>(top) / kGrid + p.speed);
  double t = 0.0;
  for (int k = 0; k < kGrid && static_cast<double>(k) / kGrid < p.near; ++k)
    t += mc.m / kGrid / (net[k] - p.load);
  p.reach = 3.0 * t + 1.0;
  // A machine whose own swings take longer than 8 s to settle is not
  // judged: a start would be long to follow at a short step.
  const double rate = own_growth_rate(mc, gamma, p.speed);
  if (!(rate < -2.0)) return p;
  p.settle = std::max(16.0 / -rate, 0.3);
  p.found = true;
  return p;
}

StartOutcome start_at_step(const InductionConstants& mc, const Mat5& gamma, const StartPoint& p,
                           double h) {
  StartOutcome out;
  State s;
  const auto steps = [h](double t) { return static_cast<long>(std::ceil(t / h)); };
  const auto steady = [&](double v, double t, auto&& each) {
    if (run(mc, gamma, s, v, p.load, h, steps(t), each)) return true;
    out.end = StartOutcome::runs_away;
    return false;
  };
  const auto nothing = [](const State&) { return false; };
  // Up to the near speed, then the settling, its last quarter judged.
  const auto settle = [&] {
    bool up = s.w >= p.near;
    if (!up && !steady(kRatedCrest, p.reach, [&](const State& x) { return up = x.w >= p.near; }))
      return false;
    if (!up) {
      out.end = StartOutcome::stays_below;
      return false;
    }
    const double judged = 0.25 * p.settle;
    if (!steady(kRatedCrest, p.settle - judged, nothing)) return false;
    double off = 0.0, lo = s.te, hi = s.te;
    if (!steady(kRatedCrest, judged, [&](const State& x) {
          off = std::max(off, std::abs(x.w - p.speed));
          lo = std::min(lo, x.te);
          hi = std::max(hi, x.te);
          return false;
        }))
      return false;
    out.speed_off = std::max(out.speed_off, off);
    out.torque_swing = std::max(out.torque_swing, hi - lo);
    if (off <= kSpeedOff && hi - lo <= kTorqueSwing) return true;
    out.end = StartOutcome::swings;
    return false;
  };
  // Started, then the supply interrupted and back: the machine slows, its
  // fluxes die away, and it is energised again at speed.
  if (settle() && steady(0.0, kInterruption, nothing)) settle();
  return out;
}

void check_start(const char* name, const InductionConstants& mc, double h) {
  if (!(h > kFineStep)) return;
  Mat5 l, gamma;
  frmlmat_nv(mc.x, mc.wb, l, mc.n);
  inverse_nv(l, gamma, mc.n);
  const StartPoint p = start_point(mc, gamma);
  if (!p.found) return;
  const StartOutcome at = start_at_step(mc, gamma, p, h);
  if (at.holds()) return;
  const auto holds = [&](double dt) { return start_at_step(mc, gamma, p, dt).holds(); };
  // The judgement need not be monotone in the step: a boundary found by
  // bisection, then the step shown tried, and lowered until it holds.
  double lo = kFineStep, hi = h;
  for (int k = 0; k < 20; ++k) {
    const double mid = std::sqrt(lo * hi);
    (holds(mid) ? lo : hi) = mid;
  }
  std::string shown = limit_text(lo, false);
  for (int k = 0; k < 40 && std::stod(shown) > kFineStep && !holds(std::stod(shown)); ++k)
    shown = limit_text(0.97 * std::stod(shown), false);
  if (!(std::stod(shown) > kFineStep)) shown = kv::fmt::real_free(kFineStep);
  std::string what;
  switch (at.end) {
    case StartOutcome::runs_away:
      what = "runs away (its speed beyond " + kv::fmt::real_free(kSpeedBound) + " pu)";
      break;
    case StartOutcome::stays_below:
      what = "does not come up to its speed of " + limit_text(p.speed, false) + " pu";
      break;
    default:
      what = "settles " + limit_text(at.speed_off, false) + " pu off its speed of " +
             limit_text(p.speed, false) + " pu with a torque swinging by " +
             limit_text(at.torque_swing, false) + " pu";
  }
  kv::component_error(
      name, {"Time step " + kv::fmt::real_free(h) + " s beyond " + shown +
                 " s, the largest at which a start of the machine settles where the machine does",
             "(started from rest at rated voltage against " + limit_text(p.load, false) +
                 " pu of load, and after a supply interruption of 0.1 s, it " + what + ")"});
}

}  // namespace kv::machines
