// Three-phase power meters on node voltages and branch currents set by hand.
#include "components/power_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "caseinput/case_files.h"
#include "runctl/allocation.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/storage.h"
#include "support/engine_state.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;

constexpr double kPi = 3.141592653589793;

// Subsystem 1: load nodes 1..3, far nodes 4..6; branches 1..3 from node k
// to ground, 4..6 from far node k + 3 to node k, each carrying the load
// current.
class Meters : public testsupport::DataModelTest {
 protected:
  void SetUp() override {
    DataModelTest::SetUp();
    ndde::e_ndim[1] = 6;
    ndde::e_ndim[2] = 1;
    ndde::e_ndim[15] = 8;
    ndde::e_ndim[10] = 100;
    ndde::e_ndim[29] = 10;
    allocate_nd();
    int2::nmat = 1;
    int2::insb(1) = 6;
    e_s0::mbus(1) = 6;
    for (int k = 1; k <= 3; ++k) {
      branches::ief(k, 1) = k;
      branches::iet(k, 1) = 0;
      branches::ief(k + 3, 1) = k + 3;
      branches::iet(k + 3, 1) = k;
    }
    e_s1::delt = 50e-6;
    e_s1::time = 0.0;
    e_s1::timezero = true;
  }

  // Balanced unit voltages and currents lagging 30 degrees at angle wt.
  void set_phases(double wt) {
    for (int k = 1; k <= 3; ++k) {
      const double a = wt - (k - 1) * 2.0 * kPi / 3.0;
      e_s0::vdc(k, 1) = std::cos(a);
      e_s0::vdc(k + 3, 1) = 2.0 * std::cos(a);  // far nodes: not read by the meters
      branches::cbr(k, 1) = std::cos(a - kPi / 6.0);
      branches::cbr(k + 3, 1) = std::cos(a - kPi / 6.0);
    }
  }

  // One call at the start of a fresh step; the slots it took.
  double call(const std::function<double()>& f, int& taken) {
    e_s2::nexc = 0;
    storage::nstorf = 1;
    const double y = f();
    taken = e_s2::nexc;
    return y;
  }
};

TEST_F(Meters, BalancedLoadGivesPowerAndSlotCounts) {
  set_phases(0.3);
  struct Case {
    const char* name;
    std::function<double()> f;
    double want;
    int slots;
  };
  const Case cases[] = {
      {"p3ph3 from-nodes", [] { return p3ph3(1, 1, 2, 3, 0.0, 0); }, 1.2990381057, 3},
      {"q3ph3 from-nodes", [] { return q3ph3(1, 1, 2, 3, 0.0, 0); }, 0.75, 3},
      // Far nodes 0: the currents into the nodes from ground.
      {"p3ph2 to ground", [] { return p3ph2(1, 1, 2, 3, 0, 0, 0, 0.0); }, -1.2990381057, 2},
      {"q3ph2 to ground", [] { return q3ph2(1, 1, 2, 3, 0, 0, 0, 0.0); }, -0.75 * 0.57735 / 0.577350269189626, 2},
      // One far node 0 is enough to take all three to ground.
      {"p3ph2 one far 0", [] { return p3ph2(1, 1, 2, 3, 0, 5, 6, 0.0); }, -1.2990381057, 2},
      // From the far nodes: branch k+3 carries the current into node k.
      {"p3ph2 far nodes", [] { return p3ph2(1, 1, 2, 3, 4, 5, 6, 0.0); }, 1.2990381057, 2},
      // Negative first branch: the to-ends (ground, 0 V) and the sign turned.
      {"q3ph3 to-ends", [] { return q3ph3(1, -1, 2, 3, 0.0, 0); }, 0.0, 3},
      {"p3ph3 far branches, to-ends", [] { return p3ph3(1, 4, 5, 6, 0.0, 1); }, 1.2990381057, 3},
      {"p3ph3 far branches, negative", [] { return p3ph3(1, -4, 5, 6, 0.0, 0); }, -1.2990381057, 3},
  };
  for (const Case& c : cases) {
    int taken = 0;
    EXPECT_NEAR(call(c.f, taken), c.want, 1e-9) << c.name;
    EXPECT_EQ(taken, c.slots) << c.name;
  }
  EXPECT_NEAR(q3ph2(1, 1, 2, 3, 0, 0, 0, 0.0), -0.7499997, 5e-8);
}

TEST_F(Meters, ThirdSlotHoldsTheSignedUnsmoothedValue) {
  set_phases(1.1);
  e_s2::nexc = 10;
  const double y = q3ph3(1, -4, 5, 6, 0.05, 0);  // smoothed from the time-zero value
  EXPECT_EQ(e_s2::nexc, 13);
  EXPECT_NEAR(e_s2::stor(13), -0.75, 1e-12);
  EXPECT_NEAR(y, -0.75, 1e-12);
  e_s1::timezero = false;
  e_s0::vdc(1, 1) = e_s0::vdc(2, 1) = e_s0::vdc(3, 1) = 0.0;  // the to-ends now at 0 V
  e_s2::nexc = 10;
  EXPECT_NE(q3ph3(1, -4, 5, 6, 0.05, 0), 0.0);  // the lag moves slowly ...
  EXPECT_EQ(e_s2::stor(13), 0.0);                // ... the value at once
}

TEST_F(Meters, VoltageMagnitudeSettles) {
  // 50 Hz balanced unit voltages for 1.2 s, then the average of the last period.
  const double dt = 50e-6, w = 2 * kPi * 50;
  double sum = 0.0;
  const int steps = 24000, period = 400;
  for (int i = 0; i <= steps; ++i) {
    e_s1::timezero = i == 0;
    e_s1::time = i * dt;
    set_phases(w * e_s1::time);
    e_s2::nexc = 0;
    const double y = vm3ph2(1, 1, 2, 3, 0.1);
    ASSERT_EQ(e_s2::nexc, 2);
    if (i > steps - period) sum += y;
  }
  EXPECT_NEAR(sum / period, 1.22511, 0.001);
}

TEST_F(Meters, VoltageMagnitudeReadsGroundAsZero) {
  set_phases(0.0);  // node 1 at 1 V, nodes 2 and 3 at -0.5 V
  e_s2::nexc = 0;
  EXPECT_NEAR(vm3ph2(1, 1, 0, 2, 0.0), 0.7407 * 1.5, 1e-12);
}

TEST_F(Meters, RmsLagAndThreePhaseRms) {
  e_s1::timezero = false;
  for (double t : {0.0, 50e-6, 20e-6}) {
    e_s2::stor(1) = 0.0;
    e_s2::nexc = 0;
    EXPECT_NEAR(rms3(-3.0, t), 3.0 / std::sqrt(2.0), 1e-12) << t;
    EXPECT_EQ(e_s2::nexc, 3);
  }
  double y = 0.0;
  for (int i = 0; i < 2000; ++i) {
    e_s2::nexc = 0;
    y = rms3(2.0, 1e-3);
  }
  EXPECT_NEAR(y, 2.0, 1e-9);
  EXPECT_NEAR(rms3ph(1, 1, 1), 1.0, 1e-14);
  EXPECT_EQ(rms3ph(0, 0, 0), 0.0);
}

TEST_F(Meters, SinglePhasePowerAndPhase) {
  // Branch 1 carries a current lagging its node voltage by 30 degrees.
  const double dt = 50e-6, w = 2 * kPi * 50;
  for (int i = 0; i <= 30000; ++i) {
    e_s1::timezero = i == 0;
    e_s1::time = i * dt;
    set_phases(w * e_s1::time);
    e_s2::nexc = 0;
    storage::nstorf = 3;
    pqvi1ph(1, 1, 1, 0.2);
    ASSERT_EQ(e_s2::nexc, 13);
    ASSERT_EQ(storage::nstorf, 5);
  }
  EXPECT_NEAR(storage::storf(3), 0.5 * std::cos(kPi / 6.0), 0.01);
  EXPECT_NEAR(storage::storf(4), 0.5 * std::sin(kPi / 6.0), 0.01);
}

TEST_F(Meters, GroundNodeAtTimeZeroEndsTheRun) {
  struct Case {
    std::function<void()> f;
    const char* function;
  };
  const Case cases[] = {{[] { p3ph2(1, 1, 0, 3, 4, 5, 6, 0.02); }, "P3PH2"},
                        {[] { q3ph2(1, 1, 2, 0, 0, 0, 0, 0.02); }, "Q3PH2"}};
  for (const Case& c : cases) {
    EXPECT_EXIT((stdout_to_stderr(), c.f()), ended,
                literal(std::string(" ************ ERROR IN FUNCTION ") + c.function +
                        "! ***********") +
                    "(.|\n)*" + literal("EXECUTION TERMINATING") + "(.|\n)*" +
                    literal("Abnormal termination of KORVA by OUTMSG"));
  }
  // Later steps test nothing (a run from a snapshot): ground reads 0 V and
  // carries no current.
  e_s1::timezero = false;
  set_phases(0.0);
  e_s2::nexc = 0;
  EXPECT_NEAR(p3ph2(1, 1, 0, 0, 0, 0, 0, 0.0), -std::cos(kPi / 6.0), 1e-12);
  e_s2::nexc = 0;
  const double ia = std::cos(kPi / 6.0), vb = e_s0::vdc(2, 1);
  EXPECT_NEAR(q3ph2(1, 1, 2, 0, 0, 0, 0, 0.0),
              0.57735 * (-ia * vb + -branches::cbr(2, 1) * (0.0 - 1.0)), 1e-12);
}

TEST_F(Meters, BadBranchAtTimeZeroEndsTheRunWithTheMeterName) {
  EXPECT_EXIT((stdout_to_stderr(), p3ph3(1, 1, 9, 3, 0.0, 0)), ended,
              literal("Current Branch# (    9 ) > max Br#    6 in SS  1") + "(.|\n)*" +
                  literal("Abnormal termination of KORVA by P3PH3"));
  EXPECT_EXIT((stdout_to_stderr(), q3ph2(1, 1, 2, 7, 0, 0, 0, 0.0)), ended,
              literal("Current Node# (    7 ) > max Node#    6 in SS  1") + "(.|\n)*" +
                  literal("Abnormal termination of KORVA by Q3PH2"));
}

}  // namespace
