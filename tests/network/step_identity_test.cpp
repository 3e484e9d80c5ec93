// Switching runs against checksums of everything they put out, taken from
// the solver before its per-step work was trimmed: a change to a single bit
// of a channel, a counter or a report shows here.
#include <gtest/gtest.h>

#include "step_identity_runs.h"
#include "support/engine_state.h"

namespace {

class StepIdentity : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    DataModelTest::TearDown();
  }
};

TEST_F(StepIdentity, LadderRunsKeepTheirChecksums) {
  struct Case {
    bool interpolate, remove, detect;
    std::uint64_t want;
  };
  for (const Case& o : {Case{true, true, true, 10943740042962393254ull},
                        Case{true, false, true, 1819422950732925237ull},
                        Case{false, true, true, 16800148955711596284ull},
                        Case{false, false, true, 15482488148866449829ull},
                        Case{true, true, false, 9838231496445008437ull}}) {
    const identity::Result r = identity::ladder_run(o.interpolate, o.remove, o.detect);
    ASSERT_EQ(r.samples, 201u) << r.log;
    EXPECT_EQ(r.checksum, o.want) << "interpolation " << o.interpolate << " removal " << o.remove
                                  << " detection " << o.detect << "\n"
                                  << r.log;
    testsupport::reset_data_model();
  }
}

}  // namespace
