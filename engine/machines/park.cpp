/*
 * Transforms phase quantities to d, q and zero-sequence ones and back, and prepares and evaluates
 * the saturation curves, built-in constants and winding equations of a machine. Most routines work
 * in place on a block of e_s2::stor that starts at nexc; satrn1 and satrn2 read curves from the
 * configuration reals at nrtcf, so those offsets must point at the right machine before a call.
 * Curves are first turned into factors that start at 1 (sat, satm and the two dataconv routines),
 * then looked up by the satrn family. xinv stores the inverse matrices that axis later multiplies
 * by the winding voltages.
 */
#include "machines/park.h"

#include <cmath>

#include "hostlink/messages.h"
#include "state/e_s2.h"
#include "state/e_warn.h"
#include "state/rt_config.h"

namespace {

constexpr double kTwoThirdsPi = 2.094395102393195;

// The offset is read at each call, so the same index means another machine's value once nexc has
// moved.
double& S(int k) { return e_s2::stor(e_s2::nexc + k); }
double& R(int k) { return rt_config::rtcf(rt_config::nrtcf + k); }

// A curve seen as pairs p = 0 (origin) .. 9.
struct StoreCurve {
  // i is the index of the first point's abscissa and the origin lies in the two slots before it.
  // For i = 63 the pairs run from S(61), S(62) to S(79), S(80).
  double& (*slot)(int);
  int i;
  double& x(int p) const { return slot(i - 2 + 2 * p); }
  double& y(int p) const { return slot(i - 1 + 2 * p); }
};
struct ArrayCurve {
  std::span<double, 10> xs, ys;
  double& x(int p) const { return xs[p]; }
  double& y(int p) const { return ys[p]; }
};

// Scales ordinates to factors (y / (x r)) and abscissae by f; sets the flag.
template <class C>
void normalise_factors(const C& c, double f_over_r, bool scale) {
  // Taken before the loop, which overwrites the first point. For points (2, 1) and (4, 1.6) r is
  // 0.5, and the factors become 1 and 1.6 / (4 * 0.5) = 0.8.
  const double r = c.y(1) / c.x(1);
  const double f = scale ? f_over_r * r : 1.0;
  // An origin ordinate of 1 doubles as the mark that the curve is normalised, which sat and
  // lsatdataconv test before scaling.
  c.y(0) = 1.0;
  // A negative abscissa ends a curve of fewer than nine points. The ordinate must be converted
  // first, as it needs the abscissa before scaling.
  for (int p = 1; p <= 9 && c.x(p) >= 0.0; ++p) {
    c.y(p) = c.y(p) / (c.x(p) * r);
    c.x(p) = c.x(p) * f;
  }
}

// True when some point goes back in x or up in y.
template <class C>
bool not_monotonic(const C& c) {
  // The first point is compared with the origin, so a first factor above 1 counts as well. Equal
  // neighbours pass.
  for (int p = 1; p <= 9 && c.x(p) >= 0.0; ++p)
    if (c.x(p) < c.x(p - 1) || c.y(p) > c.y(p - 1)) return true;
  return false;
}

// Takes `leak` off each ratio y / x and divides by the same difference at the first point;
// abscissae stay. With leak 0.1, points (1, 1.1) and (2, 1.7) get 1 and 0.75. The first ratio must
// differ from leak.
template <class C>
void normalise_ratios(const C& c, double leak) {
  const double m1 = c.y(1) / c.x(1);
  c.y(0) = 1.0;
  for (int p = 1; p <= 9 && c.x(p) >= 0.0; ++p) c.y(p) = (c.y(p) / c.x(p) - leak) / (m1 - leak);
}

// Lookup on the pairs; `last` is the last point searched.
template <class C>
void lookup(const C& c, double xin, double& y, double& b, int last, bool end_at_nine) {
  int l = 0;
  bool found_end = false;
  for (int k = 1; k <= last; ++k) {
    const double xk = c.x(k);
    if (xk < 0.0) {
      l = k - 1;
      found_end = true;
      break;
    }
    if (xin < xk) {
      const double xp = c.x(k - 1), yp = c.y(k - 1), yk = c.y(k);
      // y is the factor on the straight line between the points, b the slope of the product x y
      // over the segment. Between (1, 1) and (2, 0.8), xin = 1.5 gives y = 0.9 and b = 0.6.
      y = yp + (xin - xp) * (yk - yp) / (xk - xp);
      b = (xk * yk - xp * yp) / (xk - xp);
      return;
    }
  }
  // A search that stops at point 8 has not looked at point 9, so its end mark is tested here.
  if (!found_end) l = end_at_nine && c.x(9) < 0.0 ? 8 : 9;
  if (l == 0) {  // no points: no saturation
    y = b = 1.0;
    return;
  }
  const double xl = c.x(l), yl = c.y(l), xp = c.x(l - 1), yp = c.y(l - 1);
  // Past the last point the factor follows the exponential through the last two, so positive
  // factors stay positive; b keeps the last segment's slope. With (1, 1) and (2, 0.8), xin = 3
  // gives 0.64.
  y = yp * std::exp((xin - xp) * std::log(yl / yp) / (xl - xp));
  b = (xl * yl - xp * yp) / (xl - xp);
}

}  // namespace

// The third cosine and sine follow from the three summing to zero. The scaling keeps amplitudes:
// phases cos(theta) and its two shifts by a third of a turn give xd = 1, xq = 0, x0 = 0. Going
// forward, results are written while phases are still being read, so the two sets must not share
// storage.
void trdqo(double& xa, double& xb, double& xc, double& xd, double& xq, double& x0, double theta,
           int dir) {
  const double c1 = std::cos(theta), c2 = std::cos(theta - kTwoThirdsPi), c3 = 0.0 - c1 - c2;
  const double s1 = std::sin(theta), s2 = std::sin(theta - kTwoThirdsPi), s3 = 0.0 - s1 - s2;
  if (dir >= 0) {
    xd = (c1 * xa + c2 * xb + c3 * xc) * 0.666666666666667;
    xq = (s1 * xa + s2 * xb + s3 * xc) * 0.666666666666667;
    x0 = (xa + xb + xc) * 0.333333333333333;
  } else {
    const double d = xd, q = xq, z = x0;
    xa = c1 * d + s1 * q + z;
    xb = c2 * d + s2 * q + z;
    xc = c3 * d + s3 * q + z;
  }
}

void sat(int i) {
  const StoreCurve c{S, i};
  const double flag = c.y(0);
  // A flag near 1 means the curve already holds factors, and scaling is skipped. The monotonic
  // test below runs either way.
  if (flag <= 0.999 || flag > 1.001) {
    if (i == 63)
      normalise_factors(c, 1.0 / S(28) * 1.4142135623730951, true);
    else if (i == 83)
      normalise_factors(c, 1.0 / (S(29) + S(27)), true);
    else
      normalise_factors(c, 1.0, false);
  }
  if (not_monotonic(c)) outmsg(264);
}

void lsatdataconv(double f, std::span<double, 10> x, std::span<double, 10> y) {
  const ArrayCurve c{x, y};
  if (std::abs(y[0] - 1.0) > 0.001) normalise_factors(c, 1.0 / f, true);
  if (not_monotonic(c)) korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Saturation Curve not Monotonic");
}

void satm() {
  // The test is on the first point's ordinate, which normalise_ratios leaves at 1, and not on the
  // origin's flag.
  const double y1 = S(64);
  if (y1 < 0.999 || y1 >= 1.001) normalise_ratios(StoreCurve{S, 63}, S(27));
}

void msatdataconv(double f, std::span<double, 10> x, std::span<double, 10> y) {
  if (std::abs(y[1] - 1.0) > 0.001) normalise_ratios(ArrayCurve{x, y}, f);
}

void satrn(double xin, double& y, double& b, int i) { lookup(StoreCurve{S, i}, xin, y, b, 9, false); }

void satrn1(double xin, double& y, double& b, int i) { lookup(StoreCurve{R, i}, xin, y, b, 9, false); }

void satrn2(double xin, double& y, double& b, int i) {
  // Local copy of the ten pairs; the configuration block is left as it is.
  double xs[10], ys[10];
  const StoreCurve c{R, i};
  for (int p = 0; p <= 9; ++p) {
    xs[p] = c.x(p);
    ys[p] = c.y(p);
  }
  // With the search ending at point 8, an xin between points 8 and 9 is taken from the exponential
  // through them, not from a straight line.
  lookup(ArrayCurve{xs, ys}, xin, y, b, 8, true);
}

void param() {
  struct Class {
    double s24, s27, s28, s29, s4, s5, s6, s58, s59, flag1;
    double curve1[18];
  };
  static constexpr Class kA{0.0767, 0.0799, 1.917, 0.171, 0.424, 0.071, 0.311, 136.0, 0.01, 1.0,
                            {0.099, 1, 0.148, 0.98, 0.194, 0.978, 0.246, 0.965, 0.301, 0.941, 0.358,
                             0.923, 0.424, 0.886, 0.894, 0.561, 1.219, 0.428}};
  static constexpr Class kB{0.066, 0.046, 3.86, 0.122, 0.105, 0.298, 0.018, 200.0, 0.008, 1.0,
                            {0.151, 1, 0.215, 0.984, 0.248, 0.975, 0.307, 0.919, 0.342, 0.88, 0.377,
                             0.838, 0.429, 0.77, 0.493, 0.684, 0.555, 0.646}};
  static constexpr Class kC{0.015, 0.091, 6.319, 0.1418, 0.0539, 0.0507, 0.0095, 373.3, 0.0062, 0.0,
                            {0.078, 0.5, 0.111, 0.7, 0.128, 0.8, 0.159, 0.938, 0.177, 1.0, 0.195,
                             1.05, 0.222, 1.1, 0.255, 1.125, 0.287, 1.197}};
  static constexpr double kCurve2A[18] = {0.781, 1,     0.995, 0.951, 1.312, 0.934,
                                          1.637, 0.872, 2.094, 0.824, 2.856, 0.759,
                                          3.821, 0.7,   4.714, 0.659, 5.287, 0.642};
  static constexpr double kCurve2BC[8] = {1.196, 0.286, 1.82, 0.4, 2.861, 0.564, 5.882, 0.981};

  // The selector is the negated S(24), read before the constants overwrite it: -200 picks kB. A
  // second call would find a positive S(24) and pick kA, so this runs once per set-up.
  const double p = -S(24);
  const Class& c = p <= 10.0 ? kA : p <= 500.0 ? kB : kC;
  S(24) = c.s24;
  S(27) = c.s27;
  S(28) = c.s28;
  S(29) = c.s29;
  S(4) = c.s4;
  S(5) = c.s5;
  S(6) = c.s6;
  // S(60) must be set, and not zero, before the call.
  S(58) = c.s58 / S(60);
  S(59) = c.s59;
  S(61) = 0.0;
  S(62) = c.flag1;
  for (int k = 0; k < 18; ++k) S(63 + k) = c.curve1[k];
  S(81) = 0.0;
  if (&c == &kA) {
    S(82) = 1.0;
    for (int k = 0; k < 18; ++k) S(83 + k) = kCurve2A[k];
    return;
  }
  // The first curve of kC starts at an ordinate of 0.5, so it still has to become factors. satm
  // uses S(27), which is set above.
  if (&c == &kC) satm();
  S(82) = 0.0;
  for (int k = 0; k < 8; ++k) S(83 + k) = kCurve2BC[k];
  // Four pairs fill S(83) to S(90); the negative fifth abscissa ends the curve. sat then scales it
  // by S(29) + S(27): for kB the second pair (1.82, 0.4) becomes about (2.59, 0.919).
  S(91) = S(92) = -1.0;
  sat(83);
}

// Inverts the symmetric matrix with rows (b, a, a), (a, d, c), (a, c, e) by cofactors, or its
// leading two rows and columns for n = 2. The upper triangle goes row by row to S(i + 13) to S(i +
// 18). Any other n leaves those slots as they were.
void xinv(int i, int n) {
  if (n != 2 && n != 3) return;
  const double a = S(i + 1), b = S(54) + a, c = S(i + 2) + a, d = S(i + 3) + c, e = S(i + 4) + c;
  double m11, m12, m13, m22, m23, m33, det;
  if (n == 3) {
    m11 = e * d - c * c;
    m12 = (c - e) * a;
    m13 = (c - d) * a;
    m22 = b * e - a * a;
    m23 = a * a - b * c;
    m33 = b * d - a * a;
    det = (m13 + m12) * a + m11 * b;
  } else {
    m11 = d;
    m12 = -a;
    m22 = b;
    // With the third row and column zero, axis gets a zero third derivative and the third voltage
    // has no effect.
    m13 = m23 = m33 = 0.0;
    det = b * d - a * a;
  }
  S(i + 13) = m11 / det;
  S(i + 14) = m12 / det;
  S(i + 15) = m13 / det;
  S(i + 16) = m22 / det;
  S(i + 17) = m23 / det;
  S(i + 18) = m33 / det;
}

void axis(const double pd[3], double dd[3], const double pq[3], double dq[3], int& id, int& iq) {
  // The indices move from the base given to xinv to its stored inverse. They are references, so
  // the caller finds them 13 higher afterwards and must reset them before another call.
  id += 13;
  iq += 13;
  const auto mat = [](int at, double m[3][3]) {
    m[0][0] = S(at);
    m[0][1] = m[1][0] = S(at + 1);
    m[0][2] = m[2][0] = S(at + 2);
    m[1][1] = S(at + 3);
    m[1][2] = m[2][1] = S(at + 4);
    m[2][2] = S(at + 5);
  };
  double md[3][3], mq[3][3];
  mat(id, md);
  mat(iq, mq);
  // The first row of the matrix before inversion times the three currents, for each axis. S(30)
  // couples the axes with opposite signs: it takes tq from the d voltage and adds td to the q
  // voltage.
  const double td = S(54) * pd[0] + S(1) * (pd[0] + pd[1] + pd[2]);
  const double tq = S(54) * pq[0] + S(31) * (pq[0] + pq[1] + pq[2]);
  const double vd[3] = {S(7) - S(24) * pd[0] - S(30) * tq, S(8) - S(5) * pd[1], -S(6) * pd[2]};
  const double vq[3] = {S(37) - S(24) * pq[0] + S(30) * td, S(38) - S(35) * pq[1], -S(36) * pq[2]};
  // Each derivative is a row of the inverse times the voltages left after the resistive and
  // coupling terms. The currents are fully used by now, so writing the results cannot disturb
  // them.
  for (int r = 0; r < 3; ++r) {
    dd[r] = 0.0;
    dq[r] = 0.0;
    for (int k = 0; k < 3; ++k) {
      dd[r] += md[r][k] * vd[k];
      dq[r] += mq[r][k] * vq[k];
    }
  }
}
