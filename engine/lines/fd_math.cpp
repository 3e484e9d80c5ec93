// engine/lines/fd_math.cpp: partial fractions of the old-form modal fits,
// the MFDTD segment count, fit coefficients and convolution, and the line
// code's small dense matrices (fd_math.h).
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

#include "base/dense_solve.h"
#include "hostlink/messages.h"
#include "lines/fd_lines.h"
#include "runctl/quit.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_tldyn.h"
#include "state/e_tlint.h"

using cplx = std::complex<double>;

// The zeros and poles are checked before gain or any residue is written, because the rest divides
// by poles, by differences of poles and, with flag 1, by zeros. With flag 0, K = 2, z1 = 3 and p1
// = 1 the residue is 2 * (3 - 1) = 4 and the constant 2 * 3 / 1 - 4 / 1 = 2, and indeed 2 (s + 3)
// / (s + 1) = 2 + 4 / (s + 1).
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
  // Since 1 + s/z = (s + z) / z, each pole multiplies the gain and each zero divides it: a gain of
  // 6 with z1 = 3 and p1 = 1 becomes K = 2.
  if (flag == 1) {
    double k = gain;
    for (int i = 1; i <= n; ++i) k *= p(i);
    for (int i = 1; i <= m; ++i) k /= z(i);
    gain = k;
  }
  const double k = gain;
  // The residue at -p(i) is K times every z(j) - p(i), over every p(j) - p(i) except j = i.
  // Numerator and denominator factors are taken in pairs, and the pole's own index contributes its
  // zero factor alone, or nothing when i > m.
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
  // With fewer zeros than poles the fraction goes to zero as s grows, so it has no constant term.
  if (m < n) {
    constant = 0.0;
    return true;
  }
  // At s = 0 the factored form must equal the constant plus the sum of a(i) / p(i), so subtracting
  // that sum from its value there leaves the constant.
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
  // A ratio that is not a number has already gone out with the largest int, through the negated
  // comparison above; here a zero or negative ratio gives no segments.
  if (!(u > 0.0)) return 0;
  const double whole = std::round(u);
  // In doubles 0.3 / 0.1 comes out just below 3 and a bare cast would give 2; the tolerance of
  // 3e-9 makes it 3. A ratio of 2.5 is outside its tolerance and is cut down to 2.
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
    // Both sums are of squares, so 1e-32 means off-diagonal elements about 1e-16 of the diagonal.
    // The negated test also stops on values that are not numbers, and a matrix still not diagonal
    // after 60 sweeps is returned as it stands.
    if (!(off > 1e-32 * diag)) break;
    for (int p = 1; p < n; ++p)
      for (int r = p + 1; r <= n; ++r) {
        const double apr = at(a, p, r);
        if (apr == 0.0) continue;
        const double theta = (at(a, r, r) - at(a, p, p)) / (2.0 * apr);
        // The smaller root of t^2 + 2 theta t - 1 = 0, the rotation's tangent.
        const double root = std::abs(theta) + std::sqrt(theta * theta + 1.0);
        // Beyond 1e150 the square of theta could overflow, so the root's limit 1 / (2 theta) is
        // used. For the matrix with 2 on the diagonal and 1 beside it theta is 0, t is 1, and the
        // diagonal turns into 1 and 3.
        const double t = std::abs(theta) > 1e150 ? 0.5 / theta : (theta < 0.0 ? -1.0 : 1.0) / root;
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        // The columns are turned first and the rows next with the same c and s. Only both together
        // keep the eigenvalues and the symmetry; they also bring element (p, r) to zero.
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
        // q takes the column rotation only, so its column k stays matched to diagonal element k of
        // a. Neither is sorted.
        for (int k = 1; k <= n; ++k) {
          const double qkp = at(q, k, p), qkr = at(q, k, r);
          at(q, k, p) = c * qkp - s * qkr;
          at(q, k, r) = s * qkp + c * qkr;
        }
      }
  }
}

namespace {

// Smallest eigenvalue of the symmetric matrix a, taken apart by the
// rotation sweeps.
double smallest_eigenvalue_in_place(kv::lines::RMat& a) {
  // The matrix is overwritten, so callers hand in a working copy, and they return early for n < 1
  // because element (1, 1) is read unconditionally. The diagonal comes back in no particular
  // order, hence the scan.
  symmetric_rotations(a.a.data(), a.n, nullptr);
  double smallest = a(1, 1);
  for (int i = 2; i <= a.n; ++i) smallest = std::min(smallest, a(i, i));
  return smallest;
}

}  // namespace

double mfdtd_smallest_lc(int n) {
  if (n < 1) return 0.0;
  kv::lines::RMat r(n), a(n);
  // C = R' R with R upper triangular; L C has the eigenvalues of the
  // symmetric R L R', which a rotation sweep finds without complex pairs.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) {
      // Column j needs the columns before it and the rows above i in its own, which this loop
      // order has ready. Only the upper triangle of cmfd is read.
      double s = e_tlint::cmfd(i, j);
      for (int k = 1; k < i; ++k) s -= r(k, i) * r(k, j);
      if (i < j) {
        r(i, j) = s / r(i, i);
      } else {
        // A pivot that is zero, negative or not a number means C is not positive definite;
        // stopping here also keeps the square root and the later divisions by r(i, i) valid.
        if (!(s > 0.0)) return 0.0;
        r(i, i) = std::sqrt(s);
      }
    }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      // The sums start at i and j because R is zero below its diagonal. R L R' also has as many
      // positive eigenvalues as L, so an L that is not positive definite shows as a result of 0 or
      // less, up to rounding. With n = 1, C = 4 and L = 9, R is 2 and the result 36.
      for (int k = i; k <= n; ++k)
        for (int m = j; m <= n; ++m) s += r(i, k) * e_tlint::dlmfd(k, m) * r(j, m);
      a(i, j) = s;
    }
  return smallest_eigenvalue_in_place(a);
}

double symmetric_smallest_eigenvalue(const Array<double, 2>& m, int n) {
  if (n < 1) return 0.0;
  kv::lines::RMat a(n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = m(i, j);
  return smallest_eigenvalue_in_place(a);
}

namespace {

cplx pole(int p, int l) { return e_s7mfd::alphamfd(p, l); }
cplx residue(int i, int j, int p, int l) { return e_s7mfd::aimfd(i, j, p, l); }

// out(i, j) = Re sum over the poles of term(R_p(i, j), a_p), for every i, j.
template <class Term, class Out>
void residue_sums(int npoles, int ncond, int l, Term term, Out out) {
  // The complex sum over the poles is completed before its real part is stored. The out callables
  // return a reference, since the result is assigned through the call.
  for (int i = 1; i <= ncond; ++i)
    for (int j = 1; j <= ncond; ++j) {
      cplx s = 0.0;
      for (int p = 1; p <= npoles; ++p) s += term(residue(i, j, p, l), pole(p, l));
      out(i, j) = s.real();
    }
}

}  // namespace

// gamamfd has no line index, so a call for another line overwrites these values; zeta1mfd and
// xhi1mfd are kept per line.
void mgama(int npoles, int ncond, int l) {
  residue_sums(
      npoles, ncond, l, [](cplx r, cplx a) { return r / a; },
      [](int i, int j) -> double& { return e_tlint::gamamfd(i, j); });
}

// With z = a dt the term equals -(r / a) (e^z - 1 - z) / z^2, which tends to half of -r / a for a
// small step. Pole and dt must both be nonzero, as in the three routines below.
void mzeta1(int npoles, int ncond, double dt, int l) {
  residue_sums(
      npoles, ncond, l,
      [dt](cplx r, cplx a) {
        const cplx z = a * dt, e = std::exp(z);
        return r * (1.0 + (1.0 - e) / z) / (a * z);
      },
      [l](int i, int j) -> double& { return e_s7mfd::zeta1mfd(i, j, l); });
}

// The factor (e^z - 1) / z is the mean of the exponential over one step; it tends to 1 for a small
// step, so the result tends to that of mgama.
void mxhi1(int npoles, int ncond, double dt, int l) {
  residue_sums(
      npoles, ncond, l,
      [dt](cplx r, cplx a) {
        const cplx z = a * dt, e = std::exp(z);
        return r * (e - 1.0) / (a * z);
      },
      [l](int i, int j) -> double& { return e_s7mfd::xhi1mfd(i, j, l); });
}

// This is the factor of mzeta1 times a further e^z, without residue or pole: mpsi applies residue
// / pole when it sums the states. mpsi reads these values and those of mxhi2, so both must have
// been formed with the dt it is given.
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
  // Gauss-Jordan elimination with the pivot sought over all unused rows and columns. It works on a
  // copy, so a failure at any pass leaves the caller's block unchanged.
  kv::lines::RMat A(n);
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
          // With >= an all-zero remainder still yields a pivot position, and the zero test below
          // rejects it. A comparison with a value that is not a number fails, so if nothing else
          // is left icol stays 0.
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
    // The 1 put in place of the pivot, like the 0 put into the other rows below, stands for the
    // identity's column, so the inverse grows in the same storage.
    A(icol, icol) = 1.0;
    for (int c = 1; c <= n; ++c) A(icol, c) *= inv;
    for (int r = 1; r <= n; ++r) {
      if (r == icol) continue;
      const double d = A(r, icol);
      A(r, icol) = 0.0;
      for (int c = 1; c <= n; ++c) A(r, c) -= A(icol, c) * d;
    }
  }
  // A row swap made on the matrix is a column swap of its inverse, undone last to first. For rows
  // (0, 2) and (4, 0) the first pivot, 4, swaps the rows; elimination leaves 0.25 and 0.5 on the
  // diagonal, and swapping the columns back gives rows (0, 0.25) and (0.5, 0).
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
      // The currents enter through their negated second difference and the difference of the two
      // older ones, so a steady current adds nothing and the state only follows the pole's
      // exponential. Currents 3, 2, 1 for i1, i2, i3 add 0 * z2 + 1 * x2.
      psi = cmul(e, psi) + (z2 * (2.0 * i2[q] - i1[q] - i3[q]) + x2 * (i2[q] - i3[q]));
    }
  }
  // This needs a second loop, since each conductor's sum mixes the states of all conductors, which
  // must all be updated first.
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

namespace kv::lines {

double RMat::norm1() const {
  double m = 0.0;
  for (int j = 1; j <= n; ++j) {
    double s = 0.0;
    for (int i = 1; i <= n; ++i) s += std::abs((*this)(i, j));
    m = std::max(m, s);
  }
  return m;
}

RMat product(const RMat& x, const RMat& y) {
  RMat r(x.n);
  for (int j = 1; j <= x.n; ++j)
    for (int k = 1; k <= x.n; ++k) {
      const double ykj = y(k, j);
      // Skipping a zero factor also means an infinity in that column of x does not turn into a
      // not-a-number here.
      if (ykj == 0.0) continue;
      for (int i = 1; i <= x.n; ++i) r(i, j) += x(i, k) * ykj;
    }
  return r;
}

// The finiteness test comes first because elimination alone can accept an infinity: a 1 x 1
// infinite matrix would come back as 0 with true.
bool invert(RMat& x) { return x.finite() && mmat_invert(x.a.data(), x.n, x.n); }

void RowFactor::add(std::vector<double> x, double scale) {
  const int n = r.n;
  for (double& v : x) v *= scale;
  for (int k = 1; k <= n; ++k) {
    const double xk = x[static_cast<std::size_t>(k - 1)];
    if (xk == 0.0) continue;
    // xk is nonzero here, so h is positive and the divisions are defined. With r(k, k) = 3 and xk
    // = 4, h is 5, the diagonal becomes 5 and xk becomes 0, keeping 9 + 16 = 25.
    const double rk = r(k, k), h = std::hypot(rk, xk);
    const double c = rk / h, s = xk / h;
    for (int j = k; j <= n; ++j) {
      double& xj = x[static_cast<std::size_t>(j - 1)];
      const double rj = r(k, j);
      r(k, j) = c * rj + s * xj;
      xj = c * xj - s * rj;
    }
  }
}

double frobenius(const CMat& m) {
  double big = 0.0;
  for (const cplx& x : m) big = std::max(big, std::abs(x));
  // Zero and infinity are returned directly, as dividing by either would spoil the sum. Elements
  // 3e200 and 4e200 scale to 0.75 and 1 and give 5e200, where their plain squares would overflow.
  if (!(big > 0.0) || !std::isfinite(big)) return big;
  double s = 0.0;
  for (const cplx& x : m) s += std::norm(x / big);
  return big * std::sqrt(s);
}

// c must already hold n * n elements and be a different matrix from a and b, since it is written
// while they are still being read.
void multiply(const CMat& a, const CMat& b, CMat& c, int n, bool b_adjoint) {
  const auto un = static_cast<std::size_t>(n);
  for (std::size_t j = 0; j < un; ++j)
    for (std::size_t i = 0; i < un; ++i) {
      cplx s = 0.0;
      if (b_adjoint)
        for (std::size_t k = 0; k < un; ++k) s += cmul(a[k * un + i], std::conj(b[k * un + j]));
      else
        for (std::size_t k = 0; k < un; ++k) s += cmul(a[k * un + i], b[j * un + k]);
      c[j * un + i] = s;
    }
}

// b and c are taken by value as working storage, so the caller's matrices survive, and x is
// replaced only on success.
bool solve(CMat b, CMat c, CMat& x, int n, double floor) {
  if (!kv::solve_dense(b.data(), n, c.data(), n, floor)) return false;
  x = std::move(c);
  return true;
}

double least_hermitian(const CMat& m, int n, CMat& work) {
  // Besides being quicker, this keeps n = 1 away from the un - 2 indexing further down.
  if (n == 1) return m[0].real();
  const auto un = static_cast<std::size_t>(n), nn = un * un;
  work.resize(nn + 3 * un);
  cplx* a = work.data();
  cplx* u = a + nn;
  cplx* p = u + un;
  cplx* de = p + un;  // diagonal (real part) and the modulus below it (imaginary part)
  double size = 0.0;
  for (std::size_t j = 0; j < un; ++j)
    for (std::size_t i = 0; i < un; ++i) {
      a[j * un + i] = 0.5 * (m[j * un + i] + std::conj(m[i * un + j]));
      size = std::max(size, std::abs(a[j * un + i]));
    }
  if (!std::isfinite(size)) return std::nan("");
  if (!(size > 0.0)) return 0.0;
  // Column k below its diagonal turned onto its first element by the
  // reflection I - 2 u u^H, applied from both sides to the rows and columns
  // beyond k.
  for (std::size_t k = 0; k + 2 < un; ++k) {
    double xn = 0.0;
    for (std::size_t i = k + 1; i < un; ++i) xn += std::norm(a[k * un + i] / size);
    xn = size * std::sqrt(xn);
    const cplx x0 = a[k * un + k + 1];
    const double r0 = std::abs(x0);
    // Only the modulus is kept: the phases of a Hermitian tridiagonal matrix's off-diagonal
    // elements can be scaled away without changing its eigenvalues.
    de[k].imag(xn);
    if (!(xn > 0.0)) continue;
    const cplx phase = r0 > 0.0 ? x0 / r0 : cplx(1.0);
    // Adding xn along the phase of x0 avoids cancellation, and vn is then the length of the
    // changed column, making u a unit vector. For a column (3, 4), xn is 5 and vn is sqrt(2 * 5 *
    // 8).
    const double vn = std::sqrt(2.0 * xn * (xn + r0));
    u[k + 1] = (x0 + phase * xn) / vn;
    for (std::size_t i = k + 2; i < un; ++i) u[i] = a[k * un + i] / vn;
    double kk = 0.0;
    for (std::size_t i = k + 1; i < un; ++i) {
      cplx s = 0.0;
      for (std::size_t j = k + 1; j < un; ++j) s += cmul(a[j * un + i], u[j]);
      p[i] = s;
      kk += (std::conj(u[i]) * s).real();
    }
    // Taking kk u out of p = A u folds the two-sided reflection into the single update below,
    // which keeps the block Hermitian.
    for (std::size_t i = k + 1; i < un; ++i) p[i] -= kk * u[i];
    for (std::size_t j = k + 1; j < un; ++j)
      for (std::size_t i = k + 1; i < un; ++i)
        a[j * un + i] -= 2.0 * (cmul(u[i], std::conj(p[j])) + cmul(p[i], std::conj(u[j])));
  }
  for (std::size_t i = 0; i < un; ++i) de[i].real(a[i * un + i].real());
  // The reflections stop before the last off-diagonal element, so it is read from the reduced
  // matrix; for n = 2 it is the only one.
  de[un - 2].imag(std::abs(a[(un - 2) * un + un - 1]));
  de[un - 1].imag(0.0);
  // Gershgorin's interval, then the least eigenvalue by bisection: the
  // count of eigenvalues below x is the count of negative pivots of T - x.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, scale = 0.0;
  for (std::size_t i = 0; i < un; ++i) {
    const double r = de[i].imag() + (i > 0 ? de[i - 1].imag() : 0.0);
    lo = std::min(lo, de[i].real() - r);
    hi = std::max(hi, de[i].real() + r);
    scale = std::max(scale, std::abs(de[i].real()) + r);
  }
  const double tiny = std::numeric_limits<double>::min() / std::numeric_limits<double>::epsilon() * (1.0 + scale);
  const auto below = [&](double x) {
    int count = 0;
    double q = de[0].real() - x;
    for (std::size_t i = 0;;) {
      // A pivot too near zero is moved to -tiny and counted as negative, which keeps the next
      // division finite. Writing e * (e / q) likewise avoids squaring e.
      if (std::abs(q) < tiny) q = -tiny;
      if (q < 0.0) ++count;
      if (++i == un) break;
      const double e = de[i - 1].imag();
      q = de[i].real() - x - e * (e / q);
    }
    return count;
  };
  const double eps = 2.0 * std::numeric_limits<double>::epsilon() * scale;
  for (int it = 0; it < 200 && hi - lo > eps; ++it) {
    const double mid = 0.5 * (lo + hi);
    if (!(mid > lo && mid < hi)) break;
    // hi moves to points with at least one eigenvalue below and lo to points with none, so the
    // interval closes on the least one. For 2 on the diagonal and 1 beside it the start is 1 to 3,
    // then hi goes to 2 and 1.5, towards 1.
    if (below(mid) > 0) hi = mid;
    else lo = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace kv::lines
