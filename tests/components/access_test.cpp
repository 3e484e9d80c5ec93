// Component access: voltages and currents, argument checks, conversions.
#include "components/access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "caseinput/case_files.h"
#include "runctl/allocation.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/snpdat.h"
#include "state/spcial.h"
#include "state/storage.h"
#include "support/engine_state.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;

// Subsystem 1: nodes 1 to 3 at 3, 1 and -2 V (new solution 5, 1 and 0 V);
// branches 1: 1 -> 0, 2: 2 -> 3 (switch), 3: 3 -> 2, 4: 0 -> 0.
class Access : public testsupport::DataModelTest {
 protected:
  // The base set-up has to run first, and the values can be stored only once the arrays exist.
  void SetUp() override {
    DataModelTest::SetUp();
    ndde::e_ndim[1] = 3;
    ndde::e_ndim[2] = 1;
    ndde::e_ndim[15] = 5;
    ndde::e_ndim[27] = 4;  // STORL; with STORF and STORC just room for the record steps
    ndde::e_ndim[28] = 20;
    ndde::e_ndim[29] = 2;
    ndde::e_ndim[30] = 1;
    // The arrays are sized from e_ndim, so the dimensions must be set above this call and the
    // array values below it.
    allocate_nd();
    // These three numbers are the upper limits that the argument checks report: 1 subsystem, 4
    // branches and 3 nodes.
    int2::nmat = 1;
    int2::insb(1) = 4;
    e_s0::mbus(1) = 3;
    // Nodes 1 and 3 differ between the two solutions, so reading the wrong one shows: the new
    // voltage from node 1 to 2 is 5 - 1 = 4, the present one 3 - 1 = 2.
    const double v[] = {3.0, 1.0, -2.0}, vnew[] = {5.0, 1.0, 0.0};
    for (int k = 1; k <= 3; ++k) {
      e_s0::vdc(k, 1) = v[k - 1];
      spcial::vdcnew(k) = vnew[k - 1];
    }
    // Branches 2 and 3 join the same nodes in opposite directions, which gives the parallel case
    // for cdc. Nodes 1 and 3 have no branch between them, which gives its failing case.
    const int from[] = {1, 2, 3, 0}, to[] = {0, 3, 2, 0};
    for (int k = 1; k <= 4; ++k) {
      branches::ief(k, 1) = from[k - 1];
      branches::iet(k, 1) = to[k - 1];
      // Currents of 10, 20, 30 and 40 tell by value which branch was read.
      branches::cbr(k, 1) = 10.0 * k;
    }
    branches::switch_(2, 1) = true;
    e_s1::timezero = false;
  }
  void TearDown() override {
    // nmat is global and would otherwise still announce a subsystem to the next test.
    int2::nmat = 0;
    DataModelTest::TearDown();
  }
};

// Differences are first node minus second, with node 0 as ground at 0 V: nodes 1 and 3 give 3 -
// (-2) = 5, and ground to node 2 gives 0 - 1 = -1. Branch voltages run from the from-node to the
// to-node, so branch 2 gives 1 - (-2) = 3.
TEST_F(Access, VoltagesAndCurrents) {
  EXPECT_DOUBLE_EQ(korva_vvdc(1, 1, 3), 5.0);
  EXPECT_DOUBLE_EQ(korva_vvdc(1, 0, 2), -1.0);
  EXPECT_DOUBLE_EQ(korva_vvdc(1, 0, 0), 0.0);
  EXPECT_DOUBLE_EQ(korva_vnode(1, 0), 0.0);
  EXPECT_DOUBLE_EQ(korva_vnode(1, 3), -2.0);
  EXPECT_DOUBLE_EQ(korva_vvdcnew(1, 2), 4.0);
  EXPECT_DOUBLE_EQ(korva_vvdcnew(0, 1), -5.0);
  EXPECT_DOUBLE_EQ(korva_vvdcnew(0, 0), 0.0);
  EXPECT_DOUBLE_EQ(korva_vnewnode(0), 0.0);
  EXPECT_DOUBLE_EQ(vbranch(1, 1), 3.0);
  EXPECT_DOUBLE_EQ(vbranch(1, 2), 3.0);
  EXPECT_DOUBLE_EQ(vbranch(1, 4), 0.0);
  EXPECT_DOUBLE_EQ(cbranch(1, 3), 30.0);
}

// The current from b to a of the first branch between the two nodes.
TEST_F(Access, ObsoleteBranchCurrent) {
  // Two equal node numbers mean that node and ground, so this equals the call with 0 and 1.
  // Swapping the nodes of that call turns the sign.
  EXPECT_DOUBLE_EQ(cdc(1, 1, 1), 10.0);   // branch 1 from node 1 to ground
  EXPECT_DOUBLE_EQ(cdc(0, 1, 1), 10.0);
  EXPECT_DOUBLE_EQ(cdc(1, 0, 1), -10.0);
  {
    testsupport::CaptureStdout out;
    // Asked from node 3 to node 2, against branch 2, so its 20 comes back negative. Taking branch
    // 3 instead would give +30. Outside time zero the parallel branches bring no message.
    EXPECT_DOUBLE_EQ(cdc(2, 3, 1), -20.0);  // branch 2, from 2 to 3
    EXPECT_EQ(out.text(), "");
  }
  // The message on parallel branches belongs to time zero. The value is still returned, now along
  // branch 2 and therefore positive.
  e_s1::timezero = true;
  testsupport::CaptureStdout out;
  EXPECT_DOUBLE_EQ(cdc(3, 2, 1), 20.0);
  EXPECT_EQ(out.text(),
            " Inappropriate use of obsolete function CDC\n"
            " to measure current across parallel branches\n"
            " between nodes:            3           2\n"
            " Use CBR array to measure current through a branch\n"
            " See the on-line help on writing your own models\n");
}

TEST_F(Access, ObsoleteBranchCurrentWithoutBranch) {
  // Death tests match only the standard error stream, so the output is redirected inside the child
  // process before the call.
  EXPECT_EXIT((stdout_to_stderr(), cdc(1, 3, 1)), ended,
              literal(" No branch between nodes           1           3\n") + ".*by CDC         \n");
}

// The current from the new node voltages: geq (v + e) + h.
TEST_F(Access, CurrentOfTheNewSolution) {
  branches::geq(3, 1) = 0.5;
  branches::source(3, 1) = true;
  // Both members of each pair get the same value, so the result does not depend on which of them
  // is read.
  branches::ebr(3, 1) = branches::ebrd(3, 1) = 2.0;
  branches::ccbr(3, 1) = branches::ccbrd(3, 1) = 0.25;
  branches::thisbr(3, 1) = 7;
  // Branch 3 runs from node 3 to node 2, so v is 0 - 1 = -1 and the current is 0.5 * (-1 + 2) +
  // 0.25 = 0.75.
  EXPECT_DOUBLE_EQ(korva_ivdcnew(1, 3, 0.5, false, false), 0.5 * ((0.0 - 1.0) + 2.0) + 0.25);
  // The call also moves the storage pointer to the branch's own record, a side effect callers have
  // to expect.
  EXPECT_EQ(storage::this_, 7);
  // Without a source the branch voltage e drops out though ebr still holds 2.0, while h stays:
  // -0.5 + 0.25 = -0.25.
  branches::source(3, 1) = false;
  EXPECT_DOUBLE_EQ(korva_ivdcnew(1, 3, 0.5, false, false), 0.5 * (0.0 - 1.0) + 0.25);
}

TEST_F(Access, ChecksPassValidNumbers) {
  // A failing check would end the process; a passing one returns and prints nothing.
  testsupport::CaptureStdout out;
  korva_testssn("MODEL", 1);
  // The loops take the lowest and highest valid numbers, so a limit off by one would end the test.
  for (const int node : {1, 3}) korva_testnn("MODEL", node, 1);
  for (const int br : {1, 4}) korva_testbrn("MODEL", br, 1);
  korva_testswa("MODEL", 2, 1);
  EXPECT_EQ(out.text(), "");
}

TEST_F(Access, ChecksStopWithTheCallersName) {
  struct Case {
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*check)();
    const char* want;
  };
  // Numbers one past the limits, 2, 4 and 5, must already fail. The switch check tests the branch
  // range before the attribute, so branch 9 gets the range message.
  const Case cases[] = {
      {[] { korva_testssn("MODEL", -1); }, "Negative Subsystem Number: -1\n"},
      {[] { korva_testssn("MODEL", 0); }, "Zero Subsystem Number\n"},
      {[] { korva_testssn("MODEL", 2); }, "Current SS# (  2 ) is greater than max SS#   1\n"},
      {[] { korva_testnn("MODEL", -4, 1); }, "Negative Node Number:   -4\n"},
      {[] { korva_testnn("MODEL", 0, 1); }, "Zero Node Number\n"},
      {[] { korva_testnn("MODEL", 4, 1); }, "Current Node# (    4 ) > max Node#    3 in SS  1\n"},
      {[] { korva_testnn("MODEL", 1, 0); }, "Zero Subsystem Number\n"},
      {[] { korva_testbrn("MODEL", 0, 1); }, "Zero Branch Number\n"},
      {[] { korva_testbrn("MODEL", -3, 1); }, "Negative Branch #   -3 in SS  1\n"},
      {[] { korva_testbrn("MODEL", 5, 1); }, "Current Branch# (    5 ) > max Br#    4 in SS  1\n"},
      {[] { korva_testswa("MODEL", 1, 1); },
       "Branch#    1 does not have a switch attribute.\nFROM and TO Nodes:     1     0\n"},
      {[] { korva_testswa("MODEL", 9, 1); }, "Current Branch# (    9 ) > max Br#    4 in SS  1\n"},
  };
  // The anchor requires the check's message to come first in the output. The caller's name is
  // padded to 12 characters in the closing line.
  for (const Case& c : cases)
    EXPECT_EXIT((stdout_to_stderr(), c.check()), ended,
                "^" + literal(c.want) + ".*Abnormal termination of KORVA by MODEL       \n")
        << c.want;
}

TEST(Migrate, DiscontinuedEntryPointsStop) {
  EXPECT_EXIT((stdout_to_stderr(), swint5()), ended,
              "^" + literal(" SWINT5       has been discontinued and cannot be supported\n"
                            " See Migrating to KORVA 3.1 section in on-line help\n") +
                  ".*by SWINT5      \n");
}

// A real counts as true from a magnitude of 0.5 upwards, whatever its sign, while an integer is
// true for any value tried here but 0.
TEST(Conversions, LogicalIntegerRealComplex) {
  EXPECT_TRUE(e_rtob(0.5));
  EXPECT_TRUE(e_rtob(-0.5));
  EXPECT_FALSE(e_rtob(0.4999));
  EXPECT_FALSE(e_rtob(-0.4999));
  EXPECT_DOUBLE_EQ(e_btor(true), 1.0);
  EXPECT_DOUBLE_EQ(e_btor(false), 0.0);
  EXPECT_EQ(e_btoi(true), 1);
  EXPECT_EQ(e_btoi(false), 0);
  EXPECT_TRUE(e_itob(-2));
  EXPECT_FALSE(e_itob(0));
  // With the flag set, -1 gives its low 15 bits, 32767. Without it the low 16 bits are read as a
  // signed number, so -1 stays and 40000 becomes -25536.
  EXPECT_EQ(e_itoi2(-1, true), 32767);
  EXPECT_EQ(e_itoi2(-1, false), -1);
  EXPECT_EQ(e_itoi2(65537, true), 1);
  EXPECT_EQ(e_itoi2(65537, false), 1);
  EXPECT_EQ(e_itoi2(40000, false), 40000 - 65536);
  EXPECT_EQ(e_rtoc(2.5), std::complex<double>(2.5, 0.0));
}

TEST(Conversions, PolarAndRectangular) {
  const double deg = 0.017453292519943;  // the stored factor, not pi/180
  EXPECT_DOUBLE_EQ(p2rx(2.0, 60.0), 2.0 * std::cos(60.0 * deg));
  EXPECT_DOUBLE_EQ(p2ry(2.0, 60.0), 2.0 * std::sin(60.0 * deg));
  // The shortened factor misses exactly 1 by a few 1e-14, hence a tolerance here and exact
  // comparison against the same formula above.
  EXPECT_NEAR(p2rx(2.0, 60.0), 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(r2pm(3.0, -4.0), 5.0);
  EXPECT_DOUBLE_EQ(r2pa(0.0, 1.0), 90.0);
  // The angle takes both signs into account, so a negative real part gives 180 and not 0.
  EXPECT_DOUBLE_EQ(r2pa(-1.0, 0.0), 180.0);
  EXPECT_DOUBLE_EQ(r2pa(0.0, 0.0), 0.0);
  // Parts this small count as zero; their plain arctangent would be -45 degrees.
  EXPECT_DOUBLE_EQ(r2pa(1e-21, -1e-21), 0.0);
}

TEST_F(Access, ComponentRecords) {
  // The record starts at entry 5, and the three entries after it hold l, f and c in that order,
  // not in the order of the arguments. own is the next free entry, 5 + 4 = 9, and nstori moves
  // there too.
  storage::this_ = 5;
  storage::stori(6) = 11;
  storage::stori(7) = 22;
  storage::stori(8) = 33;
  int c = 0, l = 0, own = 0, f = 0;
  this_istorx(c, l, own, f);
  EXPECT_EQ(c, 33);
  EXPECT_EQ(l, 11);
  EXPECT_EQ(own, 9);
  EXPECT_EQ(f, 22);
  EXPECT_EQ(storage::nstori, 9);
  storage::nstorc = storage::nstorf = storage::nstorl = 1;
  // Each counter advances by its own argument, in the order C, F, I, L. nstori goes on from 9 to
  // 12, and this_ follows it.
  next_istorx(1, 2, 3, 4);
  EXPECT_EQ(storage::nstorc, 2);
  EXPECT_EQ(storage::nstorf, 3);
  EXPECT_EQ(storage::nstori, 12);
  EXPECT_EQ(storage::nstorl, 5);
  EXPECT_EQ(storage::this_, 12);
  // The counters are global, so they go back to 1 for later tests.
  storage::this_ = storage::nstori = storage::nstorc = storage::nstorf = storage::nstorl = 1;
}

// Refreshes every k-th step of the run (k = 1 up to 10 steps, else a fifth
// of the steps) and on the last step, whatever the clock says.
TEST(DisplayThrottle, EveryKthStepAndTheLast) {
  const double never = 1e9;  // no refresh for the clock
  ctrl::ndelt = 100;
  snpdat::iiisnp = 0;
  int refreshed = 0;
  for (ctrl::iii = 0; ctrl::iii <= 100; ++ctrl::iii) {
    e_s1::firststep = ctrl::iii == 0;
    e_s1::laststep = ctrl::iii == 100;
    const int r = g_updat(never);
    EXPECT_EQ(r, ctrl::iii % 20 == 0 ? 1 : 0) << ctrl::iii;
    refreshed += r;
  }
  // Steps 0, 20, 40, 60, 80 and 100 refresh; step 100 is both a fifth and the last step and counts
  // once.
  EXPECT_EQ(refreshed, 6);
  ctrl::ndelt = 10;
  for (ctrl::iii = 0; ctrl::iii <= 10; ++ctrl::iii) {
    e_s1::firststep = ctrl::iii == 0;
    e_s1::laststep = false;
    EXPECT_EQ(g_updat(never), 1) << ctrl::iii;
  }
  ctrl::ndelt = 100;
  // Step 7 is no multiple of 20, so only the last-step flag can cause this refresh.
  ctrl::iii = 7;
  e_s1::firststep = false;
  e_s1::laststep = true;
  EXPECT_EQ(g_updat(never), 1);
  ctrl::iii = 0;
  ctrl::ndelt = 0;
  e_s1::laststep = false;
}

}  // namespace
