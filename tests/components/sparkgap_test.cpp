// Spark gap requests and the statistical breaker's logic, through the
// block driver.
#include "components/sparkgap.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "controls/random.h"
#include "network/solution.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/harmimp.h"
#include "state/int1.h"
#include "state/options.h"
#include "state/storage.h"
#include "support/block_driver.h"
#include "switch_bench.h"

namespace {

using swtest::ended;
using swtest::literal;
using swtest::stdout_to_stderr;
using swtest::SwitchBench;

// With interpolation the gap asks the solution for both events; without it
// it acts at the start of the step after them.
TEST(SparkGap, RequestsAndStepBoundaryActions) {
  SwitchBench b;
  b.drv.dsdyn = [] { e_sparkgap(1, 2, 0.01, 1e6, -50.0); };
  b.drv.new_run(10);
  b.drv.step();
  EXPECT_TRUE(branches::openbr(2, 1));
  EXPECT_EQ(int1::iorv(2, 1), 4);
  EXPECT_DOUBLE_EQ(branches::swlevl(2, 1), 50.0);
  EXPECT_DOUBLE_EQ(harmimp::branch_r(2, 1), 1e6);
  korva_turnon(1, 2, 6, 0.0);
  b.drv.step();
  EXPECT_EQ(int1::iorv(2, 1), 2);
  EXPECT_DOUBLE_EQ(branches::swlevl(2, 1), 0.0);
  EXPECT_DOUBLE_EQ(harmimp::branch_r(2, 1), 1e6);

  options::interpss(1) = false;
  korva_turnoff(1, 2, 6, 0.0);
  e_s0::vdc(2, 1) = -49.0;
  b.drv.step();
  EXPECT_TRUE(branches::openbr(2, 1));
  e_s0::vdc(2, 1) = -51.0;
  branches::cbr(2, 1) = -5.1e-5;  // the open gap's leakage
  b.drv.step();
  EXPECT_FALSE(branches::openbr(2, 1));
  // Conducting: opens once the current changed sign (or is 0) since the
  // last step.
  for (double i : {-3.0, -1.0}) {
    branches::cbr(2, 1) = i;
    b.drv.step();
    EXPECT_FALSE(branches::openbr(2, 1)) << i;
  }
  branches::cbr(2, 1) = 2.0;
  b.drv.step();
  EXPECT_TRUE(branches::openbr(2, 1));
  EXPECT_EQ(b.drv.first_use().storf, 1);
}

struct Poles {
  std::vector<std::array<int, 3>> by_step;
  int first_closed(int k, int from) const {
    for (int n = from; n < static_cast<int>(by_step.size()); ++n)
      if (by_step[n][k] == 0) return n;
    return -1;
  }
};

Poles statbrk(int seed, std::function<int(int)> order, int last, int runs = 1,
              testsupport::StoreUse* use = nullptr) {
  testsupport::BlockDriver drv(1e-3);
  Poles p;
  drv.dsdyn_begin = [] { statbrk1_cfg(0.002, 0.006, 3.0); };
  int n = 0;
  drv.dsdyn = [&] {
    std::array<int, 3> x{};
    statbrk1_exe(seed, order(n++), x[0], x[1], x[2]);
    p.by_step.push_back(x);
  };
  for (int r = 0; r < runs; ++r) {
    n = 0;
    drv.new_run(last);
    drv.finish();
  }
  if (use) *use = drv.first_use();
  return p;
}

TEST(StatBreaker, PolesCloseAfterTheirDelays) {
  testsupport::StoreUse use;
  const Poles p = statbrk(4711, [](int n) { return n < 100 ? 1 : 0; }, 150, 1, &use);
  int seed = 4711;
  for (int k = 0; k < 3; ++k) {
    double d = 0.0;
    random_mrun2(seed, 1, 0.002, 0.006, 3.0, d);
    int want = 100;
    while (want * 1e-3 < 100 * 1e-3 + d) ++want;
    EXPECT_EQ(p.first_closed(k, 0), want) << k;
    EXPECT_GE(want, 102);
    EXPECT_LE(want, 106);
  }
  EXPECT_EQ(p.by_step[99], (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(p.by_step.back(), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(use.rtcf, 3);
  EXPECT_EQ(use.stori, 6);
  EXPECT_EQ(use.storf, 3);
}

// An open order before every pole closed opens all three at once; the next
// close order draws new delays. A previous order of 2 counts as open.
TEST(StatBreaker, NewOpenOrderCancelsThePendingClosing) {
  auto order = [](int n) { return n < 10 ? 2 : n < 12 ? 0 : n < 20 ? 1 : 0; };
  const Poles p = statbrk(77, order, 40);
  EXPECT_EQ(p.by_step[0], (std::array<int, 3>{1, 1, 1}));
  for (int n = 10; n < 20; ++n) EXPECT_EQ(p.by_step[n], (std::array<int, 3>{1, 1, 1})) << n;
  int seed = 77;
  double d = 0.0;
  for (int k = 0; k < 4; ++k) random_mrun2(seed, 1, 0.002, 0.006, 3.0, d);  // the second close's pole A
  int want = 20;
  while (want * 1e-3 < 20 * 1e-3 + d) ++want;
  EXPECT_EQ(p.first_closed(0, 20), want);
}

// Seeds that used to stop the generator or overflow; a zero seed takes the
// clock's, and a fixed seed repeats its delays in every run.
TEST(StatBreaker, AnySeedFinishesItsDraws) {
  auto order = [](int n) { return n < 5 ? 1 : 0; };
  const Poles one = statbrk(1, order, 20);
  for (int seed : {2147483647, -2147483647 - 1}) {
    const Poles p = statbrk(seed, order, 20);
    EXPECT_EQ(p.by_step, one.by_step) << seed;
  }
  const Poles twice = statbrk(99, order, 20, 2);
  ASSERT_EQ(twice.by_step.size(), 42u);
  for (int n = 0; n < 21; ++n) EXPECT_EQ(twice.by_step[n], twice.by_step[n + 21]) << n;

  testsupport::BlockDriver drv(1e-3);
  drv.dsdyn_begin = [] { statbrk1_cfg(0.002, 0.006, 3.0); };
  drv.dsdyn = [] {
    int a = 0, b = 0, c = 0;
    statbrk1_exe(0, 0, a, b, c);
  };
  drv.new_run(0);
  drv.finish();
  EXPECT_EQ(storage::stori(5) % 2, 1);  // the running seed, odd from the clock
  EXPECT_EQ(storage::stori(6), storage::stori(5));
}

TEST(StatBreakerDeathTest, DelayChecks) {
  EXPECT_EXIT((stdout_to_stderr(), statbrk1_cfg(0.01, 0.01, 3.0)), ended,
              "^" + literal(" ***ERROR** Maximum delay should be more than the minimum delay\n") +
                  "(.|\n)*by STATBRK     \n");
  EXPECT_EXIT((stdout_to_stderr(), statbrk1_cfg(0.01, -1.0, 0.0)), ended,
              "^" + literal(" ***ERROR** Maximum delay should be more than the minimum delay\n"
                            " ***ERROR** Unrealistic delay times\n"
                            " ***ERROR** Unrealistic number of standard deviations\n") +
                  "(.|\n)*by STATBRK     \n");
}

}  // namespace
