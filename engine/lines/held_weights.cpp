// engine/lines/held_weights.cpp: the weights by which a line's balance
// judges what the line holds from its end voltages and currents. Each mode
// holds half its own travel time times (y v^2 + i^2 / y) when its voltage
// and current are the same along it: a cable's fast coaxial mode must not
// be weighed with the slow screen-earth mode's travel time, or what the
// line holds swings far beyond what it takes in.
#include "lines/held_weights.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "lines/fd_lines.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_tldyn.h"

namespace kv::lines {
namespace {

using cplx = std::complex<double>;

// A column-major n x n matrix, 1-based.
struct Mat {
  int n = 0;
  std::vector<double> a;
  explicit Mat(int size) : n(size), a(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0.0) {}
  double& operator()(int i, int j) {
    return a[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i - 1)];
  }
  double operator()(int i, int j) const {
    return a[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i - 1)];
  }
  bool finite() const {
    return std::all_of(a.begin(), a.end(), [](double x) { return std::isfinite(x); });
  }
};

Mat product(const Mat& x, const Mat& y) {
  Mat r(x.n);
  for (int j = 1; j <= x.n; ++j)
    for (int k = 1; k <= x.n; ++k) {
      const double ykj = y(k, j);
      if (ykj == 0.0) continue;
      for (int i = 1; i <= x.n; ++i) r(i, j) += x(i, k) * ykj;
    }
  return r;
}

Mat transpose(const Mat& x) {
  Mat r(x.n);
  for (int j = 1; j <= x.n; ++j)
    for (int i = 1; i <= x.n; ++i) r(i, j) = x(j, i);
  return r;
}

bool invert(Mat& x) { return x.finite() && mmat_invert(x.a.data(), x.n, x.n); }

// |G| and its inverse for the symmetric part of g, through its
// eigenvectors (rotation sweeps). An end conductance that is not positive
// definite (a fit whose admittance goes negative at high frequency) still
// gives a measure of the ends' state that grows as they do; an eigenvalue
// of 0 carries no current and weighs none.
void absolute(const Mat& g, Mat& abs_g, Mat& inv_abs_g) {
  const int n = g.n;
  Mat a(n), q(n);
  for (int j = 1; j <= n; ++j) {
    q(j, j) = 1.0;
    for (int i = 1; i <= n; ++i) a(i, j) = 0.5 * (g(i, j) + g(j, i));
  }
  symmetric_rotations(a.a.data(), n, q.a.data());
  abs_g = Mat(n);
  inv_abs_g = Mat(n);
  for (int m = 1; m <= n; ++m) {
    const double lambda = std::abs(a(m, m));
    const double inv = lambda > 0.0 ? 1.0 / lambda : 0.0;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        abs_g(i, j) += lambda * q(i, m) * q(j, m);
        inv_abs_g(i, j) += inv * q(i, m) * q(j, m);
      }
  }
}

Mat end_conductance(int e, int n) {
  Mat g(n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) g(i, j) = e_s7::globaldm(i, j, e);
  return g;
}

void store(int e, const Mat& wv, const Mat& wi) {
  for (int j = 1; j <= wv.n; ++j)
    for (int i = 1; i <= wv.n; ++i) {
      e_tldyn::heldw(i, j, 1, e) = wv(i, j);
      e_tldyn::heldw(i, j, 2, e) = wi(i, j);
    }
}

// One travel time tau for every mode: the weights tau / 2 |G|, tau / 2 |G|^-1.
void one_travel(int e, int n, double tau) {
  Mat wv(n), wi(n);
  absolute(end_conductance(e, n), wv, wi);
  for (double& x : wv.a) x *= 0.5 * tau;
  for (double& x : wi.a) x *= 0.5 * tau;
  store(e, wv, wi);
}

// FRE-DEP: its modes through its transformation T (phase current T i_m,
// modal voltage T' v), each weighed with its own travel time and surge
// admittance.
bool fre_dep(int e, int l, int n, double& longest) {
  const double dt = e_s1::delt;
  int s0 = 0, t0 = 0;
  for (int k = 1; k < l; ++k) {
    s0 += e_s7::mode(k);
    t0 += e_s7::mode(k) * e_s7::mode(k);
  }
  for (int i = 1; i <= n; ++i) longest = std::max(longest, (e_s7::nt(s0 + i) + e_s7::fnt(s0 + i)) * dt);
  Mat t(n);
  for (int q = 1; q <= n; ++q)
    for (int i = 1; i <= n; ++i) t(q, i) = e_s7::ti(t0 + (q - 1) * n + i);
  Mat u = t;
  if (!invert(u)) return false;
  Mat wv(n), wi(n);
  for (int i = 1; i <= n; ++i) {
    const int s = s0 + i;
    const double tau = (e_s7::nt(s) + e_s7::fnt(s)) * dt, y = std::abs(e_s7::a0y(s));
    if (!(y > 0.0)) return false;
    for (int j = 1; j <= n; ++j)
      for (int k = 1; k <= n; ++k) {
        wv(k, j) += 0.5 * tau * y * t(k, i) * t(j, i);
        wi(k, j) += 0.5 * tau / y * u(i, k) * u(i, j);
      }
  }
  if (!wv.finite() || !wi.finite()) return false;
  store(e, wv, wi);
  return true;
}

// FRE-PHASE: its delay groups. The propagation of group g at DC, M_g, as
// the line steps it (its constant term and each pole's recursive
// convolution at rest), gives the projector onto the group's current
// waves, P_g = M_g (sum M)^-1; the voltages' is its transpose.
bool fre_phase(int e, int l, int n, double& longest) {
  const double dt = e_s1::delt;
  long pgh = 0, phs = 0;
  for (int k = 1; k < l; ++k) {
    const long nk = e_s7ph::modeph(k);
    pgh += e_s7ph::ng(k) * nk * nk;
    for (int g = 1; g <= e_s7ph::ng(k); ++g) phs += nk * nk * e_s7ph::nh(g, k);
  }
  const int ng = e_s7ph::ng(l);
  std::vector<Mat> m(static_cast<std::size_t>(ng), Mat(n));
  Mat sum(n);
  for (int g = 1; g <= ng; ++g) {
    Mat& mg = m[static_cast<std::size_t>(g - 1)];
    const int nh = e_s7ph::nh(g, l);
    for (int q = 1; q <= n; ++q)
      for (int r = 1; r <= n; ++r) {
        double h = e_s7ph::gh(++pgh);
        for (int a = 1; a <= nh; ++a) {
          const cplx k = (e_s7ph::betah(a, g, l) + e_s7ph::gammah(a, g, l)) / (1.0 - e_s7ph::alfah(a, g, l));
          h += (e_s7ph::hserc(++phs) * k).real();
        }
        mg(r, q) = h;
        sum(r, q) += h;
      }
    longest = std::max(longest, (e_s7ph::tauj(l, g) + e_s7ph::epsarr(l, g)) * dt);
  }
  if (!invert(sum)) return false;
  Mat abs_g(n), inv_abs_g(n);
  absolute(end_conductance(e, n), abs_g, inv_abs_g);
  Mat wv(n), wi(n);
  for (int g = 1; g <= ng; ++g) {
    const Mat p = product(m[static_cast<std::size_t>(g - 1)], sum);
    const Mat pt = transpose(p);
    const double half = 0.5 * (e_s7ph::tauj(l, g) + e_s7ph::epsarr(l, g)) * dt;
    const Mat v = product(product(p, abs_g), pt), i = product(product(pt, inv_abs_g), p);
    for (std::size_t k = 0; k < wv.a.size(); ++k) {
      wv.a[k] += half * v.a[k];
      wi.a[k] += half * i.a[k];
    }
  }
  if (!wv.finite() || !wi.finite()) return false;
  store(e, wv, wi);
  return true;
}

}  // namespace

void form_held_weights(int e, int code, int l, int n) {
  double longest = 0.0;
  if (code == 1 && fre_dep(e, l, n, longest)) return;
  if (code == 2 && fre_phase(e, l, n, longest)) return;
  // An MFDTD line: its fastest wave's crossing of its grid, nmfd steps.
  // A transformation or delay groups that cannot be taken apart: the
  // longest travel time for all.
  if (code == 3) longest = e_s7mfd::nmfd(l) * e_s1::delt;
  one_travel(e, n, longest);
}

}  // namespace kv::lines
