// An induction machine whose speed keeps swinging by its rated value after
// a supply fault, at a step its start check accepts, ends with a message;
// at a small step the same study swings for a few cycles and settles.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_state.h"
#include "support/machine_sweep.h"

namespace {

using namespace machine_sweep;

TEST(InductionSwing, ASwingThatLastsEndsTheRunOneThatDiesOutDoesNot) {
  std::vector<Study> studies;
  for (const Study& s : im_population(false))
    if (s.name == "F, supply at 0 for 0.15 s") studies.push_back(s);
  ASSERT_EQ(studies.size(), 1u);
  // 105 us: 0.9 of the step the start check names for F.
  studies[0].reference_step = 20e-6;
  studies[0].steps = {20e-6, 105e-6};
  studies[0].finish = 2.3;
  const std::vector<Row> rows = sweep(studies, 2, 100.0, [] { testsupport::reset_data_model(); });
  ASSERT_EQ(rows.size(), 2u);
  SCOPED_TRACE(describe(rows[0]));
  SCOPED_TRACE(describe(rows[1]));
  // The small step runs to its end (it is its own reference, so no more is judged of it).
  EXPECT_EQ(rows[0].run.status, 0);
  EXPECT_STREQ(verdict_name(rows[1].verdict), "ended");
  const std::string message = rows[1].run.message;
  EXPECT_NE(message.find("Speed swinging"), std::string::npos) << message;
  EXPECT_NE(message.find("at t ="), std::string::npos) << message;
  EXPECT_NE(message.find("time step"), std::string::npos) << message;
  // Reclosed at 1.29 s: ended within a second of it.
  EXPECT_GT(rows[1].run.t_end, 1.29);
  EXPECT_LT(rows[1].run.t_end, 2.29);
  EXPECT_NE(message.find("0.000105 s"), std::string::npos) << message;
}

}  // namespace
