// The run routine: banner, multiple runs, finish report helpers.
#include "runctl/run.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/int2.h"
#include "state/outppp.h"
#include "state/snpdat.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/probe_model.h"

namespace {

class RunRoutine : public ::testing::Test {
 protected:
  // The state is global, so the values a run depends on are set again for each test. The hook
  // counts the passes through the dynamics routine.
  void SetUp() override {
    probe::reset_hooks();
    probe::hooks.dsdyn = [this] { ++steps; };
    assorc::input = "DATA";
    snpdat::iiisnp = 0;
    snpdat::newsnp = false;
    outppp::outfil = false;
    int2::nmat = 0;
    ctrl::mrunctrl = false;
  }
  void TearDown() override {
    probe::reset_hooks();
    // The console dialog sets the number of runs, so a later test would inherit it without this.
    ctrl::nrun = 1;
    ctrl::multirun = false;
  }

  // A console run of the case: the dialog answers a start from data with
  // `runs` runs; the case runs for 1 ms in 50 us steps.
  std::string console_run(int runs) {
    testio::TempDir dir;
    testio::write_file("case.map",
                       "DIMENSIONS:\nPARAMETERS:\n TIME_STEP = 50e-6\n PRINT_STEP = 250e-6\n"
                       " FINISH_TIME = 1e-3\nENDCASE\n");
    std::istringstream answers("0\n0\ncase.map\n" + std::to_string(runs) + "\n0\n0\n");
    // std::cin borrows the buffer of a local stream. It must get its own buffer back before this
    // function returns, or it would be left pointing at a destroyed object.
    std::streambuf* console = std::cin.rdbuf(answers.rdbuf());
    ::testing::internal::CaptureStdout();
    korva(false, false);
    std::cin.rdbuf(console);
    return ::testing::internal::GetCapturedStdout();
  }

  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count as well.
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  int steps = 0;
};

TEST_F(RunRoutine, MultipleRunAnnouncesEveryRunOnTheConsole) {
  const std::string out = console_run(5);
  // 1 ms in steps of 50 us makes 20 steps, and the step at time zero brings each run to 21 passes.
  EXPECT_EQ(steps, 5 * 21);
  EXPECT_EQ(ctrl::mmm, 6);  // one past the last run
  EXPECT_FALSE(telmav3::guisoc);
  for (int run = 1; run <= 5; ++run) {
    // The run number is right-aligned in five columns. Four blanks are enough here because the
    // runs have one digit.
    const std::string n = "    " + std::to_string(run);
    EXPECT_EQ(count(out, "\n=> KORVA Run # " + n + " of     5 Started...\n"), 1) << run;
    EXPECT_EQ(count(out, "\n=> Completed run # " + n + " of     5\n"), 1) << run;
  }
  // Each run is started before it completes, and run 2 after run 1.
  EXPECT_LT(out.find("=> Completed run #     1"), out.find("=> KORVA Run #     2"));
  EXPECT_LT(out.find("=> KORVA Run #     2"), out.find("=> Completed run #     2"));
}

TEST_F(RunRoutine, SingleRunHasNoRunLinesAndABanner) {
  const std::string out = console_run(1);
  EXPECT_EQ(steps, 21);
  EXPECT_EQ(out.find("=> KORVA Run"), std::string::npos);
  EXPECT_EQ(out.find("=> Completed"), std::string::npos);
  // The banner: three free-format records, the build text in 32 columns.
  const auto at = out.find(" ****\n * KORVA for TELMA 4.6: ");
  ASSERT_NE(at, std::string::npos) << out;
  // Skips the six characters of the first record, " ****" and its line end.
  const auto line = at + 6;
  const auto end = out.find('\n', line);
  // One leading blank, 22 characters from the asterisk to the colon, one blank and the 32 columns
  // of build text make 56.
  EXPECT_EQ(end - line, 1 + 22 + 1 + 32u);
  EXPECT_EQ(out.substr(end, 7), "\n ****\n");
}

TEST(ElapsedTime, CountsDaysIntoTheHours) {
  struct Case {
    kv::DateTime start, end;
    int h, m, s;
  };
  // Hours are not cut at 24: one day and one hour gives 25. From noon and one second on 31
  // December to noon on 3 January is three days less a second, 71:59:59, which crosses both a
  // month and a year. An end before the start counts as zero.
  const Case cases[] = {
      {{2024, 1, 10, 23, 59, 50}, {2024, 1, 11, 0, 0, 20}, 0, 0, 30},
      {{2024, 1, 10, 8, 0, 0}, {2024, 1, 11, 9, 0, 0}, 25, 0, 0},
      {{2024, 1, 31, 23, 0, 0}, {2024, 2, 1, 1, 30, 15}, 2, 30, 15},
      {{2023, 12, 31, 12, 0, 1}, {2024, 1, 3, 12, 0, 0}, 71, 59, 59},
      {{2024, 1, 10, 8, 0, 0}, {2024, 1, 10, 8, 0, 0}, 0, 0, 0},
      {{2024, 1, 10, 8, 0, 0}, {2024, 1, 10, 7, 0, 0}, 0, 0, 0},  // clock set back
  };
  for (const Case& c : cases) {
    const kv::Elapsed e = kv::elapsed_time(c.start, c.end);
    EXPECT_EQ(e.hours, c.h) << c.start.day << " " << c.start.hour;
    EXPECT_EQ(e.minutes, c.m) << c.start.day << " " << c.start.hour;
    EXPECT_EQ(e.seconds, c.s) << c.start.day << " " << c.start.hour;
  }
}

TEST(Aflush, ReturnsItsArgument) { EXPECT_EQ(aflush(42), 42); }

}  // namespace
