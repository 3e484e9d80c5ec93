// Switching steps of a ladder with every kind of branch the solution treats
// apart against checksums of the whole per-step state, taken from the solver
// before the sub-step work was trimmed.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/engine_state.h"
#include "switching_identity_runs.h"

namespace {

class SwitchingIdentity : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    DataModelTest::TearDown();
  }
};

TEST_F(SwitchingIdentity, MixedLadderStepsKeepTheirChecksums) {
  struct Case {
    bool interpolate, remove, detect, extrapolate;
    std::uint64_t want;
  };
  for (const Case& o : {Case{true, true, true, true, 3487131546631277536ull},
                        Case{true, false, true, true, 14721340843123160120ull},
                        Case{true, true, false, false, 5217266637331542017ull},
                        Case{false, true, true, true, 17686050180530843109ull},
                        Case{true, false, false, false, 18010683650949810039ull}}) {
    const identity::Result r =
        identity::mixed_run(o.interpolate, o.remove, o.detect, o.extrapolate);
    ASSERT_EQ(r.samples, 301u) << r.log;
    EXPECT_EQ(r.checksum, o.want) << "interpolation " << o.interpolate << " removal " << o.remove
                                  << " detection " << o.detect << " extrapolation "
                                  << o.extrapolate << "\n"
                                  << r.log;
    testsupport::reset_data_model();
  }
}

// Ideal fault switches: three ideal branches watched by their current at
// once while they open at their current zeros.
TEST_F(SwitchingIdentity, IdealFaultSwitchesKeepTheirChecksum) {
  const identity::Result r = identity::mixed_run(true, true, true, true, 0.0);
  ASSERT_EQ(r.samples, 301u) << r.log;
  EXPECT_EQ(r.checksum, 6493222436136894994ull) << r.log;
}

}  // namespace
