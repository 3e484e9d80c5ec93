// engine/lines/fd_math.cpp: partial fractions of the old-form modal fits,
// the MFDTD segment count, fit coefficients, matrix inverse and convolution.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "hostlink/messages.h"
#include "lines/fd_lines.h"
#include "runctl/quit.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_tldyn.h"
#include "state/e_tlint.h"

using cplx = std::complex<double>;

bool frac(int m, int n, double& gain, double& constant, int flag) {
  const auto z = [](int i) { return e_s7::z(i); };
  const auto p = [](int i) { return e_s7::p(i); };
  for (int i = 1; i <= m; ++i)
    if (z(i) == 0.0) return false;
  for (int i = 1; i <= n; ++i) {
    if (p(i) == 0.0) return false;
    for (int j = i + 1; j <= n; ++j)
      if (p(i) == p(j)) return false;
  }
  if (flag == 1) {
    double k = gain;
    for (int i = 1; i <= n; ++i) k *= p(i);
    for (int i = 1; i <= m; ++i) k /= z(i);
    gain = k;
  }
  const double k = gain;
  for (int i = 1; i <= n; ++i) {
    double prod = k;
    for (int j = 1; j <= n; ++j) {
      if (j <= m && j == i)
        prod *= z(j) - p(i);
      else if (j <= m)
        prod *= (z(j) - p(i)) / (p(j) - p(i));
      else if (j != i)
        prod *= 1.0 / (p(j) - p(i));
    }
    e_s7::a(i) = prod;
  }
  if (m < n) {
    constant = 0.0;
    return true;
  }
  double h0 = k;
  for (int i = 1; i <= m; ++i) h0 *= z(i) / p(i);
  for (int j = m + 1; j <= n; ++j) h0 /= p(j);
  for (int i = 1; i <= n; ++i) h0 -= e_s7::a(i) / p(i);
  constant = h0;
  return true;
}

int mfdtd_segments(double len, double dx) {
  const double u = len / dx;
  // Held within the int range before any cast.
  if (!(u < 2147483647.0)) return 2147483647;
  if (!(u > 0.0)) return 0;
  const double whole = std::round(u);
  if (whole >= 1.0 && std::abs(u - whole) <= 1e-9 * whole) return static_cast<int>(whole);
  return static_cast<int>(u);
}

void symmetric_rotations(double* a, int n, double* q) {
  const auto un = static_cast<std::size_t>(n);
  const auto at = [un](double* m, int i, int j) -> double& {
    return m[static_cast<std::size_t>(j - 1) * un + static_cast<std::size_t>(i - 1)];
  };
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int i = 1; i <= n; ++i) {
      diag += at(a, i, i) * at(a, i, i);
      for (int j = i + 1; j <= n; ++j) off += at(a, i, j) * at(a, i, j);
    }
    if (!(off > 1e-32 * diag)) break;
    for (int p = 1; p < n; ++p)
      for (int r = p + 1; r <= n; ++r) {
        const double apr = at(a, p, r);
        if (apr == 0.0) continue;
        const double theta = (at(a, r, r) - at(a, p, p)) / (2.0 * apr);
        // The smaller root of t^2 + 2 theta t - 1 = 0, the rotation's tangent.
        const double root = std::abs(theta) + std::sqrt(theta * theta + 1.0);
        const double t = std::abs(theta) > 1e150 ? 0.5 / theta : (theta < 0.0 ? -1.0 : 1.0) / root;
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 1; k <= n; ++k) {
          const double akp = at(a, k, p), akr = at(a, k, r);
          at(a, k, p) = c * akp - s * akr;
          at(a, k, r) = s * akp + c * akr;
        }
        for (int k = 1; k <= n; ++k) {
          const double apk = at(a, p, k), ark = at(a, r, k);
          at(a, p, k) = c * apk - s * ark;
          at(a, r, k) = s * apk + c * ark;
        }
        if (!q) continue;
        for (int k = 1; k <= n; ++k) {
          const double qkp = at(q, k, p), qkr = at(q, k, r);
          at(q, k, p) = c * qkp - s * qkr;
          at(q, k, r) = s * qkp + c * qkr;
        }
      }
  }
}

namespace {

// Smallest eigenvalue of the symmetric n x n matrix a (column-major, taken
// apart by the rotation sweeps).
double smallest_eigenvalue_in_place(std::vector<double>& a, int n) {
  symmetric_rotations(a.data(), n, nullptr);
  const auto un = static_cast<std::size_t>(n);
  double smallest = a[0];
  for (std::size_t i = 1; i < un; ++i) smallest = std::min(smallest, a[i * un + i]);
  return smallest;
}

}  // namespace

double mfdtd_smallest_lc(int n) {
  if (n < 1) return 0.0;
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> r(un * un, 0.0), a(un * un, 0.0);
  const auto at = [un](std::vector<double>& m, int i, int j) -> double& {
    return m[static_cast<std::size_t>(j - 1) * un + static_cast<std::size_t>(i - 1)];
  };
  // C = R' R with R upper triangular; L C has the eigenvalues of the
  // symmetric R L R', which a rotation sweep finds without complex pairs.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) {
      double s = e_tlint::cmfd(i, j);
      for (int k = 1; k < i; ++k) s -= at(r, k, i) * at(r, k, j);
      if (i < j) {
        at(r, i, j) = s / at(r, i, i);
      } else {
        if (!(s > 0.0)) return 0.0;
        at(r, i, i) = std::sqrt(s);
      }
    }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      for (int k = i; k <= n; ++k)
        for (int m = j; m <= n; ++m) s += at(r, i, k) * e_tlint::dlmfd(k, m) * at(r, j, m);
      at(a, i, j) = s;
    }
  return smallest_eigenvalue_in_place(a, n);
}

double symmetric_smallest_eigenvalue(const Array<double, 2>& m, int n) {
  if (n < 1) return 0.0;
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> a(un * un);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a[static_cast<std::size_t>(j - 1) * un + static_cast<std::size_t>(i - 1)] = m(i, j);
  return smallest_eigenvalue_in_place(a, n);
}

namespace {

cplx pole(int p, int l) { return e_s7mfd::alphamfd(p, l); }
cplx residue(int i, int j, int p, int l) { return e_s7mfd::aimfd(i, j, p, l); }

}  // namespace

void mgama(int npoles, int ncond, int l) {
  for (int i = 1; i <= ncond; ++i)
    for (int j = 1; j <= ncond; ++j) {
      cplx s = 0.0;
      for (int p = 1; p <= npoles; ++p) s += residue(i, j, p, l) / pole(p, l);
      e_tlint::gamamfd(i, j) = s.real();
    }
}

void mzeta1(int npoles, int ncond, double dt, int l) {
  for (int i = 1; i <= ncond; ++i)
    for (int j = 1; j <= ncond; ++j) {
      cplx s = 0.0;
      for (int p = 1; p <= npoles; ++p) {
        const cplx a = pole(p, l), z = a * dt, e = std::exp(z);
        s += residue(i, j, p, l) * (1.0 + (1.0 - e) / z) / (a * z);
      }
      e_s7mfd::zeta1mfd(i, j, l) = s.real();
    }
}

void mxhi1(int npoles, int ncond, double dt, int l) {
  for (int i = 1; i <= ncond; ++i)
    for (int j = 1; j <= ncond; ++j) {
      cplx s = 0.0;
      for (int p = 1; p <= npoles; ++p) {
        const cplx a = pole(p, l), z = a * dt, e = std::exp(z);
        s += residue(i, j, p, l) * (e - 1.0) / (a * z);
      }
      e_s7mfd::xhi1mfd(i, j, l) = s.real();
    }
}

void mzeta2(int npoles, double dt, int l) {
  for (int p = 1; p <= npoles; ++p) {
    const cplx z = pole(p, l) * dt, e = std::exp(z);
    e_s7mfd::zeta2mfd(p, l) = (e * (1.0 + (1.0 - e) / z) / z).real();
  }
}

void mxhi2(int npoles, double dt, int l) {
  for (int p = 1; p <= npoles; ++p) {
    const cplx z = pole(p, l) * dt, e = std::exp(z), e2 = std::exp(2.0 * z);
    e_s7mfd::xhi2mfd(p, l) = ((e2 - e) / z).real();
  }
}

bool mmat_invert(double* a0, int n, int ld) {
  if (n < 1) return true;
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> w(un * un);
  auto A = [&w, n](int i, int j) -> double& {
    return w[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i - 1)];
  };
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) A(i, j) = a0[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld) + static_cast<std::size_t>(i - 1)];
  std::vector<int> u(un + 1, 0), rows(un + 1, 0), cols(un + 1, 0);
  for (int pass = 1; pass <= n; ++pass) {
    double big = 0.0;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; ++j) {
      if (u[static_cast<std::size_t>(j)] == 1) continue;
      for (int k = 1; k <= n; ++k) {
        const int uk = u[static_cast<std::size_t>(k)];
        if (uk == 0) {
          if (std::abs(A(j, k)) >= big) {
            big = std::abs(A(j, k));
            irow = j;
            icol = k;
          }
        } else if (uk > 1) {
          return false;
        }
      }
    }
    if (icol == 0) return false;  // nothing comparable left (not a number)
    ++u[static_cast<std::size_t>(icol)];
    if (irow != icol)
      for (int c = 1; c <= n; ++c) std::swap(A(irow, c), A(icol, c));
    rows[static_cast<std::size_t>(pass)] = irow;
    cols[static_cast<std::size_t>(pass)] = icol;
    if (A(icol, icol) == 0.0) return false;
    const double inv = 1.0 / A(icol, icol);
    A(icol, icol) = 1.0;
    for (int c = 1; c <= n; ++c) A(icol, c) *= inv;
    for (int r = 1; r <= n; ++r) {
      if (r == icol) continue;
      const double d = A(r, icol);
      A(r, icol) = 0.0;
      for (int c = 1; c <= n; ++c) A(r, c) -= A(icol, c) * d;
    }
  }
  for (int pass = n; pass >= 1; --pass) {
    const int r = rows[static_cast<std::size_t>(pass)], c = cols[static_cast<std::size_t>(pass)];
    if (r != c)
      for (int k = 1; k <= n; ++k) std::swap(A(k, r), A(k, c));
  }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a0[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld) + static_cast<std::size_t>(i - 1)] = A(i, j);
  return true;
}

void mmat_inv(Array<double, 3>& a, int ncond, int l) {
  if (ncond < 1) return;
  if (!mmat_invert(&a(1, 1, l), ncond, a.extent(1))) {
    korva_message(0, 0, 2, 1, "Singular matrix encountered in MFDTD");
    korva_quit("MMAT_INV", 0);
  }
}

void mpsi(int npoles, int ncond, const double* i1, const double* i2, const double* i3, double dt,
          int l) {
  using kv::lines::cmul;
  for (int p = 1; p <= npoles; ++p) {
    const cplx e = std::exp(pole(p, l) * dt);
    const double z2 = e_s7mfd::zeta2mfd(p, l), x2 = e_s7mfd::xhi2mfd(p, l);
    for (int q = 1; q <= ncond; ++q) {
      cplx& psi = e_tldyn::psiimfd(q, p);
      psi = cmul(e, psi) + (z2 * (2.0 * i2[q] - i1[q] - i3[q]) + x2 * (i2[q] - i3[q]));
    }
  }
  for (int q = 1; q <= ncond; ++q) {
    cplx s = 0.0;
    for (int p = 1; p <= npoles; ++p) {
      cplx t = 0.0;
      for (int k = 1; k <= ncond; ++k) t += cmul(residue(q, k, p, l), e_tldyn::psiimfd(k, p));
      s += t / pole(p, l);
    }
    e_tldyn::psisummfd(q) = s.real();
  }
}
