// engine/hostlink/power_flow.cpp: the power-flow display values TELMA shows:
// a voltage per display bus and current, active and reactive power per
// display element, each smoothed by a first-order filter of 1/50 s so that
// TELMA sees steady magnitudes rather than waveforms.
#include <algorithm>
#include <cmath>

#include "hostlink/messages.h"
#include "hostlink/protocol.h"
#include "lines/line_tables.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s5.h"
#include "state/e_s7.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/pf_display.h"

namespace {

using namespace pf_display;

// For balanced sine waves the spread between the highest and lowest phase voltage averages 3 sqrt
// 2 / pi = 1.3505 times the line-line RMS value, and 1.3505 times this factor is 1.
constexpr double kV = 0.7404804896930618;   // pi / (3 sqrt 2): six-pulse average to line-line RMS
constexpr double kI = 0.42751661005395525;  // pi / (3 sqrt 6)
constexpr double kQ = 0.577350269189626;    // 1 / sqrt 3

// An array that is not allocated counts as length 0, so a check of an index against 1..ext fails
// and the array is not read.
template <class A>
int ext(const A& a, int dim) {
  return a.allocated() ? a.extent(dim) : 0;
}

bool valid_ss(int ss) { return ss >= 1 && ss <= int2::nmat && ss <= ext(e_s0::vdc, 2); }

// The caller must have passed ss through valid_ss, because mbus is read here without a lower
// check. The count is held to the rows of vdc, which the node numbers address.
int nodes_of(int ss) {
  const int n = ext(e_s0::vdc, 1);
  return ss <= ext(e_s0::mbus, 1) ? std::min(e_s0::mbus(ss), n) : n;
}

// Sets a configured number to 0 ("none") when it names nothing in the case.
bool keep(int& number, bool valid) {
  // Zero already means none and counts as correct; only a number that had to be cleared gives
  // false and so leads to the warning.
  if (number == 0 || valid) return true;
  number = 0;
  return false;
}

// TELMA builds the configuration from the same case, but nothing from the
// link addresses an array unchecked: numbers outside the network's tables
// become 0, once, with one warning.
void check_configuration() {
  bool ok = true;
  const int buses = std::min(ext(pfsubs, 1), ext(pfnodes, 1));
  for (int g = 1; g <= buses; ++g) {
    // keep stands to the left of && so that it still runs once ok is false; the other way round,
    // the first bad number would leave the later ones unchecked.
    ok = keep(pfsubs(g, 1), valid_ss(pfsubs(g, 1))) && ok;
    // Read again, since keep may just have cleared it: with subsystem 0 the three node numbers of
    // the bus are cleared as well.
    const int ss = pfsubs(g, 1);
    for (int k = 1; k <= 3; ++k) {
      const int t = pfnodes(g, k);
      ok = keep(pfnodes(g, k), ss != 0 && t >= 1 && t <= nodes_of(ss)) && ok;
    }
  }
  const int elements = ext(pfbus, 1);
  for (int e = 1; e <= elements; ++e) {
    const int b = pfbus(e);
    // A bus number outside the table is not changed in pfbus; it gives subsystem 0 here, which
    // clears the element's branches, and calc_pf tests the number again.
    const int ss = b >= 1 && b <= buses ? pfsubs(b, 1) : 0;
    const int branches_of_ss =
        ss != 0 ? std::min(ss <= ext(int2::insb, 1) ? int2::insb(ss) : 0, ext(branches::cbr, 1)) : 0;
    for (int p = 1; p <= 3; ++p) {
      for (int j = 1; j <= ext(pfbranch, 3); ++j) {
        const int k = pfbranch(e, p, j);
        ok = keep(pfbranch(e, p, j), ss != 0 && ss <= ext(branches::cbr, 2) && k >= 1 &&
                                         k <= branches_of_ss) &&
             ok;
      }
      // phase_current uses the same pair (w, x) in all three arrays, so the smallest extent sets
      // the limit.
      const int windings = std::min({ext(e_s0::cdctro, 1), ext(e_s5::mcb, 1), ext(e_s5::ncb, 1)});
      const int transformers =
          std::min({ext(e_s0::cdctro, 2), ext(e_s5::mcb, 2), ext(e_s5::ncb, 2)});
      for (int k = 1; k <= ext(pftwindings, 3); ++k) {
        const int x = pftwindings(e, p, k, 1), w = pftwindings(e, p, k, 2);
        if (x == 0 && w == 0) continue;
        // The two numbers are valid only together: transformer 2 with winding 0 is cleared as a
        // pair and warned about, while 0 with 0 is an unused entry.
        if (x >= 1 && x <= transformers && w >= 1 && w <= windings) continue;
        pftwindings(e, p, k, 1) = pftwindings(e, p, k, 2) = 0;
        ok = false;
      }
      const int lines = std::min(ext(e_s7::linemodel, 1), ext(e_s0::cdctl, 3));
      for (int l = 1; l <= ext(pfconductors, 3); ++l) {
        const int a = pfconductors(e, p, l, 1), j = pfconductors(e, p, l, 2);
        if (a == 0 && j == 0) continue;
        if (a >= 1 && a <= lines && j >= 1 && j <= ext(e_s0::cdctl, 1)) continue;
        pfconductors(e, p, l, 1) = pfconductors(e, p, l, 2) = 0;
        ok = false;
      }
    }
  }
  if (!ok)
    korva_warn(0, 0, 1,
               "Power-flow display names nodes, branches, windings or lines outside this case; "
               "they are shown as none.");
}

// The ends of conductor j of line a: subsystems and nodes; false when the
// line tables do not hold them.
bool line_ends(int a, int j, int& kss, int& mss, int& knode, int& mnode) {
  if (ext(e_s7::linemodel, 2) < 3) return false;
  const int model = e_s7::linemodel(a, 1);
  const int index = e_s7::linemodel(a, 2);
  // Column 3 of linemodel is the offset of the line's conductors in the node tables: offset 6 and
  // conductor 2 give slot 8. The sum is formed as a long so that a large offset cannot overflow
  // before the range test in pick.
  const long slot = static_cast<long>(e_s7::linemodel(a, 3)) + j;
  auto pick = [&](const auto& ks, const auto& ms, const auto& kn, const auto& mn) {
    if (index < 1 || index > std::min(ext(ks, 1), ext(ms, 1))) return false;
    if (slot < 1 || slot > std::min(ext(kn, 1), ext(mn, 1))) return false;
    kss = ks(index);
    mss = ms(index);
    knode = kn(slot);
    mnode = mn(slot);
    return true;
  };
  const kv::lines::LineFamily* f = kv::lines::line_family(model);
  return f != nullptr && pick(f->kss, f->mss, f->knode, f->mnode);
}

// The current of element e, phase p, into node t of subsystem ss.
double phase_current(int e, int p, int t, int ss) {
  // A branch or winding adds its current when its first end is t and subtracts it when its second
  // end is. A line conductor has a current of its own for each end, so both ends add. Entries that
  // do not touch t contribute nothing.
  double sum = 0.0;
  for (int j = 1; j <= nb; ++j) {
    const int k = pfbranch(e, p, j);
    if (k == 0) continue;
    if (branches::ief(k, ss) == t)
      sum += branches::cbr(k, ss);
    else if (branches::iet(k, ss) == t)
      sum -= branches::cbr(k, ss);
  }
  for (int k = 1; k <= ntwdg; ++k) {
    const int x = pftwindings(e, p, k, 1), w = pftwindings(e, p, k, 2);
    if (x == 0 || w == 0) continue;
    if (e_s5::mcb(w, x) == t)
      sum += e_s0::cdctro(w, x);
    else if (e_s5::ncb(w, x) == t)
      sum -= e_s0::cdctro(w, x);
  }
  for (int l = 1; l <= nc; ++l) {
    const int a = pfconductors(e, p, l, 1), j = pfconductors(e, p, l, 2);
    if (a == 0 || j == 0) continue;
    int kss = 0, mss = 0, knode = 0, mnode = 0;
    if (!line_ends(a, j, kss, mss, knode, mnode)) continue;
    if (ss == kss && t == knode)
      sum += e_s0::cdctl(j, 1, a);
    else if (ss == mss && t == mnode)
      sum += e_s0::cdctl(j, 2, a);
  }
  return sum;
}

}  // namespace

void calc_pf() {
  if (!pfdata.allocated() || !pfpqdata.allocated()) return;
  // The check must come before the first use, because phase_current indexes with the configured
  // numbers without testing their upper limits.
  if (!checked) {
    check_configuration();
    checked = true;
  }
  // h is the exact decay over one step: with a step of 50 microseconds it is exp(-0.0025) =
  // 0.9975, so linear takes in about 0.25 % of the new input each step.
  const double h = std::exp(-50.0 * e_s1::delt);
  const double c = std::min(50.0 * e_s1::delt, 1.0);
  auto linear = [h](double x, double u) { return x * h + (1.0 - h) * u; };
  auto rms = [c](double x, double u, double q) {
    // The positive root y of (c+1)y² - xy - qcu²/4 = 0, an implicit filter step on u²q/4 that
    // needs no division by y and so can start from zero. A constant u settles at |u| for q = 4 and
    // at |u|/2 for q = 1.
    return (x + std::sqrt(x * x + q * c * (c + 1.0) * u * u)) / (2.0 * (c + 1.0));
  };

  const int buses = std::min(nbus, ext(pfdata, 1));
  for (int g = 1; g <= buses; ++g) {
    const int ss = pfsubs(g, 1), n = pfsubs(g, 2);
    double v[3] = {0.0, 0.0, 0.0};
    for (int k = 1; k <= 3; ++k) {
      const int node = pfnodes(g, k);
      if (node > 0 && ss != 0) v[k - 1] = e_s0::vdc(node, ss);
    }
    double& x = pfdata(g);
    // The second column of pfsubs picks the measure: spread of three phases, RMS of one node, or
    // half the summed magnitudes of two nodes. Two poles at +100 and -100 give u = 200 and settle
    // at 100.
    switch (n) {
      case 3: x = linear(x, kV * (std::max({v[0], v[1], v[2]}) - std::min({v[0], v[1], v[2]}))); break;
      case 1: x = rms(x, v[0], 4.0); break;
      case 2: x = rms(x, std::fabs(v[0]) + std::fabs(v[1]), 1.0); break;
      default: x = 0.0; break;
    }
  }

  const int elements = std::min(nwb, ext(pfpqdata, 1));
  for (int e = 1; e <= elements; ++e) {
    const int b = pfbus(e);
    if (b < 1 || b > ndde::nd[50]) continue;  // keeps its values
    const int ss = pfsubs(b, 1), n = pfsubs(b, 2);
    auto volt = [&](int node) { return node != 0 && ss != 0 ? e_s0::vdc(node, ss) : 0.0; };
    auto current = [&](int p, int t) { return ss != 0 ? phase_current(e, p, t, ss) : 0.0; };
    if (n == 3) {
      double p_sum = 0.0, q_sum = 0.0, imax = 0.0, imin = 0.0;
      for (int p = 1; p <= 3; ++p) {
        const int t = pfnodes(b, p);
        const double i = current(p, t);
        // The first phase sets both extremes; starting from 0 would turn currents 5, 6 and 7 into
        // a spread of 7 instead of 2.
        imax = p == 1 ? i : std::max(imax, i);
        imin = p == 1 ? i : std::min(imin, i);
        p_sum += i * volt(t);
        // The other two phases in cyclic order: p = 1 gives 2 and 3, p = 2 gives 3 and 1, p = 3
        // gives 1 and 2. Swapping them would reverse the sign of the reactive power.
        const int next = p % 3 + 1, prev = (p + 1) % 3 + 1;
        q_sum += kQ * i * (volt(pfnodes(b, next)) - volt(pfnodes(b, prev)));
      }
      pfpqdata(e, 1) = linear(pfpqdata(e, 1), kI * (imax - imin));
      pfpqdata(e, 2) = linear(pfpqdata(e, 2), p_sum);
      pfpqdata(e, 3) = linear(pfpqdata(e, 3), q_sum);
    } else if (n == 1) {
      const int t = pfnodes(b, 1);
      const double i = current(1, t);
      pfpqdata(e, 1) = rms(pfpqdata(e, 1), i, 4.0);
      pfpqdata(e, 2) = linear(pfpqdata(e, 2), i * volt(t));
      // Reactive power from the apparent power S = V I: the root of S² - P².
      const double s = pfpqdata(e, 1) * pfdata(b);
      const double p = pfpqdata(e, 2);
      // The root carries no sign, so the result is zero or positive: S = 5 and P = 3 give 4. While
      // the filters settle, P can exceed S in magnitude; the test and the max then give 0 instead
      // of the root of a negative number.
      pfpqdata(e, 3) = p >= s ? 0.0 : std::sqrt(std::max(s * s - p * p, 0.0));
    } else {
      pfpqdata(e, 1) = pfpqdata(e, 2) = pfpqdata(e, 3) = 0.0;
    }
  }
}
