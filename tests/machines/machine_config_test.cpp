// Configuration checks of the configured machines, and the time-zero
// set-up of their interface branches, on arrays set up by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "machines/induction_machine.h"
#include "machines/machine_data.h"
#include "machines/pm_machine.h"
#include "state/e_s2.h"
#include "state/e_warn.h"
#include "state/harmimp.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"

namespace {

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

struct Configured : fixture_runs::MachineArrays {
  Configured() : MachineArrays(200) {}

  // Runs `call` in a child that must end by abnormal termination; returns
  // its standard output.
  std::string stops(const std::function<void()>& call) {
    const std::string path = testsupport::make_temp_dir() + "out.txt";
    EXPECT_EXIT(
        {
          testsupport::stdout_to_file(path);
          call();
        },
        ::testing::ExitedWithCode(1), "");
    return testsupport::read_file(path);
  }

  static void pm1(double v, double s, double f, double xd, double xq, double xl) {
    pmmac1_cfg(v, s, f, xd, xq, 1.1, 0.9, xl, 0.01, 0.05, 0.05, 1.0, 2.0, 1000.0, 1.0);
  }
  static void pm2(double xd, double xq, double xl, double m) {
    pmmac2_cfg(11.0, 10.0, 50.0, xd, xq, 1.1, 0.9, xl, 0.01, 0.05, 0.05, 1.0, 2.0, 1000.0, 1.0, 0.0, m);
  }
  static void im1(int nrc, double v, double s, double a) {
    const double r[5] = {0.01, 0.02}, x[12] = {3.0, 0.1, 0.12}, cx[10] = {0, 1, -1}, cy[10] = {0, 1};
    inducmc1_cfg(nrc, s, v, 314.0, 1.0, 0.0, a, 20.0, 10.0, r, x, cx, cy, cx, cy);
  }
};

TEST_F(Configured, DataOutOfRangeStopsTheConfiguration) {
  struct Case {
    std::function<void()> call;
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {[] { pm1(0.0, 10.0, 50.0, 1.0, 0.8, 0.1); }, "Data out of range: V", "PM_MACHINE"},
      {[] { pm1(11.0, 10.0, 50.0, 1.0, 0.8, 0.0); }, "Data out of range: XL", "PM_MACHINE"},
      {[] { im1(4, 0.69, 2.0, 1.0); }, "Data out of range: nrc", "INDUCMC"},
      {[] { im1(0, 0.69, 2.0, 0.0); }, "Data out of range: a", "INDUCMC"},
      {[] { im1(0, 0.000999, 2.0, 1.0); }, "Unrealistic rated voltage", "INDUCMC"},
      {[] {
         const double r[5] = {0.01, 0.02}, x[12] = {3.0, 0.0, 0.12}, cx[10] = {0, 1, -1}, cy[10] = {0, 1};
         inducmc1_cfg(0, 2.0, 0.69, 314.0, 1.0, 0.0, 1.0, 20.0, 10.0, r, x, cx, cy, cx, cy);
       },
       "Data out of range: X(2)", "INDUCMC"},
  };
  for (const Case& c : cases) {
    const std::string out = stops(c.call);
    EXPECT_NE(out.find(std::string(" ***ERROR** ") + c.text + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("Abnormal termination of KORVA by ") + c.name), std::string::npos) << out;
  }
  testsupport::CaptureStdout quiet;
  im1(0, 0.001, 2.0, 1.0);  // the lowest rated voltage accepted
  EXPECT_EQ(rt_config::nrtcf, 68);
  EXPECT_EQ(rt_config::nrtci, 2);
  EXPECT_EQ(rt_config::rtci(1), 2);
  EXPECT_EQ(quiet.text(), "");
}

// A limit is shown with five significant digits on the side the check
// accepts, and a short decimal that only rounding moved is shown as itself.
TEST(MachineLimits, ShownOnTheirAcceptedSide) {
  struct Case {
    double x;
    bool smallest;
    const char* want;
  };
  for (const Case& c : {Case{1.9006635554218251, true, "1.9007"}, Case{1.9006635554218251, false, "1.9006"},
                        Case{3.1830988618379067e-06, false, "3.183E-06"}, Case{5e-5 * 50.0, true, "0.0025"},
                        Case{0.1 * 3.0, false, "0.3"}, Case{40.0, true, "40.0"}})
    EXPECT_EQ(kv::machines::limit_text(c.x, c.smallest), c.want) << c.x << " " << c.smallest;
}

TEST_F(Configured, ReactanceMessagesOfTheTwoVariants) {
  // Variant 1 warns of the first failing test and stops; variant 2 reports
  // every failing test of the group as an error, then stops.
  std::string out = stops([] { pm1(11.0, 10.0, 50.0, 0.1, 0.1, 0.1); });
  EXPECT_EQ(count_of(out, "Xd must be greater than leakage reactance"), 1) << out;
  EXPECT_EQ(count_of(out, "Xq must be greater"), 0) << out;
  EXPECT_NE(out.find(" ***WARN*** Xd must"), std::string::npos) << out;
  out = stops([] { pm2(0.1, 0.1, 0.1, 1.0); });
  EXPECT_NE(out.find(" ***ERROR** Xd must be greater than leakage reactance\n"
                     " ***ERROR** Xq must be greater than leakage reactance\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Abnormal termination of KORVA by PM_MACHINE"), std::string::npos) << out;

  testsupport::CaptureStdout warn;
  pm2(1.0, 0.8, 0.1, 0.0);
  EXPECT_EQ(warn.text(), " ***WARN*** Unrealistic inertica value, assumed 1.0 [s]\n");
  EXPECT_EQ(rt_config::rtcf(38), 1.0);
  EXPECT_EQ(rt_config::nrtcf, 40);
}

// A branch read with 1 ohm given an interface resistance of 2 ohm: the
// matrix loses 0.5 S between the branch's nodes; a D branch (a switch) is
// left to the network solution.
TEST_F(Configured, InterfaceBranchesCorrectTheMatrixOnce) {
  for (const bool sw : {false, true}) {
    for (const int variant : {1, 2}) {
      SCOPED_TRACE(variant * 10 + sw);
      SetUp();
      for (int k = 1; k <= 3; ++k) {
        branches::ief(k, 1) = k;
        branches::iet(k, 1) = 4;
        branches::geq(k, 1) = 1.0;
        branches::switch_(k, 1) = sw;
        branches::ief(4 + k, 1) = k;
        branches::switch_(4 + k, 1) = true;
      }
      if (variant == 1) {
        pm1(11.0, 10.0, 50.0, 1.0, 0.8, 0.1);
        rt_config::nrtcf = 1;
        double te = 0.0;
        pmmac1_exe(1, 1, 2, 3, 5, 6, 7, 1.0, te);
      } else {
        pmmac2_cfg(11.0, 121.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0, 2.0, 1000.0, 1.0,
                   0.0, 1.0);  // 2 pu of 1 ohm
        rt_config::nrtcf = 1;
        pmmac2_exe(1, 1, 2, 3, 5, 6, 7, 1, 1.0, 0.0);
      }
      e_s0::RealView gm;
      e_s0::assign_gm_ptr(1, gm);
      for (int k = 1; k <= 3; ++k) {
        EXPECT_DOUBLE_EQ(gm(k, 4), sw ? 0.0 : -0.5);
        EXPECT_DOUBLE_EQ(gm(4, k), sw ? 0.0 : -0.5);
        EXPECT_DOUBLE_EQ(branches::geq(k, 1), 0.5);
        EXPECT_TRUE(branches::defrdbr(k, 1));
      }
      EXPECT_EQ(harmimp::harm_num, 9);
      EXPECT_EQ(storage::nstorf, variant == 1 ? 11 : 14);
    }
  }
}

// Variant 2: an imposed speed leaves the acceleration slot alone; the
// integrated speed starts from standstill and moves by the torque only.
TEST_F(Configured, SecondVariantSpeedImposedOrIntegrated) {
  for (int k = 1; k <= 6; ++k) {
    branches::ief(k, 1) = k <= 3 ? k : k - 3;
    branches::switch_(k, 1) = true;
  }
  for (const int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    storage::storf.clear();
    harmimp::harm_num = 0;
    double te_before = 0.0;  // the torque the last step's speed equation used
    for (int step = 0; step < 400; ++step) {
      te_before = storage::storf(13);
      e_s1::timezero = step == 0;
      e_s1::time = step * e_s1::delt;
      for (int n = 1; n <= 3; ++n) e_s0::vdc(n, 1) = 9.0 * std::sin(314.16 * e_s1::time - (n - 1) * 2.0944);
      rt_config::nrtcf = 1;
      storage::nstorf = 1;
      pm2(1.0, 0.8, 0.1, 0.5);
      rt_config::nrtcf = 1;
      pmmac2_exe(1, 1, 2, 3, 4, 5, 6, mode, 0.7, 0.0);
    }
    const double w = storage::storf(11), acc = storage::storf(12);
    if (mode == 1) {
      EXPECT_EQ(w, 0.7);
      EXPECT_EQ(acc, 0.0);
    } else {
      EXPECT_NE(w, 0.0);
      EXPECT_EQ(acc, te_before * 2.0);  // (Te - TM - D w) / M with TM = D = 0, M = 0.5
    }
  }
}

}  // namespace
