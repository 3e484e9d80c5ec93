// engine/machines/dense_matrix.h: small dense real matrices.
//
// Matrices are stored by columns: element (i, j) of a matrix with leading
// dimension L is a[(j - 1) * L + (i - 1)]; every matrix here has its row
// count as leading dimension. The caller provides all work arrays; nothing is
// allocated. For time-zero set-ups and redesigns, not for per-step loops.
//
//   mymatmul(a, b, l, m, n, c, f)   C (l x n) = f * A (l x m) * B (m x n)
//   matinv(a, ainv, n, nn, work, lp, mp)
//                                   AINV = inverse of A (n x n), A unchanged;
//                                   work holds nn >= n * n reals, lp and mp n
//                                   integers; a singular A is not reported
//   minv(a, nn, n, d, lp, mp)       A (n x n) inverted in place by Gauss-Jordan
//                                   elimination with full pivoting, d its
//                                   determinant; d = 0 when a pivot is exactly
//                                   0, and A is then left partly reduced
//   eigenvalues(a, n, wr, wi)       the n eigenvalues of A (n x n), A destroyed
#pragma once

// C must not share storage with A or B. l, m or n of zero or less leaves C
// untouched (m alone zero or less: C of zeros).
void mymatmul(const double* a, const double* b, int l, int m, int n, double* c, double f);

// n of zero or less leaves AINV unchanged.
void matinv(const double* a, double* ainv, int n, int nn, double* work, int* lp, int* mp);

// nn is the length of the storage of A (at least n * n); n of zero or less
// gives d = 1 and leaves A as it is.
void minv(double* a, int nn, int n, double& d, int* lp, int* mp);

// Eigenvalues of a general real A: balanced, reduced to Hessenberg form by
// elimination with pivoting and solved by the shifted double-step QR
// iteration. wr, wi (n each): real and imaginary parts, a complex pair
// side by side, in no particular order. False when an eigenvalue has not
// converged within 30 iterations (wr, wi are then incomplete) or A holds a
// value that is not finite.
bool eigenvalues(double* a, int n, double* wr, double* wi);
