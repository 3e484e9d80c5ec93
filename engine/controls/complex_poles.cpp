// Complex-pole blocks on one two-state trapezoidal solver.
#include "controls/complex_poles.h"

#include <iostream>

#include "base/format.h"
#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "state/e_s1.h"
#include "state/e_warn.h"

namespace {

struct Numerator {
  double c0 = 0.0, c1 = 0.0, c2 = 0.0;
  bool valid = true;
};

// c2 s^2 + c1 s + c0 of the type; w2 is the w^2 the block uses for c0.
Numerator numerator(int type, double w, double w2) {
  switch (type) {
    case 1: return {w2, 0.0, 0.0};
    case 2: return {0.0, w, 0.0};
    case 3: return {0.0, 0.0, 1.0};
    case 4: return {w2, w, 0.0};
    case 5: return {w2, 0.0, 1.0};
    case 6: return {0.0, w, 1.0};
    case 7: return {w2, -w, 0.0};
    case 8: return {w2, 0.0, -1.0};
    case 9: return {0.0, w, -1.0};
    default: return {0.0, 0.0, 0.0, false};
  }
}

void report_type(int type, const char* second_line) {
  std::cout << kv::fmt::free_record("VALUE OF ITYPE IS", type) << '\n'
            << kv::fmt::free_record(second_line) << '\n';
}

// The realisation shared by the blocks: state x' = A x + (h1 X, h2 X),
// output G (x1 + c2 X).
double realise(double a0, double a1, double h1, double h2, double g, double c2, double x,
               int mode) {
  // Stored by columns, A has the rows (0, 1) and (-a0, -a1), so x1' = x2 + h1 X and x2' = -a0 x1 -
  // a1 x2 + h2 X. Swapping the middle two entries would transpose it.
  const double a[4] = {0.0, -a0, 1.0, -a1};
  const double u[2] = {h1 * x, h2 * x};
  const double zero[2] = {0.0, 0.0};
  double s[2];
  o2d12(s, zero, a, u, mode);
  return g * (s[0] + c2 * x);
}

}  // namespace

// Slots: 1..4 P = h M A, 5..8 M = (I - h A)^-1, both row by row; 9, 10 the
// state; 11, 12 the previous input.
void o2d12(double x[2], const double x0[2], const double a[4], const double u[2], int mode) {
  const kv::Slots s = kv::model_slots(12);
  const double h = e_s1::delt * 0.5;
  const double a11 = a[0], a21 = a[1], a12 = a[2], a22 = a[3];
  if (mode > 0 || e_s1::timezero) {
    const double m11 = 1.0 - h * a11, m12 = -h * a12, m21 = -h * a21, m22 = 1.0 - h * a22;
    const double det = m11 * m22 - m12 * m21;
    s[5] = m22 / det;
    s[6] = -m12 / det;
    s[7] = -m21 / det;
    s[8] = m11 / det;
    s[1] = h * (s[5] * a11 + s[6] * a21);
    s[2] = h * (s[5] * a12 + s[6] * a22);
    s[3] = h * (s[7] * a11 + s[8] * a21);
    s[4] = h * (s[7] * a12 + s[8] * a22);
  }
  if (mode == -1 || mode == 2 || e_s1::timezero) {
    s[9] = x0[0];
    s[10] = x0[1];
  }
  // The trapezoidal rule gives (I - h A) x = (I + h A) x_old + h (u + u_old), with h half a step
  // and s[11], s[12] holding u_old. Multiplying by M leaves M y + P x_old, so both outputs must be
  // formed before s[9] and s[10] are overwritten.
  const double w1 = h * (u[0] + s[11]), w2 = h * (u[1] + s[12]);
  const double y1 = s[9] + w1, y2 = s[10] + w2;
  x[0] = s[5] * y1 + s[6] * y2 + s[1] * s[9] + s[2] * s[10];
  x[1] = s[7] * y1 + s[8] * y2 + s[3] * s[9] + s[4] * s[10];
  s[9] = x[0];
  s[10] = x[1];
  s[11] = u[0];
  s[12] = u[1];
}

double cmpx14(int type, double g, double zeta, double w, double x) {
  // These two slots come before the twelve that realise takes, and that order has to stay the same
  // on every call.
  const kv::Slots s = kv::model_slots(2);
  if (e_s1::timezero) {
    s[1] = w * w;
    s[2] = (zeta + zeta) * w;
  }
  Numerator n = numerator(type, w, s[1]);
  if (!n.valid) {
    if (e_s1::timezero) report_type(type, "SHUD BE TWEEN 1 AND 9");
    // An unknown type does not return early: the zero gain forces the output to 0 while realise
    // still takes its slots, so the blocks called afterwards keep their addresses.
    g = 0.0;
  }
  // h1 and h2 are chosen so that x1 + c2 X has the numerator c2 s^2 + c1 s + c0, with a1 in s[2]
  // and a0 in s[1]. For type 3 (c2 = 1, the others 0) they come to -a1 and a1^2 - a0.
  const double h1 = n.c1 - s[2] * n.c2;
  const double h2 = n.c0 - s[2] * h1 - n.c2 * s[1];
  return realise(s[1], s[2], h1, h2, g, n.c2, x, 0);
}

double cmpx2ord(int type, double g, double zeta, double w, double x) {
  const double a0 = w * w, a1 = 2.0 * zeta * w;
  Numerator n = numerator(type, w, a0);
  if (!n.valid) {
    if (e_s1::timezero) report_type(type, "SHOULD BE BETWEEN 1 AND 9");
    g = 0.0;
  }
  const double h1 = n.c1 - a1 * n.c2;
  const double h2 = n.c0 - a1 * h1 - a0 * n.c2;
  // Mode 1 rebuilds the matrices on each call, since w and zeta may differ from the last step.
  return realise(a0, a1, h1, h2, g, n.c2, x, 1);
}

void e_socmplxpole_cfg(int type, double g, double zeta, double f) {
  const double w = 6.283185307179586 * f;
  const double a0 = w * w, a1 = w * 2.0 * zeta;
  if (zeta < 0.0)
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Negative Damping yields unstable response");
  const Numerator n = numerator(type, w, a0);
  if (!n.valid) {
    report_type(type, "SHOULD BE BETWEEN 1 AND 9");
    // The zero gain is stored, so the block gives 0 in every step without a further message.
    g = 0.0;
  }
  const kv::Slots c = kv::rtcf_slots(6);
  c[1] = a0;
  c[2] = a1;
  c[3] = n.c1 - a1 * n.c2;
  c[4] = n.c0 - c[3] * a1 - a0 * n.c2;
  c[5] = g;
  c[6] = n.c2;
}

void e_socmplxpole_exe(double x, double& y) {
  const kv::Slots c = kv::rtcf_slots(6);
  // Mode 0 fits here because the coefficients were fixed at configuration.
  y = realise(c[1], c[2], c[3], c[4], c[5], c[6], x, 0);
}
