/*
 * Turns phase quantities into d, q and zero components and back, builds and inverts the windings'
 * inductance matrix, and reads saturation factors off piecewise-linear curves. frmlmat_nv forms L
 * from the reactances, and its inverse from inverse_nv turns flux linkages into currents, as gamma
 * does in euler_nv. The routines that take an offset reach their data through the shared positions
 * e_s2::nexc and rt_config::nrtcf, which must point at the right machine's data before the call.
 */
#include "machines/induction_equations.h"

#include <cmath>
#include <iostream>

#include "base/format.h"
#include "controls/block_support.h"
#include "runctl/quit.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/rt_config.h"

using kv::machines::Mat5;

namespace {

constexpr double kPhi = 2.094395102393195;

// Points of a curve whose pair m sits at (a(m), b(m)); P points before the end.
struct CurvePoints {
  double a[11] = {}, b[11] = {};
  int p = 0;
  double first_abscissa = 0.0;
};

// at(m, 0) gives a(m) and at(m, 1) gives b(m). A negative a(m) ends the curve, so a full set of
// ten points needs no end mark.
template <class At>
CurvePoints read_curve(At&& at) {
  CurvePoints c;
  c.p = 10;
  c.first_abscissa = at(1, 0);
  for (int m = 1; m <= 10; ++m) {
    c.a[m] = at(m, 0);
    if (c.a[m] < -1e-20) {
      c.p = m - 1;
      break;
    }
    c.b[m] = at(m, 1);
  }
  return c;
}

// Strictly rising points keep the slopes in factor() finite and positive. Curves of fewer than
// three points can pass, and factor() then returns 1.
bool bad_curve(const CurvePoints& c) {
  if (std::abs(c.first_abscissa) > 1e-20 || std::abs(c.b[1]) > 1e-20) return true;
  for (int m = 2; m <= c.p; ++m)
    if (c.a[m] - c.a[m - 1] < 1e-20 || c.b[m] - c.b[m - 1] < 1e-20) return true;
  return false;
}

// Ratio of the curve's ordinate at x to the first segment's line carried on to x. With points
// (0,0), (1,1), (2,1.5), x = 1.5 gives 1.25 / 1.5 = 0.833. Leaving early up to a(2) also avoids
// dividing by zero at x = 0.
double factor(const CurvePoints& c, double x) {
  const int p = c.p;
  if (p < 3 || x <= c.a[2]) return 1.0;
  double s[10] = {};
  for (int m = 1; m <= p - 1; ++m) s[m] = (c.b[m + 1] - c.b[m]) / (c.a[m + 1] - c.a[m]);
  const double y0 = s[1] * x;
  double y = c.b[p - 1] + s[p - 1] * (x - c.a[p - 1]);  // beyond the last point
  for (int m = 2; m <= p - 1; ++m) {
    if (c.a[m + 1] >= x) {
      y = c.b[m] + s[m] * (x - c.a[m]);
      break;
    }
  }
  return y / y0;
}

}  // namespace

void trns_nv(double abc[3], double dqz[3], double theta, int dir) {
  const double c1 = std::cos(theta), c2 = std::cos(theta - kPhi), c3 = std::cos(theta + kPhi);
  const double s1 = std::sin(theta), s2 = std::sin(theta - kPhi), s3 = std::sin(theta + kPhi);
  if (dir > 0) {
    dqz[0] = (abc[0] * c1 + abc[1] * c2 + abc[2] * c3) * 0.666666666666667;
    dqz[1] = (abc[0] * s1 + abc[1] * s2 + abc[2] * s3) * 0.666666666666667;
    dqz[2] = (abc[0] + abc[1] + abc[2]) * 0.333333333333333;
  } else {
    // Copied first, so abc may be the same array as dqz in this direction; the forward one writes
    // dqz while still reading abc and needs two arrays.
    const double d = dqz[0], q = dqz[1], z = dqz[2];
    abc[0] = d * c1 + q * s1 + z;
    abc[1] = d * c2 + q * s2 + z;
    abc[2] = d * c3 + q * s3 + z;
  }
}

void frmlmat_nv(const double x[12], double base, Mat5& l, int n) {
  // Rotor pairs in the order of X(7..12).
  static constexpr int kPairs[6][2] = {{2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}};
  const double b = 1.0 / base;
  l = Mat5{};
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) l(i, j) = x[0] * b;
  for (int i = 1; i <= n; ++i) l(i, i) += x[i] * b;
  for (int k = 0; k < 6; ++k) {
    const int p = kPairs[k][0], q = kPairs[k][1];
    // Pairs of absent windings are skipped: with n = 3 only X(7) enters, and L(2,2) = (X(1) + X(3)
    // + X(7)) / base.
    if (q > n) continue;
    const double m = x[6 + k] * b;
    l(p, p) += m;
    l(q, q) += m;
    l(p, q) += m;
  }
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) l(j, i) = l(i, j);
}

void inverse_nv(const Mat5& a, Mat5& b, int n) {
  double aug[6][11] = {};  // 1-based rows 1..5, columns 1..10
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      aug[i][j] = a(i, j);
      aug[i][n + j] = i == j ? 1.0 : 0.0;
    }
  const auto fail = [] { kv::component_error("INDUCMC", {"Unable to find the inverse of the matrix"}); };
  for (int p = 1; p <= n; ++p) {
    if (std::abs(aug[p][p]) <= 1e-20) {
      if (p == n) fail();
      int j = p + 1;
      // Only a positive entry is taken as the replacement pivot.
      while (j <= n && !(aug[j][p] > 1e-20)) ++j;
      if (j > n) fail();
      // Columns left of p count as already reduced and are not read again, so the swap starts at
      // p.
      for (int s = p; s <= 2 * n; ++s) std::swap(aug[p][s], aug[j][s]);
    }
    const double inv = 1.0 / aug[p][p];
    for (int s = p + 1; s <= 2 * n; ++s)
      if (std::abs(aug[p][s]) > 1e-20) aug[p][s] *= inv;
    for (int j = 1; j <= n; ++j) {
      if (j == p) continue;
      const double f = aug[j][p];
      // Clearing the rows above as well as below leaves the inverse in the right half with no back
      // substitution.
      for (int s = p + 1; s <= 2 * n; ++s) aug[j][s] -= f * aug[p][s];
    }
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) b(i, j) = aug[i][n + j];
}

// Rows are packed n apart, not 5, so a matrix must be loaded with the n it was stored with: for n
// = 3, entry (2,1) is first[3].
void kv::machines::store_matrix(Mat5& g, double* first, int dir, int n) {
  if (dir <= 0) return load_matrix(g, first, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) first[(i - 1) * n + j - 1] = g(i, j);
}

void stormat_nv(Mat5& g, int offset, int dir, int n) {
  kv::machines::store_matrix(g, &e_s2::stor(e_s2::nexc + offset + 1), dir, n);
}

void euler_nv(const double r[5], double xls, const Mat5& gamma, double psid[5], double psiq[5],
              double& psiz, const double dpsid[5], const double dpsiq[5], double dpsiz, double w,
              const double vp[3], double wb, double valpha, double vbeta, int n) {
  heun_flux_step(r, xls, gamma, psid, psiq, psiz, dpsid, dpsiq, dpsiz, w, vp, wb, valpha, vbeta, n,
                 e_s1::delt);
}

double kv::machines::saturation_factor(const double* a1, double x, bool configured) {
  // Abscissas and ordinates alternate, a(m) at a1[2m - 2] and b(m) just after it, so a full curve
  // reaches a1[19].
  const CurvePoints c = read_curve([a1](int m, int which) { return a1[2 * m - 2 + which]; });
  // Checked at the first step of a run, from data or from a snapshot.
  if (e_s1::firststep && bad_curve(c)) {
    if (configured) kv::component_error("INDUCMC", {"ERROR in saturation data"});
    kv::fmt::write_free(std::cout, "ERROR in saturation data");
    kv::fmt::write_free(std::cout, "First point need to be 0,0 and Second point");
    kv::fmt::write_free(std::cout, "should be in the unsaturated region");
    kv::fmt::write_free(std::cout, "Points should be entered in ascending order.");
    korva_quit("INDUCMC", 0);
  }
  return factor(c, x);
}

void satur_nv(double x, double& k, int sel) {
  k = kv::machines::saturation_factor(&e_s2::stor(e_s2::nexc + (sel == 1 ? 85 : 109) + 1), x, false);
}

void satur_nvrt(double x, double& k, int offset) {
  k = kv::machines::saturation_factor(&rt_config::rtcf(rt_config::nrtcf + offset), x, true);
}
