#include "machines/induction_machine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <span>
#include <string>

#include "base/format.h"
#include "components/access.h"
#include "components/sources.h"
#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "machines/dense_matrix.h"
#include "machines/induction_equations.h"
#include "machines/induction_interface.h"
#include "machines/induction_step_check.h"
#include "machines/induction_watches.h"
#include "machines/interface_branches.h"
#include "machines/machine_data.h"
#include "machines/terminal_network.h"
#include "runctl/quit.h"
#include "runctl/ss_matrices.h"
#include "runctl/stores.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_warn.h"
#include "state/rt_config.h"
#include "state/storage.h"

using kv::machines::Mat5;
using kv::machines::induction::kConfigured;
using kv::machines::induction::kDataFile;
using kv::machines::induction::kName;
using kv::machines::induction::Layout;
using kv::machines::induction::Machine;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 0.333333333333333;
constexpr double kInvSqrt3 = 0.577350269189626;
constexpr double kSqrt3 = 1.732050807568877;

// What the network interface needs from the step.
struct StepOut {
  double iabc[3];
  double id2, iq2, iz, ramp;
};

// A magnetising reactance the matrix can be formed with: positive, and its
// inverse finite. Refused otherwise, with its value.
bool magnetising_taken(double xm) { return xm > 0.0 && std::isfinite(1.0 / xm); }
std::string magnetising_named(double xm) { return "X(1) = " + kv::fmt::real_free(xm); }

// X'' = X(2) + 1 / (1/X(1) + sum over the rotor circuits of 1/(own leakage
// plus shared mutual leakages)).
double subtransient(const Machine& m) {
  Mat5 l;
  frmlmat_nv(m.x, 1.0, l, m.n);
  double s = 1.0 / m.x[0];
  for (int k = 2; k <= m.n; ++k) s += 1.0 / (l(k, k) - m.x[0]);
  return m.x[1] + 1.0 / s;
}

// The network the machine's stator sees: its subsystem, its terminals and
// what it owns there, and its base impedance (ohms). `taken` false where
// the machine's connection is beyond the reduction (a stator neutral node).
struct Terminals {
  bool taken = false;
  int ss = 0;
  kv::machines::MachineTerminals at;
  double zb = 1.0;
};

// The network at the terminals as a series R-L in per unit at the step h,
// where it is one (resistive and inductive); stiff otherwise, as a stiff
// supply is judged.
kv::machines::TerminalSupply supply_through(const Machine& mc, const kv::machines::TerminalNetwork& net,
                                            double zb, double h) {
  kv::machines::TerminalSupply supply;
  const std::complex<double> z = kv::machines::positive_sequence(net, mc.wb, h) / zb;
  // The damping's capacitance makes a resistive supply slightly
  // capacitive; a network that is capacitive beyond that is not a series R-L.
  if (!(z.real() >= 0.0) || !(z.imag() >= -0.1 * z.real())) return supply;
  supply.r = z.real();
  supply.x = std::max(z.imag(), 0.0);
  supply.x_subtransient = subtransient(mc);
  return supply;
}

// The data-file form's: what its spans address.
struct DataFileTerminals {
  Terminals t;
  kv::machines::OwnDamping damping[3];
  int own_nodes[7];
};

// The configured form's terminals: its stator branches' ends.
Terminals configured_terminals(int ss, const int stator[3], const int (&own)[12], double zb) {
  Terminals t;
  t.taken = zb > 0.0 && std::isfinite(zb);
  t.ss = ss;
  t.zb = zb;
  for (int k = 0; k < 3; ++k)
    t.at.port[k] = {branches::ief(stator[k], ss), branches::iet(stator[k], ss)};
  t.at.own_branches = std::span<const int>(own).first(9);
  t.at.damping_branches = std::span<const int>(own).last(3);
  return t;
}

// Set-up limits of the explicit integrations against the time step, from
// the unsaturated data (saturation, or a voltage above rated, can still
// carry a run past them: the running bounds end such a run).
// The flux linkages advance by the improved-Euler step, stable while the
// step times each circuit's rate stays within 2: the rates are the
// eigenvalues of R Gamma over the windings of an axis (real and positive,
// Gamma being symmetric positive definite) and wb R(1) / X(2) for the zero
// sequence.
// The speed equation's slope (kv::machines::torque_slope): the stator and
// magnetising reactances only lessen it.
// Then, with the speed integrated, the speed equation and the flux step
// together through the large swings of a start (check_start), through
// the network its terminals see.
void check_step_limits(const Machine& mc, const Mat5& gamma, int mode, const Terminals& net) {
  const int n = mc.n;
  const double dt = e_s1::delt;
  double a[25], wr[5], wi[5];
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a[(j - 1) * n + i - 1] = mc.r[i - 1] * gamma(i, j);
  double rate = 0.0;
  std::string fastest = "windings";
  if (eigenvalues(a, n, wr, wi))
    for (int k = 0; k < n; ++k) rate = std::max(rate, wr[k]);
  if (const double zero = mc.wb * mc.r[0] / mc.x[1]; zero > rate) {
    rate = zero;
    fastest = "stator zero sequence";
  }
  if (dt * rate > 2.0)
    kv::component_error(
        kName, {"Time step " + kv::fmt::real_free(dt) + " s beyond " +
                    kv::machines::limit_text(2.0 / rate, false) +
                    " s, the stability limit of the flux integration",
                "(twice the shortest time constant of the machine's circuits, " +
                    kv::machines::limit_text(1.0 / rate, false) + " s, of the " + fastest + ")"});
  if (mode != 0) return;
  const double slope = kv::machines::torque_slope(
      mc.d, std::span<const double>(mc.r + 1, static_cast<std::size_t>(std::max(n - 1, 0))));
  if (mc.m < dt * slope)
    kv::component_error(
        kName, {kv::machines::inertia_below(mc.m, slope),
                "(the time step times the sum of 1/R of the rotor circuits and D, in per unit); "
                "the largest time step for this inertia is " +
                    kv::machines::limit_text(mc.m / slope, false) + " s"});
  if (!(dt > kv::machines::kFineStep)) return;
  // On a stiff supply as always, then through the network the terminals
  // see, within the same work.
  const long used = kv::machines::check_start(kName, mc, dt);
  kv::machines::TerminalNetwork seen;
  if (!net.taken || !kv::machines::terminal_network(net.ss, net.at, mc.wb, seen)) return;
  kv::machines::check_start(
      kName, mc, dt, [&](double h) { return supply_through(mc, seen, net.zb, h); },
      kv::machines::kStartWork - used);
}

// The limits of the step judged anew from the unsaturated data a restart
// holds.
void check_restored_step(const Machine& mc, int mode, const Terminals& net) {
  check_step_limits(mc, kv::machines::unsaturated_gamma(mc), mode, net);
}

void form_gamma(const double x[12], double wb, int n, double* first) {
  Mat5 l, g;
  frmlmat_nv(x, wb, l, n);
  inverse_nv(l, g, n);
  kv::machines::store_matrix(g, first, 1, n);
}

// The interface watches' counts, in the matrix area beyond Gamma: a run
// starts them afresh.
void clear_watches(double* gamma, int n) {
  for (int k = n * n; k < 25; ++k) gamma[k] = 0.0;
}

// each(k) for the windings k < n, at a count the compiler knows: a loop
// of n that copies slots compiles to calls of memcpy.
template <class Each>
[[gnu::always_inline]] inline void for_windings(int n, Each&& each) {
  kv::machines::with_windings(n, [&]<int N>() {
    for (int k = 0; k < N; ++k) each(k);
  });
}

// One step of the machine equations on the block s:
// speed, angle, flux linkages by the improved-Euler step, saturation, and
// the new currents and torque. vabc and urot are the per-unit stator and
// referred rotor terminal voltages.
void machine_step(const kv::Slots& s, const Layout& at, const Machine& mc, const double vabc_in[3],
                  const double urot[3], double speed, int mode, double tm, StepOut& out, double* five_slots) {
  const int n = mc.n;
  const double dt = e_s1::delt, wb = mc.wb;
  kv::machines::FluxState st;
  for_windings(n, [&](int k) {
    st.psid[k] = s[at.psid + k];
    st.psiq[k] = s[at.psiq + k];
    st.id[k] = s[at.id + k];
    st.iq[k] = s[at.iq + k];
  });
  st.psiz = s[at.psiz];
  st.iz = s[at.iz];
  st.w = s[at.w];
  st.theta = s[at.theta];
  st.te = s[at.te];
  st.wdot = s[at.wdot];
  const double w_old = st.w;
  const double id_old = st.id[0], iq_old = st.iq[0], iz_old = st.iz;
  Mat5 gamma(Mat5::unset);
  kv::machines::with_windings(n, [&]<int N>() { kv::machines::load_matrix<N>(gamma, &s[at.gamma], n); });

  // Rotor voltages, referred.
  const double mean = (urot[0] + urot[1] + urot[2]) * kThird;
  const double ua = urot[0] - mean, ub = urot[1] - mean, uc = urot[2] - mean;
  const double valpha = (2.0 * ua - ub - uc) * kThird;
  const double vbeta = (uc - ub) * kInvSqrt3;
  s[at.valbe] = valpha;
  s[at.valbe + 1] = vbeta;

  double vabc[3] = {vabc_in[0], vabc_in[1], vabc_in[2]};
  const kv::machines::StepData data{mc.r, mc.x[1], wb, mc.m, mc.d, n, mode, speed, tm, valpha, vbeta};
  const auto voltages = [&vabc](double theta, double* dqz) { trns_nv(vabc, dqz, theta, 1); };
  const auto derived = [&](const kv::machines::FluxState& x, const double* vdqz) {
    for (int k = 0; k < 3; ++k) s[at.vdqz + k] = vdqz[k];
    for (int k = 1; k < n; ++k) {
      if (x.dpsid[k] > 1e10) {
        if (at.psid == kDataFile.psid) {
          kv::fmt::write_free(std::cout, "Integration Error:");
          kv::fmt::write_free(std::cout,
                              "The values of winding parameters are:   R - too large, L - too small.");
        } else {
          kv::component_error(kName, {"Integration Error"});
        }
        korva_quit(kName, 0);
      }
    }
  };
  // Saturation from the currents of the previous step, ramped in over
  // three base cycles.
  const double ramp = kv::machines::start_ramp(e_s1::time, wb);
  const auto saturate = [&](const kv::machines::FluxState& x, Mat5& g) {
    double sd = 0.0, sq = 0.0;
    for (int k = 0; k < n; ++k) {
      sd += x.id[k];
      sq += x.iq[k];
    }
    const double xm = std::sqrt(sd * sd + sq * sq) * 0.707106781186548 * ramp;
    const double xs =
        (std::sqrt(x.id[0] * x.id[0] + x.iq[0] * x.iq[0]) * 0.707106781186548 + x.iz) * ramp;
    const double km = kv::machines::saturation_factor(mc.mag_curve, xm, mc.configured);
    const double kl = kv::machines::saturation_factor(mc.leak_curve, xs, mc.configured);
    double xls = mc.x[1];
    if (std::abs(km - s[at.km]) > 1e-6 || std::abs(kl - s[at.kl]) >= 1e-6) {
      s[at.km] = km;
      s[at.kl] = kl;
      double xk[12];
      for (int k = 0; k < 12; ++k) xk[k] = mc.x[k];
      xk[0] *= km;
      xk[1] *= kl;
      xls = xk[1];
      form_gamma(xk, wb, n, &s[at.gamma]);
      kv::machines::store_matrix(g, &s[at.gamma], 0, n);
    }
    return xls;
  };
  kv::machines::with_windings(n, [&]<int N>() {
    kv::machines::advance_machine<N>(data, gamma, st, dt, voltages, derived, saturate);
  });
  const double w = st.w;
  if (mode == 0) s[at.wdot] = st.wdot;
  s[at.w] = w;
  s[at.theta] = st.theta;

  double dqz[3] = {st.id[0], st.iq[0], st.iz};
  trns_nv(out.iabc, dqz, st.theta, -1);

  for_windings(n, [&](int k) {
    s[at.psid + k] = st.psid[k];
    s[at.psiq + k] = st.psiq[k];
    s[at.id + k] = st.id[k];
    s[at.iq + k] = st.iq[k];
    s[at.dpsid + k] = st.dpsid[k];
    s[at.dpsiq + k] = st.dpsiq[k];
  });
  s[at.psiz] = st.psiz;
  s[at.iz] = st.iz;
  s[at.dpsiz] = st.dpsiz;
  const double* id = st.id;
  const double* iq = st.iq;
  const double iz = st.iz;

  const double te = st.te;
  s[at.te] = te;
  const bool driven = s[at.shaft] != tm;
  s[at.shaft] = mode == 1 ? te - mc.m * (w - w_old) / dt - w * mc.d : tm;
  s[at.wcopy] = w;
  // The stator leakage is the smallest short-circuit reactance (zero
  // sequence; X'' adds the rotor's in parallel with the magnetising one).
  // The inertia is refused at set-up where the speed equation cannot carry
  // it; what is left is a torque that physics lets the speed run away with.
  if (mode == 0)
    kv::machines::check_speed(kName, w,
                              "The load torque is beyond the largest torque of the machine at its "
                              "voltage (its breakdown torque): it stalls and turns backwards, or, "
                              "driven, runs up; or the inertia is so small that the torque of a "
                              "switching swings the speed this far");
  if (mode == 0) watch_speed_swing(s, at, w);
  watch_flux_integration(s, at, mc, gamma, mode, w);
  if (mode == 0 && e_s1::delt > kv::machines::kFineStep) watch_lasting_swing(s, at, w, driven);
  watch_interface(s, at, n, id_old, iq_old, iz_old, id[0], iq[0], iz, five_slots);
  kv::machines::check_electrical(kName, id[0], iq[0], iz, te,
                                 kv::machines::kShortCircuitBound / mc.x[1]);

  out.id2 = id[1];
  out.iq2 = iq[1];
  out.iz = iz;
  out.ramp = ramp;
}

// Rotor terminal currents (kA, from the network into the machine).
void rotor_currents(double a, double ib, const StepOut& o, double ir[3]) {
  ir[0] = a * ib * o.id2;
  ir[1] = a * ib * 0.5 * (-kSqrt3 * o.iq2 - o.id2);
  ir[2] = a * ib * 0.5 * (kSqrt3 * o.iq2 - o.id2);
}

}  // namespace

void inducmc(int ss, int na, int nb, int nc, int nn, int ra, int rb, int rc, double speed,
             int mode, double tm, int nrc) {
  const kv::Slots s = kv::model_slots(140);
  const kv::Slots h = kv::storf_slots(11);  // h[k + 1]: damping slot k
  if (nrc < 0 || nrc > 3) kv::machines::data_out_of_range(kName, "nrc");
  const int n = nrc + 2;
  const int stator[3] = {na, nb, nc}, rotor[3] = {ra, rb, rc};

  if (e_s1::timezero) {
    korva_testssn(kName, ss);
    for (const int node : {na, nb, nc, nn, ra, rb, rc})
      if (node != 0) korva_testnn(kName, node, ss);
    double r5[5], x12[12], svw[3], mda[3], mag[20], leak[20];
    kv::machines::read_data_group(kName, r5);
    kv::machines::read_data_group(kName, x12);
    kv::machines::read_data_group(kName, svw);
    kv::machines::read_data_group(kName, mda);
    kv::machines::read_data_group(kName, mag);
    kv::machines::read_data_group(kName, leak);
    if (!(svw[0] > 0.0)) kv::machines::data_out_of_range(kName, "S");
    if (!(svw[1] > 0.0)) kv::machines::data_out_of_range(kName, "V");
    if (!(svw[2] > 0.0)) kv::machines::data_out_of_range(kName, "wb");
    if (!(mda[2] > 0.0)) kv::machines::data_out_of_range(kName, "a");
    if (mode == 0 && !(mda[0] > 0.0)) kv::machines::data_out_of_range(kName, "M");
    if (!(x12[1] > 0.0)) kv::machines::data_out_of_range(kName, "X(2)");
    if (!magnetising_taken(x12[0])) kv::machines::data_out_of_range(kName, magnetising_named(x12[0]));
    for (int k = 0; k < 5; ++k) s[1 + k] = r5[k];
    for (int k = 0; k < 12; ++k) s[6 + k] = x12[k];
    for (int k = 0; k < 3; ++k) s[18 + k] = svw[k];
    s[82] = mda[0];
    s[83] = mda[1];
    s[131] = mda[2];
    for (int k = 0; k < 20; ++k) {
      s[86 + k] = mag[k];
      s[110 + k] = leak[k];
    }

    Machine mc;
    mc.n = n;
    for (int k = 0; k < 12; ++k) mc.x[k] = x12[k];
    const double wb = svw[2];
    form_gamma(mc.x, wb, n, &s[56]);
    clear_watches(&s[56], n);
    for (int k = 21; k <= 55; ++k) s[k] = 0.0;
    s[kDataFile.swing] = s[kDataFile.grown] = 0.0;
    if (mode == 1) s[43] = speed;
    for (const int k : {81, 84, 106, 107, 108, 109, 130, 132, 133, 135}) s[k] = 0.0;

    const double dt = e_s1::delt;
    const double vph = svw[1] * kInvSqrt3;
    const double zb = vph * (vph * 3.0) / svw[0];
    const double xpp = subtransient(mc);
    s[85] = dt * wb / (zb * 2.0 * xpp);
    const double a = mda[2];
    const double zbr = zb / (a * a);
    const double gs = 20.0 * 0.05 / (21.0 * zb), gr = 20.0 * 0.05 / (21.0 * zbr);
    h[1] = gs;
    h[2] = gs * 2.0 / 21.0;
    h[3] = 19.0 / 21.0;
    h[7] = gr;
    h[8] = gr * 2.0 / 21.0;
    for (int k = 9; k <= 11; ++k) h[k] = 0.0;  // rotor histories, or a five-winding machine's counts

    for (const int node : stator)
      if (node != 0) harmimp_add(1, node, 0, ss, {zb * xpp / wb});
    s[134] = dt * wb / (zbr * 2.0 * x12[2]);
    for (const int node : rotor)
      if (node != 0) harmimp_add(1, node, 0, ss, {zb * x12[2] / wb});
    s[135] = 1.0 / zb;
    if (nn != 0) harmimp_add(0, nn, 0, ss, {zb});

    for (const int node : {na, nb, nc, ra, rb, rc, nn})
      if (node != 0) e_s0::enabccin(node, ss) = true;

    e_s0::RealView gm;
    e_s0::FlagView filled;
    e_s0::assign_gm_ptr(ss, gm);
    e_s0::assign_filled_ptr(ss, filled);
    for (const int node : stator) {
      if (node == 0) continue;
      if (nn != 0) {
        gm(node, nn) += gs;
        gm(nn, node) += gs;
        filled(node, nn) = filled(nn, node) = true;
      } else {
        gm(node, node) += gs;
        filled(node, node) = true;
      }
    }
    for (const int node : rotor) {
      if (node == 0) continue;
      gm(node, node) += gr;
      filled(node, node) = true;
    }
  }

  Machine mc;
  mc.n = n;
  for (int k = 0; k < 5; ++k) mc.r[k] = s[1 + k];
  for (int k = 0; k < 12; ++k) mc.x[k] = s[6 + k];
  const double vph = s[19] * kInvSqrt3;
  const double ib = s[18] / (3.0 * vph);
  mc.wb = s[20];
  mc.m = s[82];
  mc.d = s[83];
  mc.mag_curve = &s[86];
  mc.leak_curve = &s[110];
  const double a = s[131];
  // Its terminals are its stator nodes (against ground: a neutral node is
  // beyond the reduction); it stamps its stator's damping itself, 20 base
  // ohms in series with a capacitor whose companion is one base ohm.
  const auto terminals = [&](DataFileTerminals& d) {
    const double zb = vph * (vph * 3.0) / s[18];
    d.t.taken = nn == 0 && zb > 0.0 && std::isfinite(zb);
    d.t.ss = ss;
    d.t.zb = zb;
    const int own[7] = {na, nb, nc, nn, ra, rb, rc};
    for (int k = 0; k < 7; ++k) d.own_nodes[k] = own[k];
    for (int k = 0; k < 3; ++k) {
      d.t.at.port[k] = {stator[k], nn};
      d.damping[k] = {stator[k], nn, 20.0 * zb, zb};
    }
    d.t.at.own_damping = d.damping;
    d.t.at.own_nodes = d.own_nodes;
  };
  if (e_s1::timezero) {
    Mat5 gamma;
    kv::machines::store_matrix(gamma, &s[56], 0, n);
    DataFileTerminals net;
    terminals(net);
    check_step_limits(mc, gamma, mode, net.t);
  } else if (e_s1::firststep) {
    // A restart's data come from the snapshot: refused as at time zero.
    const auto refuse = [](const char* what) { kv::machines::data_out_of_range(kName, what); };
    if (!(s[18] > 0.0)) refuse("S");
    if (!(s[19] > 0.0)) refuse("V");
    if (!(mc.wb > 0.0)) refuse("wb");
    if (!(a > 0.0)) refuse("a");
    if (mode == 0 && !(mc.m > 0.0)) refuse("M");
    if (!(mc.x[1] > 0.0)) refuse("X(2)");
    if (!magnetising_taken(mc.x[0])) refuse(magnetising_named(mc.x[0]).c_str());
    DataFileTerminals net;
    terminals(net);
    check_restored_step(mc, mode, net.t);
  }

  const auto vdc = [ss](int node) { return node != 0 ? e_s0::vdc(node, ss) : 0.0; };
  const double vn = vdc(nn);
  double vabc[3], urot[3];
  for (int k = 0; k < 3; ++k) {
    vabc[k] = (vdc(stator[k]) - vn) / vph;
    urot[k] = vdc(rotor[k]) * a / vph;
  }
  StepOut o;
  // Five windings fill the matrix area: with no rotor node there is no
  // rotor damping branch, and its three histories keep the d/q counts.
  const bool no_rotor = rotor[0] == 0 && rotor[1] == 0 && rotor[2] == 0;
  machine_step(s, kDataFile, mc, vabc, urot, speed, mode, tm, o, mc.n >= 5 && no_rotor ? &h[9] : nullptr);

  // Network interface: damping histories, then the Norton injections.
  const double gs_if = s[85], gr_if = s[134], gn = s[135];
  const double alpha = h[3], beta_s = h[2], beta_r = h[8];
  double hsum = 0.0;
  for (int k = 0; k < 3; ++k) {
    double& hs = h[4 + k];
    if (stator[k] != 0) hs = alpha * hs - beta_s * (vdc(stator[k]) - vn);
    hsum += hs;
    double& hr = h[9 + k];
    if (rotor[k] != 0) hr = alpha * hr - beta_r * vdc(rotor[k]);
  }
  for (int k = 0; k < 3; ++k) {
    const int node = stator[k];
    if (node == 0) continue;
    e_s0::ggin(node, ss) += gs_if;
    e_s0::ccin(node, ss) += gs_if * vdc(node) - o.ramp * ib * o.iabc[k] - h[4 + k];
  }
  if (nn != 0) {
    e_s0::ggin(nn, ss) += gn;
    e_s0::ccin(nn, ss) += gn * vn + 3.0 * o.ramp * ib * o.iz + hsum;
  }
  double ir[3], c[3] = {};
  rotor_currents(a, ib, o, ir);
  for (int k = 0; k < 3; ++k) {
    if (rotor[k] == 0) continue;
    c[k] = gr_if * vdc(rotor[k]) - ir[k] - h[9 + k];
    e_s0::ggin(rotor[k], ss) += gr_if;
  }
  const double mean = (c[0] + c[1] + c[2]) / 3.0;
  for (int k = 0; k < 3; ++k)
    if (rotor[k] != 0) e_s0::ccin(rotor[k], ss) += c[k] - mean;
}

void inducmc1_cfg(int nrc, double s, double v, double wb, double m, double d, double a, double rs,
                  double ks, const double r[5], const double x[12], const double lsx[10],
                  const double lsy[10], const double mgx[10], const double mgy[10]) {
  kv::rtci_slots(1)[1] = nrc + 2;
  double* c = kv::rtcf_slots(67).data();  // c[k]: value k
  for (int k = 0; k < 5; ++k) c[k] = r[k];
  for (int k = 0; k < 12; ++k) c[5 + k] = x[k];
  c[17] = s;
  if (v < 0.001) kv::component_error(kName, {"Unrealistic rated voltage"});
  if (nrc < 0 || nrc > 3) kv::machines::config_out_of_range(kName, "nrc");
  if (!(s > 0.0)) kv::machines::config_out_of_range(kName, "S");
  if (!(wb > 0.0)) kv::machines::config_out_of_range(kName, "wb");
  if (!(a > 0.0)) kv::machines::config_out_of_range(kName, "a");
  if (!(x[1] > 0.0)) kv::machines::config_out_of_range(kName, "X(2)");
  if (!magnetising_taken(x[0])) kv::machines::config_out_of_range(kName, magnetising_named(x[0]));
  // Without knowing the mode yet, M is checked where the speed needs it.
  c[18] = kSqrt3 / v;
  c[19] = wb;
  c[20] = m;
  c[21] = d;
  const double zb = v * v / s;
  Machine mc;
  mc.n = nrc + 2;
  for (int k = 0; k < 12; ++k) mc.x[k] = x[k];
  const double dt = e_s1::delt;
  c[22] = wb * dt / (zb * 2.0 * subtransient(mc));
  for (int k = 0; k < 10; ++k) {
    c[23 + 2 * k] = mgx[k];
    c[24 + 2 * k] = mgy[k];
    c[43 + 2 * k] = lsx[k];
    c[44 + 2 * k] = lsy[k];
  }
  c[63] = a;
  const double zbr = zb / (a * a);
  c[64] = wb * dt / (zbr * 2.0 * x[2]);
  c[65] = rs;
  c[66] = ks;
}

void inducmc1_exe(int ss, int sa, int sb, int sc, int dsa, int dsb, int dsc, int ra, int rb,
                  int rc, int dra, int drb, int drc, double speed, int mode, double tm) {
  const int n = kv::rtci_slots(1)[1];
  const double* c = kv::rtcf_slots(67).data();  // c[k]: value k
  const kv::Slots s = kv::model_slots(77);
  // The count comes back from the store, which a snapshot may have restored.
  if (n < 2 || n > 5) kv::machines::config_out_of_range(kName, "nrc");

  Machine mc;
  mc.n = n;
  for (int k = 0; k < 5; ++k) mc.r[k] = c[k];
  for (int k = 0; k < 12; ++k) mc.x[k] = c[5 + k];
  const double rating = c[17], v18 = c[18];
  mc.wb = c[19];
  mc.m = c[20];
  mc.d = c[21];
  const double gs = c[22], a = c[63], gr = c[64], rs = c[65], ks = c[66];
  mc.mag_curve = c + 23;
  mc.leak_curve = c + 43;
  mc.configured = true;
  const double ib = rating * v18 * kThird;
  const int stator[3] = {sa, sb, sc}, rotor[3] = {ra, rb, rc};
  // Its interface branches and the rotor's damping are left out of the
  // network its stator sees; its stator's damping goes with the step.
  const int own[12] = {sa, sb, sc, ra, rb, rc, dra, drb, drc, dsa, dsb, dsc};

  if (e_s1::timezero) {
    korva_testssn(kName, ss);
    for (const int br : {sa, sb, sc, dsa, dsb, dsc}) korva_testbrn(kName, br, ss);
    for (const int br : {ra, rb, rc, dra, drb, drc})
      if (br != 0) korva_testbrn(kName, br, ss);
    if (mode == 0 && !(mc.m > 0.0)) kv::machines::config_out_of_range(kName, "M");
    const double zb = 3.0 / (v18 * rating * v18);
    const double dt = e_s1::delt;
    if (mode == 1) s[23] = speed;
    s[kConfigured.swing] = s[kConfigured.grown] = 0.0;
    form_gamma(mc.x, mc.wb, n, &s[36]);
    clear_watches(&s[36], n);
    for (int k = 0; k < 3; ++k) s[kConfigured.five + k] = 0.0;
    for (const int br : stator) {
      harmimp_add(9, br, 0, ss);
      harmimp_add(12, branches::ief(br, ss), branches::iet(br, ss), ss,
                  {mc.r[0] * zb, dt / (gs * 2.0), -1.0});
    }
    for (const int br : rotor) {
      if (br == 0) continue;
      harmimp_add(9, br, 0, ss);
      harmimp_add(12, branches::ief(br, ss), branches::iet(br, ss), ss,
                  {mc.r[1] * zb, mc.x[2] * zb / mc.wb, -1.0});
    }
    const auto take_over = [ss](int br, double g) {
      const double g_old = branches::geq(br, ss);
      branches::defrdbr(br, ss) = true;
      branches::geq(br, ss) = g;
      stamp_branch_conductance_change(ss, br, g_old, g);
    };
    for (const int br : stator) take_over(br, gs);
    const double rd = rs * zb;
    const double cd = dt * ks * 1000000.0 / rd;
    for (const int br : {dsa, dsb, dsc}) rcbranch(ss, br, rd, cd);
    for (const int br : rotor)
      if (br != 0) take_over(br, gr);
    const double rdr = rd / (a * a);
    const double cdr = dt * ks * 1000000.0 / rdr;
    const int damp[3] = {dra, drb, drc};
    for (int k = 0; k < 3; ++k)
      if (damp[k] != 0) rcbranch(ss, damp[k], rotor[k] != 0 ? rdr : -1.0, cdr);
    Mat5 gamma;
    kv::machines::store_matrix(gamma, &s[36], 0, n);
    check_step_limits(mc, gamma, mode, configured_terminals(ss, stator, own, zb));
  } else if (e_s1::firststep) {
    // A restart's configuration comes from the snapshot: refused as at set-up.
    const auto refuse = [](const char* what) { kv::machines::config_out_of_range(kName, what); };
    // Value 18 is sqrt(3) / V: V below 0.001 kV is refused, as at set-up.
    if (!(v18 > 0.0) || !(v18 <= kSqrt3 / 0.001)) kv::component_error(kName, {"Unrealistic rated voltage"});
    if (!(rating > 0.0)) refuse("S");
    if (!(mc.wb > 0.0)) refuse("wb");
    if (!(a > 0.0)) refuse("a");
    if (!(mc.x[1] > 0.0)) refuse("X(2)");
    if (mode == 0 && !(mc.m > 0.0)) refuse("M");
    if (!magnetising_taken(mc.x[0])) refuse(magnetising_named(mc.x[0]).c_str());
    check_restored_step(mc, mode, configured_terminals(ss, stator, own, 3.0 / (v18 * rating * v18)));
  }

  double vabc[3], urot[3];
  for (int k = 0; k < 3; ++k) {
    vabc[k] = vbranch(ss, stator[k]) * v18;
    urot[k] = rotor[k] > 0 ? vbranch(ss, rotor[k]) * a * v18 : 0.0;
  }
  StepOut o;
  double* five = mc.n >= 5 ? &s[kConfigured.five] : nullptr;
  machine_step(s, kConfigured, mc, vabc, urot, speed, mode, tm, o, five);

  for (int k = 0; k < 3; ++k)
    branches::ccbr(stator[k], ss) = o.ramp * ib * o.iabc[k] - gs * vbranch(ss, stator[k]);
  double ir[3], cr[3] = {};
  rotor_currents(a, ib, o, ir);
  for (int k = 0; k < 3; ++k)
    if (rotor[k] != 0) cr[k] = gr * vbranch(ss, rotor[k]) - ir[k];
  const double mean = (cr[0] + cr[1] + cr[2]) * kThird;
  for (int k = 0; k < 3; ++k)
    if (rotor[k] != 0) branches::ccbr(rotor[k], ss) = mean - cr[k];
}
