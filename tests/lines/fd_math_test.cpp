// Partial fractions, the MFDTD segment count, the small dense matrices,
// and the PI-section configuration routines, driven directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <string>
#include <vector>

#include "../caseinput/case_files.h"
#include "lines/fd_lines.h"
#include "lines/fd_math.h"
#include "lines/pi_section.h"
#include "state/e_s7.h"
#include "state/e_tlint.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;

struct FitWork {
  FitWork() {
    e_s7::z.allocate(8);
    e_s7::p.allocate(8);
    e_s7::a.allocate(8);
  }
  ~FitWork() {
    e_s7::z.release();
    e_s7::p.release();
    e_s7::a.release();
  }
};

TEST(Frac, ResiduesAndConstantOfTheFactoredForm) {
  FitWork w;
  // k / (1 + s/p): residue k p, no constant.
  e_s7::p(1) = 300.0;
  double gain = 2.0, c = -1.0;
  ASSERT_TRUE(frac(0, 1, gain, c, 1));
  EXPECT_DOUBLE_EQ(e_s7::a(1), 600.0);
  EXPECT_EQ(c, 0.0);
  EXPECT_DOUBLE_EQ(gain, 600.0);
  // (1 + s/2) / (1 + s/1): K 0.5, residue 0.5, constant 0.5.
  e_s7::z(1) = 2.0;
  e_s7::p(1) = 1.0;
  gain = 1.0;
  ASSERT_TRUE(frac(1, 1, gain, c, 1));
  EXPECT_DOUBLE_EQ(gain, 0.5);
  EXPECT_DOUBLE_EQ(e_s7::a(1), 0.5);
  EXPECT_DOUBLE_EQ(c, 0.5);
  // Two poles, one zero: the expansion equals H at a test point.
  e_s7::z(1) = 5.0;
  e_s7::p(1) = 1.0;
  e_s7::p(2) = 10.0;
  gain = 3.0;
  ASSERT_TRUE(frac(1, 2, gain, c, 1));
  const double s = 2.5;
  const double h = 3.0 * (1 + s / 5.0) / ((1 + s / 1.0) * (1 + s / 10.0));
  EXPECT_NEAR(e_s7::a(1) / (s + 1.0) + e_s7::a(2) / (s + 10.0) + c, h, 1e-14);
}

TEST(Frac, ZeroOrRepeatedPolesAreRefused) {
  FitWork w;
  double gain = 1.0, c = 0.0;
  e_s7::p(1) = 0.0;
  EXPECT_FALSE(frac(0, 1, gain, c, 1));
  e_s7::p(1) = 4.0;
  e_s7::p(2) = 4.0;
  EXPECT_FALSE(frac(0, 2, gain, c, 1));
  e_s7::p(2) = 5.0;
  e_s7::z(1) = 0.0;
  EXPECT_FALSE(frac(1, 2, gain, c, 1));
  EXPECT_EQ(gain, 1.0);
}

TEST(MfdtdSegments, WholeNumbersWithinRoundingCount) {
  const double dx = 3.0e8 * 5e-6;  // 1500.0000000000002
  EXPECT_EQ(mfdtd_segments(1500.0, dx), 1);
  EXPECT_EQ(mfdtd_segments(4000.0, dx), 2);
  EXPECT_EQ(mfdtd_segments(1400.0, dx), 0);
  EXPECT_EQ(mfdtd_segments(200000.0, 2.0e8 * 50e-6), 20);
  EXPECT_EQ(mfdtd_segments(1500.0 * (1 - 1e-6), 1500.0), 0);
  // Beyond any int: the largest one, and no segments below none.
  EXPECT_EQ(mfdtd_segments(1e300, 1.0), 2147483647);
  EXPECT_EQ(mfdtd_segments(1e300, 1e-300), 2147483647);
  EXPECT_EQ(mfdtd_segments(-1e300, 1.0), 0);
}

// The fastest wave of an MFDTD line: the smallest eigenvalue of L C, found
// through the symmetric form even where two modes travel alike.
TEST(MfdtdWaves, SmallestEigenvalueOfLC) {
  struct Case {
    const char* name;
    int n;
    std::vector<double> l, c;  // by rows
    double want;               // 0: not positive definite
  };
  const double a = 1.2e-6, b = 0.4e-6, c = 1.2e-11, d = -0.2e-11;
  // L C of the coupled pair below, by rows (p, q; r, t): its smaller root.
  const double p = 1e-6 * 3e-11 + 0.5e-6 * -1e-11, q = 1e-6 * -1e-11 + 0.5e-6 * 2e-11;
  const double r = 0.5e-6 * 3e-11 + 1e-6 * -1e-11, t = 0.5e-6 * -1e-11 + 1e-6 * 2e-11;
  const double pair = 0.5 * (p + t) - std::sqrt(0.25 * (p - t) * (p - t) + q * r);
  const Case cases[] = {
      {"one conductor", 1, {1e-6}, {2.5e-11}, 2.5e-17},
      {"coupled L", 2, {1e-6, 0.5e-6, 0.5e-6, 1e-6}, {2.5e-11, 0, 0, 2.5e-11}, 0.5e-6 * 2.5e-11},
      {"coupled L and C", 2, {1e-6, 0.5e-6, 0.5e-6, 1e-6}, {3e-11, -1e-11, -1e-11, 2e-11}, pair},
      // A balanced three-phase line: the aerial modes (a - b)(c - d) twice,
      // the ground mode (a + 2b)(c + 2d) slower.
      {"two equal modes", 3, {a, b, b, b, a, b, b, b, a}, {c, d, d, d, c, d, d, d, c}, (a - b) * (c - d)},
      {"C not positive definite", 2, {1e-6, 0, 0, 1e-6}, {1e-11, 2e-11, 2e-11, 1e-11}, 0.0},
      {"L not positive definite", 2, {1e-6, 2e-6, 2e-6, 1e-6}, {1e-11, 0, 0, 1e-11}, 0.0},
  };
  for (const Case& k : cases) {
    e_tlint::dlmfd.allocate(k.n, k.n);
    e_tlint::cmfd.allocate(k.n, k.n);
    for (int i = 1; i <= k.n; ++i)
      for (int j = 1; j <= k.n; ++j) {
        e_tlint::dlmfd(i, j) = k.l[static_cast<std::size_t>((i - 1) * k.n + j - 1)];
        e_tlint::cmfd(i, j) = k.c[static_cast<std::size_t>((i - 1) * k.n + j - 1)];
      }
    const double want = k.want;
    const double got = mfdtd_smallest_lc(k.n);
    if (want > 0.0)
      EXPECT_NEAR(got, want, 1e-12 * want) << k.name;
    else
      EXPECT_LE(got, 0.0) << k.name;
    e_tlint::dlmfd.release();
    e_tlint::cmfd.release();
  }
}

// R and G of an MFDTD line are refused with a negative eigenvalue: a
// coupling beyond the self terms gives one even where the diagonal is not
// negative.
TEST(MfdtdWaves, SmallestEigenvalueOfASymmetricMatrix) {
  struct Case {
    int n;
    std::vector<double> m;  // by rows
    double want;
  };
  const Case cases[] = {
      {1, {-1e-5}, -1e-5},
      {2, {1e-5, 0.5e-5, 0.5e-5, 1e-5}, 0.5e-5},
      {2, {1e-5, 1.1e-5, 1.1e-5, 1e-5}, -0.1e-5},
      {3, {2.0, 1.0, 0.0, 1.0, 2.0, 1.0, 0.0, 1.0, 2.0}, 2.0 - std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    Array<double, 2> m;
    m.allocate(c.n, c.n);
    for (int i = 1; i <= c.n; ++i)
      for (int j = 1; j <= c.n; ++j) m(i, j) = c.m[static_cast<std::size_t>((i - 1) * c.n + j - 1)];
    EXPECT_NEAR(symmetric_smallest_eigenvalue(m, c.n), c.want, 1e-12 * std::abs(c.m[0])) << c.n;
  }
}

// The least eigenvalue of a complex matrix's Hermitian part: U diag U^H
// with U a product of complex reflections and known eigenvalues, the least
// of them far below the others' size or repeated, plus a skew part the
// Hermitian part drops; and the solve of the same kit against the product.
TEST(ComplexKit, LeastHermitianEigenvalueAndSolve) {
  using kv::lines::CMat;
  using C = std::complex<double>;
  struct Case {
    const char* name;
    std::vector<double> eig;
  };
  const Case cases[] = {
      {"one", {-2.5}},
      {"two", {3.0, -1e-7}},
      {"six, one tiny below zero", {4.0, 1.0, 2.5, -3e-12, 7.0, 0.5}},
      {"four, the least twice", {-1.0, 2.0, -1.0, 5.0}},
      {"five, all alike", {0.25, 0.25, 0.25, 0.25, 0.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.eig.size());
    const auto un = static_cast<std::size_t>(n);
    // U = product of reflections I - 2 v v^H / |v|^2 with complex v.
    CMat u(un * un, 0.0), t(un * un), m(un * un);
    for (std::size_t i = 0; i < un; ++i) u[i * un + i] = 1.0;
    for (int r = 0; r < 3; ++r) {
      std::vector<C> v(un);
      double vv = 0.0;
      for (std::size_t i = 0; i < un; ++i) {
        v[i] = C(std::cos(1.7 * static_cast<double>(i + 1) + r), std::sin(0.9 * static_cast<double>(i) - r));
        vv += std::norm(v[i]);
      }
      CMat h(un * un);
      for (std::size_t j = 0; j < un; ++j)
        for (std::size_t i = 0; i < un; ++i) h[j * un + i] = (i == j ? 1.0 : 0.0) - 2.0 * v[i] * std::conj(v[j]) / vv;
      kv::lines::multiply(h, u, t, n, false);
      u = t;
    }
    double least = c.eig[0];
    for (double e : c.eig) least = std::min(least, e);
    // M = U diag U^H + a skew-Hermitian part.
    const auto upper = [](std::size_t i, std::size_t j) { return C(static_cast<double>(i) - static_cast<double>(j), 0.1); };
    for (std::size_t j = 0; j < un; ++j)
      for (std::size_t i = 0; i < un; ++i) {
        C s = 0.0;
        for (std::size_t k = 0; k < un; ++k) s += u[k * un + i] * c.eig[k] * std::conj(u[k * un + j]);
        const C skew = i == j ? C(0.0, 0.3 * static_cast<double>(i)) : i < j ? upper(i, j) : -std::conj(upper(j, i));
        m[j * un + i] = s + skew;
      }
    CMat work;
    EXPECT_NEAR(kv::lines::least_hermitian(m, n, work), least, 1e-14 * 7.0);
    // solve: x = M^-1 (M U) gives U back.
    kv::lines::multiply(m, u, t, n, false);
    CMat x;
    ASSERT_TRUE(kv::lines::solve(m, t, x, n, 1e-12));
    for (std::size_t e = 0; e < un * un; ++e) EXPECT_NEAR(std::abs(x[e] - u[e]), 0.0, 1e-12) << e;
  }
  // A singular matrix is refused.
  CMat x;
  EXPECT_FALSE(kv::lines::solve({1.0, 2.0, 2.0, 4.0}, {1.0, 0.0, 0.0, 1.0}, x, 2, 1e-12));
}

TEST(MmatInv, FullPivotingInverse) {
  const double a[16] = {4, 1, 0.5, 2, -1, 5, 1, 0, 0.3, 2, 6, -1, 1, 0, -2, 7};  // column-major
  double inv[16];
  std::copy(a, a + 16, inv);
  ASSERT_TRUE(mmat_invert(inv, 4, 4));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + i] * inv[j * 4 + k];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << j;
    }
  // Leading dimension larger than n; a zero pivot is singular.
  double b[9] = {0, 2, 9, 3, 0, 9, 9, 9, 9};
  ASSERT_TRUE(mmat_invert(b, 2, 3));
  EXPECT_DOUBLE_EQ(b[0], 0.0);
  EXPECT_DOUBLE_EQ(b[1], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(b[3], 0.5);
  EXPECT_DOUBLE_EQ(b[2], 9.0);
  double s[4] = {1, 2, 2, 4};
  EXPECT_FALSE(mmat_invert(s, 2, 2));
}

// The real kit: |R x|^2 of the rows' factor is the sum of the squares of
// the rows' products with x, for rows that start with zeros, repeat or
// outnumber the columns; R stays upper triangular.
TEST(RealKit, RowFactorKeepsTheSumOfSquares) {
  using kv::lines::RowFactor;
  struct Case {
    const char* name;
    int n;
    std::vector<std::vector<double>> rows;
    std::vector<double> scale;
  };
  const Case cases[] = {
      {"one row", 1, {{-3.0}}, {2.0}},
      {"leading zeros", 3, {{0.0, 0.0, 2.0}, {0.0, 1.0, -1.0}, {4.0, 0.5, 0.25}}, {1.0, 3.0, 0.5}},
      {"more rows than columns, one repeated",
       2,
       {{1.0, 2.0}, {1.0, 2.0}, {-3.0, 0.5}, {0.0, 1e-8}},
       {1.0, 1.0, 0.1, 1e6}},
      {"a zero row", 2, {{0.0, 0.0}, {5.0, -1.0}}, {7.0, 1.0}},
  };
  const std::vector<std::vector<double>> probes = {{1.0, 0.0, 0.0}, {0.3, -1.7, 2.0}, {-1.0, 1.0, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowFactor f(c.n);
    for (std::size_t k = 0; k < c.rows.size(); ++k) f.add(c.rows[k], c.scale[k]);
    for (int j = 1; j <= c.n; ++j)
      for (int i = j + 1; i <= c.n; ++i) EXPECT_EQ(f.r(i, j), 0.0) << i << " " << j;
    for (const std::vector<double>& x : probes) {
      double want = 0.0, got = 0.0;
      for (std::size_t k = 0; k < c.rows.size(); ++k) {
        double d = 0.0;
        for (std::size_t j = 0; j < static_cast<std::size_t>(c.n); ++j) d += c.scale[k] * c.rows[k][j] * x[j];
        want += d * d;
      }
      for (int i = 1; i <= c.n; ++i) {
        double d = 0.0;
        for (int j = 1; j <= c.n; ++j) d += f.r(i, j) * x[static_cast<std::size_t>(j - 1)];
        got += d * d;
      }
      EXPECT_NEAR(got, want, 1e-13 * want);
    }
  }
}

// A product with the inverse is the identity; a singular or non-finite
// matrix is refused and left as it was; the 1-norm is the largest column sum.
TEST(RealKit, InverseProductAndNorm) {
  using kv::lines::RMat;
  RMat x(3);
  const double a[9] = {4.0, -1.0, 0.5, 2.0, 5.0, 1.0, 0.3, -2.0, 6.0};  // column-major
  std::copy(a, a + 9, x.a.begin());
  EXPECT_DOUBLE_EQ(x.norm1(), 8.3);
  RMat u = x;
  ASSERT_TRUE(kv::lines::invert(u));
  const RMat p = kv::lines::product(x, u);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(p(i, j), i == j ? 1.0 : 0.0, 1e-15) << i << " " << j;
  for (const double bad : {0.0, std::nan(""), HUGE_VAL}) {
    RMat s(2);
    s(1, 1) = 1.0;
    s(1, 2) = 2.0;
    s(2, 1) = bad == 0.0 ? 2.0 : bad;
    s(2, 2) = 4.0;
    const std::vector<double> before = s.a;
    EXPECT_FALSE(kv::lines::invert(s)) << bad;
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_TRUE(s.a[k] == before[k] || (std::isnan(s.a[k]) && std::isnan(before[k]))) << bad << " " << k;
  }
}

struct Pi3 {
  int form = 0, self_avg = 0, estimate = 0;
  double v = 230.0, mva = 100.0, f = 60.0, len = 1.0, r1 = 0.01, x1 = 0.1, c1 = 10.0, r0 = 0.03,
         x0 = 0.3, c0 = 15.0;
  double out[6] = {};
  int flags[4] = {-1, -1, -1, -1};
  void run() {
    pi3_section_cfg(form, self_avg, estimate, v, mva, f, len, r1, x1, c1, r0, x0, c0, out[0], out[1], out[2],
                    out[3], out[4], out[5], flags[0], flags[1], flags[2], flags[3]);
  }
};

TEST(PiSection, ThreePhaseFromSequenceData) {
  Pi3 p;
  p.run();
  const double w = 6.283185307179586 * 60.0;
  EXPECT_DOUBLE_EQ(p.out[0], 5.29);
  EXPECT_DOUBLE_EQ(p.out[1], 52.9 / w);
  EXPECT_NEAR(p.out[3], 3.5266666666666624, 1e-15 * 3.53);
  EXPECT_NEAR(p.out[4], (158.7 - 52.9) / w * 0.333333333333333, 1e-15);
  EXPECT_DOUBLE_EQ(p.out[5], 1.0 / (15.0 * 529.0 * w) * 5e5);
  EXPECT_EQ(p.flags[0] + p.flags[1] + p.flags[2] + p.flags[3], 4);
  // Equal sequences: no mutual terms.
  Pi3 q;
  q.r0 = q.r1;
  q.x0 = q.x1;
  q.c0 = q.c1;
  q.run();
  EXPECT_EQ(q.out[3], 0.0);
  EXPECT_EQ(q.out[4], 0.0);
  EXPECT_EQ(q.flags[0], 0);
  EXPECT_EQ(q.flags[1], 0);
  EXPECT_EQ(q.flags[3], 0);
  // Form 3 with negative susceptance: C1 = 0.
  Pi3 s;
  s.form = 3;
  s.c1 = -1.0;
  s.run();
  EXPECT_DOUBLE_EQ(s.out[2], -(15.0 / (529.0 * w)) * 0.333333333333333 * 5e5);
}

TEST(PiSection, MutualCouplingOfTwoCircuits) {
  int form = 2, estimate = 0, flag = -1;
  double len = 2.0, a4 = 0, a5 = 0, f = 50.0, a7 = 0.1, a8 = 0.4, a9 = -5.0, a10 = 0, a11 = 0, a12 = 0;
  double r = 0, l = 0, c = 0;
  pi_2cctmut_cfg(form, estimate, len, a4, a5, f, a7, a8, a9, a10, a11, a12, r, l, c, flag);
  EXPECT_DOUBLE_EQ(r, 0.1 * 0.333333333333333 * 2.0);
  EXPECT_LT(c, 0.0);
  EXPECT_EQ(flag, 0);
  estimate = 1;
  a4 = 1.0, a5 = 2.0, a7 = 3.0, a8 = 2.0, a9 = 4.0, a10 = 0.5, a11 = 0.25, a12 = 6.0;
  pi_2cctmut_cfg(form, estimate, len, a4, a5, f, a7, a8, a9, a10, a11, a12, r, l, c, flag);
  EXPECT_DOUBLE_EQ(r, 2.0 * 0.333333333333333 * 3.0);
  EXPECT_DOUBLE_EQ(l, 2.5 * 0.333333333333333 * 8.0);
  EXPECT_DOUBLE_EQ(c, 6.0 * 0.333333333333333 * 0.5);
  EXPECT_EQ(flag, 1);
}

TEST(PiSectionDeathTest, BadDataStops) {
  Pi3 p;
  p.f = 0.0;
  p.len = 0.0;
  EXPECT_EXIT((stdout_to_stderr(), p.run()), ended,
              "^" + literal(" ***ERROR** Frequency too small\n ***ERROR** Length too small\n") +
                  "(.|\n)*by PI_SECTION  \n");
  Pi3 q;
  q.form = 4;
  EXPECT_EXIT((stdout_to_stderr(), q.run()), ended,
              "^" + literal(" ***ERROR** Unknown PI section data form\n") + "(.|\n)*by PI_SECTION  \n");
  Pi3 z;
  z.r0 = 0.001;
  testing::internal::CaptureStdout();
  z.run();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Resistance[0] less than Resistance[+]"), std::string::npos);
  EXPECT_EQ(z.flags[0], 1);
  EXPECT_LT(z.out[3], 0.0);
}

}  // namespace
