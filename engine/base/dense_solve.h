// engine/base/dense_solve.h: small complex dense systems of the set-up
// work, by elimination with row pivots.
#pragma once

#include <complex>

namespace kv {

// b = a^-1 b in place, for the n x n matrix a and k right-hand sides, both
// column-major with n rows. a is left holding its upper triangular factor
// (what is below the diagonal is not kept). False, with a and b part
// reduced, where a pivot is not above `floor`: the caller's measure of
// singular (absolute, or scaled by the caller to its matrix).
bool solve_dense(std::complex<double>* a, int n, std::complex<double>* b, int k, double floor);

}  // namespace kv
