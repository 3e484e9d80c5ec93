/*
 * Solves by Gaussian elimination: each column takes its largest remaining entry as pivot, the rows
 * below are reduced together with the right-hand sides, and back substitution then overwrites b
 * with the solution.
 */
#include "base/dense_solve.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "base/complex_product.h"

namespace kv {

using cplx = std::complex<double>;

bool solve_dense(cplx* a, int n, cplx* b, int k, double floor) {
  const auto un = static_cast<std::size_t>(n), uk = static_cast<std::size_t>(k);
  const auto at = [a, un](std::size_t i, std::size_t j) -> cplx& { return a[j * un + i]; };
  const auto rhs = [b, un](std::size_t i, std::size_t j) -> cplx& { return b[j * un + i]; };
  for (std::size_t c = 0; c < un; ++c) {
    std::size_t p = c;
    for (std::size_t i = c + 1; i < un; ++i)
      if (std::abs(at(i, c)) > std::abs(at(p, c))) p = i;
    // Written as a negated comparison so that a NaN pivot is refused too.
    if (!(std::abs(at(p, c)) > floor)) return false;
    // Left of column c the rows hold only what elimination left behind,
    // never read again.
    if (p != c) {
      // Right-hand sides must swap along with the rows, or equations and values would part.
      for (std::size_t j = c; j < un; ++j) std::swap(at(c, j), at(p, j));
      for (std::size_t j = 0; j < uk; ++j) std::swap(rhs(c, j), rhs(p, j));
    }
    for (std::size_t i = c + 1; i < un; ++i) {
      const cplx f = at(i, c) / at(c, c);
      for (std::size_t j = c + 1; j < un; ++j) at(i, j) -= cmul(f, at(c, j));
      for (std::size_t j = 0; j < uk; ++j) rhs(i, j) -= cmul(f, rhs(c, j));
    }
  }
  for (std::size_t j = 0; j < uk; ++j)
    for (std::size_t i = un; i-- > 0;) {
      // Rows run from the last upwards, so the entries of rhs below row i are already solved.
      cplx s = rhs(i, j);
      for (std::size_t c = i + 1; c < un; ++c) s -= cmul(at(i, c), rhs(c, j));
      rhs(i, j) = s / at(i, i);
    }
  return true;
}

}  // namespace kv
