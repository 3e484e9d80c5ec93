// case_b, case_c and case_d run from their bundled files: each program on a
// copy of its case, shortened to 2.5 s, ends normally with no storage report.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/console_io.h"
#include "support/spawn.h"
#include "variant_bundle.h"

namespace {

namespace fs = std::filesystem;

// Channel c (1..54) of every record of the program's output files.
std::vector<double> channel(const fs::path& dir, const std::string& program, int c) {
  const int file = (c - 1) / 10 + 1, column = (c - 1) % 10 + 1;
  const auto lines = testio::read_lines((dir / (program + "_0" + std::to_string(file) + ".out")).string());
  std::vector<double> values;
  for (std::size_t l = 1; l < lines.size(); ++l) {  // after the title
    std::istringstream in(lines[l]);
    std::string v;
    for (int k = 0; k <= column; ++k) in >> v;  // the time, then the columns
    values.push_back(std::stod(v));
  }
  return values;
}

void run_to_two_and_a_half_seconds(const std::string& program) {
  {
    testio::TempDir dir;
    variant_bundle::copy(program, dir.path());
    variant_bundle::run_for(program, dir.path(), "2.5");
    const auto r = testsupport::run_program(std::string(KORVA_BIN_DIR) + "/" + program, program,
                                            {"-startup:alone"},
                                            (dir.path() / (program + ".answers")).string(),
                                            dir.path().string());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* bad : {"Abnormal termination", "Corrupt", "CHKNEXC"}) {
      EXPECT_EQ(r.out.find(bad), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;
    }
    // 0 to 2.5 s every 1 ms, every value a number; the switched loads closed
    // from 2.3 s on form a balanced set: the voltage unbalance (channels 43
    // to 46, % of positive sequence) stays below 1 %.
    for (int c = 1; c <= 54; ++c) {
      const std::vector<double> v = channel(dir.path(), program, c);
      ASSERT_EQ(v.size(), 2501u) << "channel " << c;
      for (const double x : v) ASSERT_TRUE(std::isfinite(x)) << "channel " << c;
      if (c >= 43 && c <= 46) {
        for (std::size_t k = 2300; k < v.size(); ++k)
          EXPECT_LT(std::abs(v[k]), 1.0) << "channel " << c << " record " << k;
      }
    }
  }
}

TEST(VariantRun, CaseB) { run_to_two_and_a_half_seconds("case_b"); }
TEST(VariantRun, CaseC) { run_to_two_and_a_half_seconds("case_c"); }
TEST(VariantRun, CaseD) { run_to_two_and_a_half_seconds("case_d"); }

}  // namespace
