// engine/components/loads.cpp: loads, filters and branch configuration.
#include "components/loads.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>

#include "base/format.h"
#include "components/access.h"
#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_warn.h"
#include "state/harmimp.h"
#include "state/ideal.h"

using kv::fmt::write_free;

namespace {

constexpr double kTwoPi = 6.283185307179586;
const std::string kDashes(47, '-');

// With no flag set, e_branch_cfg finds a zero total resistance and writes conductance 0, which is
// how a load is disabled.
struct Element {
  bool r = false, l = false, c = false;
};

// The same value into the three phase branches; a disabled load (no
// element) leaves them without conductance.
void load_branches(int ss, int br_a, int br_b, int br_c, Element e, double value) {
  const int r = e.r, l = e.l, c = e.c;
  // One value can serve as R, L and C because e_branch_cfg uses just the ones whose flag is set.
  // Note that it takes the branch before the subsystem.
  for (int br : {br_a, br_b, br_c}) e_branch_cfg(br, ss, r, l, c, value, value, value);
}

void disabled(const char* text) { korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text); }

// Companion model of the branch with conductance g and companion
// resistances rl and rc (all 0 for an open or ideal branch).
void write_companion(int br, int ss, double g, double rv, double rl, double rc) {
  using namespace branches;
  // The ON and OFF conductances are set too, so a later switching of the branch finds the same
  // value in both states.
  geq(br, ss) = geqd(br, ss) = geqon(br, ss) = geqof(br, ss) = g;
  if (g == 0.0) {
    rlg(br, ss) = rcg(br, ss) = rcl(br, ss) = rsc(br, ss) = rsl(br, ss) = 0.0;
    v12l(br, ss) = v20l(br, ss) = 0.0;
    return;
  }
  // With rv = 1, rl = 2 and rc = 1, g is 0.25 and the factors become rlg 0.5, rcg 0.25, rcl 0.5,
  // rsc 1 and rsl 0.75. They must be written before the internal voltages below, which use them.
  rlg(br, ss) = g * rl;
  rcg(br, ss) = g * rc;
  rcl(br, ss) = g * rl * rc;
  rsc(br, ss) = g * rl * (rv + rc);
  rsl(br, ss) = g * rc * (rv + rl);
  // Internal voltages from the present state, as the branch reader forms them.
  const double vb = vbranch(ss, br);
  v12l(br, ss) = rlg(br, ss) * vb - rsc(br, ss) * ccl(br, ss) + rcl(br, ss) * ccc(br, ss);
  v20l(br, ss) = rcg(br, ss) * vb + rcl(br, ss) * ccl(br, ss) - rsl(br, ss) * ccc(br, ss);
}

}  // namespace

// R is V squared over P: 100 MW at 230 kV gives 529 ohms in star and 1587 in delta. The negated
// comparisons also refuse NaN, and a negative p disables the load, unlike a negative q in the two
// reactive loads.
void resload_cfg(int ss, int br_a, int br_b, int br_c, int delta, double p, double v) {
  // V = 0 would give R = 0: a dead short, not a load.
  if (!(p > 1e-20) || !(v > 1e-20)) {
    disabled("Resistive load disabled due to unrealistic data");
    load_branches(ss, br_a, br_b, br_c, {}, 1.0);
    return;
  }
  double r = v * v / std::abs(p);
  if (delta != 0) r *= 3.0;
  load_branches(ss, br_a, br_b, br_c, {true, false, false}, r);
}

void indload_cfg(int ss, int br_a, int br_b, int br_c, int delta, double q, double v, double f) {
  if (!(std::abs(q) > 1e-20) || !(f > 1e-20) || !(v > 1e-20)) {
    disabled("Reactive load disabled due to unrealistic load or frequency");
    load_branches(ss, br_a, br_b, br_c, {}, 1.0);
    return;
  }
  // 100 MVAr at 230 kV and 60 Hz gives 529 / 377 = 1.403 H in star, 4.21 H in delta.
  double l = v * v / (f * kTwoPi * std::abs(q));
  if (delta != 0) l *= 3.0;
  load_branches(ss, br_a, br_b, br_c, {false, true, false}, l);
}

void capload_cfg(int ss, int br_a, int br_b, int br_c, int delta, double q, double v, double f) {
  // Q = 0 would give C = 0: no finite companion resistance.
  if (!(v > 1e-20) || !(f > 1e-20) || !(std::abs(q) > 1e-20)) {
    disabled("Capacitive load disabled due to unrealistic voltage or frequency");
    load_branches(ss, br_a, br_b, br_c, {}, 1.0);
    return;
  }
  // The factor 1e6 gives the microfarads e_branch_cfg expects: 100 MVAr at 230 kV and 60 Hz gives
  // 5.01 in star and 1.67 in delta.
  double c = std::abs(q) * 1e6 / (f * kTwoPi * v * v);
  if (delta != 0) c *= 0.333333333333333;
  load_branches(ss, br_a, br_b, br_c, {false, false, true}, c);
}

void e_branch_cfg(int br, int ss, int r_flag, int l_flag, int c_flag, double r, double l,
                  double c) {
  korva_testbrn("E_BRANCH_CFG", br, ss);
  using namespace branches;
  const int a = ief(br, ss), b = iet(br, ss);
  resistor(br, ss) = inductor(br, ss) = capacitr(br, ss) = false;
  // Read before write_companion replaces it; the matrix is later corrected by the difference, so
  // configuring a branch twice does not add its conductance twice.
  const double g_old = geq(br, ss);
  const double dt = e_s1::delt;
  // A companion conductance is written on every path: 0 when its
  // resistance is 0 or has no finite value.
  auto inverse = [](double x) { return std::abs(x) > 1e-20 && std::isfinite(x) ? 1.0 / x : 0.0; };

  double rl = 0.0;
  if (l_flag != 0) {
    inductor(br, ss) = true;
    // Trapezoidal rule: 0.1 H at a step of 50 us acts as 4000 ohms.
    rl = 2.0 * l / dt;
    harmimp::branch_l(br, ss) = l;
  } else {
    harmimp::branch_l(br, ss) = 0.0;
  }
  g2l(br, ss) = inverse(rl);

  double rc = 0.0;
  bool open = false;  // a capacitance of 0 blocks the branch
  if (c_flag != 0) {
    // The companion resistance is dt / (2 C) with C in microfarads: 10 uF at 50 us gives 25 / 10 =
    // 2.5 ohms.
    capacitr(br, ss) = true;
    if (c == 0.0)
      open = true;
    else
      rc = dt * 5e5 / c;
    harmimp::branch_c(br, ss) = c * 1e-6;
  } else {
    harmimp::branch_c(br, ss) = 0.0;
  }
  g2c(br, ss) = open ? 0.0 : inverse(rc);

  double rv = 0.0;
  if (r_flag != 0) {
    resistor(br, ss) = true;
    rv = r;
    // A resistance at or below 1/gonmax is dropped. Alone it makes the branch ideal and marks the
    // subsystem; in series with L or C only the resistive part goes, and the rest still provides a
    // finite conductance.
    if (1.0 / ideal::gonmax(ss) >= std::abs(r)) {
      rv = 0.0;
      write_free(std::cout, kDashes);
      write_free(std::cout, "Branch ", br, " in SS ", ss);
      if (l_flag != 0 || c_flag != 0) {
        resistor(br, ss) = false;
        write_free(std::cout, "Resistive portion");
      } else {
        idealbr(br, ss) = true;
        e_s0::idealss(ss) = true;
      }
      write_free(std::cout, "has been converted to an ideal branch because");
      write_free(std::cout, "R value is less than the user defined limit!");
      write_free(std::cout, kDashes);
    }
  }
  harmimp::branch_r(br, ss) = rv;

  // The parts are in series: 10 + 4000 + 2.5 ohms gives g = 1 / 4012.5 = 2.49e-4.
  const double req = rv + rl + rc;
  double g = std::abs(req) > 1e-20 && std::isfinite(req) ? 1.0 / req : 0.0;
  // A blocked capacitor leaves rc at 0, so without this line a 10 ohm resistor in series with it
  // would still conduct with 0.1.
  if (idealbr(br, ss) || open) g = 0.0;
  write_companion(br, ss, g, rv, rl, rc);

  // A switch's conductance enters the solution through the switch handling.
  if (switch_(br, ss)) return;
  const double dg = g - g_old;
  e_s0::RealView gm;
  e_s0::assign_gm_ptr(ss, gm);
  // Between two nodes the conductance goes to the two off-diagonal places alone; the diagonal
  // holds conductance to ground. With one end at node 0, a + b is simply the other node.
  if (a != 0 && b != 0) {
    gm(a, b) += dg;
    gm(b, a) += dg;
  } else if (a != 0 || b != 0) {
    const int k = a + b;
    gm(k, k) += dg;
  }
}

namespace {

// A NaN fails these comparisons and is refused. The sign of q is ignored, but a negative v is
// rejected.
bool valid_rating(double quality, double q, double v, double f0) {
  return quality >= 0.00001 && std::abs(q) >= 0.0001 && v >= 0.01 && f0 >= 0.01;
}

// C in farad and L of a filter tuned to f_tuned.
void tuned_branch(double f0, double f_tuned, double q, double v, double& l, double& c) {
  // The capacitor alone supplies the rating at f0, and L then resonates with it at f_tuned. For 10
  // MVAr, 100 kV, 50 Hz and a tuning of 250 Hz, C is 3.18e-6 F and L is 0.127 H.
  c = std::abs(q) / (v * v * kTwoPi * f0);
  const double wt = kTwoPi * f_tuned;
  l = 1.0 / (wt * wt * c);
}

}  // namespace

void tunedfilter1_cfg(double quality, double f0, double f_tuned, double q, double v, double& r,
                      double& l, double& c) {
  if (!valid_rating(quality, q, v, f0) || !(f_tuned >= 0.01))
    kv::component_error("TUNED_FILTER", {"Unrealistic specifications in Tuned Filter"});
  double cf = 0.0;
  tuned_branch(f0, f_tuned, q, v, l, cf);
  // R is the reactance of L at the tuned frequency divided by the quality: 200 ohms at quality 50
  // gives 4. The band-pass filter multiplies instead, so quality 2 gives 400 there.
  r = kTwoPi * f_tuned * l / quality;
  c = cf * 1e6;
}

void bandpassfilter1_cfg(double quality, double f0, double f_tuned, double q, double v, double& r,
                         double& l, double& c) {
  if (!valid_rating(quality, q, v, f0) || !(f_tuned >= 0.01))
    kv::component_error("BPASS_FILTER", {"Unrealistic specifications in Band Pass Filter"});
  double cf = 0.0;
  tuned_branch(f0, f_tuned, q, v, l, cf);
  r = kTwoPi * f_tuned * l * quality;
  c = cf * 1e6;
}

void ctypefilter1_cfg(double quality, double f0, double h, double q, double v, double& r,
                      double& l, double& c2, double& c1) {
  if (!valid_rating(quality, q, v, f0) || !(h >= 1.01))
    kv::component_error("CTYPE_FILTER", {"Unrealistic specifications in C-Type Filter"});
  const double x = v * v / std::abs(q);
  const double w0 = kTwoPi * f0;
  // L and c2 resonate at f0 and cancel there, leaving c1 to carry the rating. With x = 1000 ohms,
  // 50 Hz and h = 5, c1 is 3.18 uF, l 0.133 H and c2 24 times c1, or 76.4 uF. The lower limit on h
  // keeps h * h - 1 away from zero.
  c1 = 1e6 / (x * w0);
  l = x / (w0 * (h * h - 1.0));
  r = x * quality / h;
  c2 = (h * h - 1.0) * c1;
}

void korva_addgm(int npacked, int n, int ss, std::span<const int> nodes,
                 std::span<const double> packed) {
  if (!e_s1::timezero) return;
  // The 64-bit product cannot overflow for large n; three ports need 6 values. A negative n is
  // caught even with npacked = -1, because the cast to size_t below makes it huge.
  const std::int64_t want = n < 0 ? -1 : std::int64_t{n} * (n + 1) / 2;
  if (want != npacked || std::int64_t{npacked} > static_cast<std::int64_t>(packed.size()) ||
      static_cast<std::size_t>(n) > nodes.size()) {
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "dimension mismatch");
    korva_quit("KORVA_ADD_GM", 0);
  }
  korva_testssn("KORVA_ADD_GM", ss);
  // All nodes are checked before the first matrix entry changes; grounded ports have no node to
  // check.
  for (int i = 0; i < n; ++i)
    if (nodes[i] != 0) korva_testnn("KORVA_ADD_GM", nodes[i], ss);

  // Y(i, j), i >= j, 1-based, from the packed lower triangle by rows.
  auto y = [&](int i, int j) {
    if (i < j) std::swap(i, j);
    // Entry (3, 2) is at 3 + 1 = 4, the fifth value, after 11, 21, 22 and 31.
    return packed[static_cast<std::size_t>(i) * (i - 1) / 2 + (j - 1)];
  };
  // The conductance-matrix convention: between ports off the diagonal, to
  // ground on it.
  auto a = [&](int i, int j) {
    // A conductance of 0.5 between two ports has Y = 0.5 on the diagonal and -0.5 off it; this
    // gives 0.5 between the nodes and a row sum of 0 to ground.
    if (i != j) return -y(i, j);
    double sum = y(i, i);
    for (int k = 1; k <= n; ++k)
      if (k != i) sum += y(i, k);
    return sum;
  };

  e_s0::RealView gm;
  e_s0::FlagView filled;
  e_s0::assign_gm_ptr(ss, gm);
  e_s0::assign_filled_ptr(ss, filled);
  for (int i = 1; i <= n; ++i) {
    const int p = nodes[i - 1];
    if (p != 0) gm(p, p) += a(i, i);
    for (int j = 1; j <= n; ++j) {
      if (j == i) continue;
      const int q = nodes[j - 1];
      // Both orders of a pair come by, so (p, q) and (q, p) are filled in separate passes; the
      // grounded case needs j > i to count once.
      if (p != 0 && q != 0) {
        gm(p, q) += a(i, j);
        filled(p, q) = true;
      } else if (j > i && (p != 0) != (q != 0)) {
        // One port of the pair grounded: a conductance from the other's
        // node to ground, entered once per pair.
        const int k = p != 0 ? p : q;
        gm(k, k) += a(i, j);
        filled(k, k) = true;
      }
    }
  }
}
