// Chatter detection on node voltages and branch currents.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "network/solution.h"
#include "network_fixture.h"
#include "state/outppp.h"

using namespace nettest;

namespace {

// One end-of-step check of node 1 moving from its accepted value to v.
void step_node(double v) {
  spcial::vdcnew(1) = v;
  chatdt(1, 1);
  e_s0::vdc(1, 1) = v;
}

void setup(double level) {
  allocate(3, 1, 3, 4);
  Builder b(1, 2);
  int2::glvl(1) = level;
  for (int i = 1; i <= 2; ++i) clvi::nchat_rep(i, 1) = true;
  for (int k = 1; k <= 3; ++k) clvi::brchat_rep(k, 1) = true;
  outppp::pplot = true;
}

}  // namespace

TEST(Chatter, AlternatingNodeRaisesTheHalfStepRequestOnTheSixthChange) {
  setup(0.001);
  ::testing::internal::CaptureStdout();
  const std::vector<int> counts = {1, -2, 3, -4, 5};
  const double values[] = {1, -1, 1, -1, 1};
  for (int s = 0; s < 5; ++s) {
    step_node(values[s]);
    EXPECT_EQ(clvi::icntv(1, 1), counts[s]) << "change " << s + 1;
    EXPECT_FALSE(temp1::stabck(1));
  }
  step_node(-1.0);  // the sixth: -6, request raised, counter cleared
  EXPECT_TRUE(temp1::stabck(1));
  EXPECT_EQ(clvi::icntv(1, 1), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Voltage chatter:        SS#  1 Node#    1\n");
  EXPECT_FALSE(clvi::nchat_rep(1, 1));

  // A second episode sets the request again but is not reported again.
  temp1::stabck(1) = false;
  ::testing::internal::CaptureStdout();
  for (double v : {1.0, -1.0, 1.0, -1.0, 1.0, -1.0}) step_node(v);
  EXPECT_TRUE(temp1::stabck(1));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Chatter, CounterRules) {
  struct Case { double level; std::vector<double> values; int want; };
  for (const Case& c : {Case{0.001, {0.001, -0.001, 0.001, -0.001}, -1},  // half swing not above the level
                        Case{0.001, {1, -1, 2, 3}, 1},                     // two rises restart at 1
                        Case{0.001, {1, -1, -2}, -1}}) {                   // two falls restart at -1
    setup(c.level);
    for (double v : c.values) step_node(v);
    EXPECT_EQ(clvi::icntv(1, 1), c.want);
    EXPECT_FALSE(temp1::stabck(1));
  }
}

TEST(Chatter, ItemsAfterTheRequestAreClearedAndBranchesReported) {
  setup(0.001);
  int2::insb(1) = 3;
  clvi::icntbr(1, 1) = -5;
  clvi::icntbr(3, 1) = 4;
  branches::cbr(1, 1) = -1.0;
  spcial::cbrnew(1) = 1.0;  // rises after five alternations: 6
  ::testing::internal::CaptureStdout();
  chatdt(1, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Current chatter:        SS#  1   Br#    1\n");
  EXPECT_TRUE(temp1::stabck(1));
  EXPECT_EQ(clvi::icntbr(1, 1), 0);
  EXPECT_EQ(clvi::icntbr(3, 1), 0);

  // Without the screen plot and the host link nothing is written.
  setup(0.001);
  outppp::pplot = false;
  ::testing::internal::CaptureStdout();
  for (double v : {1.0, -1.0, 1.0, -1.0, 1.0, -1.0}) step_node(v);
  EXPECT_TRUE(temp1::stabck(1));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  chatdt(1, 3);  // the ideal-branch solution's call does nothing
}

namespace {

// The counting rule item by item as a plain reference: a request clears
// every later counter, and only the item that raised it is reported.
struct Reference {
  std::vector<int> c;
  bool request = false;
  int count(const std::vector<double>& before, const std::vector<double>& after, double level) {
    int raised = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (request) {
        c[i] = 0;
        continue;
      }
      const double mid = 0.5 * (before[i] + after[i]);
      const double half = std::abs(after[i] - mid);
      if (mid <= after[i])
        c[i] = (c[i] < 0 && half > level) ? 1 - c[i] : 1;
      else
        c[i] = (c[i] >= 0 && half > level) ? -c[i] - 1 : -1;
      if (std::abs(c[i]) >= 6) {
        request = true;
        c[i] = 0;
        raised = static_cast<int>(i) + 1;
      }
    }
    return raised;
  }
};

}  // namespace

TEST(Chatter, LongRunsFollowTheItemByItemRule) {
  constexpr int n = 40;
  allocate(n, 1, n, 4);
  Builder b(1, n);
  int2::insb(1) = n;
  int2::glvl(1) = 0.01;
  outppp::pplot = true;
  for (int i = 1; i <= n; ++i) clvi::nchat_rep(i, 1) = clvi::brchat_rep(i, 1) = true;
  Reference nodes, currents;
  nodes.c.assign(n, 0);
  currents.c.assign(n, 0);
  std::vector<double> v(n, 0.0), i_br(n, 0.0);
  std::uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  std::vector<bool> node_told(n + 1, false), branch_told(n + 1, false);
  int raised = 0;
  for (int step = 0; step < 3000; ++step) {
    // Mostly alternating items, some with swings below the level, some
    // steady, some equal from step to step.
    std::vector<double> nv(n), ni(n);
    for (int k = 0; k < n; ++k) {
      const double sign = (step % 2 == 0) ? 1.0 : -1.0;
      const std::uint32_t r = next();
      nv[k] = (r % 7 == 0) ? v[k] : v[k] + sign * (r % 5 == 0 ? 0.001 : 0.5) * (1 + k % 3);
      ni[k] = (r % 11 == 0) ? i_br[k] + 0.3 : i_br[k] - sign * (r % 3 == 0 ? 0.005 : 2.0);
    }
    if (step % 17 == 0) temp1::stabck(1) = false;
    nodes.request = temp1::stabck(1);
    for (int k = 0; k < n; ++k) {
      e_s0::vdc(k + 1, 1) = v[k];
      spcial::vdcnew(k + 1) = nv[k];
      branches::cbr(k + 1, 1) = i_br[k];
      spcial::cbrnew(k + 1) = ni[k];
    }
    ::testing::internal::CaptureStdout();
    chatdt(1, 1);
    chatdt(1, 2);
    const std::string log = ::testing::internal::GetCapturedStdout();
    const int node = nodes.count(v, nv, 0.01);
    currents.request = nodes.request;
    const int br = currents.count(i_br, ni, 0.01);
    std::string want;
    char line[80];
    if (node > 0 && !node_told[node]) {
      std::snprintf(line, sizeof line, "Voltage chatter:        SS#  1 Node# %4d\n", node);
      want += line;
      node_told[node] = true;
    }
    if (br > 0 && !branch_told[br]) {
      std::snprintf(line, sizeof line, "Current chatter:        SS#  1   Br# %4d\n", br);
      want += line;
      branch_told[br] = true;
    }
    raised += (node > 0) + (br > 0);
    ASSERT_EQ(log, want) << "step " << step;
    ASSERT_EQ(temp1::stabck(1), currents.request) << "step " << step;
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(clvi::icntv(k + 1, 1), nodes.c[k]) << "step " << step << " node " << k + 1;
      ASSERT_EQ(clvi::icntbr(k + 1, 1), currents.c[k]) << "step " << step << " branch " << k + 1;
    }
    v = nv;
    i_br = ni;
  }
  EXPECT_GT(raised, 20);  // the run did raise requests, from both kinds
}
