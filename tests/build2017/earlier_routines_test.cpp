// The routines of the earlier engine build, in a test program that links
// that build's set: build text, surge configuration, the diagnostics of the
// factorisation and the message pump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "controls/configured.h"
#include "hostlink/capture.h"
#include "hostlink/clock.h"
#include "hostlink/link_fixture.h"
#include "hostlink/protocol.h"
#include "network/solution.h"
#include "runctl/guard.h"
#include "state/e_s0.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "support/block_driver.h"
#include "support/death_text.h"

namespace {

using peer::Message;

TEST(EarlierBuild, BuildTextFromMay11_2017) {
  // The build text has 15 characters, so 17 blanks fill it to the requested 32.
  EXPECT_EQ(getbuildverstr(32), "Build# 20170511" + std::string(17, ' '));
}

// The five configuration values of each call, and the cursor advance.
struct SurgeCall {
  // In slot order: alpha, beta, the factor k, then the last two arguments of the configuration
  // call.
  std::vector<double> values;
  int advance = 0;
};

// Runs one surge block through the driver: the configuration call in the begin hook, its exe
// partner in dsdyn. The begin hook fills r by reference, so r must outlive the driver's run.
SurgeCall configure(int mode, int flag, double p1, double p2) {
  SurgeCall r;
  testsupport::BlockDriver drv(1e-6);
  drv.dsdyn_begin = [&] {
    // The call moves the cursor nrtcf, so its start is saved first; the five values are then read
    // back from that slot on.
    const int first = rt_config::nrtcf;
    surge_ieee1_cfg(mode, flag, p1, p2, 3.5, 2e-6);
    r.advance = rt_config::nrtcf - first;
    for (int k = first; k < first + 5; ++k) r.values.push_back(rt_config::rtcf(k));
  };
  drv.dsdyn = [] {
    double out = 0.0;
    surge_ieee1_exe(out);
  };
  drv.new_run(0);
  drv.finish();
  return r;
}

TEST(EarlierBuild, SurgeFrontAndTailTimesAndFixedShapes) {
  struct Case {
    int mode, flag;
    double p1, p2, alpha, beta, k;
  };
  // In mode -2, alpha is 0.693147 / p2 and beta is a constant over p1. The flag picks the
  // constant: 3.24318 for 0 and 2.74653 for 1. Modes 2 and 7 give fixed shapes, so their p1 and p2
  // do not show in the results.
  const Case cases[] = {
      {-2, 0, 1.2, 50.0, 0.693147 / 50, 3.24318 / 1.2, 1.0},  // 0.01386294, 2.70265
      {-2, 1, 1.2, 50.0, 0.693147 / 50, 2.74653 / 1.2, 1.0},
      {2, 0, 0.0, 0.0, 0.0866, 0.1732, 4.0},
      {7, 1, 9.0, 9.0, 0.0022548, 0.51343, 1.0288},
  };
  for (const Case& c : cases) {
    const SurgeCall r = configure(c.mode, c.flag, c.p1, c.p2);
    ASSERT_EQ(r.values.size(), 5u);
    EXPECT_DOUBLE_EQ(r.values[0], c.alpha) << c.mode << " " << c.flag;
    EXPECT_DOUBLE_EQ(r.values[1], c.beta) << c.mode << " " << c.flag;
    EXPECT_DOUBLE_EQ(r.values[2], c.k) << c.mode << " " << c.flag;
    EXPECT_EQ(r.values[3], 3.5);
    EXPECT_EQ(r.values[4], 2e-6);
    EXPECT_EQ(r.advance, 5);
  }
  // Compares with plain decimal numbers, so this check does not repeat the division used in the
  // table.
  const SurgeCall r = configure(-2, 0, 1.2, 50.0);
  EXPECT_NEAR(r.values[0], 0.01386294, 1e-8);
  EXPECT_NEAR(r.values[1], 2.70265, 1e-6);
}

using death_text::literal;

TEST(EarlierBuildDeath, SurgeErrorsAreTheCurrentBuilds) {
  struct Case {
    int mode;
    double front;
    const char* line;
  };
  // Each case breaks one rule: a zero front time, equal values (0.5 is passed for both in mode
  // -1), and a mode outside the list.
  for (const Case& c : {Case{-2, 0.0, "The Wavefront time should be greater than zero"},
                        Case{-1, 0.5, "The Alpha and Beta values should be different"},
                        Case{9, 1.2, "The surge shape must be -2, -1 or 1 to 7"}}) {
    // The death test matches only standard error, so the child first points standard output there
    // with dup2. The pattern lets other lines stand between the error line and the one that names
    // the routine.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          configure(c.mode, 0, c.front, c.mode == -1 ? 0.5 : 50.0);
        },
        ::testing::ExitedWithCode(1),
        "^" + literal(std::string(" ***ERROR** ") + c.line + "\n") +
            "(.|\n)*by SURGE_IEEE1 \n")
        << c.mode;
  }
}

// The advice that ends both reports.
const std::string kStars(52, '*');
// The blanks at the ends of some lines are part of the expected text; the reports are compared as
// a whole, so trimming them breaks both tests.
std::string advice() {
  return " ***WARN*** Check Non-Standard Messages\n"
         " Look for:\n"
         "  - Isolated nodes or branches in the circuit.\n"
         "  - Nodes connected to nothing but open switches.\n"
         "  - A transformer sub-circuit which is ungrounded.\n"
         "  - Non-ideal transformers where the magnetizing currents\n"
         "    for each winding are different.\n"
         "  - Ideal (R=0) switches or ammeters near the terminals\n"
         "    of non-ideal transformers.\n"
         " Try:\n"
         "  - Grounding a transformer sub-circuit (either by a\n"
         "    direct ground connection or by elements to ground).\n"
         "  - Changing transformers to ideal type.\n"
         "  - The \"Generating FORTRAN ...\" section of this  \n"
         "    Message Tree can generate suspicious isolated node \n"
         "    warnings that can help find isolated branches.\n"
         " " + kStars + "\n";
}

// Gives the report tests a small network of 12 nodes and 3 subsystems. The dimensions are set
// after the base set-up and before allocate_nd, which takes no arguments.
class TriangReport : public testsupport::DataModelTest {
 protected:
  void SetUp() override {
    DataModelTest::SetUp();
    ndde::e_ndim[1] = 12;  // nodes
    ndde::e_ndim[2] = 3;   // subsystems
    allocate_nd();
  }
  // Node 0 asks for the list of small diagonals, which is read from nilltr; a real node number
  // gives the zero pivot report for that node.
  std::string report(int node, int ss) {
    Capture out(std::cout);
    itriang_errmsg(node, ss);
    return out.take();
  }
};

TEST_F(TriangReport, SmallDiagonalsListedWithoutTrailingBlankOnLineTwo) {
  // Subsystem 1 has 10 rows, so of its marks at 4, 9 and 11 only the first two are listed.
  e_s0::mbus(1) = 10;
  int2::nilltr.clear();
  int2::nilltr(4, 1) = 1;
  int2::nilltr(9, 1) = 1;
  int2::nilltr(11, 1) = 1;  // beyond the subsystem's rows: not listed
  int2::nilltr(5, 2) = 1;   // another subsystem
  EXPECT_EQ(report(0, 1),
            " ***ERROR** A very small diagonal was encountered \n"
            " ***ERROR** during the triangularization of the circuit\n"
            " ***ERROR** conductance matrix. The simulation results can be \n"
            " ***ERROR** incorrect due to numerically ill-conditioned matrices.\n"
            " " + kStars + "\n"
            " A very small diagonal was encountered\n"
            " For subsystem            1 , this occurred at nodes:\n"
            "           4\n"
            "           9\n" +
                advice());
}

TEST_F(TriangReport, ZeroPivotNamesNodeAndSubsystem) {
  // Node and subsystem are printed here without padding, unlike the numbers in the list of small
  // diagonals.
  EXPECT_EQ(report(12, 3),
            " ***ERROR** Singularity (a zero diagonal) encountered\n"
            " ***ERROR**  during the triangularization of the circuit\n"
            " ***ERROR**  conductance matrix. This occured at node \n"
            " ***ERROR** 12 in subsystem 3\n"
            " ***ERROR** . The simulation cannot be completed due to \n"
            " ***ERROR** numerically ill-conditioned matrices.\n"
            " " + kStars + "\n" +
                advice());
}

// Runs getmsgv3 over a live link, with telma as the other end. A test first lets its messages
// arrive, then calls pump, which updates the credit in place and returns the status.
class EarlierPump : public linktest::Linked {
 protected:
  // Sends the messages and waits until the engine can read them.
  void arrive(const std::vector<Message>& messages) {
    for (const Message& m : messages) ASSERT_TRUE(telma.send(m));
    // Polls at 1 ms intervals for up to 3000 rounds, so that pump does not run before there is
    // something to read. The assertion after the loop tells a timeout from an arrival.
    for (int k = 0; k < 3000 && !exdataw(); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(exdataw());
  }
  int pump(int& credit) {
    // Starts at -1, so a status that was never set differs from the 1 and 2 the tests expect.
    int status = -1;
    getmsgv3(credit, status);
    return status;
  }
};

TEST_F(EarlierPump, StopLeavesTheCreditAsItWas) {
  // Starting from 0, 1 and 5 shows that the stop neither clears the credit nor adds to it.
  for (int before : {0, 1, 5}) {
    int credit = before;
    arrive({Message().i(0)});
    EXPECT_EQ(pump(credit), 1) << before;
    EXPECT_EQ(credit, before);
  }
  // Grants and the reply are the current build's.
  int credit = 0;
  arrive({Message().i(1).i(4), Message().i(22).i(1)});
  // One call handles both messages: the grant raises the credit from 0 to 4, and the reply that
  // follows gives status 2.
  EXPECT_EQ(pump(credit), 2);
  EXPECT_EQ(credit, 4);
}

TEST_F(EarlierPump, LinkClosedWhileWaitingEndsTheRun) {
  Capture out(std::cout);
  Capture err(std::cerr);
  telma.close_connection();
  // The closed link also makes exdataw true, so this waits until the engine side can notice the
  // close.
  for (int k = 0; k < 3000 && !exdataw(); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int credit = 0;
  int status = -1;
  // The run guard ends the run by throwing, so the status comes from the exception. If pump
  // returned normally, status would stay -1 and the check below would fail.
  try {
    pump(credit);
  } catch (const kv::RunGuardExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 2000);
  EXPECT_NE(out.take().find("ERROR: Abnormal termination of KORVA by GETMSGV3"), std::string::npos);
}

}  // namespace
