/*
 * Multiplies, inverts and finds the eigenvalues of small dense matrices held by columns in storage
 * the caller supplies; no state is kept between calls. Inversion is done in place by minv, and
 * matinv spares its input by giving minv a copy in the work array. The eigenvalue path has a fixed
 * order: a finiteness test, balancing, reduction to Hessenberg form, then QR sweeps that split
 * roots off the bottom of the matrix. The sweeps assume zeros below the subdiagonal, so they
 * cannot run before the reduction.
 */
#include "machines/dense_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "base/array.h"

namespace {

// Column-stored n x n element (i, j), 1-based.
inline double& at(double* a, int n, int i, int j) {
  return a[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + (i - 1)];
}

// Tests n * n against the stated storage length only in builds with KORVA_BOUNDS_CHECK; otherwise
// the body is empty and the caller alone answers for the size.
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
        // One of the two swapped rows changes sign, which keeps the determinant unchanged, so d is
        // the plain product of the pivots. For rows (0 1), (1 0) the pivots are 1 and -1, giving d
        // = -1.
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
    // The pivot is the largest element left, so zero here means the whole remaining block is zero.
    if (big == 0.0) {
      d = 0.0;
      return;
    }
    // The order matters: the pivot column is divided by -big first, so that the update below
    // subtracts by adding; that update needs row k still unscaled, so the row is divided
    // afterwards and the pivot replaced last.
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
    // Runs backwards from n - 1, because the last interchange must be undone first and step n had
    // a single element and nothing to swap.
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

namespace {

// Scales rows and columns by powers of 2 (exact) until their norms match,
// which leaves the eigenvalues unchanged and makes them better conditioned.
void balance(double* a, int n) {
  constexpr double kRadix = 2.0, kRadix2 = kRadix * kRadix;
  for (bool done = false; !done;) {
    done = true;
    for (int i = 1; i <= n; ++i) {
      double r = 0.0, c = 0.0;
      for (int j = 1; j <= n; ++j)
        if (j != i) {
          c += std::abs(at(a, n, j, i));
          r += std::abs(at(a, n, i, j));
        }
      // With a zero norm there is nothing to match, and the first loop below could never raise a
      // zero c.
      if (c == 0.0 || r == 0.0) continue;
      double g = r / kRadix, f = 1.0;
      const double s = c + r;
      // c carries the square of f, so it is compared with the unscaled r. For c = 1, r = 64 the
      // loop stops at f = 8, c = 64; applying f makes both norms 8.
      while (c < g) {
        f *= kRadix;
        c *= kRadix2;
      }
      g = r * kRadix;
      while (c > g) {
        f /= kRadix;
        c /= kRadix2;
      }
      // Scaling must cut the sum of the norms by more than 5 %, otherwise the passes would go on
      // for negligible gains.
      if ((c + r) / f < 0.95 * s) {
        done = false;
        for (int j = 1; j <= n; ++j) at(a, n, i, j) /= f;
        for (int j = 1; j <= n; ++j) at(a, n, j, i) *= f;
      }
    }
  }
}

// Upper Hessenberg form by Gaussian elimination with partial pivoting
// (a similarity transformation); the part below the subdiagonal is zeroed.
void hessenberg(double* a, int n) {
  for (int m = 2; m < n; ++m) {
    double x = 0.0;
    int i = m;
    for (int j = m; j <= n; ++j)
      if (std::abs(at(a, n, j, m - 1)) > std::abs(x)) {
        x = at(a, n, j, m - 1);
        i = j;
      }
    if (i != m) {
      // Columns before m - 1 are already zero in both rows, so the swap starts there; the matching
      // column swap keeps the transformation a similarity.
      for (int j = m - 1; j <= n; ++j) std::swap(at(a, n, i, j), at(a, n, m, j));
      for (int j = 1; j <= n; ++j) std::swap(at(a, n, j, i), at(a, n, j, m));
    }
    if (x == 0.0) continue;
    for (i = m + 1; i <= n; ++i) {
      double y = at(a, n, i, m - 1);
      if (y == 0.0) continue;
      y /= x;
      at(a, n, i, m - 1) = 0.0;
      for (int j = m; j <= n; ++j) at(a, n, i, j) -= y * at(a, n, m, j);
      // The inverse of the row operation, applied to the columns; without it the eigenvalues would
      // change.
      for (int j = 1; j <= n; ++j) at(a, n, j, m) += y * at(a, n, j, i);
    }
  }
}

}  // namespace

bool eigenvalues(double* a, int n, double* wr, double* wi) {
  if (n <= 0) return true;
  // An infinite element could keep a scaling loop in balance running for ever, so this test comes
  // first.
  for (int k = 0; k < n * n; ++k)
    if (!std::isfinite(a[k])) return false;
  balance(a, n);
  hessenberg(a, n);

  constexpr double kEps = 2.220446049250313e-16;
  double anorm = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = std::max(i - 1, 1); j <= n; ++j) anorm += std::abs(at(a, n, i, j));
  const auto h = [&](int i, int j) -> double& { return at(a, n, i, j); };

  int nn = n;
  double t = 0.0;  // exceptional shifts taken so far
  while (nn >= 1) {
    int its = 0, l = 0;
    do {
      // A negligible subdiagonal element splits the matrix.
      for (l = nn; l >= 2; --l) {
        double s = std::abs(h(l - 1, l - 1)) + std::abs(h(l, l));
        // Two zero diagonal neighbours give no local scale, so the norm of the whole matrix stands
        // in.
        if (s == 0.0) s = anorm;
        if (std::abs(h(l, l - 1)) <= kEps * s) {
          h(l, l - 1) = 0.0;
          break;
        }
      }
      double x = h(nn, nn);
      if (l == nn) {  // one root
        wr[nn - 1] = x + t;
        wi[nn - 1] = 0.0;
        --nn;
        // Jumps to the test of the do loop, which fails now that nn is lower; the outer loop then
        // starts the next root with its back at 0.
        continue;
      }
      double y = h(nn - 1, nn - 1);
      double w = h(nn, nn - 1) * h(nn - 1, nn);
      if (l == nn - 1) {  // two roots
        // Roots of the trailing 2 x 2 block, as offsets from x. With y = 4, x = 1, w = -2: p =
        // 1.5, q = 0.25, z becomes 2, and the roots are 3 and 1 + 2/2 = 2. Giving the square root
        // the sign of p avoids cancellation.
        const double p = 0.5 * (y - x);
        const double q = p * p + w;
        double z = std::sqrt(std::abs(q));
        x += t;
        if (q >= 0.0) {
          z = p + std::copysign(z, p);
          wr[nn - 2] = wr[nn - 1] = x + z;
          if (z != 0.0) wr[nn - 1] = x - w / z;
          wi[nn - 2] = wi[nn - 1] = 0.0;
        } else {
          wr[nn - 2] = wr[nn - 1] = x + p;
          wi[nn - 2] = -z;
          wi[nn - 1] = z;
        }
        nn -= 2;
        continue;
      }
      if (its == 30) return false;
      if (its == 10 || its == 20) {  // exceptional shift
        // The shift is taken off the diagonal for good and summed in t, which is added back to
        // each root found later.
        t += x;
        for (int i = 1; i <= nn; ++i) h(i, i) -= x;
        const double s = std::abs(h(nn, nn - 1)) + std::abs(h(nn - 1, nn - 2));
        y = x = 0.75 * s;
        w = -0.4375 * s * s;
      }
      ++its;
      // Look for two consecutive small subdiagonal elements.
      int m = nn - 2;
      double p = 0.0, q = 0.0, r = 0.0, z = 0.0;
      // Searches upwards for the row where the double step can start; p, q, r are the first column
      // of the shifted product, scaled by their sum since only their ratios matter.
      for (; m >= l; --m) {
        z = h(m, m);
        r = x - z;
        double s = y - z;
        p = (r * s - w) / h(m + 1, m) + h(m, m + 1);
        q = h(m + 1, m + 1) - z - r - s;
        r = h(m + 2, m + 1);
        s = std::abs(p) + std::abs(q) + std::abs(r);
        p /= s;
        q /= s;
        r /= s;
        if (m == l) break;
        const double u = std::abs(h(m, m - 1)) * (std::abs(q) + std::abs(r));
        const double v = std::abs(p) * (std::abs(h(m - 1, m - 1)) + std::abs(z) + std::abs(h(m + 1, m + 1)));
        if (u <= kEps * v) break;
      }
      // Clears what earlier sweeps left below the subdiagonal, as the row updates never touch
      // column k - 1.
      for (int i = m + 2; i <= nn; ++i) {
        h(i, i - 2) = 0.0;
        if (i != m + 2) h(i, i - 3) = 0.0;
      }
      // Double QR step on rows l..nn and columns m..nn.
      for (int k = m; k <= nn - 1; ++k) {
        // After the first step the reflection is built from the bulge in column k - 1; at k = nn -
        // 1 only two rows remain, so r is 0.
        if (k != m) {
          p = h(k, k - 1);
          q = h(k + 1, k - 1);
          r = k != nn - 1 ? h(k + 2, k - 1) : 0.0;
          x = std::abs(p) + std::abs(q) + std::abs(r);
          if (x != 0.0) {
            p /= x;
            q /= x;
            r /= x;
          }
        }
        // s takes the sign of p so that p + s cannot cancel.
        const double s = std::copysign(std::sqrt(p * p + q * q + r * r), p);
        if (s == 0.0) continue;
        if (k == m) {
          if (l != m) h(k, k - 1) = -h(k, k - 1);
        } else {
          h(k, k - 1) = -s * x;
        }
        p += s;
        x = p / s;
        y = q / s;
        z = r / s;
        q /= p;
        r /= p;
        // Updates stay within l..nn, which is enough for eigenvalues alone; the rest of the
        // triangular form is not kept up.
        for (int j = k; j <= nn; ++j) {
          p = h(k, j) + q * h(k + 1, j);
          if (k != nn - 1) {
            p += r * h(k + 2, j);
            h(k + 2, j) -= p * z;
          }
          h(k + 1, j) -= p * y;
          h(k, j) -= p * x;
        }
        // Below row k + 3 these columns are still zero.
        const int mmin = std::min(nn, k + 3);
        for (int i = l; i <= mmin; ++i) {
          p = x * h(i, k) + y * h(i, k + 1);
          if (k != nn - 1) {
            p += z * h(i, k + 2);
            h(i, k + 2) -= p * r;
          }
          h(i, k + 1) -= p * q;
          h(i, k) -= p;
        }
      }
    } while (l < nn - 1);
  }
  return true;
}
