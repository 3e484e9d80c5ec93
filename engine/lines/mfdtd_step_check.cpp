// engine/lines/mfdtd_step_check.cpp: the amplification of one step of an
// MFDTD line's grid. The convolution of the impedance fit is explicit (it
// takes the currents of the last three steps), so a fit that is passive as
// a function of frequency can still make the step multiply a wave; the
// plain grid at the speed of its L and C only just holds the wave that
// alternates from point to point, and the fit's lagged terms can tip it.
#include "lines/mfdtd_step_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kv::lines {

using cplx = std::complex<double>;

namespace {

// Wavenumbers judged between 0 and pi (per segment).
constexpr int kWavenumbers = 64;

// y = m x for the real n x n matrix m (column-major) and complex x.
void apply(const std::vector<double>& m, int n, const cplx* x, cplx* y) {
  for (int i = 0; i < n; ++i) y[i] = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) y[i] += m[static_cast<std::size_t>(j * n + i)] * x[j];
}

// One step of a segment and its point for the wave exp(j theta b): the
// state holds V, the currents of one, two and three steps back, and the
// convolution states of each pole (real and imaginary parts apart, as the
// step adds its real increments to them).
void step(const MfdtdScheme& s, cplx f, cplx g, const std::vector<cplx>& x, std::vector<cplx>& y,
          std::vector<cplx>& t, std::vector<cplx>& u) {
  const int n = s.n;
  const cplx* v = x.data();
  const cplx* i1 = v + n;
  const cplx* i2 = i1 + n;
  const cplx* i3 = i2 + n;
  cplx* vn = y.data();
  cplx* i0 = vn + n;
  std::fill(y.begin(), y.end(), cplx(0.0));
  // t = Z- i1 - f V + dx (xi1 + zeta1) i2 - dx psisum
  apply(s.zminus, n, i1, t.data());
  apply(s.lagged, n, i2, u.data());
  for (int q = 0; q < n; ++q) t[static_cast<std::size_t>(q)] += u[static_cast<std::size_t>(q)] - f * v[q];
  for (std::size_t p = 0; p < s.e.size(); ++p) {
    const auto off = static_cast<std::size_t>(4 * n) + p * static_cast<std::size_t>(2 * n);
    const cplx e = s.e[p];
    for (int q = 0; q < n; ++q) {
      const cplx inc = s.zeta2[p] * (2.0 * i2[q] - i1[q] - i3[q]) + s.xi2[p] * (i2[q] - i3[q]);
      const cplx re = x[off + static_cast<std::size_t>(q)], im = x[off + static_cast<std::size_t>(n + q)];
      y[off + static_cast<std::size_t>(q)] = e.real() * re - e.imag() * im + inc;
      y[off + static_cast<std::size_t>(n + q)] = e.imag() * re + e.real() * im;
    }
    const std::vector<cplx>& c = s.fit[p];
    for (int k = 0; k < n; ++k)
      for (int q = 0; q < n; ++q) {
        const cplx ck = c[static_cast<std::size_t>(k * n + q)];
        t[static_cast<std::size_t>(q)] -= ck.real() * y[off + static_cast<std::size_t>(k)] -
                                          ck.imag() * y[off + static_cast<std::size_t>(n + k)];
      }
  }
  apply(s.zplus_inv, n, t.data(), i0);
  // V' = (Y+)^-1 (Y- V - g i0)
  apply(s.yminus, n, v, u.data());
  for (int q = 0; q < n; ++q) u[static_cast<std::size_t>(q)] -= g * i0[q];
  apply(s.yplus_inv, n, u.data(), vn);
  for (int q = 0; q < n; ++q) {
    y[static_cast<std::size_t>(2 * n + q)] = i1[q];
    y[static_cast<std::size_t>(3 * n + q)] = i2[q];
  }
}

}  // namespace

double mfdtd_amplification(const MfdtdScheme& s, double stop) {
  const int n = s.n;
  const int d = n * (4 + 2 * static_cast<int>(s.e.size()));
  const auto ud = static_cast<std::size_t>(d);
  std::vector<cplx> x(ud), y(ud), t(static_cast<std::size_t>(n)), u(static_cast<std::size_t>(n)), m(ud * ud), w;
  double largest = 0.0;
  // The alternating wave first: where the lagged terms bite hardest.
  for (int k = kWavenumbers; k >= 0; --k) {
    const double theta = std::numbers::pi * k / kWavenumbers;
    const cplx f = std::polar(1.0, theta) - 1.0, g = 1.0 - std::polar(1.0, -theta);
    for (std::size_t c = 0; c < ud; ++c) {
      std::fill(x.begin(), x.end(), cplx(0.0));
      x[c] = 1.0;
      step(s, f, g, x, y, t, u);
      std::copy(y.begin(), y.end(), m.begin() + static_cast<std::ptrdiff_t>(c * ud));
    }
    if (!complex_eigenvalues(m, d, w)) return std::numeric_limits<double>::infinity();
    for (const cplx& z : w) largest = std::max(largest, std::abs(z));
    if (!(largest <= stop)) return largest;
  }
  return largest;
}

// Householder reduction to Hessenberg form, then shifted QR sweeps of
// Givens rotations with deflation.
bool complex_eigenvalues(std::vector<cplx>& a, int n, std::vector<cplx>& w) {
  const auto un = static_cast<std::size_t>(n);
  auto A = [&a, un](int i, int j) -> cplx& { return a[static_cast<std::size_t>(j) * un + static_cast<std::size_t>(i)]; };
  std::vector<cplx> v(un);
  for (int k = 0; k + 2 < n; ++k) {
    double norm2 = 0.0;
    for (int i = k + 1; i < n; ++i) norm2 += std::norm(A(i, k));
    const double alpha = std::sqrt(norm2);
    if (alpha == 0.0) continue;
    const cplx x0 = A(k + 1, k);
    const cplx phase = std::abs(x0) > 0.0 ? x0 / std::abs(x0) : cplx(1.0);
    for (int i = k + 1; i < n; ++i) v[static_cast<std::size_t>(i)] = A(i, k);
    v[static_cast<std::size_t>(k + 1)] += phase * alpha;
    double vn = 0.0;
    for (int i = k + 1; i < n; ++i) vn += std::norm(v[static_cast<std::size_t>(i)]);
    if (!(vn > 0.0)) continue;
    for (int j = 0; j < n; ++j) {
      cplx s = 0.0;
      for (int i = k + 1; i < n; ++i) s += std::conj(v[static_cast<std::size_t>(i)]) * A(i, j);
      s *= 2.0 / vn;
      for (int i = k + 1; i < n; ++i) A(i, j) -= s * v[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < n; ++i) {
      cplx s = 0.0;
      for (int j = k + 1; j < n; ++j) s += A(i, j) * v[static_cast<std::size_t>(j)];
      s *= 2.0 / vn;
      for (int j = k + 1; j < n; ++j) A(i, j) -= s * std::conj(v[static_cast<std::size_t>(j)]);
    }
  }
  w.assign(un, cplx(0.0));
  std::vector<cplx> cs(un), sn(un);
  int hi = n - 1, iterations = 0;
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  while (hi >= 0) {
    int lo = hi;
    while (lo > 0) {
      const double size = std::abs(A(lo - 1, lo - 1)) + std::abs(A(lo, lo));
      if (!(std::abs(A(lo, lo - 1)) > kEps * size) ) {
        A(lo, lo - 1) = 0.0;
        break;
      }
      --lo;
    }
    if (lo == hi) {
      w[static_cast<std::size_t>(hi--)] = A(lo, lo);
      iterations = 0;
      continue;
    }
    if (++iterations > 60 * n) return false;
    cplx mu;
    if (iterations % 11 == 10) {
      mu = A(hi, hi) + std::abs(A(hi, hi - 1));  // a shift off the pattern, now and then
    } else {
      const cplx p = A(hi - 1, hi - 1), q = A(hi - 1, hi), r = A(hi, hi - 1), s = A(hi, hi);
      const cplx half = 0.5 * (p + s), root = std::sqrt(half * half - (p * s - q * r));
      const cplx l1 = half + root, l2 = half - root;
      mu = std::abs(l1 - s) < std::abs(l2 - s) ? l1 : l2;
    }
    for (int i = lo; i <= hi; ++i) A(i, i) -= mu;
    for (int k = lo; k < hi; ++k) {
      const cplx x = A(k, k), y = A(k + 1, k);
      const double r = std::hypot(std::abs(x), std::abs(y));
      const cplx c = r > 0.0 ? x / r : cplx(1.0), s = r > 0.0 ? y / r : cplx(0.0);
      cs[static_cast<std::size_t>(k)] = c;
      sn[static_cast<std::size_t>(k)] = s;
      for (int j = k; j <= hi; ++j) {
        const cplx t1 = A(k, j), t2 = A(k + 1, j);
        A(k, j) = std::conj(c) * t1 + std::conj(s) * t2;
        A(k + 1, j) = -s * t1 + c * t2;
      }
    }
    for (int k = lo; k < hi; ++k) {
      const cplx c = cs[static_cast<std::size_t>(k)], s = sn[static_cast<std::size_t>(k)];
      for (int i = lo; i <= std::min(k + 2, hi); ++i) {
        const cplx t1 = A(i, k), t2 = A(i, k + 1);
        A(i, k) = t1 * c + t2 * s;
        A(i, k + 1) = -t1 * std::conj(s) + t2 * std::conj(c);
      }
    }
    for (int i = lo; i <= hi; ++i) A(i, i) += mu;
  }
  return true;
}

}  // namespace kv::lines
