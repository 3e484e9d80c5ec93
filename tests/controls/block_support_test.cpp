// Slot views, logic values, the component error path, and the block driver itself.
#include "controls/block_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "caseinput/case_files.h"
#include "state/e_warn.h"
#include "support/block_driver.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;

// A lag that keeps its state in two model slots and one storf slot, so the
// driver has something to count.
double lag(double x) {
  // The two slot views are taken on every call, before the time-zero branch: the driver compares
  // the slots used in each step, so a conditional claim would count as a change.
  const kv::Slots s = kv::model_slots(2);
  const kv::Slots f = kv::storf_slots(1);
  // Starting the state at the first input makes the first output that input instead of the zero
  // left in a fresh store.
  if (e_s1::timezero) s[1] = x;
  // The old state is saved before the update, so the result trails the input by a step. Inputs 1,
  // 2, 3, 4 give 1, 1, 1.5, 2.25.
  s[2] = s[1];
  s[1] = 0.5 * (s[1] + x);
  f[1] += 1.0;  // steps counted in the component store
  return s[2];
}

}  // namespace

TEST(LogicValue, NearestIntegerNotZero) {
  // A half rounds away from zero, so 0.5 counts as 1 while 0.4999 becomes 0. NaN has no nearest
  // integer and must read as false.
  EXPECT_TRUE(kv::logic(0.5));
  EXPECT_FALSE(kv::logic(0.4999));
  EXPECT_TRUE(kv::logic(-1e300));
  EXPECT_FALSE(kv::logic(std::nan("")));
}

TEST(BlockDriver, StepsTheClockAndSlotsAsTheRunLoop) {
  testsupport::BlockDriver drv(0.25);
  std::vector<double> y, t;
  std::vector<int> flags;
  drv.dsdyn = [&] {
    t.push_back(e_s1::time);
    // Packs the three clock flags into one number: 6 is time zero plus first step, 1 is the last
    // step alone.
    flags.push_back(e_s1::timezero * 4 + e_s1::firststep * 2 + e_s1::laststep);
    EXPECT_DOUBLE_EQ(int1::solution_time, e_s1::time - 0.25);
    y.push_back(lag(1.0 + ctrl::iii));
  };
  drv.new_run(3);
  drv.finish();
  EXPECT_EQ(t, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
  EXPECT_EQ(flags, (std::vector<int>{6, 0, 0, 1}));
  EXPECT_EQ(y, (std::vector<double>{1.0, 1.0, 1.5, 2.25}));
  EXPECT_EQ(drv.first_use(), (testsupport::StoreUse{.stor = 2, .storf = 1}));
  // new_run(3) covers steps 0 to 3, so the block was called four times.
  EXPECT_EQ(storage::storf(1), 4.0);

  // A second run starts from zeroed stores; a run from a snapshot keeps them.
  drv.new_run(1);
  drv.finish();
  EXPECT_EQ(storage::storf(1), 2.0);
  flags.clear();
  // Unlike new_run, this makes exactly three steps and has no time zero, so its first flag value
  // is 2. The count goes from 2 to 5, and time continues from 0.25 to 1.0.
  drv.snapshot_run(3);
  drv.finish();
  EXPECT_EQ(flags, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(storage::storf(1), 5.0);
  EXPECT_DOUBLE_EQ(t.back(), 4 * 0.25);
}

TEST(BlockDriver, StoreUseThatChangesFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        testsupport::BlockDriver drv(1.0);
        drv.dsdyn = [] {
          // Takes no slot at time zero and one afterwards, which is the mismatch the driver has to
          // report.
          if (!e_s1::timezero) kv::model_slots(1);
        };
        drv.new_run(2);
        drv.finish();
      },
      "took");
  EXPECT_NONFATAL_FAILURE(
      {
        testsupport::BlockDriver drv(1.0);
        drv.dsout_begin = [] { kv::rtcf_slots(2); };
        drv.dsout = [] { kv::rtcf_slots(1); };
        drv.new_run(1);
        drv.finish();
      },
      "start passes");
}

TEST(BlockDriver, StoreTooSmallEndsTheRunWithTheStoreReport) {
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        testsupport::BlockDriver drv(1.0, {.stor = 3});
        drv.dsdyn = [] {
          // Each call takes two STOR slots. The first fits in the three available, the second
          // would need a fourth.
          lag(1.0);
          lag(2.0);
        };
        drv.new_run(0);
        drv.finish();
      },
      ended, literal("KORVA: STOR array dimension exceeded") + "(.|\n)*by CHKSTOR");
}

TEST(ErrorReport, EveryFailedCheckThenOneStop) {
  // Both failures must appear before the single stop. The component ids follow only the first line
  // of each failure, so "two lines" is printed without them.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        e_warn::comp_id1 = 7;
        e_warn::comp_id2 = 3;
        kv::ErrorReport report("SOMEBLOCK");
        report.fail("first check");
        report.fail({"second check,", "two lines"});
        report.stop_if_failed();
      },
      ended,
      "^" + literal(" ***ERROR** first check[           7 :           3 ]\n"
                    " ***ERROR** second check,[           7 :           3 ]\n"
                    " ***ERROR** two lines\n") +
          "(.|\n)*by SOMEBLOCK   \n");
  kv::ErrorReport fine("SOMEBLOCK");
  fine.stop_if_failed();  // nothing failed: returns
  EXPECT_FALSE(fine.failed());
}
