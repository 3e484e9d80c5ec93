// Control blocks with an enable input.
#include "controls/enabled.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "state/ctrl.h"
#include "support/block_driver.h"

namespace {

using testsupport::BlockDriver;

constexpr double kDt = 50e-6;

// Enable patterns by step number.
const std::vector<std::function<int(int)>> kPatterns = {
    [](int) { return 1; },
    [](int i) { return i % 2; },
    [](int i) { return i % 5 == 0 ? 1 : 0; },            // 4 skipped, then one
    [](int i) { return i < 7 || (i > 30 && i % 3 == 1) ? 1 : 0; },
    [](int i) { return i % 7 == 3 ? 2 : 1; },            // only 1 counts as set
};

// Five independent poles run side by side, one per pattern. An enabled step must land on the exact
// unit response however many steps were skipped before it, because the block covers the whole gap
// in one update; a skipped step repeats the last output.
TEST(ModelStoreEnabled, RealPoleFollowsTheContinuousResponseUnderAnyEnablePattern) {
  const double t = 0.01;
  BlockDriver drv(kDt);
  std::vector<std::vector<double>> y(kPatterns.size());
  drv.dsdyn = [&] {
    // The calls must keep the same order at every step, as each pole finds its own eight slots by
    // its position among the calls.
    for (size_t p = 0; p < kPatterns.size(); ++p)
      y[p].push_back(vrealp8(1.0, t, 1.0, 0.0, 0, kPatterns[p](ctrl::iii)));
  };
  drv.new_run(60);
  drv.finish();
  EXPECT_EQ(drv.first_use().stor, 8 * static_cast<int>(kPatterns.size()));
  for (size_t p = 0; p < kPatterns.size(); ++p) {
    double held = 0.0;
    for (int i = 0; i <= 60; ++i) {
      // The zero store counts as the state one step before time zero, hence i + 1. With the third
      // pattern the value of step 0, 1 - exp(-0.005), holds through step 4, and step 5 gives 1 -
      // exp(-0.03).
      if (kPatterns[p](i) == 1) held = 1.0 - std::exp(-(i + 1) * kDt / t);
      EXPECT_NEAR(y[p][i], held, 1e-12) << "pattern " << p << " step " << i;
    }
  }
}

TEST(ModelStoreEnabled, ResetsTimeConstantZeroAndTheHighPassFormula) {
  const double t = 0.01;
  BlockDriver drv(kDt);
  std::vector<double> pass, hp, hp_fast, reset;
  drv.dsdyn = [&] {
    const int i = ctrl::iii;
    const double x = i >= 5 ? 1.0 : 0.0;
    pass.push_back(vrealp8(3.0, 0.0, x + 1.0, 0.0, 0, 1));
    hp.push_back(vdifpl8(2.0, t, x, 0.0, 0, 1));
    hp_fast.push_back(vdifpl8(2.0, kDt / 4, x, 0.0, 0, i == 3 ? 0 : 1));  // T' = delt
    // Reset while disabled takes YR and the input; enabled it takes YR.
    reset.push_back(vrealp8(1.0, t, 1.0, 5.0, i == 2 || i == 4, i == 2 ? 0 : 1));
  };
  drv.new_run(8);
  drv.finish();
  for (int i = 0; i <= 8; ++i) EXPECT_DOUBLE_EQ(pass[i], 3.0 * (i >= 5 ? 2.0 : 1.0)) << i;
  const double e = std::exp(-kDt / t);
  EXPECT_EQ(hp[4], 0.0);
  EXPECT_NEAR(hp[5], 2.0 * e / t, 1e-9);
  EXPECT_NEAR(hp[6], hp[5] * e, 1e-9);
  // A time constant below the step is raised to the step: kDt / 4 acts as kDt, so the jump gives 2
  // exp(-1) / kDt, about 14715.
  EXPECT_NEAR(hp_fast[5], 2.0 * std::exp(-1.0) / kDt, 1e-6);
  EXPECT_EQ(reset[2], 5.0);
  EXPECT_EQ(reset[4], 5.0);
  // The disabled reset at step 2 leaves that step to be caught up, so step 3 gives 1 + 4
  // exp(-0.01), about 4.960.
  EXPECT_NEAR(reset[3], 1.0 - e * e + 5.0 * e * e, 1e-12);  // two steps from 5
}

TEST(ModelStoreEnabled, LeadLagOfEqualTimeConstantsPassesTheGainedInput) {
  BlockDriver drv(kDt);
  std::vector<double> y;
  drv.dsdyn = [&] {
    const int i = ctrl::iii;
    const double x = i >= 3 ? 2.0 : 0.0;
    y.push_back(vldlag8(0.002, 0.002, 1.5, x, 6.0, i == 10, i % 3 == 0 ? 0 : 1));
  };
  drv.new_run(14);
  drv.finish();
  EXPECT_EQ(drv.first_use().stor, 8);
  // The input rises at step 3, which is disabled, so step 4 is the first to show 1.5 * 2 = 3.
  for (int i = 4; i <= 14; ++i) {
    if (i % 3 == 0 || i == 10) continue;
    EXPECT_NEAR(y[i], 3.0, 1e-12) << i;
  }
  // A reset gives YR; the lead term then starts from YR / G, which brings
  // the output back to G X on the next step.
  EXPECT_EQ(y[10], 6.0);
}

TEST(ModelStoreEnabled, IntegratorCatchesUpAndClampsAResetOnlyWhenEnabled) {
  BlockDriver drv(kDt);
  std::vector<double> y, pi;
  drv.dsdyn = [&] {
    const int i = ctrl::iii;
    const int enab = i >= 2 && i <= 5 ? 0 : 1;  // 4 steps skipped
    y.push_back(vintgl8(7.0, -1.0, 5.0, 1.0, 1.0, i == 3 || i == 12, i == 3 ? 0 : enab));
    pi.push_back(vpi9(1.0, 0.1, -2.0, 2.0, 1.5, 1.0, i == 10, i == 8 ? 0 : 1));
  };
  drv.new_run(13);
  drv.finish();
  EXPECT_EQ(drv.first_use().stor, 17);
  // The trapezoid averages the stored input 0 with 1, so step 0 adds half a step and step 1 a full
  // one.
  EXPECT_DOUBLE_EQ(y[0], 0.5 * kDt);  // from the zero store
  EXPECT_DOUBLE_EQ(y[1], 1.5 * kDt);
  EXPECT_EQ(y[3], 7.0);  // disabled reset: YR unclamped
  EXPECT_EQ(y[5], 7.0);
  EXPECT_NEAR(y[6], 5.0, 1e-12);  // enabled: clamped
  EXPECT_EQ(y[12], 5.0);
  EXPECT_EQ(pi[10], 1.5);  // the integrator takes YR less the proportional part
  // Step 10 leaves 1.5 - 1 = 0.5 in the integrator; step 11 adds kDt (1 + 1) / (2 * 0.1) = 5e-4,
  // giving 1.5005.
  EXPECT_NEAR(pi[11], 1.5 + 2.0 * kDt / (2 * 0.1), 1e-12);
}

TEST(ModelStoreEnabled, SkippedStepsFoldIntoOneCoefficientThenRecompute) {
  // Disabled for 4 steps: the enabled step uses exp(-5 delt / T), the next
  // one exp(-delt / T) again.
  const double t = 0.001;
  std::vector<double> y;
  BlockDriver drv(kDt);
  drv.dsdyn = [&] {
    const int i = ctrl::iii;
    y.push_back(vrealp8(1.0, t, i >= 1 ? 1.0 : 0.0, 0.0, 0, i >= 1 && i <= 4 ? 0 : 1));
  };
  drv.new_run(6);
  drv.finish();
  // The input rises while the block is disabled, and the value seen at step 5 is taken for the
  // whole gap: 1 - exp(-0.25), about 0.221. Keeping the folded coefficient on step 6 would give 1
  // - exp(-0.5) instead of 1 - exp(-0.3).
  EXPECT_NEAR(y[5], 1.0 - std::exp(-5 * kDt / t), 1e-12);
  EXPECT_NEAR(y[6], 1.0 - std::exp(-6 * kDt / t), 1e-12);
}

// These blocks start in the steady state for their input: 2 * 3 = 6 for the pole and the lead-lag,
// 0 for the high-pass. The limits act where the third argument is 1, and a disabled block still
// gives its limited steady value at time zero.
TEST(ComponentStoreEnabled, TimeZeroSteadyStateGainAndLimits) {
  BlockDriver drv(kDt);
  double pole = 0, limited = 0, diff = 0, leadlag = 0, off = 0, off_diff = 0;
  drv.dsdyn = [&] {
    if (ctrl::iii > 0) return;
    pole = realpole(0, 1, 0, 2.0, 0.01, 3.0, 0.0, -10.0, 10.0);
    limited = realpole(0, 1, 1, 2.0, 0.01, 3.0, 0.0, -10.0, 4.0);
    diff = diffpole(0, 1, 0, 2.0, 0.01, 3.0, 0.0, -10.0, 10.0);
    leadlag = ldlgpole(0, 1, 0, 0.02, 0.01, 2.0, 3.0, 0.0, -10.0, 10.0);
    off = realpole(0, 0, 1, 2.0, 0.01, 3.0, 0.0, -10.0, 5.0);
    off_diff = diffpole(0, 0, 1, 2.0, 0.01, 3.0, 0.0, 1.0, 5.0);
  };
  drv.new_run(0);
  drv.finish();
  EXPECT_EQ(pole, 6.0);
  EXPECT_EQ(limited, 4.0);
  EXPECT_EQ(diff, 0.0);
  EXPECT_EQ(leadlag, 6.0);
  EXPECT_EQ(off, 5.0);
  EXPECT_EQ(off_diff, 1.0);  // limit(1, 5, 0)
  EXPECT_EQ(drv.first_use().storf, 5 * 5 + 6);
  EXPECT_EQ(drv.first_use().stori, 6 * 2);
}

TEST(ComponentStoreEnabled, UpdatesHoldsAndCatchUp) {
  const double t = 0.002;
  BlockDriver drv(kDt);
  std::vector<double> pole, diff, leadlag;
  drv.dsdyn = [&] {
    const int i = ctrl::iii;
    const int enab = i >= 3 && i <= 5 ? 0 : 1;  // 3 steps skipped
    const double x = i == 0 ? 0.0 : 1.0;
    pole.push_back(realpole(0, enab, 0, 2.0, t, x, 0.0, 0.0, 0.0));
    diff.push_back(diffpole(0, 1, 0, 1.0, t, 1.0, 0.0, 0.0, 0.0));
    const double xl = i * 0.1;
    leadlag.push_back(ldlgpole(0, enab, 0, 0.003, 0.0, 2.0, xl, 0.0, 0.0, 0.0));
  };
  drv.new_run(8);
  drv.finish();
  for (int i = 0; i <= 8; ++i) {
    const int last = i >= 3 && i <= 5 ? 2 : i;  // held while disabled
    // Time zero is already the steady state for X = 0, so step i lies i steps into the response,
    // not i + 1 as in the model store.
    EXPECT_NEAR(pole[i], 2.0 * (1.0 - std::exp(-last * kDt / t)), 1e-12) << i;
    EXPECT_EQ(diff[i], 0.0) << i;
  }
  // T2 = 0: G (X + T1 (X - previous X) / (m delt)), m = 4 on step 6.
  EXPECT_NEAR(leadlag[2], 2.0 * (0.2 + 0.003 * 0.1 / kDt), 1e-9);
  EXPECT_EQ(leadlag[4], leadlag[2]);
  // X rose by 0.4 over the four steps since step 2, the same slope as in a single step: 2 (0.6 +
  // 6) = 13.2. Dividing by one step would give 49.2.
  EXPECT_NEAR(leadlag[6], 2.0 * (0.6 + 0.003 * 0.4 / (4 * kDt)), 1e-9);
  EXPECT_NEAR(leadlag[7], 2.0 * (0.7 + 0.003 * 0.1 / kDt), 1e-9);
}

}  // namespace
