// Three-phase power meters on the last network solution.
#include "components/power_meters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "components/access.h"
#include "controls/block_support.h"
#include "controls/continuous.h"
#include "controls/logic.h"
#include "hostlink/messages.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"

namespace {

// Ground reads 0 V on every path, also on a run restarted from a snapshot
// where no time-zero check has looked at the numbers.
double node_voltage(int ss, int n) { return n == 0 ? 0.0 : e_s0::vdc(n, ss); }

struct Phases {
  double va, vb, vc, ia, ib, ic;
};

// Time zero: a measured node at ground is message `ground_msg` (fatal);
// every other number must address the subsystem's tables.
void check_nodes(const char* name, int ground_msg, int ss, int na, int nb, int nc, double t) {
  if (na == 0 || nb == 0 || nc == 0) outmsg(ground_msg, 0, 0, 0, t, t);
  for (int n : {na, nb, nc}) korva_testnn(name, n, ss);
}

// The current into node n from its far node f, or from ground when
// `to_ground`; a ground node has none.
double node_current(int ss, int n, int f, bool to_ground) {
  if (n == 0) return 0.0;
  return to_ground ? -cdc(n, n, ss) : cdc(n, f, ss);
}

Phases node_phases(int ss, int na, int nb, int nc, int fa, int fb, int fc) {
  const bool to_ground = fa == 0 || fb == 0 || fc == 0;
  return {node_voltage(ss, na),
          node_voltage(ss, nb),
          node_voltage(ss, nc),
          node_current(ss, na, fa, to_ground),
          node_current(ss, nb, fb, to_ground),
          node_current(ss, nc, fc, to_ground)};
}

double real_power(const Phases& p) { return p.va * p.ia + p.vb * p.ib + p.vc * p.ic; }

double reactive_sum(const Phases& p) {
  return p.ia * (p.vb - p.vc) + p.ib * (p.vc - p.va) + p.ic * (p.va - p.vb);
}

// The three branches of p3ph3 / q3ph3 at the chosen ends; the sign of the
// result is that of ba.
Phases branch_phases(const char* name, int ss, int ba, int bb, int bc, int e) {
  const int b[3] = {std::abs(ba), std::abs(bb), std::abs(bc)};
  if (e_s1::timezero)
    for (int k : b) korva_testbrn(name, k, ss);
  const bool to_end = ba < 0 ? e == 0 : e != 0;
  double v[3], i[3];
  for (int k = 0; k < 3; ++k) {
    const int n = to_end ? branches::iet(b[k], ss) : branches::ief(b[k], ss);
    v[k] = node_voltage(ss, n);
    i[k] = branches::cbr(b[k], ss);
  }
  return {v[0], v[1], v[2], i[0], i[1], i[2]};
}

double smoothed_with_value(double t, double value) {
  const double y = realp2(1.0, t, value);
  kv::model_slots(1)[1] = value;
  return y;
}

}  // namespace

double p3ph2(int ss, int na, int nb, int nc, int fa, int fb, int fc, double t) {
  if (e_s1::timezero) check_nodes("P3PH2", 421, ss, na, nb, nc, t);
  const Phases p = node_phases(ss, na, nb, nc, fa, fb, fc);
  return realp2(1.0, t, real_power(p));
}

double q3ph2(int ss, int na, int nb, int nc, int fa, int fb, int fc, double t) {
  if (e_s1::timezero) check_nodes("Q3PH2", 420, ss, na, nb, nc, t);
  const Phases p = node_phases(ss, na, nb, nc, fa, fb, fc);
  return realp2(1.0, t, 0.57735 * reactive_sum(p));
}

double p3ph3(int ss, int ba, int bb, int bc, double t, int e) {
  const Phases p = branch_phases("P3PH3", ss, ba, bb, bc, e);
  const double value = ba < 0 ? -real_power(p) : real_power(p);
  return smoothed_with_value(t, value);
}

double q3ph3(int ss, int ba, int bb, int bc, double t, int e) {
  const Phases p = branch_phases("Q3PH3", ss, ba, bb, bc, e);
  const double q = 0.577350269189626 * reactive_sum(p);
  return smoothed_with_value(t, ba < 0 ? -q : q);
}

double vm3ph2(int ss, int na, int nb, int nc, double t) {
  if (e_s1::timezero)
    for (int n : {na, nb, nc})
      if (n != 0) korva_testnn("VM3PH2", n, ss);
  const double va = node_voltage(ss, na), vb = node_voltage(ss, nb), vc = node_voltage(ss, nc);
  return realp2(0.7407, t, std::max({va, vb, vc}) - std::min({va, vb, vc}));
}

double rms3(double x, double t) {
  const kv::Slots s = kv::model_slots(3);  // slot 1 the last output
  const double tm = e_s1::delt > t ? e_s1::delt : t;
  const double g = e_s1::delt / tm;
  const double h = g + 1.0;
  const double y0 = s[1];
  const double y = (y0 + std::sqrt(4.0 * h * g * x * x + y0 * y0)) * 0.5 / h;
  s[1] = y;
  return y;
}

double rms3ph(double a, double b, double c) {
  return std::sqrt((a * a + b * b + c * c) * 0.333333333333333);
}

void pqvi1ph(int ss, int n, int b, double t) {
  const kv::Slots f = kv::storf_slots(2);  // P, Q
  if (e_s1::timezero) {
    korva_testbrn("PQVI1PH", std::abs(b), ss);
    if (n != 0) korva_testnn("PQVI1PH", n, ss);
  }
  const double v = node_voltage(ss, n);
  const double i = b < 0 ? -branches::cbr(-b, ss) : branches::cbr(b, ss);
  const double vr = rms3(v, t);
  const double ir = rms3(i, t);
  double d = 0.0;
  phd3(v, i, d);
  const double phi = realp2(3.141592653589793, t, d);
  f[1] = realp2(1.0, t, v * i);
  f[2] = vr * ir * std::sin(phi);
}
