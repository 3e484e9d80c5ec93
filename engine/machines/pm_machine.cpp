#include "machines/pm_machine.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <utility>

#include "base/format.h"
#include "components/access.h"
#include "components/sources.h"
#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "machines/dense_matrix.h"
#include "machines/induction_equations.h"
#include "machines/envelope_watch.h"
#include "machines/interface_branches.h"
#include "machines/interface_watch.h"
#include "machines/machine_data.h"
#include "machines/park.h"
#include "runctl/quit.h"
#include "runctl/stores.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_warn.h"
#include "state/rt_config.h"
#include "state/storage.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.570796326794896;
constexpr double kInvSqrt3 = 0.577350269189626;
constexpr double kSqrt3 = 1.732050807568877;
constexpr const char* kName = "PM_MACHINE";

// Machine constants in the names of the configured form.
struct PmData {
  double xd, xq, xmd, xmq, xkd, xkq, xl, rs, rkd, rkq;
};

// The 17 entries of k A (speed factor left out) and the 9 entries of kb B,
// in the order of the configuration block (its entries 11 .. 36).
void discrete_entries(const PmData& p, double kd, double kq, double k, double kb, double e[26]) {
  const double a[17] = {-p.xkd * p.rs * kd,  p.xkd * p.xq * kd,  p.rkd * p.xmd * kd,
                        p.xkd * p.xmq * kd,  -p.xkq * p.xd * kq, -p.xkq * p.rs * kq,
                        -p.xkq * p.xmd * kq, p.rkq * p.xmq * kq, -(p.rs / p.xl),
                        p.rs * p.xmd * kd,   -p.xq * p.xmd * kd, -p.xd * p.rkd * kd,
                        -p.xmd * p.xmq * kd, p.xd * p.xmq * kq,  p.rs * p.xmq * kq,
                        p.xmq * p.xmd * kq,  -p.xq * p.rkq * kq};
  for (int j = 0; j < 17; ++j) e[j] = a[j] * k;
  const double b[9] = {p.xkd * kd,  -p.xmd * kd, p.xkq * kq, -p.xmq * kq, 1.0 / p.xl,
                       -p.xmd * kd, p.xd * kd,   -p.xmq * kq, p.xq * kq};
  for (int j = 0; j < 9; ++j) e[17 + j] = b[j] * kb;
}

// Positions (row, column) of the entries; the speed multiplies those whose
// row and column add up to a multiple of 3 (off row and column 3).
constexpr int kAPos[17][2] = {{1, 1}, {1, 2}, {1, 4}, {1, 5}, {2, 1}, {2, 2}, {2, 4}, {2, 5}, {3, 3},
                              {4, 1}, {4, 2}, {4, 4}, {4, 5}, {5, 1}, {5, 2}, {5, 4}, {5, 5}};
constexpr int kBPos[9][2] = {{1, 1}, {1, 4}, {2, 2}, {2, 5}, {3, 3}, {4, 1}, {4, 4}, {5, 2}, {5, 5}};

// One trapezoidal step x = (I - kA)^-1 ((I + kA) x + kb B u) with the
// matrices of the present speed. Matrices column-major, 5 x 5.
void advance(const double e[26], double w, double x[5], const double u[5]) {
  double minus[25] = {}, plus[25] = {}, kbb[25] = {};
  for (int i = 0; i < 5; ++i) minus[i * 6] = plus[i * 6] = 1.0;
  for (int j = 0; j < 17; ++j) {
    const int r = kAPos[j][0], c = kAPos[j][1];
    const double v = (r != 3 && (r + c) % 3 == 0) ? e[j] * w : e[j];
    minus[(c - 1) * 5 + r - 1] -= v;
    plus[(c - 1) * 5 + r - 1] += v;
  }
  for (int j = 0; j < 9; ++j) kbb[(kBPos[j][1] - 1) * 5 + kBPos[j][0] - 1] = e[17 + j];
  double inv[25], work[25], p[25], q[25];
  int lp[5], mp[5];
  matinv(minus, inv, 5, 25, work, lp, mp);
  mymatmul(inv, plus, 5, 5, 5, p, 1.0);
  mymatmul(inv, kbb, 5, 5, 5, q, 1.0);
  double xn[5];
  for (int i = 0; i < 5; ++i) {
    double s = 0.0;
    for (int j = 0; j < 5; ++j) s += p[j * 5 + i] * x[j] + q[j * 5 + i] * u[j];
    xn[i] = s;
  }
  for (int i = 0; i < 5; ++i) x[i] = xn[i];
}

double wrap_once(double th) {
  if (th > kTwoPi) return th - kTwoPi;
  if (th < 0.0) return th + kTwoPi;
  return th;
}

// One step of the rotation of a balanced set: the voltages of the last
// solution brought forward to the end of the step.
void rotate_one_step(double v[3], double hw) {
  const double g = hw * kInvSqrt3;
  const double a = v[0], b = v[1], c = v[2];
  v[0] = a + g * (c - b);
  v[1] = b + g * (a - c);
  v[2] = c + g * (b - a);
}

// Angle, transform and the averaged rotor-frame inputs; the previous inputs
// at prev[0..2] are replaced by the new ones. Returns the transform angle.
double rotor_inputs(double& theta, double hw, double v[3], double psi, double w, double* prev,
                    double ua[5]) {
  theta = wrap_once(theta + hw);
  const double thq = wrap_once(theta - kHalfPi);
  double ed = 0.0, eq = 0.0, e0 = 0.0;
  trdqo(v[0], v[1], v[2], ed, eq, e0, thq, 1);
  const double u[3] = {eq, ed - psi * w, e0};
  for (int k = 0; k < 3; ++k) {
    ua[k] = (prev[k] + u[k]) / 2.0;
    prev[k] = u[k];
  }
  ua[3] = ua[4] = 0.0;
  return thq;
}

double torque(const PmData& p, double psi, const double x[5]) {
  const double psid = psi + p.xd * x[0] + p.xmd * x[3];
  const double psiq = p.xq * x[1] + p.xmq * x[4];
  return 0.5 * (x[1] * psid - x[0] * psiq);
}

// Inverse of an axis determinant above 1e-10; 0 marks a singular axis.
double axis_inverse(double det) { return det > 1e-10 ? 1.0 / det : 0.0; }

// The interface branch compensates its conductance with the voltage of the
// last solution, so that it carries G (v_new - v_old) besides the machine's
// current: a capacitance delt / R across each terminal, of reactance
// R / (wb delt) per unit. Where that reactance falls to the machine's larger
// synchronous reactance the machine self-excites and its voltage grows
// without limit; above it, it raises the open-circuit voltage by
// 1 / (1 - X / Xc). The configured forms take ten times the self-exciting
// resistance: the voltage then stays within about 11 % at no load and the
// spurious capacitive current within 0.1 pu. r_pu is the resistance in per
// unit of V^2 / S, rint as the argument gives it.
constexpr double kInterfaceMargin = 10.0;

void check_interface(int variant, double rint, double r_pu, double x, double wb) {
  const double r_min = kInterfaceMargin * x * wb * e_s1::delt;
  if (r_pu >= r_min) return;
  const std::string unit = variant == 1 ? " ohm" : " pu";
  kv::component_error(
      kName, {"Interface resistance " + kv::fmt::real_free(rint) + unit + " below " +
                  kv::machines::limit_text(r_min * rint / r_pu, true) + unit +
                  ", the stability limit of its one-step compensation at the time step " +
                  kv::fmt::real_free(e_s1::delt) + " s",
              "(ten times the larger of Xd and Xq times wb delt, in per unit); the largest "
              "time step for this resistance is " +
                  kv::machines::limit_text(r_pu / (kInterfaceMargin * x * wb), false) + " s"});
}

// Configured forms: the block written by _cfg (entries 0 .. 36), read back
// by _exe.
struct PmBlock {
  double inv_vb, ib, wb, xd, xq, xmd, xmq, psi, rint, rrc, crc;
  double e[26];
};

void write_block(const PmBlock& b, double* c) {
  const double head[11] = {b.inv_vb, b.ib, b.wb, b.xd, b.xq, b.xmd, b.xmq, b.psi, b.rint, b.rrc, b.crc};
  for (int k = 0; k < 11; ++k) c[k] = head[k];
  for (int k = 0; k < 26; ++k) c[11 + k] = b.e[k];
}

// Checks and constants common to both configured forms; variant 2 reports
// every failing test of a group before it stops.
PmBlock configure(int variant, double v, double s, double f, double xd, double xq, double xkd,
                  double xkq, double xl, double rs, double rkd, double rkq, double psim, double rint,
                  double rrc, double nrc) {
  if (!(v > 0.0)) kv::machines::config_out_of_range(kName, "V");
  if (!(s > 0.0)) kv::machines::config_out_of_range(kName, "S");
  if (!(f > 0.0)) kv::machines::config_out_of_range(kName, "F");
  if (!(xl > 0.0)) kv::machines::config_out_of_range(kName, "XL");
  PmBlock b{};
  const double vb = v * kInvSqrt3;
  b.inv_vb = 1.0 / vb;
  b.ib = s / (v * kSqrt3);
  b.wb = f * kTwoPi;
  b.xd = xd;
  b.xq = xq;
  b.xmd = xd - xl;
  b.xmq = xq - xl;
  b.psi = 1.414213562373095 * psim;
  // Variant 1 warns of the first failing test of a group and stops;
  // variant 2 reports every failing test of the group as an error first.
  const auto group = [variant](bool bad1, const char* text1, bool bad2, const char* text2) {
    kv::ErrorReport report(kName);
    for (const auto& [bad, text] : {std::pair{bad1, text1}, std::pair{bad2, text2}}) {
      if (!bad) continue;
      if (variant == 1) {
        korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
        korva_quit(kName, 0);
      }
      report.fail(text);
    }
    report.stop_if_failed();
  };
  group(b.xmd <= 0.0, "Xd must be greater than leakage reactance", b.xmq <= 0.0,
        "Xq must be greater than leakage reactance");
  const double kd = axis_inverse(xkd * xd - b.xmd * b.xmd);
  const double kq = axis_inverse(xkq * xq - b.xmq * b.xmq);
  group(kd == 0.0, "Unrealistic D axis data", kq == 0.0, "Unrealistic Q axis data");
  b.rint = variant == 1 ? rint : rint * v * v / s;
  if (rint > 0.0) check_interface(variant, rint, variant == 1 ? rint * s / (v * v) : rint,
                                  std::max(xd, xq), b.wb);
  b.rrc = rrc * v * kInvSqrt3 / b.ib;
  b.crc = e_s1::delt * nrc * 1e6 / b.rrc;
  const PmData p{xd, xq, b.xmd, b.xmq, xkd, xkq, xl, rs, rkd, rkq};
  discrete_entries(p, kd, kq, b.wb * e_s1::delt / 2.0, b.wb * e_s1::delt, b.e);
  return b;
}

// The step of the configured forms after the speed is known; returns the
// electrical torque.
double configured_step(int ss, const int br[3], const double* c, double* st, double w) {
  const double inv_vb = c[0], ib = c[1], wb = c[2], psi = c[7];
  const double h = wb * e_s1::delt;
  double v[3];
  for (int k = 0; k < 3; ++k) v[k] = vbranch(ss, br[k]) * inv_vb;
  rotate_one_step(v, h * w);
  double ua[5];
  const double x0_old = st[6], v0_old = st[3], id_old = st[4], iq_old = st[5];
  const double thq = rotor_inputs(st[0], h * w, v, psi, w, &st[1], ua);
  double x[5];
  for (int k = 0; k < 5; ++k) x[k] = st[4 + k];
  advance(c + 11, w, x, ua);
  for (int k = 0; k < 5; ++k) st[4 + k] = x[k];
  double iabc[3], rotor[3] = {x[1], x[0], x[2]};
  trns_nv(iabc, rotor, thq, 0);
  for (int k = 0; k < 3; ++k) {
    branches::ccbr(br[k], ss) = iabc[k] * ib;
    intfc_brnch1_exe(ss, br[k]);
  }
  const PmData p{c[3], c[4], c[5], c[6], 0, 0, 0, 0, 0, 0};
  const double te = torque(p, psi, x);
  // Entries 28, 30, 32 are h over Xd'', Xq'' and Xl.
  kv::machines::check_electrical(kName, x[0], x[1], x[2], te,
                                 kv::machines::kShortCircuitBound *
                                     std::max({c[28], c[30], c[32]}) / h);
  kv::machines::watch_interface(kName, st[9], {x0_old, x[2], v0_old, st[3], id_old, x[0], iq_old, x[1], w});
  return te;
}

void machine_entry(int ss, int br, const double* c) {
  harmimp_add(1, branches::ief(br, ss), branches::iet(br, ss), ss,
              {c[3] * kSqrt3 / (c[0] * c[1] * c[2])});
}

void check_branches(int ss, std::initializer_list<int> brs) {
  korva_testssn(kName, ss);
  for (const int br : brs) korva_testbrn(kName, br, ss);
}

}  // namespace

void pmmachine(int ss, const int nodes[3], int bra, int brb, int brc, double w, double& te) {
  double* f = kv::storf_slots(30).data();  // f[k]: slot k
  if (e_s1::timezero) {
    korva_testssn(kName, ss);
    for (int k = 0; k < 3; ++k)
      if (nodes[k] != 0) korva_testnn(kName, nodes[k], ss);
    check_branches(ss, {bra, brb, brc});
    double l1[3], l2[7], l3[3], l4[1], l5[1], l6[2];
    for (const std::span<double> group : {std::span<double>(l1), std::span<double>(l2),
                                          std::span<double>(l3), std::span<double>(l4),
                                          std::span<double>(l5), std::span<double>(l6)})
      kv::machines::read_data_group(kName, group);
    const double v = l1[0], ib = l1[1], wb = l1[2];
    if (!(v > 0.0)) kv::machines::data_out_of_range(kName, "V");
    if (!(ib > 0.0)) kv::machines::data_out_of_range(kName, "Ib");
    if (!(wb > 0.0)) kv::machines::data_out_of_range(kName, "wb");
    if (!(l2[6] > 0.0)) kv::machines::data_out_of_range(kName, "L0");
    if (!(l5[0] > 0.0)) kv::machines::data_out_of_range(kName, "Rn");
    f[0] = kInvSqrt3 * v;
    f[1] = ib;
    f[2] = wb;
    for (int k = 0; k < 7; ++k) f[4 + k] = l2[k];
    for (int k = 0; k < 3; ++k) f[11 + k] = l3[k];
    f[14] = l4[0];
    for (int k = 17; k <= 25; ++k) f[k] = 0.0;
    f[28] = f[29] = 0.0;
    f[26] = 1.0 / l5[0];
    const double ld = l2[0], lq = l2[1], lmd = l2[2], lmq = l2[3], lkd = l2[4], lkq = l2[5];
    const double kd = axis_inverse(lkd * ld - lmd * lmd);
    if (kd == 0.0) {
      kv::fmt::write_free(std::cout, "Unrealistic D axis data");
      korva_quit(kName, 0);
    }
    const double kq = axis_inverse(lkq * lq - lmq * lmq);
    if (kq == 0.0) {
      kv::fmt::write_free(std::cout, "Unrealistic Q axis data");
      korva_quit(kName, 0);
    }
    f[15] = kd;
    f[16] = kq;
    for (int k = 0; k < 3; ++k)
      if (nodes[k] != 0) e_s0::enabccin(nodes[k], ss) = true;
    const double r = l6[0] * kInvSqrt3 * v / ib;
    const double c = e_s1::delt * l6[1] * 1e6 / r;
    for (const int br : {bra, brb, brc}) rcbranch(ss, br, r, c);
    for (int k = 0; k < 3; ++k)
      if (nodes[k] != 0) harmimp_add(1, nodes[k], 0, ss, {v * ld / (wb * ib)});
  }

  const double vb = f[0], ib = f[1], wb = f[2], psi = f[14], gn = f[26];
  const PmData p{f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13]};
  const double h = wb * e_s1::delt;
  double v[3];
  for (int k = 0; k < 3; ++k) v[k] = nodes[k] != 0 ? e_s0::vdc(nodes[k], ss) / vb : 0.0;
  rotate_one_step(v, h * w);
  double ua[5];
  const double x0_old = f[23], v0_old = f[20], id_old = f[21], iq_old = f[22];
  const double thq = rotor_inputs(f[17], h * w, v, psi, w, &f[18], ua);
  double e[26];
  discrete_entries(p, f[15], f[16], h / 2.0, h, e);
  double x[5];
  for (int k = 0; k < 5; ++k) x[k] = f[21 + k];
  advance(e, w, x, ua);
  for (int k = 0; k < 5; ++k) f[21 + k] = x[k];
  double iabc[3] = {}, xd = x[1], xq = x[0], x0 = x[2];
  trdqo(iabc[0], iabc[1], iabc[2], xd, xq, x0, thq, -1);
  for (int k = 0; k < 3; ++k) {
    const int node = nodes[k];
    if (node == 0) continue;
    e_s0::ccin(node, ss) += -ib * iabc[k] + gn * vb * v[k];
    e_s0::ggin(node, ss) += gn;
  }
  te = torque(p, psi, x);
  // Xd'' = 1 / (Kd Lkd), Xq'' = 1 / (Kq Lkq) and L0: the short-circuit reactances.
  kv::machines::check_electrical(
      kName, x[0], x[1], x[2], te,
      kv::machines::kShortCircuitBound * std::max({f[15] * f[8], f[16] * f[9], 1.0 / f[10]}));
  kv::machines::watch_interface(kName, f[27], {x0_old, x[2], v0_old, f[20], id_old, x[0], iq_old, x[1], w});
  kv::machines::watch_zero_envelope(kName, f[28], f[29], x[2], w);
}

void pmmac1_cfg(double v, double s, double f, double xd, double xq, double xkd, double xkq,
                double xl, double rs, double rkd, double rkq, double psim, double rint, double rrc,
                double nrc) {
  write_block(configure(1, v, s, f, xd, xq, xkd, xkq, xl, rs, rkd, rkq, psim, rint, rrc, nrc),
              kv::rtcf_slots(37).data());
}

void pmmac2_cfg(double v, double s, double f, double xd, double xq, double xkd, double xkq,
                double xl, double rs, double rkd, double rkq, double psim, double rint, double rrc,
                double nrc, double d, double m) {
  double* c = kv::rtcf_slots(39).data();
  write_block(configure(2, v, s, f, xd, xq, xkd, xkq, xl, rs, rkd, rkq, psim, rint, rrc, nrc), c);
  if (m > 1e-38) {
    c[37] = 1.0 / m;
  } else {
    c[37] = 1.0;
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Unrealistic inertica value, assumed 1.0 [s]");
  }
  c[38] = d;
  // A speed integrated from the torques (MODE 0) takes the torque of the
  // last step. On a stiff network the machine swings on its synchronising
  // torque (0.5 psi^2 / Xq'' per radian, psi = sqrt 2 PSIM) at
  // w^2 = 0.5 wb psi^2 / (Xq'' M); the lagged torque adds a growth of
  // w^2 delt / 2 per second, and the dampers take wb R'' / (2 Xq'') out,
  // with R'' = Rs + Rkq (Xmq / Xkq)^2 the resistance of the subtransient
  // q-axis circuit. The swings grow for M < PSIM^2 delt / R'' (measured at
  // 25 to 100 us: at two thirds of it the speed passes 3 pu within a third
  // of a second). This call cannot know the mode: a warning, and the speed
  // bound ends a run that does run away.
  const double xmq = xq - xl;
  const double r_sub = rs + rkq * (xmq / xkq) * (xmq / xkq);
  const double m_used = m > 1e-38 ? m : 1.0;
  if (r_sub > 0.0 && m_used < psim * psim * e_s1::delt / r_sub)
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "Inertia " + kv::fmt::real_free(m_used) + " s below " +
                   kv::machines::limit_text(psim * psim * e_s1::delt / r_sub, true) +
                   " s: with the speed integrated from the torques (MODE 0) its swings against a "
                   "stiff network grow at the time step " +
                   kv::fmt::real_free(e_s1::delt) + " s");
}

void pmmac1_exe(int ss, int bra, int brb, int brc, int rca, int rcb, int rcc, double w, double& te) {
  const double* c = kv::rtcf_slots(37).data();
  double* st = kv::storf_slots(10).data();
  const int br[3] = {bra, brb, brc};
  if (e_s1::timezero) {
    check_branches(ss, {bra, brb, brc, rca, rcb, rcc});
    for (const int b : br) intfc_brnch1_cfg(ss, b, c[8]);
    for (const int b : {rca, rcb, rcc}) rcbranch(ss, b, c[9], c[10]);
    for (const int b : br) machine_entry(ss, b, c);
  }
  te = configured_step(ss, br, c, st, w);
}

void pmmac2_exe(int ss, int bra, int brb, int brc, int rca, int rcb, int rcc, int mode, double w,
                double tm) {
  const double* c = kv::rtcf_slots(39).data();
  double* st = kv::storf_slots(13).data();
  const int br[3] = {bra, brb, brc};
  if (e_s1::timezero) {
    check_branches(ss, {bra, brb, brc, rca, rcb, rcc});
    for (const int b : {rca, rcb, rcc}) rcbranch(ss, b, c[9], c[10]);
    // The interface set-up stamps 1/R less the conductance read into the
    // matrix of a branch outside the switch list, once.
    for (const int b : br) {
      intfc_brnch1_cfg(ss, b, c[8]);
      machine_entry(ss, b, c);
    }
  }
  double& speed = st[10];
  if (mode == 0) {
    const double w0 = speed, a0 = st[11], t0 = st[12];
    const double a = ((t0 - tm) - c[38] * w0) * c[37];
    speed = w0 + (a0 + a) * e_s1::delt * 0.5;
    st[11] = a;
    kv::machines::check_speed(kName, speed,
                              "The load torque is beyond the machine's pull-out torque, or its inertia "
                              "is too small for the time step (warned at set-up)");
  } else {
    speed = w;
  }
  st[12] = configured_step(ss, br, c, st, speed);
}
