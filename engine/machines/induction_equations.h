// engine/machines/induction_equations.h: equations shared by the induction
// machine models: Park transform, inductance matrix and its inverse, the
// improved-Euler step of the flux linkages and the saturation factors.
//
// Windings per axis n = 2..5: 1 the stator, 2 the rotor winding, 3..n the
// further rotor circuits. Reactances X(1..12): X(1) magnetising, X(2..6) the
// leakages of windings 1..5, X(7..12) the mutual leakages of the rotor pairs
// (2,3), (2,4), (2,5), (3,4), (3,5), (4,5).
#pragma once

namespace kv::machines {
// A 5 x 5 matrix, 1-based, of which the leading n x n part is used; zero
// unless made `Mat5(Mat5::unset)`, for one filled at once on the step's path.
struct Mat5 {
  enum Unset { unset };
  double a[5][5];
  Mat5() : a{} {}
  explicit Mat5(Unset) {}
  double& operator()(int i, int j) { return a[j - 1][i - 1]; }
  double operator()(int i, int j) const { return a[j - 1][i - 1]; }
};

// The routines below on slots given directly, for models that take their
// blocks through slot views.
// Saturation factor of the curve whose A(1), B(1) are at a1[0], a1[1]; bad
// data at a run's first step (time zero or a restart's) is reported as
// satur_nvrt does (configured) or as satur_nv does.
double saturation_factor(const double* a1, double x, bool configured);
// Matrix entry (1, 1) at first[0], row by row.
void store_matrix(Mat5& g, double* first, int dir, int n);
// g's leading n x n part loaded from first, as store_matrix lays it out
// (dir <= 0); N > 0: n is N, a count the compiler knows.
template <int N = 0>
[[gnu::always_inline]] inline void load_matrix(Mat5& g, const double* first, int n) {
  if constexpr (N > 0) n = N;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) g.a[j][i] = first[i * n + j];
}
// The share of saturation and of the stator's current a run brings in at
// the time t: ramped in over three base cycles of wb.
inline double start_ramp(double t, double wb) {
  const double t3 = 18.84955592153876 / wb;
  return t3 > t ? t / t3 : 1.0;
}
}  // namespace kv::machines

// dir > 0: dqz from abc; dir <= 0: abc from dqz.
void trns_nv(double abc[3], double dqz[3], double theta, int dir);
// L = reactance matrix of x(1..12) (x[0] is X(1)) divided by base.
void frmlmat_nv(const double x[12], double base, kv::machines::Mat5& l, int n);
// b = inverse of a by Gauss-Jordan elimination; a singular matrix stops the
// run with a component error ("INDUCMC").
void inverse_nv(const kv::machines::Mat5& a, kv::machines::Mat5& b, int n);
// dir > 0 stores g row by row into e_s2::stor from e_s2::nexc + offset + 1;
// dir <= 0 loads it from there.
void stormat_nv(kv::machines::Mat5& g, int offset, int dir, int n);
// Improved-Euler (Heun) step of the flux linkages over dt; r, psid, psiq,
// dpsid, dpsiq, vp 0-based arrays of the windings / (d, q, z). Inlined
// where it runs: the machine's step and the set-up check that linearises it.
// N > 0: n is N, a count the compiler knows.
template <int N = 0>
[[gnu::always_inline]] inline void heun_flux_step(const double r[5], double xls,
                                                  const kv::machines::Mat5& gamma, double psid[5],
                                                  double psiq[5], double& psiz, const double dpsid[5],
                                                  const double dpsiq[5], double dpsiz, double w,
                                                  const double vp[3], double wb, double valpha,
                                                  double vbeta, int n, double dt) {
  if constexpr (N > 0) n = N;
  double pd[5], pq[5];
  for (int k = 0; k < n; ++k) {
    pd[k] = psid[k] + dt * dpsid[k];
    pq[k] = psiq[k] + dt * dpsiq[k];
  }
  const double pz = psiz + dt * dpsiz;
  double dd[5], dq[5];
  for (int k = 0; k < n; ++k) {
    double id = 0.0, iq = 0.0;
    for (int j = 0; j < n; ++j) {
      id += gamma.a[j][k] * pd[j];
      iq += gamma.a[j][k] * pq[j];
    }
    dd[k] = -r[k] * id;
    dq[k] = -r[k] * iq;
  }
  const double iz = wb * pz / xls;
  dd[0] += vp[0] - w * wb * pq[0];
  dd[1] += valpha;
  dq[0] += vp[1] + w * wb * pd[0];
  dq[1] += vbeta;
  const double dz = vp[2] - r[0] * iz;
  for (int k = 0; k < n; ++k) {
    psid[k] += (dpsid[k] + dd[k]) * dt / 2.0;
    psiq[k] += (dpsiq[k] + dq[k]) * dt / 2.0;
  }
  psiz += (dpsiz + dz) * dt / 2.0;
}

namespace kv::machines {
// f.template operator()<N>() with N = n, the windings (2 to 5), as a count
// the compiler knows: the step's loops over the windings unroll.
template <class F>
[[gnu::always_inline]] inline void with_windings(int n, F&& f) {
  switch (n) {
    case 2: f.template operator()<2>(); break;
    case 3: f.template operator()<3>(); break;
    case 4: f.template operator()<4>(); break;
    default: f.template operator()<5>(); break;
  }
}

// The state one step of the machine advances, in the rotor's frame: fluxes,
// currents, their derivatives at the start of the step, speed, angle,
// torque and the speed's last derivative. No initialisers: the run's step
// fills it from its slots, and a zeroing would be paid on every step;
// `FluxState{}` is the state at rest.
struct FluxState {
  double psid[5], psiq[5], id[5], iq[5], dpsid[5], dpsiq[5];
  double psiz, iz, dpsiz, w, theta, te, wdot;
};

// What one step takes besides the state: windings, resistances, the
// unsaturated stator leakage, base frequency, inertia, damping, the
// imposed speed (mode 1 or 2) or the load torque (mode 0), and the rotor's
// referred alpha and beta voltages.
struct StepData {
  const double* r;
  double xls, wb, m, d;
  int n, mode;
  double speed, tm, valpha, vbeta;
};

// One step of the machine over dt, for the run and for the set-up check
// alike: the speed from the last torque (improved Euler), the angle, the
// stator voltages at it, the derivatives, `derived` shown them (it may end
// the run), the flux step with the voltages at the predicted angle, then
// `saturate` given the state with the last step's currents (it may re-form
// gamma; it returns the stator leakage in force), the currents and the
// torque. `voltages(theta, vdqz)` gives the stator voltages in the rotor's
// frame at the angle theta. N > 0: the windings are N, a count the
// compiler knows (k.n is N).
template <int N = 0, class Voltages, class Derived, class Saturate>
[[gnu::always_inline]] inline void advance_machine(const StepData& k, Mat5& gamma, FluxState& s,
                                                   double dt, Voltages&& voltages,
                                                   Derived&& derived, Saturate&& saturate) {
  constexpr double kTwoPi = 6.283185307179586;
  const int n = N > 0 ? N : k.n;
  if (n < 2 || n > 5) __builtin_unreachable();  // the models refuse any other count
  const double wb = k.wb, w_old = s.w;
  double w;
  if (k.mode != 0) {
    w = k.speed;
  } else {
    const double wdot = (s.te - k.tm - k.d * w_old) / k.m;
    w = w_old + (s.wdot + wdot) * dt / 2.0;
    s.wdot = wdot;
  }
  s.w = w;
  double theta = s.theta + dt * wb * (w + w_old) / 2.0;
  if (theta >= kTwoPi) theta -= kTwoPi;
  if (theta <= -kTwoPi) theta += kTwoPi;
  s.theta = theta;
  double vdqz[3];
  voltages(theta, vdqz);
  for (int j = 0; j < n; ++j) s.dpsid[j] = -k.r[j] * s.id[j];
  s.dpsid[0] += vdqz[0] - wb * w_old * s.psiq[0];
  s.dpsid[1] += k.valpha;
  for (int j = 0; j < n; ++j) s.dpsiq[j] = -k.r[j] * s.iq[j];
  s.dpsiq[0] += vdqz[1] + wb * w_old * s.psid[0];
  s.dpsiq[1] += k.vbeta;
  s.dpsiz = vdqz[2] - k.r[0] * s.iz;
  derived(s, vdqz);
  double vp[3];
  voltages(theta + (w_old + w) * 0.5 * wb * dt, vp);
  heun_flux_step<N>(k.r, k.xls, gamma, s.psid, s.psiq, s.psiz, s.dpsid, s.dpsiq, s.dpsiz, w, vp, wb,
                 k.valpha, k.vbeta, n, dt);
  const double xls = saturate(s, gamma);
  for (int j = 0; j < n; ++j) {
    double sd = 0.0, sq = 0.0;
    for (int i = 0; i < n; ++i) {
      sd += gamma.a[i][j] * s.psid[i];
      sq += gamma.a[i][j] * s.psiq[i];
    }
    s.id[j] = sd;
    s.iq[j] = sq;
  }
  s.iz = s.psiz * wb / xls;
  s.te = 0.5 * wb * (s.psiq[0] * s.id[0] - s.psid[0] * s.iq[0]);
}
}  // namespace kv::machines

// The same step over e_s1::delt.
void euler_nv(const double r[5], double xls, const kv::machines::Mat5& gamma, double psid[5],
              double psiq[5], double& psiz, const double dpsid[5], const double dpsiq[5],
              double dpsiz, double w, const double vp[3], double wb, double valpha, double vbeta,
              int n);
// Saturation factor at x of the data-file machine's curve (sel 1: the
// magnetising curve at slot 86, other: the leakage curve at slot 110).
void satur_nv(double x, double& k, int sel);
// The same for the configured machine's curve at rt_config::nrtcf + offset.
void satur_nvrt(double x, double& k, int offset);
