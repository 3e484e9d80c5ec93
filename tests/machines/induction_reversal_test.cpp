// A machine whose load is beyond its starting torque turns backwards, and
// its speed runs on to the speed bound at a small step. At 1 ms the
// improved-Euler step keeps little of the damping of the stator's free
// flux near -1.7 pu, and its forced response there gives the machine a
// torque off its own: a random machine started through 10 % X was held
// between -1.45 and -1.72 pu for good, exit 0, where its 10 us run is
// ended at -3 pu at 7.79 s; the step's steady torque leaving the
// machine's ended it at -1.51 pu at 5.297 s. Its zero sequence runs away
// through that supply at 1 ms during the start too (from rounding, by
// 1.18 a step, then held by the stator leakage's saturation at 17 % of
// the crest, which its 10 us run does not do), and that ends it first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_state.h"
#include "support/machine_sweep.h"

namespace {

using namespace machine_sweep;

TEST(InductionReversal, AStartThroughAWeakSupplyThatItsStepWouldHoldReversedEndsAtItsFirstRunaway) {
  std::vector<Study> studies;
  for (const Study& s : im_population(false))
    if (s.name == "random 3, start through 10 % X" && !s.m.data_file) studies.push_back(s);
  ASSERT_EQ(studies.size(), 1u);
  studies[0].reference_step = 1e-3;
  studies[0].steps = {1e-3};
  studies[0].finish = 8.0;
  const std::vector<Row> rows = sweep(studies, 1, 100.0, [] { testsupport::reset_data_model(); });
  ASSERT_EQ(rows.size(), 1u);
  SCOPED_TRACE(describe(rows[0]));
  EXPECT_EQ(rows[0].run.status, 1);
  const std::string message = rows[0].run.message;
  EXPECT_NE(message.find("Zero-sequence current changing sign at every step and growing by a factor 1.177"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("at t = 0.145"), std::string::npos) << message;
}

// The 3 hp machine against 1.2 times its starting torque turns backwards;
// its small-step run is driven to the speed bound at 1.34 s. At 1 ms the
// rotor sees its supply a few steps a cycle once reversed, the step's
// steady torque grows to 2.8 times the machine's by -2.26 pu, and it held
// the machine there against a load it cannot carry, exit 0. The run ends
// where that torque first leaves the machine's by the factor, and so does
// its restart from a snapshot taken on the way down.
TEST(InductionReversal, ALoadTheMachineCannotCarryEndsWhereTheStepsTorqueLeavesItsOwn) {
  std::vector<Study> studies;
  for (const Study& s : im_population(false))
    if (s.family == "IM reversal" && s.m.mc.name == "3 hp") studies.push_back(s);
  ASSERT_EQ(studies.size(), 1u);
  studies[0].reference_step = 1e-3;
  studies[0].steps = {1e-3};
  const double at = snapshot_at;
  snapshot_at = 0.8 / studies[0].finish;
  const std::vector<Row> rows = sweep(studies, 1, 100.0, [] { testsupport::reset_data_model(); });
  snapshot_at = at;
  ASSERT_EQ(rows.size(), 1u);
  SCOPED_TRACE(describe(rows[0]));
  EXPECT_EQ(rows[0].run.status, 1);
  const std::string message = rows[0].run.message;
  for (const char* part : {"Flux integration off the machine's torque at the speed -1.514", "at t = 0.959",
                           "beyond 1.5129 pu its step of 0.001 s gives a steady torque off the machine's by more "
                           "than a factor 1.5 at rated voltage",
                           "150.9 Hz, 6.6 steps a cycle"})
    EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
  EXPECT_EQ(rows[0].restart_check, HalfCheck::same);
}

}  // namespace
