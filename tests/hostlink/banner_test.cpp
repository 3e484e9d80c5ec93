// The console banner and finish report of a whole case_a run.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pages/case_a_bundle.h"
#include "support/console_io.h"
#include "support/spawn.h"

namespace {

// Blank lines are kept as empty strings, but a newline at the very end adds no entry. The finish
// report can therefore be addressed from the end, with out[n - 1] as its last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Expects hours, minutes and seconds in groups 1 to 3; 01:02:03 gives 3600 + 120 + 3 = 3723.
int seconds_of_day(const std::smatch& m) {
  return std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
}

TEST(ConsoleBanner, CaseARunOpensWithBannerAndEndsWithFinishReport) {
  testio::TempDir dir;
  bundle::copy(dir.path());
  bundle::run_for(dir.path(), "0.01");
  const std::string pages = dir.path().string();
  const auto r = testsupport::run_program(std::string(KORVA_BIN_DIR) + "/case_a", "case_a",
                                          {"-startup:alone"}, pages + "/case_a.answers", pages);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> out = lines_of(r.out);
  // Keeps the fixed indexes below, up to out[11] and down from out[n - 4], inside the vector.
  ASSERT_GE(out.size(), 20u) << r.out;
  const std::string dashes(56, '-');

  // Banner, date and time of the start.
  const std::vector<std::string> banner = {"", "", "", "", dashes, "    KORVA  Version 4.60", dashes, ""};
  for (std::size_t k = 0; k < banner.size(); ++k) EXPECT_EQ(out[k], banner[k]) << "line " << k + 1;
  // A match refers into the string it was made from, so out must stay unchanged while date and
  // time are in use.
  std::smatch date, time;
  const std::regex date_line(R"( KORVA AC & DC Simulation run on (\d{4}-\d\d-\d\d))");
  const std::regex time_line(R"( The Current Time is  (\d\d):([0-5]\d):([0-5]\d))");
  ASSERT_TRUE(std::regex_match(out[8], date, date_line)) << out[8];
  ASSERT_TRUE(std::regex_match(out[9], time, time_line)) << out[9];
  EXPECT_EQ(out[10], "");
  EXPECT_EQ(out[11], "");

  // The engine banner with the build text, 32 characters.
  const std::vector<std::string> engine = {" ****", " * KORVA for TELMA 4.6: Build# 20180314                 ",
                                           " ****"};
  bool found = false;
  for (std::size_t k = 12; k + 2 < out.size() && !found; ++k)
    found = out[k] == engine[0] && out[k + 1] == engine[1] && out[k + 2] == engine[2];
  EXPECT_TRUE(found) << r.out;

  // Finish report: input file, then the start date and time and the stop time.
  const std::size_t n = out.size();
  EXPECT_EQ(out[n - 4], "");
  EXPECT_EQ(out[n - 3], "         Start Date: " + date[1].str());
  std::smatch start, stop;
  const std::regex start_line(R"(         Start Time: (\d\d):([0-5]\d):([0-5]\d))");
  const std::regex stop_line(R"(          Stop Time: (\d\d):([0-5]\d):([0-5]\d))");
  ASSERT_TRUE(std::regex_match(out[n - 2], start, start_line)) << out[n - 2];
  ASSERT_TRUE(std::regex_match(out[n - 1], stop, stop_line)) << out[n - 1];
  EXPECT_EQ(seconds_of_day(start), seconds_of_day(time));
  // Adding a day before the remainder allows a run across midnight: 23:59:50 to 00:00:05 is 5 -
  // 86390 + 86400 = 15 seconds.
  const int elapsed = (seconds_of_day(stop) - seconds_of_day(start) + 86400) % 86400;
  EXPECT_LT(elapsed, 600);

  const std::regex input_line(R"(         Input file: .{34})");
  bool input = false;
  // k is compared before it is decremented, so the scan runs from n - 5 down to 12 and k - 1 stays
  // valid. The line must have exactly 34 characters after its label and an empty line before it.
  for (std::size_t k = n - 4; k-- > 12 && !input;)
    input = std::regex_match(out[k], input_line) && out[k - 1].empty();
  EXPECT_TRUE(input) << r.out;
}

}  // namespace
