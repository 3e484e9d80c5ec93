// Cases read from their map and page files and run on the console by the
// run routine, with a probe case model that drives the sources and the
// breaker and copies node voltages and branch currents into output channels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/sources.h"
#include "network/solution.h"
#include "rl_analytic.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/options.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

constexpr double kDt = 50e-6;

using Sample = fixture_runs::Channels;

class CaseFiles : public fixture_runs::ChannelRuns {
 protected:
  // Runs the map file of a fixture folder once from the console; the
  // output pass records node voltages, then branch currents, as channels.
  std::vector<Sample> run(const std::string& fixture, const std::string& map) {
    return run_channels(fixture_runs::folder("network", fixture), fixture_runs::answers(map));
  }
};

TEST_F(CaseFiles, RcChargeFollowsTheTrapezoidalRecurrence) {
  const double r = 1000.0, c = 1e-6, emf = 100.0;
  bool chatter_removal = true;
  probe::hooks.dsdyn = [&] {
    branches::ebr(1, 1) = emf;  // a DC source stepped on at time zero
    chatter_removal = options::rmchatter(1);
  };
  const auto out = run("rc_charge", "rc_charge.map");
  ASSERT_EQ(out.size(), 101u) << log;
  EXPECT_FALSE(chatter_removal);
  const double b = kDt / (2.0 * c);
  double v = 0.0, i = 0.0;
  for (const Sample& s : out) {
    v = (v + b * i + b * emf / r) / (1.0 + b / r);
    i = (emf - v) / r;
    ASSERT_EQ(s.channels.size(), 3u);
    EXPECT_NEAR(s.channels[0], v, 1e-12 * emf) << s.time;
    EXPECT_NEAR(s.channels[1], i, 1e-12 * emf / r) << s.time;
    EXPECT_NEAR(s.channels[2], i, 1e-12 * emf / r) << s.time;
  }
}

// The source, the breaker closed at time zero and, at 25.3 ms, told to open
// at the next zero of its current. Without interpolation the breaker looks
// at its current itself and opens at the first step after it has reversed.
class RlSwitch : public CaseFiles {
 protected:
  static constexpr double t_command = 0.0253;
  rl_analytic::Circuit rl;

  void model() { fixture_runs::breaker_opening_at_current_zero(rl.vm, rl.w, rl.r - 1e-3, t_command); }
};

TEST_F(RlSwitch, OpensInsideTheStepOfTheCurrentZero) {
  model();
  const auto out = run("rl_switch", "rl_switch.map");
  ASSERT_EQ(out.size(), 801u) << log;
  const double zero = rl.next_zero(t_command);
  for (const Sample& s : out) {
    const double i = s.channels[3];  // the breaker's current
    EXPECT_NEAR(s.solved_to, s.time, 1e-9 * kDt) << s.time;
    if (s.time < zero) {
      EXPECT_NEAR(i, rl.current(s.time), 1e-3 * rl.crest()) << s.time;
    } else {
      EXPECT_LT(std::abs(i), 1e-5) << s.time;
    }
  }
}

TEST_F(RlSwitch, WithoutInterpolationOpensAtTheStepBoundary) {
  model();
  const auto out = run("rl_switch", "rl_switch_no_interpolation.map");
  ASSERT_EQ(out.size(), 801u) << log;
  const std::size_t k = static_cast<std::size_t>(std::ceil(rl.next_zero(t_command) / kDt));
  // The step that ends after the zero still conducts, reversed; from the
  // next one on the breaker is open.
  EXPECT_LT(out[k].channels[3] * out[k - 1].channels[3], 0.0);
  EXPECT_GT(std::abs(out[k].channels[3]), 1e-3);
  for (std::size_t n = k + 1; n < out.size(); ++n)
    EXPECT_LT(std::abs(out[n].channels[3]), 1e-5) << out[n].time;
  for (std::size_t n = 0; n < k; ++n)
    EXPECT_NEAR(out[n].channels[3], rl.current(out[n].time), 1e-3 * rl.crest()) << out[n].time;
}

}  // namespace
