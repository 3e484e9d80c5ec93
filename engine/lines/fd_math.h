// engine/lines/fd_math.h: the small dense matrices of the line code, n x n
// and column-major: real ones for the held measure's weights and the MFDTD
// checks, complex ones for the set-up judgements (fd_math.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

// Rotation sweeps that take the symmetric n x n matrix a (column-major)
// apart into its eigenvalues on the diagonal; q, when given, gathers the
// rotations (start it at the identity for the eigenvectors as columns).
void symmetric_rotations(double* a, int n, double* q);
// In-place inverse of the n x n column-major block a with leading dimension
// ld; false when singular (a is then left as it was).
bool mmat_invert(double* a, int n, int ld);

namespace kv::lines {

// A real n x n matrix, 1-based (i, j).
struct RMat {
  int n = 0;
  std::vector<double> a;
  explicit RMat(int size) : n(size), a(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0.0) {}
  double& operator()(int i, int j) { return a[at(i, j)]; }
  double operator()(int i, int j) const { return a[at(i, j)]; }
  bool finite() const {
    return std::all_of(a.begin(), a.end(), [](double x) { return std::isfinite(x); });
  }
  // The largest column sum of magnitudes.
  double norm1() const;

 private:
  std::size_t at(int i, int j) const {
    return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i - 1);
  }
};
RMat product(const RMat& x, const RMat& y);
// x^-1 in place; false (x then as it was) when x is singular or not finite.
bool invert(RMat& x);

// An upper triangular factor R of the rows added one by one: |R x|^2 is
// the sum of (row . x)^2 over every row, kept by rotations alone, so that
// it is a sum of squares whatever the rounding (no difference is taken).
struct RowFactor {
  RMat r;
  explicit RowFactor(int n) : r(n) {}
  // Adds the row `scale` x.
  void add(std::vector<double> x, double scale);
};

// Complex matrices of the set-up judgements.
using CMat = std::vector<std::complex<double>>;
// Frobenius norm, scaled so that no square overflows.
double frobenius(const CMat& m);
// c = a b, or a b^H when b_adjoint.
void multiply(const CMat& a, const CMat& b, CMat& c, int n, bool b_adjoint);
// x = b^-1 c by elimination with row pivots; false when a pivot is not above
// `floor` (b singular to within the rounding of what it was formed from).
bool solve(CMat b, CMat c, CMat& x, int n, double floor);
// Least eigenvalue of the Hermitian part of m: reduced to a real
// tridiagonal form by reflections, its least eigenvalue bisected by Sturm
// counts to the rounding of the matrix's size. `work` is reused.
double least_hermitian(const CMat& m, int n, CMat& work);

}  // namespace kv::lines
