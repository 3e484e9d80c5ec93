#include "machines/dense_matrix.h"

#include <cmath>
#include <cstddef>

#include "base/array.h"

namespace {

// Column-stored n x n element (i, j), 1-based.
inline double& at(double* a, int n, int i, int j) {
  return a[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + (i - 1)];
}

inline void check_storage([[maybe_unused]] int nn, [[maybe_unused]] int n) {
#ifdef KORVA_BOUNDS_CHECK
  if (n > 0 && static_cast<long>(n) * n > nn) kv::array_index_fault("matrix storage", 1, static_cast<long>(n) * n, nn);
#endif
}

}  // namespace

void mymatmul(const double* a, const double* b, int l, int m, int n, double* c, double f) {
  if (l <= 0 || n <= 0) return;
  for (int i = 0; i < l; ++i)
    for (int j = 0; j < n; ++j) {
      // The scale multiplies every product, as the models' set-ups expect.
      double sum = 0.0;
      for (int k = 0; k < m; ++k)
        sum = sum + a[static_cast<std::size_t>(k) * l + i] * b[static_cast<std::size_t>(j) * m + k] * f;
      c[static_cast<std::size_t>(j) * l + i] = sum;
    }
}

void matinv(const double* a, double* ainv, int n, int nn, double* work, int* lp, int* mp) {
  if (n <= 0) return;
  check_storage(nn, n);
  // WORK holds the transpose; the inverse of the transpose, copied back the
  // same way, is the inverse.
  int k = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) work[k++] = a[static_cast<std::size_t>(j) * n + i];
  double d = 0.0;
  minv(work, nn, n, d, lp, mp);
  k = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) ainv[static_cast<std::size_t>(j) * n + i] = work[k++];
}

void minv(double* a, int nn, int n, double& d, int* lp, int* mp) {
  d = 1.0;
  if (n <= 0) return;
  check_storage(nn, n);
  for (int k = 1; k <= n; ++k) {
    // Largest element of the remaining block, searched column by column;
    // ties keep the first one found.
    lp[k - 1] = k;
    mp[k - 1] = k;
    double big = at(a, n, k, k);
    for (int j = k; j <= n; ++j)
      for (int i = k; i <= n; ++i)
        if (std::fabs(big) < std::fabs(at(a, n, i, j))) {
          big = at(a, n, i, j);
          lp[k - 1] = i;
          mp[k - 1] = j;
        }
    const int r = lp[k - 1];
    if (r > k)
      for (int j = 1; j <= n; ++j) {
        const double hold = -at(a, n, k, j);
        at(a, n, k, j) = at(a, n, r, j);
        at(a, n, r, j) = hold;
      }
    const int c = mp[k - 1];
    if (c > k)
      for (int i = 1; i <= n; ++i) {
        const double hold = -at(a, n, i, k);
        at(a, n, i, k) = at(a, n, i, c);
        at(a, n, i, c) = hold;
      }
    if (big == 0.0) {
      d = 0.0;
      return;
    }
    for (int i = 1; i <= n; ++i)
      if (i != k) at(a, n, i, k) = at(a, n, i, k) / (-big);
    for (int j = 1; j <= n; ++j) {
      if (j == k) continue;
      const double akj = at(a, n, k, j);
      for (int i = 1; i <= n; ++i)
        if (i != k) at(a, n, i, j) = at(a, n, i, k) * akj + at(a, n, i, j);
    }
    for (int j = 1; j <= n; ++j)
      if (j != k) at(a, n, k, j) = at(a, n, k, j) / big;
    d = d * big;
    at(a, n, k, k) = 1.0 / big;
  }
  // Undo the interchanges: a row swap as a column swap, a column swap as a
  // row swap.
  for (int k = n - 1; k >= 1; --k) {
    const int r = lp[k - 1];
    if (r > k)
      for (int j = 1; j <= n; ++j) {
        const double hold = at(a, n, j, k);
        at(a, n, j, k) = -at(a, n, j, r);
        at(a, n, j, r) = hold;
      }
    const int c = mp[k - 1];
    if (c > k)
      for (int i = 1; i <= n; ++i) {
        const double hold = at(a, n, k, i);
        at(a, n, k, i) = -at(a, n, c, i);
        at(a, n, c, i) = hold;
      }
  }
}
