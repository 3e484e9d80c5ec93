// Random numbers: the generator's sequence, seeds out of range, truncated
// Gaussian draws and parameter draws between two bounds.
#include "controls/random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Ran1, MinimalStandardSequence) {
  int seed = 1;
  EXPECT_DOUBLE_EQ(ran1(seed), 16807.0 / 2147483647.0);
  EXPECT_EQ(seed, 16807);
  ran1(seed);
  EXPECT_EQ(seed, 282475249);
  // The 10000th value from 1 of the minimal standard generator.
  seed = 1;
  for (int k = 0; k < 10000; ++k) ran1(seed);
  EXPECT_EQ(seed, 1043618065);
}

// Seeds that would hold the generator at 1.0, or overflow, are reduced into
// 1 .. 2147483646 first.
TEST(Ran1, EverySeedIsReducedIntoRange) {
  struct Case {
    int seed, reduced;
  };
  for (const Case& c : {Case{0, 1}, Case{2147483647, 1}, Case{-2147483647, 1},
                        Case{-2147483647 - 1, 1}, Case{-5, 5}, Case{2147483646, 2147483646}}) {
    int s = c.seed, r = c.reduced;
    const double u = ran1(s);
    EXPECT_DOUBLE_EQ(u, ran1(r)) << c.seed;
    EXPECT_EQ(s, r) << c.seed;
    EXPECT_GT(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

TEST(Setseed, AlwaysOdd) {
  for (int k = 0; k < 20; ++k) {
    int seed = 0;
    setseed(seed);
    EXPECT_EQ(seed % 2, 1) << seed;
  }
}

// gasdev truncates at L (LIMIT held to 1 .. 10) and scales into [-1, 1];
// each draw takes at least two uniform values.
TEST(Gasdev, TruncatedAndScaled) {
  struct Case {
    double limit, l;
  };
  for (const Case& c : {Case{0.5, 1.0}, Case{20.0, 10.0}, Case{3.0, 3.0}}) {
    int seed = 12345, copy = 12345;
    double widest = 0.0, sum = 0.0;
    const int n = 20000;
    for (int k = 0; k < n; ++k) {
      const int before = seed;
      const double g = gasdev(seed, c.limit);
      ASSERT_NE(seed, before);
      ASSERT_LE(std::abs(g), 1.0);
      widest = std::max(widest, std::abs(g));
      sum += g;
      // The same draw written out: polar method, rejected beyond L.
      double x = 0.0;
      for (;;) {
        double p = 0, q = 0, r = 0;
        do {
          p = 2.0 * ran1(copy) - 1.0;
          q = 2.0 * ran1(copy) - 1.0;
          r = p * p + q * q;
        } while (!(r > 0.0 && r < 1.0));
        x = q * std::sqrt(-2.0 * std::log(r) / r);
        if (std::abs(x) <= c.l) break;
      }
      ASSERT_DOUBLE_EQ(g, x / c.l) << c.limit;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.05 / c.l);
    if (c.l <= 3.0) {
      EXPECT_GT(widest, 0.9);  // the truncation edge is reached
    }
  }
}

TEST(RandomMrun, DrawsBetweenTheBounds) {
  int seed = 99;
  double lo = 1e9, hi = -1e9, sum = 0.0;
  for (int k = 0; k < 5000; ++k) {
    double out = -7.0;
    random_mrun2(seed, 1, 0.002, 0.006, 3.0, out);
    lo = std::min(lo, out);
    hi = std::max(hi, out);
    sum += out;
  }
  EXPECT_GE(lo, 0.002);
  EXPECT_LE(hi, 0.006);
  EXPECT_NEAR(sum / 5000, 0.004, 1e-4);

  int a = 7, b = 7;
  double u = 0.0;
  random_mrun2(a, 0, 2.0, 4.0, 1.0, u);
  EXPECT_DOUBLE_EQ(u, 2.0 + 2.0 * ran1(b));

  // Another kind leaves OUT alone but still seeds a zero seed.
  int zero = 0;
  double kept = -7.0;
  random_mrun2(zero, 2, 0.0, 1.0, 1.0, kept);
  EXPECT_EQ(kept, -7.0);
  EXPECT_NE(zero, 0);

  double w = -1.0;
  random_mrun(0, 5.0, 6.0, 1.0, w);
  EXPECT_GE(w, 5.0);
  EXPECT_LE(w, 6.0);
  random_mrun(3, 5.0, 6.0, 1.0, w);
}

}  // namespace
