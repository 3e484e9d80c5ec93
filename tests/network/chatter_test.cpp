// Chatter detection on node voltages and branch currents.
#include <gtest/gtest.h>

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
