// The machine sweep's judgement of whether a permanent-magnet run with its
// watches cleared departs by growth: a zero sequence ten times its
// small-step run's over the last quarter and still growing is a runaway
// the study ends inside (the data-file form on a light unbalanced rest
// after a load rejection at 300 us: 4.59 kV against 0.101 kV, 1.3 times a
// cycle); one held there, or nearer that run's, is not.
#include <gtest/gtest.h>

#include "support/machine_sweep.h"

namespace {

using namespace machine_sweep;

TEST(PmSweepJudge, AZeroSequenceTenTimesTheSmallStepRunsAndGrowingIsARunaway) {
  Outcome ref;
  ref.status = 0;
  ref.end_v = 8.56;
  ref.end_te_lo = -0.3511;
  ref.end_te_hi = -0.1428;
  ref.v0_mid = ref.v0_end = 0.101;
  struct Case {
    const char* what;
    double v0_mid, v0_end;
    bool grows;
  };
  const Case cases[] = {
      {"45 times, grown 2.3 times from the third quarter", 2.0, 4.59, true},
      {"45 times, held", 4.5, 4.59, false},
      {"5 times, growing", 0.2, 0.5, false},
      {"as the small-step run", 0.1, 0.102, false},
  };
  for (const Case& c : cases) {
    Outcome bare = ref;
    bare.end_v = 8.6;
    bare.v_mid = bare.v_last = 8.6;
    bare.te_mid_lo = bare.te_last_lo = -0.35;
    bare.te_mid_hi = bare.te_last_hi = -0.14;
    bare.v0_mid = c.v0_mid;
    bare.v0_end = c.v0_end;
    EXPECT_EQ(pm_grows(ref, bare), c.grows) << c.what;
  }
}

}  // namespace
