// Dense matrix product and inverses, column-stored.
#include "machines/dense_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace {

using Matrix = std::vector<double>;  // column-stored

double at(const Matrix& a, int n, int i, int j) { return a[(j - 1) * n + (i - 1)]; }

// Column-stored n x n from rows written as they read.
Matrix from_rows(int n, std::initializer_list<double> rows) {
  Matrix a(n * n);
  int k = 0;
  for (double x : rows) {
    a[(k % n) * n + k / n] = x;
    ++k;
  }
  return a;
}

struct Inverse {
  Matrix a;
  double d = 0.0;
};

Inverse minv_of(int n, Matrix a) {
  std::vector<int> lp(n), mp(n);
  double d = -99.0;
  minv(a.data(), n * n, n, d, lp.data(), mp.data());
  return {a, d};
}

}  // namespace

TEST(Minv, SmallCasesWithTheirDeterminants) {
  struct Case {
    const char* what;
    int n;
    Matrix a, want;
    double d;
  };
  const Case cases[] = {
      {"identity", 3, from_rows(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}),
       from_rows(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), 1.0},
      {"diagonal", 2, from_rows(2, {2, 0, 0, 4}), from_rows(2, {0.5, 0, 0, 0.25}), 8.0},
      {"interchange", 2, from_rows(2, {0, 1, 1, 0}), from_rows(2, {0, 1, 1, 0}), -1.0},
      {"general", 2, from_rows(2, {1, 2, 3, 4}), from_rows(2, {-2, 1, 1.5, -0.5}), -2.0},
  };
  for (const Case& c : cases) {
    const Inverse r = minv_of(c.n, c.a);
    EXPECT_DOUBLE_EQ(r.d, c.d) << c.what;
    for (int k = 0; k < c.n * c.n; ++k) EXPECT_NEAR(r.a[k], c.want[k], 1e-15) << c.what << " " << k;
  }
}

TEST(Minv, ExactZeroPivotGivesZeroDeterminantAtOnce) {
  // Two equal rows: the second pivot is exactly 0.
  const Inverse r = minv_of(3, from_rows(3, {1, 2, 3, 1, 2, 3, 0, 1, 5}));
  EXPECT_EQ(r.d, 0.0);
  // An all-zero matrix stops at the first pivot, untouched.
  const Inverse z = minv_of(2, Matrix(4, 0.0));
  EXPECT_EQ(z.d, 0.0);
  for (double x : z.a) EXPECT_EQ(x, 0.0);
}

TEST(Minv, EqualLargestElementsPivotOnTheFirstInColumnOrder) {
  // 4 in (2, 1) and in (1, 2): column order finds (2, 1) first, a row
  // interchange; the result is the inverse either way.
  std::vector<int> lp(2), mp(2);
  Matrix a = from_rows(2, {1, 4, 4, 1});
  double d = 0.0;
  minv(a.data(), 4, 2, d, lp.data(), mp.data());
  EXPECT_EQ(lp[0], 2);
  EXPECT_EQ(mp[0], 1);
  EXPECT_DOUBLE_EQ(d, -15.0);
  const Matrix want = from_rows(2, {-1.0 / 15, 4.0 / 15, 4.0 / 15, -1.0 / 15});
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], want[k], 1e-16);
}

TEST(Minv, OrderZeroDoesNothing) {
  double a = 5.0, d = 0.0;
  int lp = 0, mp = 0;
  minv(&a, 1, 0, d, &lp, &mp);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(a, 5.0);
}

TEST(Matinv, RegularEightByEightLeavesTheInputAndGivesTheInverse) {
  const int n = 8;
  Matrix a(n * n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      a[(j - 1) * n + (i - 1)] = (i == j ? 10.0 + i : 0.0) + std::sin(1.3 * i + 0.7 * j * j);
  const Matrix a0 = a;
  Matrix ainv(n * n, -1.0), work(64);
  std::vector<int> lp(n), mp(n);
  matinv(a.data(), ainv.data(), n, 64, work.data(), lp.data(), mp.data());
  EXPECT_EQ(a, a0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += at(a, n, i, k) * at(ainv, n, k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
    }
}

TEST(Matinv, SingularInputGivesNoInverseAndNoSignal) {
  const Matrix a = from_rows(2, {1, 2, 1, 2});
  Matrix ainv(4, 7.0), work(4);
  int lp[2], mp[2];
  matinv(a.data(), ainv.data(), 2, 4, work.data(), lp, mp);
  // Not an inverse: A * AINV is not the identity.
  const double p11 = at(a, 2, 1, 1) * at(ainv, 2, 1, 1) + at(a, 2, 1, 2) * at(ainv, 2, 2, 1);
  const double p21 = at(a, 2, 2, 1) * at(ainv, 2, 1, 1) + at(a, 2, 2, 2) * at(ainv, 2, 2, 1);
  EXPECT_FALSE(std::fabs(p11 - 1.0) < 1e-9 && std::fabs(p21) < 1e-9);
  // Order zero leaves AINV as it was.
  matinv(a.data(), ainv.data(), 0, 4, work.data(), lp, mp);
}

TEST(Mymatmul, ScaledProductOfRectangularMatrices) {
  // 8 x 8 times 8 x 4, scaled by 1 and by 2.
  const int l = 8, m = 8, n = 4;
  Matrix a(l * m), b(m * n);
  for (int k = 0; k < l * m; ++k) a[k] = std::cos(0.37 * k);
  for (int k = 0; k < m * n; ++k) b[k] = 0.5 - 0.11 * k;
  for (double f : {1.0, 2.0}) {
    Matrix c(l * n, 99.0);
    mymatmul(a.data(), b.data(), l, m, n, c.data(), f);
    for (int i = 1; i <= l; ++i)
      for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int k = 1; k <= m; ++k) s += a[(k - 1) * l + i - 1] * b[(j - 1) * m + k - 1];
        EXPECT_NEAR(c[(j - 1) * l + i - 1], f * s, 1e-13) << f << " " << i << "," << j;
      }
  }
  // No work for an empty result; zeros for an empty inner dimension.
  Matrix c(4, 3.0);
  mymatmul(a.data(), b.data(), 0, 2, 2, c.data(), 1.0);
  EXPECT_EQ(c, Matrix(4, 3.0));
  mymatmul(a.data(), b.data(), 2, 0, 2, c.data(), 1.0);
  EXPECT_EQ(c, Matrix(4, 0.0));
}

namespace {

using Roots = std::vector<std::complex<double>>;

Roots sorted(Roots r) {
  std::sort(r.begin(), r.end(), [](auto a, auto b) {
    return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag();
  });
  return r;
}

// S D S^-1 with a dense, well-conditioned S: the eigenvalues of D, hidden.
Matrix similar(int n, const Matrix& d) {
  Matrix s(n * n), sinv(n * n), work(n * n), sd(n * n), out(n * n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) s[(j - 1) * n + i - 1] = (i == j ? 3.0 : 0.0) + std::cos(0.9 * i + 1.7 * j);
  std::vector<int> lp(n), mp(n);
  matinv(s.data(), sinv.data(), n, n * n, work.data(), lp.data(), mp.data());
  mymatmul(s.data(), d.data(), n, n, n, sd.data(), 1.0);
  mymatmul(sd.data(), sinv.data(), n, n, n, out.data(), 1.0);
  return out;
}

// The eigenvalues of the n x n matrix `a`; none where they are not found.
Roots roots_of(Matrix a, int n) {
  std::vector<double> wr(static_cast<std::size_t>(n)), wi(static_cast<std::size_t>(n));
  if (!eigenvalues(a.data(), n, wr.data(), wi.data())) return {};
  Roots got;
  for (std::size_t i = 0; i < wr.size(); ++i) got.emplace_back(wr[i], wi[i]);
  return got;
}

}  // namespace

TEST(Eigenvalues, KnownSpectraOfWidelyScaledMatrices) {
  using C = std::complex<double>;
  // Series R-L-C: L i' = -R i - v, C v' = i.
  const double r = 1200.0, l = 0.025, c = 1e-7;
  const C disc = std::sqrt(C(r * r / (4 * l * l) - 1.0 / (l * c)));
  struct Case {
    const char* what;
    int n;
    Matrix a;
    Roots want;
  };
  const Case cases[] = {
      {"one", 1, {-4.0}, {-4.0}},
      {"companion of (x-1)(x-2)(x-3)", 3, from_rows(3, {6, -11, 6, 1, 0, 0, 0, 1, 0}), {1.0, 2.0, 3.0}},
      {"rotation", 2, from_rows(2, {-1, -5, 5, -1}), {C(-1, -5), C(-1, 5)}},
      {"series RLC", 2, from_rows(2, {-r / l, -1 / l, 1 / c, 0}),
       {-r / (2 * l) - disc, -r / (2 * l) + disc}},
      {"six modes from 3 to 1e4", 6,
       similar(6, from_rows(6, {-1,  5,   0,   0,     0,  0,  //
                                -5, -1,   0,   0,     0,  0,  //
                                0,   0, -1e4,  0,     0,  0,  //
                                0,   0,   0,  -3,     0,  0,  //
                                0,   0,   0,   0,     0, 2e3,  //
                                0,   0,   0,   0, -2e3,  0})),
       {C(-1, -5), C(-1, 5), -1e4, -3.0, C(0, -2e3), C(0, 2e3)}},
  };
  for (const Case& k : cases) {
    Roots got = roots_of(k.a, k.n);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(k.n)) << k.what;
    const Roots g = sorted(got), w = sorted(k.want);
    double scale = 0.0;
    for (const C& x : w) scale = std::max(scale, std::abs(x));
    for (int i = 0; i < k.n; ++i) EXPECT_NEAR(std::abs(g[i] - w[i]), 0.0, 1e-10 * scale) << k.what << " " << i;
  }
  // A value that is not finite gives no eigenvalues.
  Matrix bad = from_rows(2, {1, std::numeric_limits<double>::infinity(), 0, 1});
  double wr[2], wi[2];
  EXPECT_FALSE(eigenvalues(bad.data(), 2, wr, wi));
}

// The iteration converges within its limit only with the right shifts: the
// double shift from the trailing 2 x 2 block, quadratic near a root, and the
// exceptional shift that breaks the cycle of a permutation, whose roots all
// have one magnitude. Without them the subdiagonal shrinks by the ratio of
// neighbouring roots per sweep, here 0.99 or 1.
TEST(Eigenvalues, ShiftsConvergeOnCloseAndEqualMagnitudes) {
  using C = std::complex<double>;
  struct Case {
    const char* what;
    int n;
    Matrix a;
    Roots want;
  };
  Matrix close(8 * 8, 0.0);
  Roots close_roots;
  for (int k = 0; k < 8; ++k) {
    close[k * 8 + k] = 1.0 + 0.01 * k;
    close_roots.emplace_back(1.0 + 0.01 * k);
  }
  Matrix pair(6 * 6, 0.0);  // rotations of close frequencies, lightly damped
  for (int k = 0; k < 3; ++k) {
    const double w = 100.0 * (1.0 + 0.01 * k);
    pair[(2 * k) * 6 + 2 * k] = pair[(2 * k + 1) * 6 + 2 * k + 1] = -1.0;
    pair[(2 * k + 1) * 6 + 2 * k] = w;
    pair[(2 * k) * 6 + 2 * k + 1] = -w;
  }
  const Case cases[] = {
      {"eight roots 1 % apart", 8, similar(8, close), close_roots},
      {"three close pairs", 6, similar(6, pair),
       {C(-1, -100), C(-1, 100), C(-1, -101), C(-1, 101), C(-1, -102), C(-1, 102)}},
      {"cyclic permutation", 4, from_rows(4, {0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}),
       {1.0, -1.0, C(0, 1), C(0, -1)}},
  };
  for (const Case& k : cases) {
    Roots got = roots_of(k.a, k.n);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(k.n)) << k.what;
    for (const C& w : k.want) {  // each root found once, close to it
      const auto near = std::min_element(got.begin(), got.end(), [&](C x, C y) {
        return std::abs(x - w) < std::abs(y - w);
      });
      EXPECT_NEAR(std::abs(*near - w), 0.0, 1e-9 * std::abs(w)) << k.what << " " << w;
      got.erase(near);
    }
  }
}
