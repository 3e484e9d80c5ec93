// Pre-insertion breaker logic through the block driver, orders and crossing
// signals scripted per step.
#include "components/preinsert.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "caseinput/case_files.h"
#include "state/e_s1.h"
#include "state/e_warn.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/storage.h"
#include "support/block_driver.h"
#include "switch_bench.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;

constexpr double kDt = 1e-3;

// Commands of one step: main A, B, C, resistor A, B, C.
using Commands = std::array<int, 6>;

struct Script {
  std::function<int(int)> order;                   // by step number
  std::function<std::array<double, 3>(int)> cross;  // by step number
  int timed = 0;
  std::array<double, 3> main_delay{0.01, 0.01, 0.01}, res_delay{0.0, 0.0, 0.0};
  double open_delay = 0.02;
};

std::vector<Commands> run33(const Script& s, int last, testsupport::StoreUse* use = nullptr) {
  testsupport::BlockDriver drv(kDt);
  std::vector<Commands> out;
  drv.dsdyn = [&] {
    const int n = static_cast<int>(out.size());
    const auto x = s.cross ? s.cross(n) : std::array<double, 3>{1.0, 1.0, 1.0};
    Commands c{};
    preinsert33(s.order(n), s.timed, s.main_delay[0], s.main_delay[1], s.main_delay[2],
                s.res_delay[0], s.res_delay[1], s.res_delay[2], s.open_delay, x[0], x[1], x[2],
                c[0], c[1], c[2], c[3], c[4], c[5]);
    out.push_back(c);
  };
  drv.new_run(last);
  drv.finish();
  if (use) *use = drv.first_use();
  return out;
}

// The first step whose time is at least that of step n0 plus the delay, as
// the routines compare them.
int after(int n0, double delay) {
  int n = n0;
  while (n * kDt < n0 * kDt + delay) ++n;
  return n;
}

// First step at or after `from` at which command k is `value`.
int first_step(const std::vector<Commands>& out, int k, int value, int from) {
  for (int n = from; n < static_cast<int>(out.size()); ++n)
    if (out[n][k] == value) return n;
  return -1;
}

TEST(Preinsert33, ClosingDelaysFromTheCloseOrder) {
  Script s;
  s.order = [](int n) { return n < 1000 ? 1 : 0; };  // closed at 1.0 s
  s.res_delay = {0.0, 0.0, 0.005};
  testsupport::StoreUse use;
  const auto out = run33(s, 1100, &use);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[999][k], 0) << k;
  EXPECT_EQ(first_step(out, 3, 1, 0), 1000);
  EXPECT_EQ(first_step(out, 4, 1, 0), 1000);
  EXPECT_EQ(first_step(out, 5, 1, 0), after(1000, 0.005));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(first_step(out, k, 1, 0), after(1000, 0.01)) << k;
  EXPECT_GE(after(1000, 0.01), 1010);
  EXPECT_LE(after(1000, 0.01), 1011);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out.back()[k], 1) << k;
  EXPECT_EQ(use.stori, 4);
  EXPECT_EQ(use.storf, 4);
}

TEST(Preinsert33, OrderAtTimeZeroActsFromTheFirstStep) {
  for (int order : {0, 1}) {
    Script s;
    s.order = [order](int) { return order; };
    const auto out = run33(s, 3);
    for (const Commands& c : out)
      for (int k = 0; k < 6; ++k) EXPECT_EQ(c[k], order == 0 ? 1 : 0) << order << " " << k;
  }
}

// Opening by crossings: phase A's signal changes sign at step 103, B's at
// 107 through an exact 0 (no crossing until it is non-zero on both sides
// of a step), C's never.
TEST(Preinsert33, ResistorContactsOpenAtTheirPhasesCrossing) {
  Script s;
  s.order = [](int n) { return n < 100 ? 0 : 1; };
  s.cross = [](int n) {
    const double a = n < 103 ? 1.0 : -1.0;
    const double b = n < 105 ? -2.0 : n < 107 ? 0.0 : n < 109 ? 3.0 : -3.0;
    return std::array<double, 3>{a, b, 5.0};
  };
  const auto out = run33(s, 150);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(first_step(out, k, 0, 1), 100) << k;
  EXPECT_EQ(first_step(out, 3, 0, 11), 103);
  EXPECT_EQ(first_step(out, 4, 0, 11), 109);
  EXPECT_EQ(first_step(out, 5, 0, 11), -1);
  EXPECT_EQ(out[140][3], 0);  // stays open after the crossing
}

TEST(Preinsert33, TimedOpeningFallsTogether) {
  Script s;
  s.timed = 1;
  s.order = [](int n) { return n < 100 ? 0 : 1; };
  s.cross = [](int n) { return std::array<double, 3>{n % 2 ? 1.0 : -1.0, 1.0, -1.0}; };
  const auto out = run33(s, 200);
  for (int k = 3; k < 6; ++k) EXPECT_EQ(first_step(out, k, 0, 11), after(100, 0.02)) << k;
  s.open_delay = 0.0;
  const auto at_once = run33(s, 200);
  for (int k = 3; k < 6; ++k) EXPECT_EQ(first_step(at_once, k, 0, 11), 100) << k;
}

// A close order during an opening, and a previous order of 2, restart the
// closing delays from the close order.
TEST(Preinsert33, CloseOrderRestartsTheDelays) {
  Script s;
  s.order = [](int n) { return n < 100 ? 0 : n < 105 ? 2 : n < 130 ? 0 : 1; };
  const auto out = run33(s, 200);
  EXPECT_EQ(first_step(out, 0, 1, 100), after(105, 0.01));
  for (int n = 100; n < 130; ++n) EXPECT_EQ(out[n][3], 1) << n;
  EXPECT_EQ(out[130][3], 1);  // timed mode off: waits for a crossing
  EXPECT_EQ(out[130][0], 0);
}

TEST(Preinsert, CrossingOnlyAndSinglePhaseVariants) {
  testsupport::BlockDriver drv(kDt);
  std::vector<std::array<int, 10>> out;
  drv.dsdyn = [&] {
    const int n = static_cast<int>(out.size());
    const int order = n < 10 ? 0 : 1;
    const double x = n < 15 ? 1.0 : -1.0;
    std::array<int, 10> c{};
    preinsert3(order, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, x, x, x, c[0], c[1], c[2], c[3], c[4], c[5]);
    preinsert11(order, 1, 0.0, 0.0, 0.0025, x, c[6], c[7]);
    preinsert1(order, 0.0, 0.0, x, c[8], c[9]);
    out.push_back(c);
  };
  drv.new_run(20);
  drv.finish();
  EXPECT_EQ(drv.first_use().stori, 8);
  EXPECT_EQ(drv.first_use().storf, 8);
  auto first_zero = [&](int k) {
    for (int n = 1; n < static_cast<int>(out.size()); ++n)
      if (out[n][k] == 0) return n;
    return -1;
  };
  EXPECT_EQ(first_zero(3), 15);
  EXPECT_EQ(first_zero(7), 13);  // timed, 2.5 ms after the open order
  EXPECT_EQ(first_zero(9), 15);
  EXPECT_EQ(first_zero(0), 10);
}

// Nodes 1..3 at 3, 4, 5 V; main branches 1..3 and resistor branches 4..6
// carry 1..6 A; both sets from node k to ground, or from ground to node k.
TEST(BrkPower, MainAndResistorBranchesAtTheChosenSide) {
  for (bool from_ground : {false, true}) {
    for (bool resistors : {false, true}) {
      swtest::SwitchBench b;
      for (int k = 1; k <= 6; ++k) {
        const int node = k <= 3 ? k : k - 3;
        branches::ief(k, 1) = from_ground ? 0 : node;
        branches::iet(k, 1) = from_ground ? node : 0;
        branches::cbr(k, 1) = k;
      }
      for (int k = 1; k <= 3; ++k) e_s0::vdc(k, 1) = 2.0 + k;
      double p = 0, q = 0;
      int flag = 0;
      b.drv.dsout = [&] {
        const int r = resistors ? 1 : 0;
        brk_power(1, 1, 2, 3, 4 * r, 5 * r, 6 * r, flag, 0.01, p, q);
      };
      b.drv.new_run(0);
      b.drv.finish();
      double want = 3.0 * 1 + 4.0 * 2 + 5.0 * 3;
      if (resistors) want += 3.0 * 4 + 4.0 * 5 + 5.0 * 6;
      EXPECT_DOUBLE_EQ(p, want) << from_ground << resistors;
      EXPECT_EQ(flag, 1);
      EXPECT_EQ(b.drv.first_use().stor, 12);
      EXPECT_EQ(b.drv.first_use().stori, 1);
      EXPECT_EQ(storage::stori(1), from_ground ? 1 : 0);
    }
  }
}

TEST(CheckPirDeathTest, ResistanceOutsideOnAndOff) {
  check_pir(0.001, 1e6, 400.0, "BREAKER3");  // between: returns
  for (double r : {0.055, 1e6, 2e6})
    EXPECT_EXIT(
        {
          stdout_to_stderr();
          check_pir(0.055, 1e6, r, "BREAKER3");
        },
        ended,
        "^" + literal(" ***ERROR** Pre-insertion resistance must be between ON and OFF resistances\n") +
            "(.|\n)*by BREAKER3    \n")
        << r;
}

}  // namespace
