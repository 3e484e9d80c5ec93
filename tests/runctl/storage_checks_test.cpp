/*
 * Drives the checks that guard the storage cursors, both through whole short runs of the time-step
 * loop and by direct calls. Hooks on the probe model stand in for user-written code and move the
 * cursors by chosen amounts, so that each test knows which count must be accepted or reported. One
 * group of tests makes a cursor end a pass at a different place than its reference, another makes
 * it pass the end of its store. Failures end the process, so they are provoked in a child whose
 * console text goes to a file and is compared there.
 */
#include "runctl/storage_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "runctl/allocation.h"
#include "runctl/run.h"
#include "runctl/runloop.h"
#include "runctl/stores.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_s5.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/rt_config.h"
#include "state/storage.h"
#include "state/telmav3.h"
#include "support/engine_state.h"
#include "support/probe_model.h"

namespace {

// Some hooks capture local variables of a test by reference. They are dropped here because a hook
// left in place would refer to variables that no longer exist.
struct StorageChecks : testsupport::DataModelTest {
  void TearDown() override {
    probe::reset_hooks();
    testsupport::DataModelTest::TearDown();
  }
};

const std::string kRule = " =========================================================\n";

// The name must arrive already padded to 12 characters, as in "CHKSTOR     ", since the texts are
// compared exactly, trailing blanks included.
std::string quit_block(const char* name12) {
  return kRule + " ERROR: Abnormal termination of KORVA by " + name12 + "\n" + kRule + " \n";
}

// The report is split in three because the line naming the pointers goes between head and middle,
// and the table of values between middle and tail.
const std::string kCorruptHead =
    " ***************************************************\n"
    " ERROR: Storage Pointers have become Corrupt!\n"
    " This usually occurs when user-written subroutines\n";
const std::string kCorruptMiddle =
    " when using IF/ELSE/ENDIF logic.\n"
    " It also occurs when using invalid snapshot files!\n"
    " \n"
    " User Pointer values:\n";
const std::string kCorruptTail =
    " Check user-written models to ensure these pointers\n"
    " are incremented by the same amount each time step.\n"
    " \n";

// One run of `steps` steps from data through the time-step loop.
void run(int steps) {
  e_s1::delt = 0.5;
  e_s1::print = 0.5;
  // Time zero counts as a step: with 0.5 s per step, run(10) ends at 4.5 s and run(1) makes the
  // time-zero step alone.
  e_s1::fintim = 0.5 * (steps - 1);
  korva_initcom();
  int abort = 0;
  korva_runloop(false, abort);
}

TEST_F(StorageChecks, ModelThatSkipsItsStorageOnEarlyStepsStopsWhereItChanges) {
  // Both stores are larger than the model needs, so the stop comes from the changed cursor and not
  // from an exceeded dimension.
  ndde::e_ndim[10] = 5;
  ndde::e_ndim[29] = 10;
  allocate_nd();
  // NSTORF begins at 1 and ends each early pass at 3. From step 3, at 3 * 0.5 = 1.5 s, it ends at
  // 4, which is the pair 3 and 4 in the report.
  probe::hooks.dsdyn = [] {
    e_s2::take_stor(2);
    storage::take_storf(2);
    if (ctrl::iii >= 3) storage::nstorf += 1;  // only from step 3 on
  };
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        run(10);
      },
      ::testing::ExitedWithCode(1), "");
  // The console progress lines of the steps made come first.
  const std::string out = testsupport::read_file(path);
  // If the heading is absent, find gives npos, and substr would throw on it. Limiting it to the
  // length yields an empty string and an ordinary mismatch.
  EXPECT_EQ(out.substr(std::min(out.find(kCorruptHead), out.size())),
            kCorruptHead + " incorrectly increment NEXCx or NSTORx pointers\n" + kCorruptMiddle +
                " Values At:    TIME=0            1.50000     Sec.\n"
                "  NEXC    =         2             2\n"
                "  NSTORC  =         1             1\n"
                "  NSTORF  =         3             4\n"
                "  NSTORI  =         1             1\n"
                "  NSTORL  =         1             1\n"
                " TELMA Pointer values:\n"
                "  NSTOL   =         0             0\n"
                "  NSTOI   =         0             0\n"
                "  NSTOF   =         0             0\n"
                "  NSTOC   =         0             0\n"
                "  NVAR    =         0             0\n"
                "  NNODE   =         0             0\n"
                "  NSUBS   =         0             0\n"
                "  NTXFR   =         0             0\n" +
                kCorruptTail + quit_block("CHKNEXC     "));
}

TEST_F(StorageChecks, ReferenceOfTheFirstRunHoldsForLaterRuns) {
  allocate_nd();
  int extra = 0;
  // Written in the start-of-run pass, read back in the same order every step.
  probe::hooks.dsdyn_begin = [] { rt_config::nrtci += 2; };
  // Reading extra through the reference lets the second run behave differently without setting a
  // new hook. NRTCI goes from 1 to 3 in the first run and only to 2 in the second.
  probe::hooks.dsdyn = [&] { rt_config::nrtci += 2 + extra; };
  ctrl::nrun = 2;
  run(3);
  extra = -1;  // the second run takes one configuration slot less
  // The child inherits the reference left by the first run, so the mismatch is reported at time
  // zero of run 2, before any further step.
  ctrl::mmm = 2;
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        run(1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(testsupport::read_file(path),
            kCorruptHead + " incorrectly increment NRTCx pointers\n" + kCorruptMiddle +
                " Values At:    TIME=0            0.00000     Sec.\n"
                "  NRTCL  =          1             1\n"
                "  NRTCI  =          3             2\n"
                "  NRTCF  =          1             1\n"
                "  NRTCC  =          1             1\n" +
                kCorruptTail + quit_block("CHKNRTC     "));
}

TEST_F(StorageChecks, OutputPassMustTakeTheTransferStoresAsTheDynamicsPassDid) {
  allocate_nd();
  // Only the dynamics hook takes a slot, moving the cursor from 1 to 2. No output hook is set, so
  // the output pass ends at 1.
  probe::hooks.dsdyn = [] { storage::nstxfrf += 1; };
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        run(1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(testsupport::read_file(path),
            kCorruptHead + " incorrectly increment NSTXFRx pointers\n" + kCorruptMiddle +
                " Values At:    TIME=0            0.00000     Sec.\n"
                "  NSTXFRL  =        1             1\n"
                "  NSTXFRI  =        1             1\n"
                "  NSTXFRF  =        2             1\n"
                "  NSTXFRC  =        1             1\n" +
                kCorruptTail + quit_block("CHKTXFRS    "));
}

const std::string kStorageExplanation =
    " The storage is set by TELMA by adding up\n"
    " the storage requirements as specified by\n"
    " the #STORAGE: syntax in each component.\n";

TEST_F(StorageChecks, ModelStoreExactlyFullPassesOneMoreFails) {
  ndde::e_ndim[10] = 4;
  allocate_nd();
  int slots = 4;
  // The cursor is moved directly because take_stor would end the run itself, before the check at
  // issue here could see the count.
  probe::hooks.dsdyn = [&] { e_s2::nexc += slots; };
  run(3);
  EXPECT_EQ(ndde::e_ndim[10], 4);
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        kv::reset_cursor_references();
        slots = 5;
        run(3);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(testsupport::read_file(path),
            " KORVA: STOR array dimension exceeded\n"
            " Required Dimension:           5\n" +
                kStorageExplanation + quit_block("CHKSTOR     "));
}

TEST_F(StorageChecks, EveryExceededStoreIsReportedBeforeTheRunEnds) {
  allocate_nd();  // every store of one element
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        e_s2::nexc = 3;
        storage::nstorf = 13;
        korva_chkstor();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(testsupport::read_file(path),
            " KORVA: STOR array dimension exceeded\n"
            " Required Dimension:           3\n"
            " KORVA: STORF array dimension exceeded\n"
            " Required Dimension:          12\n" +
                kStorageExplanation + quit_block("CHKSTOR     "));
}

TEST_F(StorageChecks, FirstStepRecordsTheSizesInUse) {
  ndde::e_ndim[1] = 9;
  ndde::e_ndim[2] = 3;
  ndde::e_ndim[3] = 4;
  ndde::e_ndim[4] = 2;
  ndde::e_ndim[10] = 20;
  for (int k : {27, 28, 29, 30}) ndde::e_ndim[k] = 20;
  allocate_nd();
  // The node dimension becomes the largest mbus, 7 out of 4, 7 and 2, and entry 3 the largest
  // msiz, 3 out of 3 and 2.
  int2::nmat = 3;
  e_s0::mbus(1) = 4;
  e_s0::mbus(2) = 7;
  e_s0::mbus(3) = 2;
  e_s5::jset = 2;
  e_s5::msiz(1) = 3;
  e_s5::msiz(2) = 2;
  e_s2::nexc = 11;
  // The cursors run from 2 to 13 without repeats, so a value recorded under the wrong index shows
  // up. Each recorded size is the cursor less one, 1 to 12, while NEXC is recorded unchanged as
  // 11.
  storage::nstorl = 2, storage::nstori = 3, storage::nstorf = 4, storage::nstorc = 5;
  storage::nstxfrl = 6, storage::nstxfri = 7, storage::nstxfrf = 8, storage::nstxfrc = 9;
  rt_config::nrtcl = 10, rt_config::nrtci = 11, rt_config::nrtcf = 12, rt_config::nrtcc = 13;
  ndde::e_ndim[5] = 77;  // not the check's
  korva_chkstor();
  struct Entry { int k, value; };
  for (const Entry e : {Entry{1, 7}, Entry{2, 3}, Entry{3, 3}, Entry{4, 2}, Entry{5, 77},
                        Entry{10, 11}, Entry{27, 1}, Entry{28, 2}, Entry{29, 3}, Entry{30, 4},
                        Entry{51, 5}, Entry{52, 6}, Entry{59, 7}, Entry{60, 8}, Entry{61, 9},
                        Entry{62, 10}, Entry{63, 11}, Entry{64, 12}})
    EXPECT_EQ(ndde::e_ndim[e.k], e.value) << "e_ndim(" << e.k << ")";
  // With both counts at zero the maxima are taken over nothing and become 0, although mbus and
  // msiz still hold the earlier sizes.
  int2::nmat = 0;
  e_s5::jset = 0;
  korva_chkstor();
  EXPECT_EQ(ndde::e_ndim[1], 0);
  EXPECT_EQ(ndde::e_ndim[3], 0);
  // A cursor a snapshot gave as the most negative integer takes no slot.
  storage::nstxfrl = INT_MIN;
  // One above the minimum is the last value from which 1 can be subtracted without overflow,
  // giving INT_MIN exactly. The minimum itself has to stay as it is.
  rt_config::nrtcc = INT_MIN + 1;
  korva_chkstor();
  EXPECT_EQ(ndde::e_ndim[51], INT_MIN);
  EXPECT_EQ(ndde::e_ndim[64], INT_MIN);
}

TEST_F(StorageChecks, TakingSlotsPastAStoreEndsTheRunAtOnce) {
  ndde::e_ndim[29] = 5;
  ndde::e_ndim[10] = 3;
  allocate_nd();
  storage::nstorf = 1;
  // The call returns the cursor as it was and then advances it: 1 is returned, slots 1 and 2 are
  // taken, and the cursor stands at 3.
  EXPECT_EQ(storage::take_storf(2), 1);
  EXPECT_EQ(storage::take_storf(3), 3);  // slots 3..5: the store is full
  EXPECT_EQ(storage::nstorf, 6);
  e_s2::nexc = 0;
  // NEXC counts the slots already used, so the returned value is one below the first slot taken,
  // unlike for STORF.
  EXPECT_EQ(e_s2::take_stor(3), 0);  // slots 1..3
  EXPECT_EQ(e_s2::nexc, 3);

  const std::string path = testsupport::make_temp_dir() + "out.txt";
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        storage::take_storf(1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(testsupport::read_file(path),
            " KORVA: STORF array dimension exceeded\n"
            " Required Dimension:           6\n" +
                kStorageExplanation + quit_block("CHKSTOR     "));

  // The child that ended above left the cursors of this process alone: NEXC is still 3, and one
  // more slot requires 4.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        e_s2::take_stor(1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(testsupport::read_file(path).find(" KORVA: STOR array dimension exceeded\n"
                                              " Required Dimension:           4\n"),
            std::string::npos);

  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        rt_config::nrtcc = 1;
        rt_config::take_rtcc(2);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(testsupport::read_file(path).find(" KORVA: RTCC array dimension exceeded\n"
                                              " Required Dimension:           2\n"),
            std::string::npos);
}

}  // namespace
