#include "machines/induction_step_check.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "base/dense_solve.h"
#include "base/format.h"
#include "base/text.h"
#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "machines/dense_matrix.h"
#include "machines/machine_data.h"
#include "state/e_warn.h"

namespace kv::machines {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInterruption = 0.1;  // s
// A slow machine's swings die by e in at most 10 s; at a step they die at
// least half as fast (at the fine step, as fast or faster). Dying at a
// quarter of the rate, a start's swing through 8 % R was still three times
// the small-step run's 4 s on. A swing below 0.002 pu is not judged.
constexpr double kSlowestRate = 0.1;  // 1/s
constexpr double kRatePart = 0.5;
constexpr double kSwingFloor = 0.002;

// Steady fluxes at the speed w and the voltage 1 on the d axis (d in
// psi[k], q in psi[n + k]), in the supply's frame: with psi = d + jq,
// 0 = v - R Gamma psi + j w_k psi, the stator turning at wb against the
// supply's frame, the rotor at the slip; false where singular.
bool steady_fluxes(const InductionConstants& mc, const Mat5& gamma, double w, double* psi) {
  const int n = mc.n;
  std::complex<double> a[25], b[5] = {-1.0};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) a[j * n + i] = -mc.r[i] * gamma(i + 1, j + 1);
  for (int i = 0; i < n; ++i) a[i * n + i] += std::complex<double>(0.0, i == 0 ? mc.wb : mc.wb * (1.0 - w));
  if (!solve_dense(a, n, b, 1, 0.0)) return false;
  for (int k = 0; k < n; ++k) {
    psi[k] = b[k].real();
    psi[n + k] = b[k].imag();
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

// The slowest-dying mode of the machine's own equations linearised at the
// steady state of the speed w, rated voltage (central differences): the
// largest real part of their eigenvalues and its angular frequency; a rate
// of +1 where not found.
struct OwnMode {
  double rate = 1.0, freq = 0.0;
};
OwnMode own_mode(const InductionConstants& mc, const Mat5& gamma, double w) {
  const int n = mc.n, m = 2 * n + 1;
  double x0[11];
  if (!steady_fluxes(mc, gamma, w, x0)) return {};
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
  if (!eigenvalues(jac, m, wr, wi)) return {};
  const long k = std::max_element(wr, wr + m) - wr;
  return {wr[k], std::abs(wi[k])};
}

// The machine's state as its step keeps it, on a balanced supply of crest
// v at the angle a; through a supply that is not stiff also the terminal
// voltage of the last step, the supply's EMF and current there (space
// vectors in the stator's frame: d + jq in the rotor's is the vector turned
// by the rotor's angle) and the time since the start.
struct State : FluxState {
  double a = 0.0;
  std::complex<double> vt = 0.0, e = 0.0, is = 0.0;
  double t = 0.0;
};

// The supply's companion at the step h, per unit: i = g (e - v) + its
// history, and the interface conductance of a run at h.
struct Network {
  bool stiff = true;
  double g = 0.0, back = 0.0, gs = 0.0;
};

Network network_at(const InductionConstants& mc, const TerminalSupply& supply, double h) {
  Network net;
  if (supply.stiff()) return net;
  const double rl = 2.0 * supply.x / (mc.wb * h);
  net.stiff = false;
  net.g = 1.0 / (supply.r + rl);
  net.back = rl - supply.r;
  net.gs = mc.wb * h / (2.0 * supply.x_subtransient);
  return net;
}

// One step of h through the machine's own step, in mode 0 with the rotor
// short-circuited and unsaturated.
void step(const InductionConstants& mc, Mat5& gamma, State& s, double v, double load, double h,
          const Network& net) {
  const StepData data{mc.r, mc.x[1], mc.wb, mc.m, mc.d, mc.n, 0, 0.0, load, 0.0, 0.0};
  const auto derived = [](const FluxState&, const double*) {};
  const double xls = mc.x[1];
  const auto saturate = [xls](const FluxState&, Mat5&) { return xls; };
  const auto advance = [&](const auto& voltages) {
    with_windings(mc.n, [&]<int N>() {
      advance_machine<N>(data, gamma, s, h, voltages, derived, saturate);
    });
    s.a += mc.wb * h;
    if (s.a >= kTwoPi) s.a -= kTwoPi;
  };
  if (net.stiff) {
    const double a = s.a;
    advance([v, a](double theta, double* dqz) {
      dqz[0] = v * std::cos(theta - a);
      dqz[1] = v * std::sin(theta - a);
      dqz[2] = 0.0;
    });
    return;
  }
  // The machine steps on the last solution's terminal voltage; the
  // network then solves this step's with the machine's current of this
  // step, compensated through the interface conductance.
  const std::complex<double> vt = s.vt;
  advance([vt](double theta, double* dqz) {
    const std::complex<double> u = vt * std::polar(1.0, theta);
    dqz[0] = u.real();
    dqz[1] = u.imag();
    dqz[2] = 0.0;
  });
  const double ramp = start_ramp(s.t, mc.wb);
  s.t += h;
  const std::complex<double> im =
      ramp * std::complex<double>(s.id[0], s.iq[0]) * std::polar(1.0, -s.theta);
  const std::complex<double> e = v * std::polar(1.0, -s.a);
  const std::complex<double> history = net.g * (s.e - s.vt) + net.g * net.back * s.is;
  s.vt = (net.g * e + history - im + net.gs * s.vt) / (net.g + net.gs);
  s.is = net.g * (e - s.vt) + history;
  s.e = e;
}

// Steps of h at the crest v until `until` says so or `steps` are taken;
// false where the state leaves the speed bound or is not a number.
template <class Until>
bool run(const InductionConstants& mc, Mat5& gamma, State& s, double v, double load,
         double h, const Network& net, long steps, Until&& until) {
  for (long k = 0; k < steps; ++k) {
    step(mc, gamma, s, v, load, h, net);
    if (!(std::abs(s.w) <= kSpeedBound) || !std::isfinite(s.te)) return false;
    if (until(s)) return true;
  }
  return true;
}

}  // namespace

Mat5 unsaturated_gamma(const InductionConstants& mc) {
  Mat5 l, gamma;
  frmlmat_nv(mc.x, mc.wb, l, mc.n);
  inverse_nv(l, gamma, mc.n);
  return gamma;
}

double steady_torque(const InductionConstants& mc, const Mat5& gamma, double w) {
  double psi[10], id[5], iq[5];
  if (!steady_fluxes(mc, gamma, w, psi)) return 0.0;
  currents(gamma, psi, mc.n, id, iq);
  const double v2 = kRatedCrest * kRatedCrest;
  return v2 * 0.5 * mc.wb * (psi[mc.n] * id[0] - psi[0] * iq[0]);
}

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
  // A machine whose own swings take longer than 8 s to settle is judged by
  // how fast they die; one whose swings fall by e in more than 10 s is not
  // judged: a start would be long to follow at a short step.
  const OwnMode own = own_mode(mc, gamma, p.speed);
  if (own.rate < -2.0) {
    p.settle = std::max(16.0 / -own.rate, 0.3);
    p.found = true;
  } else if (own.rate < -kSlowestRate) {
    p.rate = own.rate;
    p.window = own.freq > 0.0 ? std::clamp(2.0 * kTwoPi / own.freq, 0.05, 1.0) : 0.1;
    p.span = std::clamp(-1.0 / own.rate, 2.0 * p.window, 1.0 / kSlowestRate);
    p.found = p.slow = true;
  }
  return p;
}

StartOutcome start_at_step(const InductionConstants& mc, const Mat5& gamma, const StartPoint& p,
                           double h, long& work, bool early, const TerminalSupply& supply) {
  StartOutcome out;
  State s{};
  const Network net = network_at(mc, supply, h);
  if (!net.stiff) s.vt = s.e = kRatedCrest;
  Mat5 g = gamma;
  const auto steps = [h](double t) { return static_cast<long>(std::ceil(t / h)); };
  // Steps of h for the time t at most, `each` told of each; false where
  // the start runs away or the work is spent.
  const auto steady = [&](double v, double t, auto&& each) {
    const long n = std::min(steps(t), work);
    long taken = 0;
    bool stopped = false;
    const bool bounded = run(mc, g, s, v, p.load, h, net, n, [&](const State& x) {
      ++taken;
      return stopped = each(x);
    });
    work -= taken;
    if (!bounded) {
      out.end = StartOutcome::runs_away;
      return false;
    }
    if (!stopped && taken < steps(t)) {
      out.end = StartOutcome::out_of_work;
      return false;
    }
    return true;
  };
  const auto nothing = [](const State&) { return false; };
  // A slow machine's swing, past the come-up's overshoot, in two windows
  // `span` apart: it dies at least a quarter as fast as the machine's own.
  const auto dies = [&] {
    if (!steady(kRatedCrest, p.window, nothing)) return false;
    double lo = s.w, hi = s.w;
    const auto extremes = [&](const State& x) {
      lo = std::min(lo, x.w);
      hi = std::max(hi, x.w);
      return false;
    };
    if (!steady(kRatedCrest, p.window, extremes)) return false;
    const double first = hi - lo;
    if (!steady(kRatedCrest, p.span - p.window, nothing)) return false;
    lo = hi = s.w;
    if (!steady(kRatedCrest, p.window, extremes)) return false;
    const double last = hi - lo, own = std::exp(p.rate * p.span);
    if (last <= kSwingFloor || last <= first * std::pow(own, kRatePart)) return true;
    out.end = StartOutcome::swings;
    out.swing = last;
    out.kept = last / std::max(first, kSwingFloor);
    out.own_kept = own;
    return false;
  };
  // Up to the near speed, then the settling, its last quarter judged.
  const auto settle = [&] {
    bool up = s.w >= p.near;
    if (!up && !steady(kRatedCrest, p.reach, [&](const State& x) { return up = x.w >= p.near; }))
      return false;
    if (!up) {
      out.end = StartOutcome::stays_below;
      return false;
    }
    if (p.slow) return dies();
    const double judged = 0.25 * p.settle;
    if (!steady(kRatedCrest, p.settle - judged, nothing)) return false;
    double off = 0.0, lo = s.te, hi = s.te;
    // A trial stops at the first sign that it does not hold.
    if (!steady(kRatedCrest, judged, [&](const State& x) {
          off = std::max(off, std::abs(x.w - p.speed));
          lo = std::min(lo, x.te);
          hi = std::max(hi, x.te);
          return early && (off > kSpeedOff || hi - lo > kTorqueSwing);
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

namespace {

void not_judged(double h, const std::string& why, const TerminalSupply& supply) {
  // A start through the network follows the stiff one, which has warned.
  if (!supply.stiff()) return;
  korva_warn(e_warn::comp_id1, e_warn::comp_id2, 2,
             "Time step " + kv::fmt::real_free(h) + " s not judged by a start of the machine:");
  korva_warn(e_warn::comp_id1, e_warn::comp_id2, -1, why);
}

}  // namespace

long check_start(const char* name, const InductionConstants& mc, double h,
                 const SupplyAt& supply_at, long budget) {
  if (!(h > kFineStep)) return 0;
  const TerminalSupply supply = supply_at ? supply_at(h) : TerminalSupply{};
  if (supply_at && supply.stiff()) return 0;
  const Mat5 gamma = unsaturated_gamma(mc);
  // Where the machine settles through its supply: its stator's resistance
  // and leakage with the supply's added.
  const auto point_through = [&](const TerminalSupply& at) {
    if (at.stiff()) return start_point(mc, gamma);
    InductionConstants through = mc;
    through.r[0] += at.r;
    through.x[1] += at.x;
    return start_point(through, unsaturated_gamma(through));
  };
  const StartPoint p = point_through(supply);
  const long given = std::max(budget, 0L);
  long work = given;
  // A start at another step, through the supply a run at that step sees,
  // is judged where the machine settles through that supply.
  const auto trial = [&](double dt, bool early) {
    if (!supply_at) return start_at_step(mc, gamma, p, dt, work, early);
    const TerminalSupply there = supply_at(dt);
    const StartPoint q = point_through(there);
    if (!q.found) return StartOutcome{StartOutcome::stays_below};
    return start_at_step(mc, gamma, q, dt, work, early, there);
  };
  if (!p.found) {
    not_judged(h, !(p.load > 0.0) ? "it has no load it starts against (its torque less its "
                                    "damping reaches 0 on the way to its breakdown torque)"
                  : !(p.speed > 0.0)
                      ? "it settles at no speed below the synchronous one against its load"
                      : "its own swings take more than 10 s to fall by a factor e",
               supply);
    return 0;
  }
  const StartOutcome at = start_at_step(mc, gamma, p, h, work, false, supply);
  const auto too_long = [&](long steps) {
    not_judged(h, "its start, an interruption and their settling take more than " +
                      std::to_string(steps) + " steps",
               supply);
  };
  const long used = given - work;
  if (at.end == StartOutcome::out_of_work) {
    too_long(kStartWork);
    return used;
  }
  if (at.holds()) return used;
  // A refusal's search and its evidence have work of their own.
  work = kSearchWork;
  // A start that does not settle at the fine step either is the machine's
  // own doing, not the step's: tried first where it never comes up.
  bool fine_tried = false;
  const auto fine_fails = [&] {
    fine_tried = true;
    const StartOutcome fine = trial(kFineStep, true);
    if (fine.end == StartOutcome::out_of_work) {
      too_long(kSearchWork);
      return true;
    }
    if (fine.holds()) return false;
    not_judged(h, "its start does not settle at " + kv::fmt::real_free(kFineStep) + " s either",
               supply);
    return true;
  };
  if (at.end == StartOutcome::stays_below && fine_fails()) return used;
  const auto holds = [&](double dt) {
    return work > 0 && trial(dt, true).holds();
  };
  // The judgement need not be monotone in the step: a boundary found by
  // bisection, then the step shown tried, and lowered until it holds.
  double lo = kFineStep, hi = h;
  for (int k = 0; k < 20 && work > 0; ++k) {
    const double mid = std::sqrt(lo * hi);
    (holds(mid) ? lo : hi) = mid;
  }
  if (!(lo > kFineStep) && !fine_tried && fine_fails()) return used;
  std::string shown = limit_text(lo, false);
  for (int k = 0; k < 40 && work > 0 && std::stod(shown) > kFineStep && !holds(std::stod(shown)); ++k)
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
      if (p.slow) {
        what = "keeps a swing of " + limit_text(at.swing, false) + " pu of its speed, " +
               limit_text(at.kept, false) + " of what it was " + limit_text(p.span, false) +
               " s before, where the machine's own swing keeps " + limit_text(at.own_kept, false);
        break;
      }
      what = "settles " + limit_text(at.speed_off, false) + " pu off its speed of " +
             limit_text(p.speed, false) + " pu with a torque swinging by " +
             limit_text(at.torque_swing, false) + " pu";
  }
  std::string through;
  if (!supply.stiff()) {
    const auto fixed = [](double x) { return kv::trim(kv::fmt::format_record("(F12.4)", x)); };
    through = "through the network's " + fixed(supply.r) + (supply.x < 0.0 ? " - j" : " + j") +
              fixed(std::abs(supply.x)) + " pu at its terminals ";
  }
  kv::component_error(
      name, {"Time step " + kv::fmt::real_free(h) + " s beyond " + shown +
                 " s, the largest at which a start of the machine settles where the machine does",
             "(started from rest at rated voltage " + through + "against " + limit_text(p.load, false) +
                 " pu of load, and after a supply interruption of 0.1 s, it " + what + ")"});
}

}  // namespace kv::machines
