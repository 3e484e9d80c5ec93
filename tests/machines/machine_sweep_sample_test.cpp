// A sample of the machine sweep (bench/tools/machine_sweep): studies each
// run in a child process and judged against the same study at a small step.
// Run-ups from rest into a heavy star and into a fault run to their end as
// the 5 us run does; an unbalanced star at 500 us, beyond its zero
// sequence's limit, is ended no later than the earlier builds ended it; an
// induction machine started at ten times the small step settles where that
// run does.
#include <gtest/gtest.h>

#include "support/engine_state.h"
#include "support/machine_sweep.h"

namespace {

using namespace machine_sweep;

TEST(MachineSweepSample, StudiesAgreeWithTheirSmallStepRuns) {
  std::vector<Study> studies = pm_population(true);
  const std::vector<Study> im = im_population(true);
  studies.insert(studies.end(), im.begin(), im.end());
  // Each child starts from the data model as at program start, whatever
  // the tests before it left.
  const std::vector<Row> rows = sweep(studies, 2, 100.0, [] { testsupport::reset_data_model(); });
  struct Expected {
    const char* family;
    double step;
    Verdict verdict;
  };
  const Expected expected[] = {
      {"PM run-up", 5e-6, Verdict::sound},
      {"PM run-up", 50e-6, Verdict::sound},
      {"PM run-up into fault", 5e-6, Verdict::sound},
      {"PM run-up into fault", 50e-6, Verdict::sound},
      {"PM steady", 500e-6, Verdict::ended},
      {"IM start", 20e-6, Verdict::sound},
      {"IM start", 200e-6, Verdict::sound},
  };
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(describe(rows[k]));
    EXPECT_EQ(rows[k].study->family, expected[k].family);
    EXPECT_DOUBLE_EQ(rows[k].step, expected[k].step);
    EXPECT_STREQ(verdict_name(rows[k].verdict), verdict_name(expected[k].verdict));
  }
  // The runaway ends on its watch, with a message, by the time the earlier
  // builds ended it; the sound runs' watches stay a rise or more short of
  // their chains (4 and 5).
  EXPECT_NE(std::string(rows[4].run.message).find("at t ="), std::string::npos) << rows[4].run.message;
  EXPECT_LE(rows[4].run.t_end, 0.4515 + 1e-9);
  for (const std::size_t k : {1, 3}) {
    EXPECT_LE(rows[k].run.chain_zero, 3);
    EXPECT_LE(rows[k].run.chain_dq, 4);
  }
}

}  // namespace
