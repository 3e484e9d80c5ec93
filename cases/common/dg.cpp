#include "common/dg.h"

#include <cmath>
#include <string>

#include "base/format.h"
#include "common/dg_page.h"
#include "common/droop_lpf.h"
#include "common/utsp.h"
#include "components/access.h"
#include "components/power_meters.h"
#include "components/sources.h"
#include "controls/complex_poles.h"
#include "controls/continuous.h"
#include "controls/filters.h"
#include "controls/harmonics.h"
#include "controls/interpolated.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/branches.h"
#include "state/e_s1.h"
#include "state/e_s2.h"

namespace pages {

using kv::fmt::message_real;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeg = 0.017453292519943;
constexpr double kA = 0.408248290463863;    // alpha, beta of a set
constexpr double kB = 0.7071067811865475;
constexpr double kZ = 0.816496580927726;    // zero component, with kSqrt2
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt3 = 1.7320508075688772;

double alpha(double a, double b, double c) { return (((a + a) - b) - c) * kA; }
double beta(double b, double c) { return (b - c) * kB; }
double zero(double a, double b, double c) { return ((a + b + c) * kZ) / kSqrt2; }

// The seven impedance constants of one loop.
void impedance_constants(const PageFrame& g, const int (&k)[7]) {
  g.f(k[0]) = 0.00255;
  g.f(k[1]) = g.f(k[0]) * 0.18;
  g.f(k[2]) = g.f(k[1]) * g.f(k[1]);
  g.f(k[3]) = 1.0;
  g.f(k[4]) = g.f(k[3]) * 0.18;
  g.f(k[5]) = 0.003574;
  g.f(k[6]) = g.f(k[5]) * 0.18;
}

double comparator(double a, double b, double yhi, double ylo) {
  kv::InterpSignal out;
  korva_x2comp(0, 0, a, b, yhi, 0.0, ylo, out);
  return out.value;
}

// Link values of a set-point chain up to its limited second value.
void chain_inputs(const PageFrame& g, const DgPage& d, const int* s, int first_link,
                  int second_link) {
  g.f(s[0]) = g.radio(first_link);
  g.f(s[1]) = 2.0;
  g.f(s[2]) = g.radio(second_link);
  g.f(s[3]) = limit(d.lim_lo, d.lim_hi, g.f(s[2]));
  kv::storl_slots(1);  // the limiter's flag slot of the generated code, never used
  g.f(s[4]) = 1.0;
  g.f(s[5]) = e_s1::time;
}

void set_point(const PageFrame& g, const CaseVariant& v, const int* chain, const int (&sp)[3]) {
  g.f(sp[0]) = gdiv(g.f(chain[0]), g.f(chain[1]), v);
  g.f(sp[1]) = g.f(sp[0]) + g.f(chain[3]);
  g.f(sp[2]) = g.f(sp[1]) * g.f(chain[4]);
}

// Impedance magnitude of one loop: sum of squares, root, per unit.
void impedance(const PageFrame& g, const CaseVariant& v, const int (&k)[7], int x_squared,
               const int (&z)[3]) {
  g.f(z[0]) = g.f(k[2]) + g.f(x_squared);
  g.f(z[1]) = g.f(z[0]) > 0.0 ? std::sqrt(g.f(z[0])) : 0.0;
  g.f(z[2]) = gdiv(g.f(z[1]), g.f(k[4]), v);
}

const int& axis(const Axes& a, int k) { return k == 0 ? a.alpha : (k == 1 ? a.zero : a.beta); }

// The generators' nominal frequency (that of the analysers) and voltage
// magnitude (the droop's set point).
constexpr double kNominalHz = 50.0;
constexpr double kNominalV = 400.0;

// A droop reference outside half to one and a half times its nominal value
// is no operating point of a generator: its controls have lost it (a time
// step too long for them, or data they cannot follow), and what the run
// would compute from here on means nothing. The run ends, naming the
// generator, the reference and the time.
void check_reference(const DgPage& d, const char* what, double value, double nominal,
                     const char* unit) {
  const double low = 0.5 * nominal, high = 1.5 * nominal;
  if (value >= low && value <= high) return;  // a NaN fails the test too
  const std::string u = std::string(" ") + unit;
  using kv::fmt::real_free;
  korva_message(0, 0, 2, 2,
                std::string(what) + " reference of " + d.counts.name + " is " + message_real(value) +
                    u + ", outside " + real_free(low) + " .. " + real_free(high) + u +
                    " (0.5 to 1.5 times the nominal " + real_free(nominal) + u + "), at t = " +
                    message_real(e_s1::time) + " s");
  korva_message(0, 0, 2, -1,
                "The generator's controls have lost their operating point: check the time step "
                "and the control data.");
  korva_quit(std::string(d.counts.name) + "DYN", 0);
}

}  // namespace

void dg_dyn(const DgPage& d, const CaseVariant& v) {
  const PageFrame g(Pass::dyn, d.counts);
  auto f = [&g](int j) -> double& { return g.f(j); };

  // 1. Constant signals.
  f(d.offsets) = 0.0;
  f(d.offsets + 1) = 120.0;
  f(d.offsets + 2) = 240.0;
  impedance_constants(g, d.loop2_k);
  f(d.zero_ref) = 0.0;

  // 2. Set-point chain 1, switched on through a rate limiter.
  chain_inputs(g, d, d.chain1, d.link_in[0], d.link_in[1]);
  f(d.chain1[6]) = comparator(d.gate1_on, f(d.chain1[5]), 0.0, 1.0);
  rate_limiter(d.rate, d.rate, f(d.chain1[6]), f(d.chain1[7]));

  // 3. Loop 1 constants; set-point chain 2.
  impedance_constants(g, d.loop1_k);
  chain_inputs(g, d, d.chain2, d.link_in[2], d.link_in[3]);
  f(d.chain2[6]) = comparator(d.gate2_on, f(d.chain2[5]), 0.0, 1.0);

  // 4. Droop.
  droop_1dyn(v, f(d.f_ref), f(d.v_ref), f(d.q), f(d.p));
  check_reference(d, "Frequency", f(d.f_ref), kNominalHz, "Hz");
  check_reference(d, "Voltage-magnitude", f(d.v_ref), kNominalV, "V");

  // 5. Phase references from the angles before this step's advance.
  for (int k = 0; k < 3; ++k) {
    double& theta = kv::storf_slots(1)[1];
    f(d.v_abc[k]) = std::sin(theta + f(d.offsets + k) * kDeg) * f(d.v_ref);
    theta = theta + (f(d.f_ref) * kTwoPi) * e_s1::delt;
    if (theta > kTwoPi) theta = theta - kTwoPi;
    if (theta < -kTwoPi) theta = theta + kTwoPi;
  }

  // 6, 7. Set points; alpha and beta references.
  set_point(g, v, d.chain1, d.sp1);
  set_point(g, v, d.chain2, d.sp2);
  f(d.ref_alpha) = alpha(f(d.v_abc[0]), f(d.v_abc[1]), f(d.v_abc[2]));
  f(d.ref_beta) = beta(f(d.v_abc[1]), f(d.v_abc[2]));

  // 8. The five PI controllers.
  for (int n = 0; n < 5; ++n) {
    const int* s = d.pi[n];
    const double* c = n < 3 ? d.pi13 : d.pi45;
    if (n < 3) {
      f(s[0]) = f(d.sp2[2]) - f(d.zero_seq);
      f(s[1]) = f(s[0]) * f(d.chain2[6]);
    } else {
      f(s[0]) = f(d.sp1[2]) - f(d.neg_seq);
      f(s[1]) = f(d.chain1[7]) * f(s[0]);
    }
    const double y0 = next_constant();
    f(s[2]) = korva_xpi(0, c[0], c[1], c[2], c[3], y0, {f(s[1]), 0.0});
  }

  // 9. Loop reactances.
  f(d.loop1_x[0]) = f(d.pi[0][2]) * 314.0;
  f(d.loop1_x[1]) = f(d.loop1_x[0]) * d.l1_factor;
  f(d.loop1_x[2]) = f(d.loop1_x[1]) + f(d.loop1_k[6]);
  f(d.loop1_x[3]) = f(d.loop1_x[2]) * f(d.loop1_x[2]);
  f(d.loop2_x[0]) = f(d.pi[3][2]) * 314.0;
  f(d.loop2_x[1]) = f(d.loop2_x[0]) * 0.0003;
  f(d.loop2_x[2]) = f(d.loop2_x[1]) + f(d.loop2_k[6]);

  // 10. Current tracking against last step's estimate.
  for (int k = 0; k < 3; ++k) f(2 + k) = f(d.i_pu + k) - f(d.port7 + k);
  utsp_dyn(*d.utsp, v, {&f(1), &f(2), &f(5), &f(8), &f(11), &f(14), &f(d.port7), &f(17)});

  // 11, 12. Scaled zero- and positive-sequence currents and their components.
  for (int k = 0; k < 3; ++k) f(d.p5x400 + k) = f(11 + k) * 400.0;
  for (int k = 0; k < 3; ++k) f(d.p3x400 + k) = f(5 + k) * 400.0;
  for (int k = 0; k < 3; ++k) {
    f(d.p5copy + k) = f(d.p5x400 + k);
    f(d.p3copy + k) = f(d.p3x400 + k);
  }
  const int x5 = d.p5copy, x3 = d.p3copy;
  f(d.p5_ab0[0]) = alpha(f(x5), f(x5 + 1), f(x5 + 2));
  f(d.p5_ab0[1]) = beta(f(x5 + 1), f(x5 + 2));
  f(d.p5_ab0[2]) = zero(f(x5), f(x5 + 1), f(x5 + 2));
  f(d.p3_ab[0]) = alpha(f(x3), f(x3 + 1), f(x3 + 2));
  f(d.p3_ab[1]) = beta(f(x3 + 1), f(x3 + 2));

  // 13. Derivative terms and the voltage errors.
  const int* in = d.deriv_in;
  const int* term = d.deriv_term;
  f(in[0]) = f(d.pi[0][2]) * f(d.p5_ab0[0]);
  f(in[1]) = f(d.pi[3][2]) * f(d.p3_ab[0]);
  f(in[2]) = f(d.pi[2][2]) * f(d.p5_ab0[2]);
  f(in[3]) = f(d.pi[1][2]) * f(d.p5_ab0[1]);
  f(term[0]) = deriv1(next_constant(), f(in[0]));
  f(in[4]) = f(d.pi[4][2]) * f(d.p3_ab[1]);
  f(term[1]) = deriv1(next_constant(), f(in[1]));
  f(d.verr.alpha) = ((f(term[0]) + f(term[1])) + f(d.ref_alpha)) - f(d.v_alpha);
  f(term[2]) = deriv1(next_constant(), f(in[2]));
  f(term[3]) = deriv1(next_constant(), f(in[3]));
  f(term[4]) = deriv1(next_constant(), f(in[4]));
  f(d.verr.zero) = (f(term[2]) + f(d.zero_ref)) - f(d.v_zero);
  f(d.verr.beta) = ((f(term[3]) + f(term[4])) + f(d.ref_beta)) - f(d.v_beta);
  for (int k = 0; k < 3; ++k) f(axis(d.verr2, k)) = f(axis(d.verr, k)) + f(axis(d.verr, k));

  // 14. Resonant terms at 314 rad/s, alpha, zero, beta.
  static constexpr double num[11] = {0.0, 2000.0};
  static constexpr double den[11] = {98596.0, 0.314, 1.0};
  static constexpr double x0[10] = {};
  for (int k = 0; k < 3; ++k) {
    component_id(g.call(), d.tf_ids[k]);
    tfnn35(2, num, den, x0, 0, 1.0, f(axis(d.verr2, k)), f(axis(d.resonant, k)));
  }

  // 15. Controller outputs and the impedance magnitudes.
  const int i_axis[3] = {d.i_alpha, d.i_zero, d.i_beta};
  const int j_axis[3] = {d.j_alpha, d.j_zero, d.j_beta};
  for (int k = 0; k < 3; ++k) {
    f(axis(d.prop, k)) = f(axis(d.verr2, k)) * 25.0;
    f(axis(d.ctrl, k)) = f(axis(d.resonant, k)) + f(axis(d.prop, k));
    f(axis(d.plus_i, k)) = f(axis(d.ctrl, k)) + f(i_axis[k]);
    f(axis(d.minus_j, k)) = f(axis(d.plus_i, k)) - f(j_axis[k]);
  }
  impedance(g, v, d.loop1_k, d.loop1_x[3], d.loop1_z);
  f(d.loop2_x[3]) = f(d.loop2_x[2]) * f(d.loop2_x[2]);
  impedance(g, v, d.loop2_k, d.loop2_x[3], d.loop2_z);

  // 16. Phase voltage commands.
  for (int k = 0; k < 3; ++k) f(axis(d.scaled, k)) = f(axis(d.minus_j, k)) * 0.5156;
  const double sa = f(d.scaled.alpha), sb = f(d.scaled.beta);
  const double z = (f(d.scaled.zero) * kZ) / kSqrt2;
  f(d.cmd_abc[0]) = sa * kZ + z;
  f(d.cmd_abc[1]) = ((sb * kSqrt3) - sa) * kA + z;
  f(d.cmd_abc[2]) = ((sb * -kSqrt3) - sa) * kA + z;

  // 17, 18. Scaled negative sequence; references and loop 1 on the links.
  for (int k = 0; k < 3; ++k) f(d.p4x400 + k) = f(8 + k) * 400.0;
  const int loop1_link = v.dg2_loop1_on_15 ? d.link_loop1_alt : d.link_loop1;
  if (d.f_ref_first) {
    g.radio(d.link_f_ref) = f(d.f_ref);
    g.radio(d.link_v_ref) = f(d.v_ref);
  } else {
    g.radio(d.link_v_ref) = f(d.v_ref);
    g.radio(d.link_f_ref) = f(d.f_ref);
  }
  g.radio(loop1_link) = f(d.loop1_z[2]);

  // 19. The three sources: c on branches 7 to 9, b on 4 to 6, a on 1 to 3.
  const int first_branch[3] = {7, 4, 1};
  const int command[3] = {d.cmd_abc[2], d.cmd_abc[1], d.cmd_abc[0]};
  for (int n = 0; n < 3; ++n) {
    const kv::Slots cfg = kv::rtcf_slots(4);
    const int b = g.branch(first_branch[n]);
    korva_3phvsrc(g.ss(), b, b + 1, b + 2, cfg[4], 1, f(command[n]), cfg[2], 0.0);
    if (n == 1) g.radio(d.link_loop2) = f(d.loop2_z[2]);
  }

  // 20. The copy of port 4 x 400, element for element.
  f(327) = f(d.p4x400 + 2);
  f(326) = f(d.p4x400 + 1);
  f(325) = f(d.p4x400);
  if (d.link_phase_a != 0) g.radio(d.link_phase_a) = f(d.v_abc[0]);
  g.finish();
}

void dg_dyn_begin(const DgPage& d, const CaseVariant& v) {
  const PageFrame g(Pass::dyn_begin, d.counts);
  droop_1dyn_begin(v);
  for (int n = 0; n < 5; ++n) put_constant(0.0);
  utsp_dyn_begin(*d.utsp);
  for (double gain : d.gains) put_constant(gain);
  for (int n = 0; n < 3; ++n) {
    const kv::Slots cfg = kv::rtcf_slots(4);
    cfg[2] = 0.0;   // angular frequency
    cfg[4] = 0.05;  // ramp time
  }
}

}  // namespace pages

namespace pages {

namespace {

// One analyser group: three ftn180 calls sharing the group's tracked
// frequency, which is held while the first analyser sees no fundamental.
void analyser_group(const PageFrame& g, const DgPage::Out& o, int first) {
  const int group_start = e_s2::nexc;
  const int tracked = group_start + 250;  // the group's ftrac2 slot: after 3 x 83
  if (e_s1::timezero) e_s2::stor(tracked) = 50.0;
  const double fr = e_s2::stor(tracked);
  int pos = 0;
  for (int a = first; a < first + 3; ++a)
    ftn180(0, 0, 7, 1, 50.0, fr, g.f(o.harm_in[a]), pos, &g.f(o.harm_mag[a]),
           &g.f(o.harm_phase[a]), g.f(o.harm_dc[a]));
  const kv::SlotView<int> hold = kv::stori_slots(1);
  const kv::Slots kept = kv::storf_slots(1);
  hold[1] = pos;
  if (g.f(o.harm_mag[first]) < 1e-06) hold[1] = 0;
  if (hold[1] != pos) kept[1] = e_s2::stor(e_s2::nexc + 1);
  double unused = 0.0;
  ftrac2(pos, 0, &g.f(o.harm_phase[first]), 50.0, unused);
  if (hold[1] != pos) e_s2::stor(e_s2::nexc - 1) = kept[1];
}

}  // namespace

void dg_out(const DgPage& d, const CaseVariant& v) {
  const PageFrame g(Pass::out, d.counts);
  const DgPage::Out& o = d.out;
  auto f = [&g](int j) -> double& { return g.f(j); };
  const int ss = g.ss();
  auto current = [&](int j) { return branches::cbr(g.branch(j), ss); };

  // 3. Currents and voltages of the present solution.
  for (int k = 0; k < 3; ++k) f(319 + k) = -current(13 + k);
  for (int k = 0; k < 3; ++k) f(o.i_raw + k) = current(10 + k);
  for (int k = 0; k < 3; ++k) f(322 + k) = korva_vvdc(ss, g.node(10 + k), 0);

  // 4. Powers through the first meter pair, smoothed and instantaneous.
  const int n1 = g.node(1), n2 = g.node(2), n3 = g.node(3);
  const int m1 = g.node(13), m2 = g.node(14), m3 = g.node(15);
  f(d.p) = p3ph2(ss, n1, n2, n3, m1, m2, m3, 0.02);
  f(d.q) = q3ph2(ss, n1, n2, n3, m1, m2, m3, 0.02);
  f(o.p0) = p3ph2(ss, n1, n2, n3, m1, m2, m3, 0.0);
  f(o.q0) = q3ph2(ss, n1, n2, n3, m1, m2, m3, 0.0);
  f(o.neg_q) = -f(o.q0);

  // 5. Constants and copies.
  f(d.offsets) = 0.0;
  f(d.offsets + 1) = 120.0;
  f(d.offsets + 2) = 240.0;
  f(d.zero_ref) = 0.0;
  for (int k = 0; k < 10; ++k) f(o.consts[k]) = o.const_values[k];
  for (int k = 0; k < 3; ++k) f(o.neg_j + k) = f(319 + k);
  const int i10 = o.i_raw;
  f(o.harm_in[0]) = f(i10 + 1);
  f(o.harm_in[1]) = f(i10);
  f(o.harm_in[2]) = f(i10 + 2);
  f(o.harm_in[3]) = f(323);
  f(o.harm_in[4]) = f(322);
  f(o.harm_in[5]) = f(324);
  for (int k = 0; k < 3; ++k) f(o.i_scaled + 2 * k + 1) = f(i10 + k);
  for (int k = 0; k < 3; ++k) f(316 + k) = f(322 + k);

  // 6. Links of the measurements.
  g.radio(o.link_p) = f(o.p0);
  // DG1 sends -Q with these measurements (its entry 4), DG2 with the
  // sequence magnitudes at the end of the pass.
  const bool neg_q_early = o.link_neg_q == 4;
  if (neg_q_early) g.radio(o.link_neg_q) = f(o.neg_q);
  for (int k = 0; k < 3; ++k) g.radio(o.links_i, k + 1) = f(i10 + k);
  if (o.links_v != 0)
    for (int k = 0; k < 3; ++k) g.radio(o.links_v, k + 1) = f(322 + k);

  // 7. droop_1.
  droop_1out(v);

  // 8. Components of the voltage and of the reversed currents.
  f(d.v_alpha) = alpha(f(316), f(317), f(318));
  f(d.v_beta) = beta(f(317), f(318));
  f(d.v_zero) = zero(f(316), f(317), f(318));
  f(d.j_alpha) = alpha(f(o.neg_j), f(o.neg_j + 1), f(o.neg_j + 2));
  f(d.j_beta) = beta(f(o.neg_j + 1), f(o.neg_j + 2));
  f(d.j_zero) = zero(f(o.neg_j), f(o.neg_j + 1), f(o.neg_j + 2));

  // 9. The per-unit currents, limited.
  for (int k = 0; k < 3; ++k) {
    f(o.i_scaled + 2 * k) = 0.0025 * f(o.i_scaled + 2 * k + 1);
    f(o.i_lim + k) = limit(-2.0, 2.0, f(o.i_scaled + 2 * k));
    kv::storl_slots(1);  // the limiter's flag slot of the generated code, never used
  }

  // 10, 11. Harmonic analysis of the currents, then of the voltages.
  analyser_group(g, o, 0);
  analyser_group(g, o, 3);

  // 12. Fundamentals; current components; the tracked signal.
  for (int a = 0; a < 6; ++a) {
    f(o.fund[a]) = f(o.harm_mag[a]);
    f(o.fund[a] + 1) = f(o.harm_phase[a]);
  }
  const int is = o.i_scaled;
  f(d.i_alpha) = alpha(f(is + 1), f(is + 3), f(is + 5));
  f(d.i_beta) = beta(f(is + 3), f(is + 5));
  f(d.i_zero) = zero(f(is + 1), f(is + 3), f(is + 5));
  for (int k = 0; k < 3; ++k) f(d.i_pu + k) = f(o.i_lim + k);

  // 13. Current sequence analysis (phases a, b, c: analysers 1, 2, 3).
  seqfilter(f(o.fund[0]), f(o.fund[1]), f(o.fund[2]), f(o.fund[0] + 1), f(o.fund[1] + 1),
            f(o.fund[2] + 1), f(o.cseq_pos), f(d.neg_seq), f(d.zero_seq), f(o.cseq_pos_ang),
            f(o.cseq_neg_ang), f(o.cseq_zero_ang), 0, 0);

  // 14 .. 16. Instantaneous powers from the components.
  f(o.iv[0]) = f(d.i_alpha) * f(d.v_alpha);
  f(o.iv[2]) = f(d.i_zero) * f(d.v_zero);
  f(o.iavb) = f(d.i_alpha) * f(d.v_beta);
  utsp_out(*d.utsp);
  f(o.ibva) = f(d.i_beta) * f(d.v_alpha);
  f(o.qq) = f(o.ibva) - f(o.iavb);
  f(o.iv[1]) = f(d.i_beta) * f(d.v_beta);
  f(o.pp) = f(o.iv[0]) + f(o.iv[2]) + f(o.iv[1]);

  // 17. Voltage sequence analysis (analysers 4, 5, 6).
  const int vs = o.vseq;
  seqfilter(f(o.fund[3]), f(o.fund[4]), f(o.fund[5]), f(o.fund[3] + 1), f(o.fund[4] + 1),
            f(o.fund[5] + 1), f(vs), f(vs + 2), f(vs + 4), f(vs + 1), f(vs + 3), f(vs + 5), 0, 0);

  // 18. q, then p, through their complex-pole blocks.
  e_socmplxpole_exe(f(o.qq), f(o.qq_f));
  e_socmplxpole_exe(f(o.pp), f(o.pp_f));

  // 19. Sequence magnitudes on the links.
  g.radio(o.link_vzero) = f(vs + 4);
  g.radio(o.link_vneg) = f(vs + 2);
  g.radio(o.link_izero) = f(d.zero_seq);
  g.radio(o.link_vpos) = f(vs);
  g.radio(o.link_ineg) = f(d.neg_seq);
  if (!neg_q_early) g.radio(v.dg2_loop1_on_15 ? o.link_neg_q_alt : o.link_neg_q) = f(o.neg_q);
  g.finish();
}

void dg_out_begin(const DgPage& d, const CaseVariant& v) {
  const PageFrame g(Pass::out_begin, d.counts);
  droop_1out_begin(v);
  utsp_out_begin(*d.utsp);
  for (int id : d.out.pole_ids) {
    component_id(g.call(), id);
    e_socmplxpole_cfg(1, 1.0, 7.0, 100.0);
  }
}

}  // namespace pages
