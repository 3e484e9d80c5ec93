// A console run of case_a on its bundled case files, answered as the README
// run command answers it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pages/case_a_bundle.h"
#include "support/console_io.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;
using testsupport::run_program;

const std::string kCaseA = std::string(KORVA_BIN_DIR) + "/case_a";

TEST(ConsoleRun, BundledAnswersWriteThePlotChannels) {
  testio::TempDir dir;
  bundle::copy(dir.path());
  bundle::run_for(dir.path(), "0.1", "250E-6");
  // The answers file stands in for the keyboard, and the program runs in the directory that holds
  // the copied case files.
  const auto r = run_program(kCaseA, "case_a", {"-startup:alone"}, "case_a.answers",
                             dir.path().string());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  // 54 channels: six files, the last with four; 0.1 s printed every 250 us.
  EXPECT_EQ(testio::read_lines("case_a.inf").size(), 54u);
  const auto first = testio::read_lines("case_a_01.out");
  const auto last = testio::read_lines("case_a_06.out");
  // One heading line, then 0.1 / 250E-6 = 400 steps and the start value, 401 rows.
  ASSERT_EQ(first.size(), 1u + 401);
  ASSERT_EQ(last.size(), 1u + 401);
  EXPECT_EQ(first[0].size(), 72u);
  // The time takes 23 columns and each channel 24: 263 for ten channels, 119 for the four in the
  // last file.
  EXPECT_EQ(first[1].size(), 23u + 10 * 24);
  EXPECT_EQ(last[401].size(), 23u + 4 * 24);
  EXPECT_EQ(last[401].substr(0, 23), "   0.10000000000000    ");
  EXPECT_FALSE(fs::exists("case_a_07.out"));

  EXPECT_EQ(testio::count(r.out, "% complete."), 10) << r.out;
  EXPECT_NE(r.out.find(" => This run is 100% complete.\n"), std::string::npos);
  EXPECT_NE(r.out.find("        Output file: case_a_06.out"), std::string::npos) << r.out;
}

TEST(ConsoleRun, NothingTypedEndsTheRunInsteadOfWaiting) {
  // With no answers file the first question already meets the end of the input. The program must
  // then end with code 1 and name DIALOG, since a program that kept waiting would hang the test.
  const auto r = run_program(kCaseA, "case_a", {"-startup:alone"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find(" ENTER 0 FOR DATA,  1 FOR SNAPSHOT:\n\n"
                       " **** NO MORE INPUT: EXECUTION TERMINATING ****\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ERROR: Abnormal termination of KORVA by DIALOG"), std::string::npos);
}

}  // namespace
