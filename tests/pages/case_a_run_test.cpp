// The README's run: the case_a program on a copy of its bundled files, 11 s
// of the microgrid, read back from its output files. One run of the program
// feeds every check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "case_a_bundle.h"
#include "output_records.h"
#include "support/console_io.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;

// The channel names as the map file lists them after "PGBList:".
std::vector<std::string> map_names(const fs::path& map) {
  const auto lines = testio::read_lines(map.string());
  std::vector<std::string> names;
  for (std::size_t l = 0; l < lines.size(); ++l)
    if (lines[l] == "PGBList:")
      for (std::size_t k = l + 1; k < lines.size() && names.size() < 54; ++k) names.push_back(lines[k]);
  return names;
}

TEST(CaseARun, MicrogridToElevenSeconds) {
  testio::TempDir dir;
  bundle::copy(dir.path());
  const auto r = testsupport::run_program(std::string(KORVA_BIN_DIR) + "/case_a", "case_a", {"-startup:alone"},
                                          (dir.path() / "case_a.answers").string(), dir.path().string());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* bad : {"Abnormal termination", "Corrupt"}) {
    EXPECT_EQ(r.out.find(bad), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;
  }

  const auto names = map_names(dir.path() / "case_a.map");
  ASSERT_EQ(names.size(), 54u);
  EXPECT_EQ(testio::read_lines((dir.path() / "case_a.inf").string()), names);

  records::Records rec;
  ASSERT_TRUE(rec.read(dir.path(), "case_a"));
  ASSERT_EQ(rec.time.size(), 11001u);  // 0 to 11 s every 1 ms
  EXPECT_DOUBLE_EQ(rec.time.back(), 11.0);

  // DG1's capacitor voltage, phase a, is plotted twice: the same text in
  // every record.
  EXPECT_EQ(rec.text[1], rec.text[5]);

  // Parallel droop operation, 9 to 10 s: each generator's voltage reference
  // follows its active power, DG1's frequency its reactive power, and both
  // generators share one frequency.
  const double v1 = rec.mean(47, 9, 10), p1 = rec.mean(24, 9, 10);
  const double v2 = rec.mean(48, 9, 10), p2 = rec.mean(20, 9, 10);
  const double f1 = rec.mean(53, 9, 10), f2 = rec.mean(54, 9, 10), mq1 = rec.mean(25, 9, 10);
  EXPECT_NEAR(v1, 400.0 - 1e-4 * (p1 - 400000.0), 0.5) << "P1 " << p1;
  EXPECT_NEAR(v2, 400.0 - 1e-4 * (p2 - 400000.0), 0.5) << "P2 " << p2;
  EXPECT_NEAR(f1, 49.0 + 1e-5 * mq1, 0.01) << "-Q1 " << mq1;
  EXPECT_NEAR(f1, f2, 0.002);
  // Balanced: voltage unbalance below 1 %, sequence currents below 0.02 pu.
  for (int c = 43; c <= 46; ++c) EXPECT_LT(rec.mean(c, 9, 10), 1.0) << "channel " << c;
  for (int c = 16; c <= 19; ++c) EXPECT_LT(rec.mean(c, 9, 10), 0.02) << "channel " << c;

  // DG1 islanded at 10.15 s with load_1 alone: the two frequencies part, in
  // every record until the central bus is dropped.
  int together = 0;
  for (std::size_t k = 0; k < rec.time.size(); ++k)
    if (rec.time[k] >= 10.3 - 1e-9 && rec.time[k] <= 10.6 + 1e-9 && !(std::abs(rec.ch[53][k] - rec.ch[54][k]) > 0.3))
      ++together;
  EXPECT_EQ(together, 0);
}

}  // namespace
