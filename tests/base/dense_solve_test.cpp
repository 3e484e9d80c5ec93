#include "base/dense_solve.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace {

using cplx = std::complex<double>;

// b = a x for column-major a (n x n) and x (n x k).
std::vector<cplx> times(const std::vector<cplx>& a, const std::vector<cplx>& x, int n, int k) {
  std::vector<cplx> b(static_cast<std::size_t>(n * k));
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < n; ++c) b[j * n + i] += a[c * n + i] * x[j * n + c];
  return b;
}

// Systems whose elimination needs row exchanges: a zero first pivot, a tiny
// one that without exchange would swamp the rest, and a nodal matrix with
// zeros off its band; each with several right-hand sides.
TEST(DenseSolve, PivotsRowsAndSolvesEveryRightHandSide) {
  struct Case {
    const char* name;
    int n, k;
    std::vector<cplx> a, x;  // column-major
  };
  const cplx j(0.0, 1.0);
  const Case cases[] = {
      {"zero pivot", 3, 2,
       {0.0, 2.0, 1.0 + j, 1.0, 0.0, 3.0, 4.0 - j, 1.0, 0.0},
       {1.0, -2.0 * j, 0.5, 3.0, 1.0 + j, -1.0}},
      {"tiny pivot", 2, 1, {1e-20, 1.0, 1.0, 1.0}, {1.0 + j, 2.0}},
      {"nodal band", 4, 3,
       {2.0 - j, -1.0, 0.0, 0.0, -1.0, 3.0 - 2.0 * j, -1.0, 0.0,
        0.0, -1.0, 2.0 + j, -0.5, 0.0, 0.0, -0.5, 0.5 - j},
       {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, -1.0, 0.0, 0.5 * j, 0.0, 0.0, 2.0}},
  };
  for (const Case& c : cases) {
    std::vector<cplx> a = c.a, b = times(c.a, c.x, c.n, c.k);
    ASSERT_TRUE(kv::solve_dense(a.data(), c.n, b.data(), c.k, 1e-12)) << c.name;
    for (std::size_t i = 0; i < c.x.size(); ++i)
      EXPECT_LT(std::abs(b[i] - c.x[i]), 1e-14 * (1.0 + std::abs(c.x[i]))) << c.name << " " << i;
  }
}

// A pivot must be above the caller's floor: equal to it is singular, and so
// is a matrix with two proportional rows whatever the floor.
TEST(DenseSolve, PivotNotAboveFloorIsSingular) {
  struct Case {
    std::vector<cplx> a;
    double floor;
    bool solved;
  };
  for (const Case& c : {Case{{1.0, 0.0, 0.0, 1e-6}, 1e-6, false},
                        Case{{1.0, 0.0, 0.0, 1e-6}, 0.99e-6, true},
                        Case{{1.0, 2.0, cplx(0.0, 3.0), cplx(0.0, 6.0)}, 0.0, false},
                        Case{{cplx(0.0, -2.0), 0.0, 0.0, 1.0}, 2.0, false}}) {
    std::vector<cplx> a = c.a, b = {1.0, 1.0};
    EXPECT_EQ(kv::solve_dense(a.data(), 2, b.data(), 1, c.floor), c.solved) << c.floor;
  }
}

}  // namespace
