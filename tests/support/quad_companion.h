// The companion form of a transfer function stepped in quadruple precision:
// the reference that the filter tests and the filter sweep measure a
// block's output against.
#pragma once

#include <algorithm>

namespace testsupport {

#if defined(__SIZEOF_FLOAT128__)
using Quad = __float128;
#else
using Quad = long double;
#endif

// The step as the companion form defines it, in quadruple precision, where
// that form holds these designs: the state (the free response and its
// derivatives) goes over every redesign as it is.
class QuadCompanion {
 public:
  void design(int n, const double* num_ascending, const double* den_ascending, double dt) {
    n_ = n;
    Quad num[11], den[11];
    for (int k = 0; k <= n; ++k) {
      num[k] = num_ascending[n - k];
      den[k] = den_ascending[n - k];
    }
    const Quad lead = den[0];
    for (int k = 0; k <= n; ++k) {
      num[k] /= lead;
      den[k] /= lead;
    }
    // [I - hA | I] reduced to [I | (I - hA)^-1], and I + hA.
    const Quad h = Quad(dt) / 2;
    Quad m[10][20] = {}, m1[10][10] = {};
    for (int i = 0; i < n; ++i) m[i][i] = m[i][n + i] = m1[i][i] = 1;
    for (int i = 0; i + 1 < n; ++i) {
      m1[i][i + 1] += h;
      m[i][i + 1] -= h;
    }
    for (int i = 0; i < n; ++i) {
      m1[n - 1][i] -= h * den[n - i];
      m[n - 1][i] += h * den[n - i];
    }
    for (int c = 0; c < n; ++c) {
      int p = c;
      for (int r = c + 1; r < n; ++r)
        if (magnitude(m[r][c]) > magnitude(m[p][c])) p = r;
      for (int j = 0; j < 2 * n; ++j) std::swap(m[c][j], m[p][j]);
      const Quad pivot = m[c][c];
      for (int j = 0; j < 2 * n; ++j) m[c][j] /= pivot;
      for (int r = 0; r < n; ++r)
        if (r != c) {
          const Quad f = m[r][c];
          for (int j = 0; j < 2 * n; ++j) m[r][j] -= f * m[c][j];
        }
    }
    Quad beta[11];
    for (int i = 0; i <= n; ++i) {
      beta[i] = num[i];
      for (int k = 1; k <= i; ++k) beta[i] -= den[k] * beta[i - k];
    }
    for (int i = 0; i < n; ++i) {
      gamma_[i] = 0;
      for (int c = 0; c < n; ++c) {
        phi_[i][c] = 0;
        for (int k = 0; k < n; ++k) phi_[i][c] += m[i][n + k] * m1[k][c];
      }
      for (int k = 0; k < n; ++k) gamma_[i] += m[i][n + k] * beta[k + 1];
      gamma_[i] *= Quad(dt);
    }
    d_ = beta[0];
  }

  double step(double x, int form) {
    Quad u = x;
    if (form == 1) {
      u = (u + previous_) / 2;
      previous_ = x;
    }
    Quad next[10];
    for (int i = 0; i < n_; ++i) {
      next[i] = gamma_[i] * u;
      for (int c = 0; c < n_; ++c) next[i] += phi_[i][c] * state_[c];
    }
    std::copy(next, next + n_, state_);
    return static_cast<double>(state_[0] + d_ * Quad(x));
  }

 private:
  static Quad magnitude(Quad v) { return v < 0 ? -v : v; }
  int n_ = 0;
  Quad phi_[10][10] = {}, gamma_[10] = {}, state_[10] = {}, d_ = 0, previous_ = 0;
};

}  // namespace testsupport
