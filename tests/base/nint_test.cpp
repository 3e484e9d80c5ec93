/*
 * Checks kv::nint, which rounds a double to the nearest int with halves away from zero, limits
 * values outside the int range to its ends and turns NaN into 0. A table covers the edge cases,
 * then a sweep compares it with std::round.
 */
#include "base/nint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

TEST(Nint, HalvesAwayFromZeroAndEveryDoubleAnInt) {
  struct Case {
    double x;
    int want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 0.49999999999999994 is the largest double below 0.5; adding 0.5 to it rounds up to 1.0, so
  // truncating that sum would wrongly give 1.
  for (const Case& c : {Case{0.5, 1}, Case{-0.5, -1}, Case{1.49999, 1}, Case{2.5, 3},
                        Case{-2.5, -3}, Case{0.49999999999999994, 0}, Case{-0.3, 0},
                        Case{1e300, kMax}, Case{-1e300, kMin}, Case{inf, kMax}, Case{-inf, kMin},
                        Case{std::nan(""), 0}, Case{-std::nan(""), 0},
                        Case{2147483647.0, kMax}, Case{-2147483648.0, kMin},
                        Case{2147483647.5, kMax}, Case{-2147483648.5, kMin},
                        Case{2147483648.0, kMax}, Case{-2147483649.0, kMin},
                        Case{2147483646.5, kMax}, Case{-2147483647.5, kMin},
                        Case{2147483646.4999998, 2147483646}, Case{-2147483647.4999998, -2147483647},
                        Case{-0.0, 0}, Case{std::numeric_limits<double>::denorm_min(), 0}})
    EXPECT_EQ(kv::nint(c.x), c.want) << c.x;
  // Quarters and their neighbours, and large values, as std::round gives them.
  for (int n = -40; n <= 40; ++n)
    for (double x : {n / 4.0, std::nextafter(n / 4.0, -1e9), std::nextafter(n / 4.0, 1e9),
                     n * 5e7 + 0.5, n * 5e7 - 0.5})
      EXPECT_EQ(kv::nint(x), static_cast<int>(std::round(x))) << x;
}

}  // namespace
