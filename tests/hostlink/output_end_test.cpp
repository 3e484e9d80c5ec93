// Whole runs that end over their output files: a channel that stops being a
// finite number, and a file system too small for the files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "controls/fileread.h"
#include "runctl/run.h"
#include "state/e_s0.h"
#include "state/e_s4.h"
#include "state/int2.h"
#include "support/console_io.h"
#include "support/death_text.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(KORVA_TEST_DIR) / "hostlink/fixtures/channel_overflow";
const std::string kProbe = std::string(KORVA_BIN_DIR) + "/korva_probe";

// The records of an output file (fixture_runs::output_records); a file
// that does not end with a line end gives nothing.
std::vector<std::vector<double>> records(const std::string& name) {
  const std::string text = testsupport::read_file(name);
  if (text.empty() || text.back() != '\n') return {};
  return fixture_runs::output_records(name);
}

class OutputEnd : public testsupport::DataModelTest {
 protected:
  void SetUp() override {
    DataModelTest::SetUp();
    fixture_runs::copy_files(kFixture, dir_.path());
  }
  void TearDown() override {
    probe::reset_hooks();
    int2::nmat = 0;
    DataModelTest::TearDown();
  }

  testio::TempDir dir_;
};

// The data file's samples are finite, but from 50 ms on the page's
// arithmetic makes channel 2 NaN: the run ends at 50 ms naming the channel,
// and the files hold the records up to 49 ms, all finite.
TEST_F(OutputEnd, DataFileThatOverflowsEndsTheRunAtThatTime) {
  probe::hooks.dsdyn = [] {
    double sample[11];
    fileread("signal.txt", 1, 1, 1, 0, 1000.0, sample);
    const double scaled = 10.0 * sample[0];  // 1e308 overflows to infinity
    e_s4::pgb(1) = e_s0::vdc(1, 1);
    e_s4::pgb(2) = scaled - scaled;
  };
  EXPECT_EXIT(
      {
        testio::Console console("0\n0\noverflow.map\n1\n1\noverflow.out\n0\n");
        std::cout.rdbuf(std::cerr.rdbuf());
        korva(false, false);
      },
      ::testing::ExitedWithCode(1),
      death_text::literal(" ***ERROR** Output channel 2 is not a finite number (NaN) at time "
                          "0.50000000000000E-01:\n"
                          " ***ERROR** Scaled signal less itself\n") +
          "(.|\n)*Abnormal termination of KORVA by OUTPUTFILE");

  EXPECT_EQ(testio::read_lines("overflow.inf").size(), 2u);
  const auto recs = records("overflow_01.out");
  ASSERT_EQ(recs.size(), 50u);
  for (std::size_t k = 0; k < recs.size(); ++k) {
    ASSERT_EQ(recs[k].size(), 3u) << k;
    EXPECT_NEAR(recs[k][0], k * 1e-3, 1e-12);
    EXPECT_EQ(recs[k][2], 0.0) << k;
    EXPECT_TRUE(std::isfinite(recs[k][1]) && std::fabs(recs[k][1]) < 1e3) << k;
  }
}

// A whole console run on a file system too small for its output (a file
// size limit, its signal ignored as a full disk sends none): the process
// ends through OUTPUTFILE with status 1, and the file ends at a whole record.
TEST_F(OutputEnd, FileSystemTooSmallEndsTheProcessWithStatusOne) {
  testio::write_file("answers", "0\n0\noverflow.map\n1\n1\nsmall.out\n0\n");
  const auto r = testsupport::run_program(
      "/bin/sh", "sh", {"-c", "trap '' XFSZ; ulimit -f 4 && exec \"$0\" -startup:alone", kProbe},
      "answers", dir_.path().string());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(" ***ERROR** Error occurred while writing output file small_01.out\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ERROR: Abnormal termination of KORVA by OUTPUTFILE"), std::string::npos);

  EXPECT_EQ(testio::read_lines("small.inf").size(), 2u);
  const auto recs = records("small_01.out");
  ASSERT_GE(recs.size(), 2u);
  EXPECT_LT(recs.size(), 101u);  // the run made 101 print steps
  for (std::size_t k = 0; k < recs.size(); ++k) {
    ASSERT_EQ(recs[k].size(), 3u) << k;
    EXPECT_NEAR(recs[k][0], k * 1e-3, 1e-12);
  }
}

}  // namespace
