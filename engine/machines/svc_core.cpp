/*
 * Advances a compensator of thyristor-switched reactors and switched capacitor banks over one
 * network step, and judges beforehand whether the sub-steps can hold its modes. The slots carry
 * the state between calls: load_dynamic has to fill the coefficient blocks before svc_step, which
 * then takes state from the slots, lets valves and stages switch, integrates with dervs and writes
 * the result back. Coefficients are rebuilt when a valve or stage changes and otherwise reused as
 * stored. The stability functions put the same dervs to work on unit states to get the state
 * matrix, so they follow a change to the equations. The energy account needs terminal_power before
 * the step and energy_guard once after it.
 */
#include "machines/svc_core.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>

#include "base/format.h"
#include "base/text.h"
#include "machines/dense_matrix.h"
#include "machines/svc_firing.h"
#include "state/e_s1.h"

using namespace svc;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Six-entry arrays hold arms 1 to 3 in entries 0..2 and arms 4 to 6 in 3..5, whose slots lie
// apart. A bank has two stored voltages, since the third arm's is minus their sum.
State load_state(kv::Slots s) {
  State x;
  for (int i = 0; i < 3; ++i) {
    x.ipri[i] = s[slot::ipri + i];
    x.isec[i] = s[slot::isec1 + i];
    x.isec[3 + i] = s[slot::isec4 + i];
    x.vsnb[i] = s[slot::vsnb1 + i];
    x.vsnb[3 + i] = s[slot::vsnb4 + i];
    x.irea[i] = s[slot::irea1 + i];
    x.irea[3 + i] = s[slot::irea4 + i];
  }
  x.vcap[0] = s[slot::vcap1];
  x.vcap[1] = s[slot::vcap1 + 1];
  x.vcap[2] = s[slot::vcap3];
  x.vcap[3] = s[slot::vcap3 + 1];
  return x;
}

// Separate from save_state because svc_step writes the bank voltages alone after a stage switch,
// before the other states have advanced.
void save_vcap(kv::Slots s, const double vcap[4]) {
  s[slot::vcap1] = vcap[0];
  s[slot::vcap1 + 1] = vcap[1];
  s[slot::vcap3] = vcap[2];
  s[slot::vcap3 + 1] = vcap[3];
}

// svc_step calls this for an accepted piece only. Until then the slots keep the state at the start
// of the piece, which is what lets a repeated attempt load it again.
void save_state(kv::Slots s, const State& x) {
  for (int i = 0; i < 3; ++i) {
    s[slot::ipri + i] = x.ipri[i];
    s[slot::isec1 + i] = x.isec[i];
    s[slot::isec4 + i] = x.isec[3 + i];
    s[slot::vsnb1 + i] = x.vsnb[i];
    s[slot::vsnb4 + i] = x.vsnb[3 + i];
    s[slot::irea1 + i] = x.irea[i];
    s[slot::irea4 + i] = x.irea[3 + i];
  }
  save_vcap(s, x.vcap);
}

// Derivatives of the four bank voltages.
void bank_derivs(const Tcr& t, const State& x, double dv[4]) {
  for (int i = 0; i < 2; ++i) {
    double d = t.kcc[i][0] * x.vcap[0] + t.kcc[i][1] * x.vcap[1];
    for (int k = 0; k < 3; ++k) d += t.kcs[i][k] * (x.irea[k] + x.isec[k]);
    dv[i] = d;
  }
  for (int i = 0; i < 2; ++i) {
    double d = t.kccy[i][0] * x.vcap[2] + t.kccy[i][1] * x.vcap[3];
    for (int k = 0; k < 3; ++k) d += t.kcly[i][k] * x.irea[k + 3];
    d += t.kcsy[i][0] * x.isec[3] + t.kcsy[i][1] * x.isec[4];
    dv[2 + i] = d;
  }
}

// Reactor current less the snubber current, per arm.
void valve_currents(const Tcr& t, const Params& p, const State& x, double iv[6]) {
  // The snubber current is CSN times the rate of VSNB, with the same two terms as in dervs; the
  // valve carries the rest. The coefficients must therefore belong to the valve state in force
  // before the pass.
  for (int k = 0; k < 6; ++k)
    iv[k] = x.irea[k] - p.csn * (t.kvcs[k] * x.vsnb[k] + t.kvcsl[k] * x.irea[k]);
}

// Current is capacitance times voltage rate. The third arm's voltage is minus the sum of the other
// two, so its rate is as well.
void capacitor_currents(const Tcr& t, Swc& w, const State& x) {
  double dv[4];
  bank_derivs(t, x, dv);
  w.icap[0] = w.carm[0] * dv[0];
  w.icap[1] = w.carm[1] * dv[1];
  w.icap[2] = -w.carm[2] * (dv[0] + dv[1]);
  w.icap[3] = w.carm[3] * dv[2];
  w.icap[4] = w.carm[4] * dv[3];
  w.icap[5] = -w.carm[5] * (dv[2] + dv[3]);
}

// Valve resistances of the six arms: forward and reverse, as slots.
struct ValveSlots {
  int fwd[6], rev[6];
};
constexpr ValveSlots kValves{{slot::rfwd1, slot::rfwd1 + 1, slot::rfwd1 + 2, slot::rfwd4,
                              slot::rfwd4 + 1, slot::rfwd4 + 2},
                             {slot::rrev1, slot::rrev1 + 1, slot::rrev1 + 2, slot::rrev4,
                              slot::rrev4 + 1, slot::rrev4 + 2}};

// Gates of the forward and reverse valve of each arm.
void arm_gates(kv::Slots s, double fwd[6], double rev[6]) {
  // Both groups of gate slots hold three forward gates followed by three reverse ones.
  for (int k = 0; k < 3; ++k) {
    fwd[k] = s[slot::gates1 + k];
    rev[k] = s[slot::gates1 + 3 + k];
    fwd[3 + k] = s[slot::gates2 + k];
    rev[3 + k] = s[slot::gates2 + 3 + k];
  }
}

// One valve pass over the resistances rf, rr; returns whether any valve
// turned on or off, and in turnoff whether any turned off.
bool valve_pass(const double iv[6], const double gf[6], const double gr[6], double rf[6],
                double rr[6], const Params& p, bool& turnoff) {
  // The reverse valve is given the negated current, so thyrx applies one sign rule to both. When
  // the current has reversed and the other gate is on, one pass can turn one valve of an arm off
  // and its partner on.
  bool any = false;
  turnoff = false;
  for (int k = 0; k < 3; ++k) {
    for (const int a : {k, k + 3}) {
      int f1 = 0, f2 = 0;
      thyrx(iv[a], gf[a], rf[a], p.ron, p.roff, f1);
      thyrx(-iv[a], gr[a], rr[a], p.ron, p.roff, f2);
      any = any || f1 != 0 || f2 != 0;
      turnoff = turnoff || f1 == -1 || f2 == -1;
    }
  }
  return any;
}


void save_arm_coefficients(const Tcr& t, kv::Slots s, const Layout& lay) {
  for (int k = 0; k < 6; ++k) {
    s[lay.kvcsl + k] = t.kvcsl[k];
    s[lay.kvcs + k] = t.kvcs[k];
    s[lay.kll + k] = t.kll[k];
    s[lay.klcs + k] = t.klcs[k];
  }
}

// Rows are stored one after another: for a 2 x 3 matrix, m[1][0] goes to slot first + 3. load_rows
// must use the same order.
template <int R, int C>
void save_rows(kv::Slots s, int first, const double (&m)[R][C]) {
  for (int i = 0; i < R; ++i)
    for (int j = 0; j < C; ++j) s[first + i * C + j] = m[i][j];
}
template <int R, int C>
void load_rows(kv::Slots s, int first, double (&m)[R][C]) {
  for (int i = 0; i < R; ++i)
    for (int j = 0; j < C; ++j) m[i][j] = s[first + i * C + j];
}

// The arm capacitances go with the matrices made from them, so that load_dynamic brings back a
// matching set.
void save_bank(const Tcr& t, const Swc& w, kv::Slots s, const Layout& lay) {
  save_rows(s, lay.kcs, t.kcs);
  save_rows(s, lay.kcc, t.kcc);
  save_rows(s, lay.kcsy, t.kcsy);
  save_rows(s, lay.kcly, t.kcly);
  save_rows(s, lay.kccy, t.kccy);
  for (int k = 0; k < 6; ++k) s[lay.carm + k] = w.carm[k];
}

// Stage voltages: a stage in service follows its arm, one out of service
// decays once per step.
void stage_voltages(Swc& w, const Params& p, bool once) {
  // The exact decay exp(-delt / (RDIS CSTAGE)) lies in (0, 1); its first-order
  // form is held there so that a short time constant cannot grow the voltages.
  const double decay = std::max(0.0, 1.0 - e_s1::delt / (p.rdis * p.cstage));
  // The factor covers the whole network step, hence the once flag: applied per sub-step it would
  // discharge idle stages too fast. With delt = 50 us and RDIS CSTAGE = 1 ms it is 0.95; with a
  // time constant below delt it is 0.
  for (int k = 0; k < 6; ++k) {
    const int n = w.ncarm[k];
    if (n < w.ncap && once)
      for (int m = std::max(n, 0); m < w.ncap; ++m) w.vstg[k][m] *= decay;
    const double a = svc::arm_voltage(w, k);
    for (int m = 0; m < std::min(n, w.ncap); ++m) w.vstg[k][m] = a;
  }
}

// ISEC(6) has no derivative of its own and is copied unchanged; svc_step sets it from ISEC(4..5)
// after the last pass.
void add_scaled(State& out, const State& x0, const State& d, double h) {
  for (int i = 0; i < 3; ++i) out.ipri[i] = x0.ipri[i] + h * d.ipri[i];
  for (int i = 0; i < 5; ++i) out.isec[i] = x0.isec[i] + h * d.isec[i];
  out.isec[5] = x0.isec[5];
  for (int k = 0; k < 6; ++k) {
    out.vsnb[k] = x0.vsnb[k] + h * d.vsnb[k];
    out.irea[k] = x0.irea[k] + h * d.irea[k];
  }
  for (int m = 0; m < 4; ++m) out.vcap[m] = x0.vcap[m] + h * d.vcap[m];
}

// The integrated state as modes see it: ISEC(1..5), VSNB, IREA, VCAP. The
// winding-1 currents drive nothing (their modes are 0) and ISEC(6) follows
// from ISEC(4..5).
constexpr int kModes = 21;
// Returns a reference, so state_stability can both set a unit state and read a derivative through
// the same numbering: 5 + 6 + 6 + 4 = 21 items.
double& mode_item(State& x, int i) {
  if (i < 5) return x.isec[i];
  if (i < 11) return x.vsnb[i - 5];
  if (i < 17) return x.irea[i - 11];
  return x.vcap[i - 17];
}

// A value rounded to three significant digits, for a message.
double three_digits(double v) {
  // Zero has no logarithm and non-finite values no digits, so they pass through. For 0.0123456 the
  // exponent is -4, m = round(123.456) = 123, and the result 123 / 10^4 = 0.0123. Negative
  // exponents divide by a positive power of ten, which is exact for moderate sizes, and so add no
  // stray digits.
  if (!std::isfinite(v) || v == 0.0) return v;
  const int e = static_cast<int>(std::floor(std::log10(std::abs(v)))) - 2;
  const double m = std::round(e < 0 ? v * std::pow(10.0, -e) : v / std::pow(10.0, e));
  return e < 0 ? m / std::pow(10.0, -e) : m * std::pow(10.0, e);
}

// Factor of the three passes for one mode: 1 + z + z^2 + z^3.
double pass_growth(std::complex<double> z) { return std::abs(1.0 + z + z * z + z * z * z); }
// Rounding alone never counts as growth.
bool bounded(std::complex<double> z) { return pass_growth(z) <= 1.0 + 1e-12; }

}  // namespace

namespace svc {

// Returns false for a singular matrix, with ltinv and kpsc left unset; svc400 reports that as a
// data error. The diagonal element of winding 7 shows the reduction: L77 - L79 - L97 + L99.
bool reduce_coils(const double (&l)[9][9], Reduced& r) {
  // The currents of the star winding are constrained by I9 = -(I7 + I8): the
  // reduced matrix is T' L T with T the 9 x 8 map of the constraint, rows 7
  // and 8 taken less row 9 and columns 7 and 8 less column 9.
  double lti[64];  // column-major
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      double v = l[i][j];
      if (j >= 6) v -= l[i][8];
      if (i >= 6) v -= l[8][j];
      if (i >= 6 && j >= 6) v += l[8][8];
      lti[j * 8 + i] = v;
    }
  }
  // Row 9 is kept in reduced form as well: svc_step multiplies it by the current rates to recover
  // the voltage of winding 9, which the reduction removed from the unknowns.
  for (int j = 0; j < 6; ++j) r.l9[j] = l[8][j];
  r.l9[6] = l[8][6] - l[8][8];
  r.l9[7] = l[8][7] - l[8][8];
  const double l14 = l[3][3] * l[0][0];
  // Leakage seen from winding 1 against winding 4. With L11 = L44 = 1 and L41 = 0.95 it is 2 * (1
  // - 0.95) = 0.1. A product that is not positive gives 0, which avoids the root and the division.
  r.lleak = l14 > 0.0 ? 2.0 * l[0][0] * (1.0 - l[3][0] / std::sqrt(l14)) : 0.0;

  // The inverse as matinv forms it, with the determinant kept.
  double work[64], inv[64];
  int lp[8], mp[8];
  // The matrix is written row by row and the result read back in the same order, so the two
  // transpositions cancel. minv leaves the inverse in work itself.
  for (int i = 0, k = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) work[k++] = lti[(j)*8 + i];
  double det = 0.0;
  minv(work, 64, 8, det, lp, mp);
  if (det == 0.0) return false;
  for (int i = 0, k = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) inv[j * 8 + i] = work[k++];
  // Maps the four bank voltages to the eight reduced winding voltages. Rows 1 to 3 stay 0 because
  // dervs brings in the terminal voltages through ltinv. Row 6 is minus the sum of the first
  // bank's pair; rows 7 and 8 are differences from winding 9, namely -(v3 + v4) and -v4, and must
  // agree with the arm voltages formed in svc_step.
  double ksc[32] = {};  // 8 x 4, column-major
  ksc[0 * 8 + 3] = 1.0;
  ksc[1 * 8 + 4] = 1.0;
  ksc[0 * 8 + 5] = ksc[1 * 8 + 5] = -1.0;
  ksc[2 * 8 + 6] = ksc[3 * 8 + 6] = -1.0;
  ksc[3 * 8 + 7] = -1.0;
  double kpsc[32];
  mymatmul(inv, ksc, 8, 8, 4, kpsc, 1.0);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) r.ltinv[i][j] = inv[j * 8 + i];
    for (int m = 0; m < 4; ++m) r.kpsc[i][m] = kpsc[m * 8 + i];
  }
  return true;
}

// The two opposed valves count as one resistance, the lower of the two, with the series RSN-CSN
// snubber across it; r is the share of the reactor current that enters the snubber. With RSN = 99
// and r_arm = 1, r = 0.01 and kll = -0.99 / LR, the parallel value of 99 and 1. RSN = 0 gives r =
// 1 and kll = 0.
void arm_coefficients(Tcr& t, const Params& p, int k, double rfwd, double rrev) {
  const double r_arm = std::min(rfwd, rrev);
  const double r = 1.0 / (p.rsn / r_arm + 1.0);
  t.kvcsl[k] = r / p.csn;
  t.kvcs[k] = -t.kvcsl[k] / r_arm;
  t.kll[k] = -r * p.rsn / p.lr;
  t.klcs[k] = -r / p.lr;
}

// Solves the charge balance of three arms whose voltages sum to 0 for the first two voltages. It
// needs at least two capacitances above 0, or d is infinite. Each row of kcs sums to 0, so equal
// currents in the three arms move no voltage. With three equal arms C the kcc terms reduce to -1 /
// (RDIS C) on the diagonal and 0 beside it.
void bank_coefficients(Tcr& t, const Swc& w, double rdis) {
  const double c1 = w.carm[0], c2 = w.carm[1], c3 = w.carm[2];
  const double d = 1.0 / (c1 * c3 + c3 * c2 + c2 * c1);
  t.kcs[0][0] = -(c3 + c2) * d;
  t.kcs[0][1] = c3 * d;
  t.kcs[0][2] = c2 * d;
  t.kcs[1][0] = c3 * d;
  t.kcs[1][1] = -(c3 + c1) * d;
  t.kcs[1][2] = c1 * d;
  t.kcc[0][0] = -(c3 + 2.0 * c2) / rdis * d;
  t.kcc[0][1] = (c3 - c2) / rdis * d;
  t.kcc[1][0] = (c3 - c1) / rdis * d;
  t.kcc[1][1] = -(c3 + 2.0 * c1) / rdis * d;
  const double c4 = w.carm[3], c5 = w.carm[4], c6 = w.carm[5];
  const double e = 1.0 / (c4 * c6 + c6 * c5 + c5 * c4);
  t.kcly[0][0] = -(c5 + c6) * e;
  t.kcly[0][1] = c6 * e;
  t.kcly[0][2] = c5 * e;
  t.kcly[1][0] = c6 * e;
  t.kcly[1][1] = -(c4 + c6) * e;
  t.kcly[1][2] = c4 * e;
  // Two columns are enough for the star winding, as its third current is minus the sum of the
  // first two.
  t.kcsy[0][0] = c5 * e;
  t.kcsy[0][1] = -c6 * e;
  t.kcsy[1][0] = c4 * e;
  t.kcsy[1][1] = (c4 + c6) * e;
  t.kccy[0][0] = -(c6 + 2.0 * c5) / rdis * e;
  t.kccy[0][1] = (c6 - c5) / rdis * e;
  t.kccy[1][0] = (c6 - c4) / rdis * e;
  t.kccy[1][1] = -(c6 + 2.0 * c4) / rdis * e;
}

// The third row follows from the third arm voltage being minus the sum of the other two. Both
// banks share this matrix in dervs.
void klc_from_lr(Tcr& t, double lr) {
  t.klc[0][0] = t.klc[1][1] = 1.0 / lr;
  t.klc[2][0] = t.klc[2][1] = -1.0 / lr;
  t.klc[1][0] = t.klc[0][1] = 0.0;
}

void load_dynamic(Tcr& t, Swc& w, kv::Slots s, const Layout& lay) {
  for (int k = 0; k < 6; ++k) {
    t.kvcsl[k] = s[lay.kvcsl + k];
    t.kvcs[k] = s[lay.kvcs + k];
    t.kll[k] = s[lay.kll + k];
    t.klcs[k] = s[lay.klcs + k];
    w.ncarm[k] = kv::nint(s[lay.ncarm + k]);
    w.carm[k] = s[lay.carm + k];
    w.icapp[k] = s[lay.icap + k];
    w.vprev[k] = s[lay.vprev + k];
    w.varm[k] = s[lay.varm + k];
    // The arm charges are not kept in the slots and start from 0 at each load.
    w.qarm[k] = 0.0;
    // Ten slots per arm, counted from 1: arm 1 stage 1 lies at vstg0 + 11 and arm 6 stage 10 at
    // vstg0 + 70. svc_step writes with the same formula.
    for (int m = 0; m < kMaxStages; ++m) w.vstg[k][m] = s[lay.vstg0 + 10 * (k + 1) + m + 1];
  }
  load_rows(s, lay.kcs, t.kcs);
  load_rows(s, lay.kcc, t.kcc);
  load_rows(s, lay.kcsy, t.kcsy);
  load_rows(s, lay.kcly, t.kcly);
  load_rows(s, lay.kccy, t.kccy);
}

// Starts with uncharged stages, the same count in all six arms and both valves of each arm
// blocked. The capacitances reach the slots later, when svc_step saves the banks at time zero.
void init_stages(Swc& w, kv::Slots s, const Layout& lay, const Params& p, int nc0, int& ntarget) {
  (void)lay;
  for (int k = 0; k < 6; ++k) {
    for (int m = 0; m < kMaxStages; ++m) w.vstg[k][m] = 0.0;
    w.qarm[k] = 0.0;
    w.carm[k] = initial_arm_capacitance(p, nc0);
    w.ncarm[k] = nc0;
    s[kValves.fwd[k]] = p.roff;
    s[kValves.rev[k]] = p.roff;
  }
  ntarget = nc0;
}

Stability svc_step(Tcr& t, Swc& w, const Params& p, kv::Slots s, const Layout& lay,
                   const Controls& c, bool timezero, int& req, int& dir, int& ntarget,
                   PieceLog* log) {
  const double delt = e_s1::delt;
  const kv::Slots fire(s.data() + 2, 36);  // the cursor after the predictor
  // mode 1 is a full sub-step or the end of a refined one, 0 a short piece of 1 / (nsub nref), and
  // -1 announces one last piece that covers what is left. frac is the length of the next piece as
  // a fraction of delt.
  int mode = 1, changed = 0;
  double frac = 1.0 / c.nsub;
  for (int sub = 1; sub <= c.nsub; ++sub) {
    int j = 1;
    for (;;) {
      State x0 = load_state(s);
      // stage_operation works on w, so it must see the bank voltages of this attempt; after a
      // switch they are taken back into x0.
      for (int m = 0; m < 4; ++m) w.vcap[m] = x0.vcap[m];
      double iv[6];
      valve_currents(t, p, x0, iv);
      capacitor_currents(t, w, x0);

      // Firing, once per step.
      if (c.fmode == 0) {
        if (sub == 1 && j == 1 && mode == 1)
          firctl(c.alpha, c.kp, c.ki, c.enable, t.vph[0], t.vph[1], t.vph[2], fire);
      } else if (c.enable < 1) {
        // Clearing the gates does not stop a conducting valve: thyrx turns it off when its current
        // reverses.
        for (int g = 0; g < 6; ++g) s[slot::gates1 + g] = s[slot::gates2 + g] = 0.0;
      }

      // First valve pass, on the saved resistances.
      double gf[6], gr[6], rf[6], rr[6];
      arm_gates(s, gf, gr);
      for (int k = 0; k < 6; ++k) {
        rf[k] = s[kValves.fwd[k]];
        rr[k] = s[kValves.rev[k]];
      }
      bool turnoff = false;
      const bool switched = valve_pass(iv, gf, gr, rf, rr, p, turnoff);
      for (int k = 0; k < 6; ++k) {
        s[kValves.fwd[k]] = rf[k];
        s[kValves.rev[k]] = rr[k];
      }
      s[slot::switched] = switched ? 1.0 : 0.0;
      // Without a change of valve state the coefficients from the slots still fit. At time zero
      // there are none yet, so they are built whatever the valves do.
      if (timezero || switched) {
        for (int k = 0; k < 6; ++k) arm_coefficients(t, p, k, rf[k], rr[k]);
        save_arm_coefficients(t, s, lay);
      }

      // Capacitor stages. A switched stage leaves the banks charge-balanced;
      // the balanced voltages are kept even if this attempt is repeated.
      if (stage_operation(w, p, req, dir, ntarget, changed) != 0) {
        for (int m = 0; m < 4; ++m) x0.vcap[m] = w.vcap[m];
        save_vcap(s, x0.vcap);
        // Another arm capacitance moves the modes.
        const Stability st = valve_stability(t, p, w.carm, w.ncarm, c.nsub);
        // Returns in mid-step, with the new bank coefficients neither built nor saved. The caller
        // has to end the run on such a finding, as svc400 does.
        if (!st.holds(c.nsub)) return st;
      }
      for (int k = 0; k < 6; ++k) {
        s[lay.vprev + k] = w.vprev[k];
        s[lay.icap + k] = w.icap[k];
        s[lay.ncarm + k] = w.ncarm[k];
      }
      stage_voltages(w, p, sub == 1 && j == 1 && mode == 1);
      for (int k = 0; k < 6; ++k)
        for (int m = 0; m < kMaxStages; ++m) s[lay.vstg0 + 10 * (k + 1) + m + 1] = w.vstg[k][m];
      s[lay.ntarget] = ntarget;
      s[lay.dir] = dir;
      // Has to come after the stage operation and before the first dervs, which reads these
      // matrices.
      if (timezero || changed != 0) {
        bank_coefficients(t, w, p.rdis);
        save_bank(t, w, s, lay);
      }

      // Three passes from the loaded state.
      const double h = delt * frac;
      // All three passes start again from x0, each with the derivative of the previous estimate:
      // x3 = x0 + h f(x0 + h f(x0 + h f(x0))). For a mode with z = h lambda this multiplies it by
      // 1 + z + z^2 + z^3, the factor that pass_growth tests; another scheme here needs another
      // factor there.
      State d, x1, x2, x3;
      dervs(t, x0, d);
      add_scaled(x1, x0, d, h);
      dervs(t, x1, d);
      add_scaled(x2, x0, d, h);
      dervs(t, x2, d);
      add_scaled(x3, x0, d, h);
      x3.isec[5] = -(x3.isec[3] + x3.isec[4]);

      // Second valve pass, on copies.
      valve_currents(t, p, x3, iv);
      // This pass just looks ahead for a turn-off at the end of the piece. Its resistances are
      // dropped: the next first pass finds the same current in the saved state and makes the
      // change for good.
      valve_pass(iv, gf, gr, rf, rr, p, turnoff);

      // Refinement after a turn-off. Only the step's own attempt is
      // repeated: a turn-off in the last refined piece ends the sub-step.
      if (mode == -1) {
        mode = 1;
      } else if (turnoff && mode == 0) {
        mode = -1;
        // Covers the rest of the sub-step in one piece. With nsub = 2 and nref = 5 the short
        // pieces are 0.1 delt; a turn-off in the third leaves (5 - 3) / 10 = 0.2, and 3 * 0.1 +
        // 0.2 gives the full 0.5. At j = nref nothing is left, so the sub-step ends.
        frac = static_cast<double>(c.nref - j) / (c.nsub * c.nref);
        if (j == c.nref) mode = 1;
      } else if (turnoff && mode == 1 && c.nref > 1) {
        mode = 0;
        // The continue skips the outputs, so the long attempt is discarded and the state is loaded
        // again. Valve and stage changes made at its start are already in the slots and stay.
        frac = 1.0 / (c.nsub * c.nref);
        continue;
      }

      // Outputs.
      w.varm[0] = x3.vcap[0];
      w.varm[1] = x3.vcap[1];
      w.varm[2] = -x3.vcap[0] - x3.vcap[1];
      // Voltage of winding 9 from its inductance row and the current rates; d still holds the
      // derivatives of the last pass.
      double v9 = 0.0;
      for (int m = 0; m < 3; ++m) v9 += p.l9[m] * d.ipri[m];
      for (int m = 0; m < 5; ++m) v9 += p.l9[3 + m] * d.isec[m];
      w.varm[5] = v9;
      // Arms 4 and 5 are the voltage of winding 9 plus the differences laid down in ksc.
      w.varm[3] = w.varm[5] - x3.vcap[2] - x3.vcap[3];
      w.varm[4] = w.varm[5] - x3.vcap[3];
      for (int m = 0; m < 4; ++m) w.vcap[m] = x3.vcap[m];
      for (int k = 0; k < 6; ++k) s[lay.varm + k] = w.varm[k];
      s[slot::varm3] = w.varm[2];
      save_state(s, x3);
      // Records the lengths of accepted pieces, up to 64; discarded attempts do not appear.
      if (log != nullptr && log->n < 64) log->h[log->n++] = h;

      if (mode == 1 || j == c.nref) break;
      ++j;
    }
    frac = 1.0 / c.nsub;
    mode = 1;  // a sub-step left in refinement does not carry it into the next
  }
  return {};
}

Stability state_stability(const Tcr& t, const Params& p, const double (&r_arm)[6],
                          const double (&carm)[6], int nsub) {
  // Works on a copy, because the trial resistances and capacitances must not reach the
  // coefficients the step is running with.
  Tcr m = t;
  for (double& v : m.vph) v = 0.0;  // the modes of the state alone
  for (int k = 0; k < 6; ++k) arm_coefficients(m, p, k, r_arm[k], r_arm[k]);
  Swc w;
  for (int k = 0; k < 6; ++k) w.carm[k] = carm[k];
  bank_coefficients(m, w, p.rdis);

  // The state matrix, column by column, from the derivatives themselves.
  double a[kModes * kModes];
  // With the terminal voltages at 0 the equations are linear and homogeneous, so the derivative of
  // unit state j is column j of the matrix. ISEC(6) may stay 0, as dervs does not read it.
  for (int j = 0; j < kModes; ++j) {
    State x{}, dx{};
    mode_item(x, j) = 1.0;
    dervs(m, x, dx);
    for (int i = 0; i < kModes; ++i) a[j * kModes + i] = mode_item(dx, i);
  }
  double wr[kModes], wi[kModes];
  if (!eigenvalues(a, kModes, wr, wi)) return {};

  Stability st;
  int limiting = -1;
  const double delt = e_s1::delt;
  for (int k = 0; k < kModes; ++k) {
    // A real part above 0 counts as 0, leaving the mode to be judged by its oscillation. A mode at
    // 0 has factor 1 for any step and is skipped.
    const std::complex<double> z1(std::min(wr[k], 0.0) * delt, wi[k] * delt);  // h at NSUB 1
    if (z1 == 0.0) continue;
    const double growth = pass_growth(z1 / static_cast<double>(nsub));
    // The region where the factor stays within 1 is star-shaped about 0 in
    // the left half-plane, at most 1.36 from it: find its edge on this
    // mode's ray, then the smallest n that brings z1 / n inside.
    const std::complex<double> dir = z1 / std::abs(z1);
    double lo = 0.0, hi = 2.0;
    for (int it = 0; it < 64; ++it) {
      const double mid = 0.5 * (lo + hi);
      (bounded(mid * dir) ? lo : hi) = mid;
    }
    // For a real mode with z1 = -3 the edge lies at about 1.353, so the guess is ceil(2.22) = 3.
    // An nsub of 2 would give z = -1.5 and a factor of 1.625. The two loops that follow correct a
    // guess that rounding put one off; a mode without a usable edge gets INT_MAX.
    const double guess = lo > 0.0 ? std::ceil(std::abs(z1) / lo) : double(INT_MAX);
    int n = static_cast<int>(std::clamp(guess, 1.0, double(INT_MAX)));
    while (n < INT_MAX && !bounded(z1 / static_cast<double>(n))) ++n;
    while (n > 1 && bounded(z1 / static_cast<double>(n - 1))) --n;
    if (limiting < 0 || n > st.nsub_min || (n == st.nsub_min && growth > st.growth)) {
      st.nsub_min = n;
      st.growth = growth;
      limiting = k;
    }
  }
  // An arm's own mode: a root of its reactor and snubber alone, the bank
  // held (within 5 %).
  if (limiting < 0) return st;
  const std::complex<double> lambda(wr[limiting], wi[limiting]);
  for (int k = 0; k < 6 && st.arm_mode == ArmMode::none; ++k) {
    // Trace and determinant of the 2 x 2 system of VSNB and IREA give the two roots of the arm.
    // The limiting mode is compared with them arm by arm until one matches.
    const double tr = m.kvcs[k] + m.kll[k];
    const double det = m.kvcs[k] * m.kll[k] - m.kvcsl[k] * m.klcs[k];
    const std::complex<double> disc = std::sqrt(std::complex<double>(0.25 * tr * tr - det));
    for (const std::complex<double> own : {0.5 * tr + disc, 0.5 * tr - disc})
      if (std::abs(lambda - own) <= 0.05 * std::abs(own))
        st.arm_mode = r_arm[k] == p.ron ? ArmMode::snubber : ArmMode::reactor;
  }
  return st;
}

namespace {

// The finding that needs more sub-steps; on a tie the one with a clearly
// larger factor, else a.
const Stability& worse(const Stability& a, const Stability& b) {
  // The margin of 0.1 % keeps rounding from deciding a tie. Argument order matters, since a near
  // tie goes to a.
  if (b.nsub_min != a.nsub_min) return b.nsub_min > a.nsub_min ? b : a;
  return b.growth > a.growth * (1.0 + 1e-3) ? b : a;
}

}  // namespace

Stability valve_stability(const Tcr& t, const Params& p, const double (&carm)[6],
                          const int (&stages)[6], int nsub) {
  Stability found;
  bool first = true;
  // Valves are varied by group, arms 1 to 3 and arms 4 to 6, which gives four cases. Near ties go
  // to the earlier one in this list.
  for (const Valves v : {Valves::blocked, Valves::conducting, Valves::group1, Valves::group2}) {
    double r[6];
    for (int k = 0; k < 6; ++k) {
      const bool on = v == Valves::conducting || (v == Valves::group1 && k < 3) ||
                      (v == Valves::group2 && k >= 3);
      // p.ron is passed on unchanged, which the exact comparison that names the snubber mode
      // relies on.
      r[k] = on ? p.ron : p.roff;
    }
    Stability st = state_stability(t, p, r, carm, nsub);
    st.valves = v;
    for (int k = 0; k < 6; ++k) st.stages[k] = stages[k];
    found = first ? st : worse(found, st);
    first = false;
  }
  return found;
}

Stability reachable_stability(const Tcr& t, const Params& p, int ncap, int nsub) {
  const auto judge = [&](const int (&stages)[6]) {
    double carm[6];
    for (int k = 0; k < 6; ++k) carm[k] = stage_capacitance(p.cstage, p.cmin, stages[k]);
    return valve_stability(t, p, carm, stages, nsub);
  };
  Stability found;
  // Runs from the full bank down to none, so a near tie names the larger stage count.
  for (int n = ncap; n >= 0; --n) {
    const int alike[6] = {n, n, n, n, n, n};
    found = n == ncap ? judge(alike) : worse(found, judge(alike));
  }
  // Arms apart are named only where they need more sub-steps than any
  // count alike.
  for (int n = 0; n < ncap; ++n) {
    // Mixed counts are tried just where one more stage more than doubles an arm: a rise from 5 to
    // 105 uF qualifies, one from 105 to 205 uF does not. This limits the work, as each count tried
    // costs 62 mixes of four valve cases.
    if (!(stage_capacitance(p.cstage, p.cmin, n + 1) > 2.0 * stage_capacitance(p.cstage, p.cmin, n)))
      continue;
    // Bit k adds a stage to arm k + 1: with n = 0, mask 5 puts one stage in arms 1 and 3. Masks 0
    // and 63 are the equal counts already judged.
    for (int mask = 1; mask < 63; ++mask) {
      int apart[6];
      for (int k = 0; k < 6; ++k) apart[k] = n + ((mask >> k) & 1);
      const Stability st = judge(apart);
      if (st.nsub_min > found.nsub_min) found = st;
    }
  }
  return found;
}

// The arms as they stand are judged too, since they may hold a mix that reachable_stability does
// not try. Being first, they are the state named on a near tie.
Stability run_stability(const Tcr& t, const Params& p, const double (&carm)[6],
                        const int (&stages)[6], int ncap, int nsub) {
  return worse(valve_stability(t, p, carm, stages, nsub), reachable_stability(t, p, ncap, nsub));
}

// Returns two lines, the finding and the remedy; the caller puts its own name in front of the
// first. A mode that belongs to one arm is described by its time constant, since the state of the
// other arms would mislead; otherwise the valve and stage state is named.
std::array<std::string, 2> nsub_refusal(const Stability& st, const Params& p, int nsub,
                                        const std::string& when) {
  std::string state;
  if (st.arm_mode == ArmMode::snubber) {
    state = "with a valve conducting, the snubber's time constant RSN*CSN = " +
            kv::fmt::real_free(three_digits(p.rsn * p.csn)) + " s,";
  } else if (st.arm_mode == ArmMode::reactor) {
    state = "with the valves of an arm blocked, its reactor against the snubber capacitor, "
            "sqrt(LR*CSN) = " +
            kv::fmt::real_free(three_digits(std::sqrt(p.lr * p.csn))) + " s,";
  } else {
    switch (st.valves) {
      case Valves::blocked: state = "with the valves blocked"; break;
      case Valves::conducting: state = "with the valves conducting"; break;
      case Valves::group1: state = "with the valves of group 1 conducting, those of group 2 blocked"; break;
      case Valves::group2: state = "with the valves of group 2 conducting, those of group 1 blocked"; break;
    }
    const int* n = st.stages;
    if (std::all_of(n, n + 6, [&](int x) { return x == n[0]; })) {
      state += n[0] == 0 ? " and no stage in service,"
                         : " and " + std::to_string(n[0]) + (n[0] == 1 ? " stage" : " stages") +
                               " in service,";
    } else {
      state += " and " + std::to_string(n[0]);
      for (int k = 1; k < 6; ++k) state += ", " + std::to_string(n[k]);
      state += " stages in service in arms 1 to 6,";
    }
  }
  const std::string factor = kv::trim(kv::fmt::format_record("(G10.3)", st.growth));
  return {when + "NSUB = " + std::to_string(nsub) + " is too small: " + state +
              " a mode of the compensator grows by a factor of " + factor + " per sub-step",
          "The smallest NSUB that is stable in every state of the valves and stages with the "
          "time step " + kv::fmt::real_free(e_s1::delt) + " s is " + std::to_string(st.nsub_min)};
}

std::string message_time() {
  return kv::fmt::real_free(std::round(e_s1::time * 1e9) / 1e9);  // to the nanosecond
}

std::string after_stage_change() {
  return "After a capacitor stage switched at " + message_time() + " s, ";
}

// Half the sum of L i^2 and C v^2. Currents and voltages come from the slots but the capacitances
// from w, so both must belong to the same moment, as they do after svc_step.
double stored_energy(const Params& p, const Swc& w, kv::Slots s) {
  const double v1 = s[slot::vcap1], v2 = s[slot::vcap1 + 1];
  const double v3 = s[slot::vcap3], v4 = s[slot::vcap3 + 1];
  const double arm[6] = {v1, v2, -v1 - v2, v3, v4, -v3 - v4};
  double li2 = 0.0, cv2 = 0.0, bank = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double i1 = s[slot::irea1 + k], i4 = s[slot::irea4 + k];
    const double u1 = s[slot::vsnb1 + k], u4 = s[slot::vsnb4 + k];
    li2 += i1 * i1 + i4 * i4;
    cv2 += u1 * u1 + u4 * u4;
  }
  for (int k = 0; k < 6; ++k) bank += w.carm[k] * arm[k] * arm[k];
  return 0.5 * (p.lr * li2 + p.csn * cv2 + bank);
}

// Rated power over angular frequency: SRAT = 100 and FRAT = 60 give 0.265 before the factor
// kEnergyRatings.
double energy_bound(double srat, double frat) { return kEnergyRatings * srat / (kTwoPi * frat); }

// Reads the winding currents from the slots, so a call before svc_step gives the power at the
// start of the step and one after it the power at the end, both with the same terminal voltages.
double terminal_power(const Tcr& t, kv::Slots s) {
  double p = 0.0;
  for (int k = 0; k < 3; ++k) p += t.vph[k] * s[slot::ipri + k];
  return p;
}

// Adds the mean of the two powers times delt; 100 and 120 over 50 us add 0.0055. The account opens
// with the energy already held, at time zero or when the slot is 0, so that initial energy does
// not count as a gain from nowhere.
double take_in(kv::Slots s, double p0, double p1, double energy) {
  double& taken = s[slot::taken_in];
  taken = e_s1::timezero || taken == 0.0 ? energy : taken + 0.5 * e_s1::delt * (p0 + p1);
  return taken;
}

double energy_limit(double rated, double taken) {
  return kTakenIn * taken > rated ? kTakenIn * taken : rated;  // a NaN account gives the rated
}

std::string runaway_line(double energy, double rated, double taken) {
  const std::string held = "At " + message_time() +
                           " s the energy held in the reactors, snubbers and capacitor banks";
  const std::string what = ": the states of the compensator run away";
  // Tested first because a comparison with the bounds would mean nothing for such a value.
  if (!std::isfinite(energy)) return held + " is not a finite number" + what;
  const auto mj = [](double x) { return kv::fmt::real_free(three_digits(x)) + " MJ"; };
  return held + ", " + mj(energy) + ", exceeds both its bound of " + mj(rated) + ", " +
         std::to_string(static_cast<int>(kEnergyRatings)) + " times SRAT / (2 pi FRAT), and " +
         std::to_string(static_cast<int>(kTakenIn)) + " times the " + mj(taken) +
         " it has taken in" + what;
}

// Call it once per step: take_in adds to the account on each call. An empty string means the run
// may go on. The test is written as energy <= limit so that a NaN energy fails it and is reported.
std::string energy_guard(const Params& p, const Swc& w, const Tcr& t, kv::Slots s, double p0, double rated) {
  const double energy = stored_energy(p, w, s);
  const double taken = take_in(s, p0, terminal_power(t, s), energy);
  return energy <= energy_limit(rated, taken) ? std::string() : runaway_line(energy, rated, taken);
}

}  // namespace svc

// The terminal voltages drive the first three columns of ltinv and the bank voltages enter through
// kpsc. dx.isec[5] is left unset, so callers must not read it.
void dervs(const svc::Tcr& t, const svc::State& x, svc::State& dx) {
  double row[8];
  for (int i = 0; i < 8; ++i) {
    double d = 0.0;
    for (int p = 0; p < 3; ++p) d += t.ltinv[i][p] * t.vph[p];
    for (int m = 0; m < 4; ++m) d += t.kpsc[i][m] * x.vcap[m];
    row[i] = d;
  }
  for (int i = 0; i < 3; ++i) dx.ipri[i] = row[i];
  for (int i = 0; i < 5; ++i) dx.isec[i] = row[3 + i];
  const double arm[6] = {x.vcap[0] * t.klc[0][0],
                         x.vcap[1] * t.klc[1][1],
                         x.vcap[0] * t.klc[2][0] + x.vcap[1] * t.klc[2][1],
                         x.vcap[2] * t.klc[0][0],
                         x.vcap[3] * t.klc[1][1],
                         x.vcap[2] * t.klc[2][0] + x.vcap[3] * t.klc[2][1]};
  for (int k = 0; k < 6; ++k) {
    dx.vsnb[k] = t.kvcs[k] * x.vsnb[k] + t.kvcsl[k] * x.irea[k];
    dx.irea[k] = arm[k] + t.klcs[k] * x.vsnb[k] + t.kll[k] * x.irea[k];
  }
  bank_derivs(t, x, dx.vcap);
}

// A conducting valve ignores its gate and turns off once its current is below 0; a blocked one
// needs both gate and positive current. A current of exactly 0 changes nothing, and neither does a
// resistance that matches neither ron nor roff.
void thyrx(double x, double gate, double& r, double ron, double roff, int& flag) {
  flag = 0;
  if (std::abs(r - ron) <= 1e-6) {
    if (x < 0.0) {
      r = roff;
      flag = -1;
    }
  } else if (std::abs(r - roff) <= 1e-6) {
    if (gate > 0.5 && x > 0.0) {
      r = ron;
      flag = 1;
    }
  }
}

// Integrates the flux by the trapezoidal rule from the slope and flux of the previous step, held
// in two slots taken at the cursor. Calls must therefore come in the same order in every step, as
// the loop over the three terminals does.
double stsvc2(double v, double xs, double psik, double vbase, double iscale, double f, double tau,
              double& psi) {
  const kv::Slots s = kv::model_slots(2);
  // Uses the previous flux, so the new one needs no solving. A tau of 0 or less switches the decay
  // off.
  const double decay = tau > 0.0 ? s[2] / tau : 0.0;
  const double d = f * kTwoPi * (v / vbase * 1.225) - decay;
  psi = s[2] + e_s1::delt * (s[1] + d) * 0.5;
  double sat = 0.0;
  if (xs > 0.0) {
    // Between -psik and psik the current is 0; beyond it grows with the excess. With xs = 0.2,
    // psik = 1.1 and psi = 1.2 it is -(5 - 0.001) * 0.1 = -0.4999 before scaling. An xs of 0 or
    // less means no saturation.
    if (psi > psik) sat = -(1.0 / xs - 0.001) * (psi - psik);
    if (psi < -psik) sat = -(1.0 / xs - 0.001) * (psi + psik);
  }
  s[1] = d;
  s[2] = psi;
  return iscale * sat;
}
