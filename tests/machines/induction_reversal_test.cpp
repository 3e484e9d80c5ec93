// A machine whose load is beyond its starting torque turns backwards, and
// its speed runs on to the speed bound at a small step. At 1 ms the
// improved-Euler step keeps little of the damping of the stator's free
// flux near -1.7 pu: the flux rings, its torque comes in bursts of up to
// 1.8 pu against a steady 0.1 pu, and the machine was held between -1.45
// and -1.72 pu for good, exit 0, where its 10 us run is ended at -3 pu at
// 7.79 s. The run ends, naming the step that keeps half that damping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_state.h"
#include "support/machine_sweep.h"

namespace {

using namespace machine_sweep;

TEST(InductionReversal, AMachineHeldReversedByItsStepsRingingEnds) {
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
  EXPECT_NE(message.find("Flux integration unstable at the speed -1.66"), std::string::npos) << message;
  EXPECT_NE(message.find("at t = 5.66"), std::string::npos) << message;
  EXPECT_NE(message.find("beyond 1.536 pu its step of 0.001 s keeps less than half the damping"), std::string::npos)
      << message;
}

}  // namespace
