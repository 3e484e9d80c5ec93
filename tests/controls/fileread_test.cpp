// User data-file and X-Y table components: small data files written into a
// temporary folder, read from a sub-folder with PMODE 0.
#include "controls/fileread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "caseinput/case_files.h"
#include "caseinput/units.h"
#include "controls/xytable.h"
#include "state/assorc.h"
#include "state/fnames.h"
#include "support/block_driver.h"
#include "support/console_io.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;
using testsupport::BlockDriver;

// Files in the temporary folder, run from its sub-folder "run".
class UserFiles : public ::testing::Test {
 protected:
  // Working in "run" makes a name given with PMODE 0 resolve one folder up, where write() puts the
  // files. The unit number starts at 49 because the tests check that it is back there once a file
  // is closed.
  void SetUp() override {
    std::filesystem::create_directory(dir_.path() / "run");
    std::filesystem::current_path(dir_.path() / "run");
    fnames::iunit = 49;
  }
  // Units, the unit number and the input mode are shared by the whole process, so open files or
  // the SNAP mode of the restart test must not reach the next test. The working folder leaves
  // "run" before dir_ is destroyed.
  void TearDown() override {
    kv::units().close_all();
    fnames::iunit = 49;
    assorc::input = "DATA";
    std::filesystem::current_path(dir_.path());
  }
  static void write(const std::string& name, const std::string& text) {
    testio::write_file("../" + name, text);
  }

  testio::TempDir dir_;
};

// Rows of one output column from steps 0 .. last.
std::vector<std::vector<double>> play(double dt, int last, int ncol,
                                      const std::function<void(double*)>& call) {
  BlockDriver drv(dt);
  std::vector<std::vector<double>> y;
  drv.dsdyn = [&] {
    // Eleven is the widest row the reader accepts, so ncol must not exceed it. Zeroing at every
    // step makes a column that the block leaves alone read 0, not an old value.
    double out[11] = {};
    call(out);
    y.emplace_back(out, out + ncol);
  };
  drv.new_run(last);
  drv.finish();
  return y;
}

}  // namespace

// Ten rows a second put one row every ten steps, so step 5 lies halfway between 1 and 2, and the
// last row falls on step 20.
TEST_F(UserFiles, EquallySpacedRowsAreInterpolated) {
  write("rows.txt", "header\n1\n2\n3\n");
  const auto y = play(0.01, 30, 1, [](double* o) { fileread("rows.txt", 0, 1, 1, 0, 10.0, o); });
  EXPECT_DOUBLE_EQ(y[0][0], 1.0);
  EXPECT_NEAR(y[5][0], 1.5, 1e-12);
  EXPECT_NEAR(y[10][0], 2.0, 1e-12);
  EXPECT_NEAR(y[20][0], 3.0, 1e-12);
  EXPECT_NEAR(y[30][0], 3.0, 1e-12);  // held
  EXPECT_EQ(fnames::iunit, 49);        // closed on the last step
}

TEST_F(UserFiles, TimeColumnExtrapolatesAndRepeats) {
  write("t.txt", "time value\n0.8 4\n0.9 5\n1.0 6\n");
  const auto y = play(0.01, 30, 2, [](double* o) { fileread("t.txt", 0, 2, 0, 2, 0.0, o); });
  // The first row's time is taken as the start of the run, so step 10 (0.1 s) reads 0.9. Step 30
  // lies 0.1 s past the last row and goes on at its slope: 6 + 10 * 0.1 = 7.
  EXPECT_NEAR(y[10][0], 0.9, 1e-12);
  EXPECT_NEAR(y[20][1], 6.0, 1e-12);
  EXPECT_NEAR(y[30][0], 1.1, 1e-9);
  EXPECT_NEAR(y[30][1], 7.0, 1e-9);
  // Repeat: one interval after the last row, row 1 again.
  const auto r = play(0.01, 40, 2, [](double* o) { fileread("t.txt", 0, 2, 0, 1, 0.0, o); });
  // The way back to row 1 is interpolated too: step 20 gives 6, step 30 gives 4, and step 25
  // between them gives 5.
  EXPECT_NEAR(r[25][1], 5.0, 1e-9);
  EXPECT_NEAR(r[30][1], 4.0, 1e-9);
  EXPECT_NEAR(r[40][1], 5.0, 1e-9);
}

TEST_F(UserFiles, DelayedStartAndSnapshotRestart) {
  write("d.txt", "h\n1 10\n2 20\n3 30\n");
  const auto y = play(0.01, 30, 2, [](double* o) {
    fileread2("d.txt", 0, 2, 1, 0, 0, 10.0, 0.1, o);
  });
  // The start at 0.1 s is step 10: the output is 0 before it and row 1 on it.
  EXPECT_EQ(y[9][1], 0.0);
  EXPECT_NEAR(y[10][1], 10.0, 1e-9);
  EXPECT_NEAR(y[15][1], 15.0, 1e-9);

  std::string rows = "header\n";
  for (int k = 1; k <= 200; ++k) rows += std::to_string(k) + "\n";
  write("long.txt", rows);
  // A power of two keeps the times exact at one row per step, so the outputs can be compared for
  // equality.
  const double dt = 1.0 / 1024.0;
  BlockDriver drv(dt);
  std::vector<double> out;
  drv.dsdyn = [&] {
    double o[11];
    fileread("long.txt", 0, 1, 1, 0, 1024.0, o);
    out.push_back(o[0]);
  };
  drv.new_run(150);
  // Stops at step 98, before the last step, on which the file would be closed. Row 99 is on the
  // output and row 100 has already been read as the next point.
  for (int n = 0; n <= 98; ++n) drv.step();
  EXPECT_EQ(storage::stori(2), 100);  // rows consumed
  EXPECT_EQ(out.back(), 99.0);
  // A new process: no open units, the stores from the snapshot.
  kv::units().close_all();
  fnames::iunit = 49;
  assorc::input = "SNAP";
  // Runs steps 99 to 101. With its unit gone, the reader has to open the file again and find its
  // place from the stores.
  drv.snapshot_run(3);
  drv.finish();
  EXPECT_EQ(out[99], 100.0);
  EXPECT_EQ(out[100], 101.0);
  EXPECT_EQ(out[101], 102.0);
  EXPECT_EQ(storage::stori(2), 103);
}

TEST_F(UserFiles, BadFilesStop) {
  write("short.txt", "h\n1 2\n3 4\n");
  // Each bad case ends its process, so it runs in a child and leaves this one's state alone. Death
  // tests match stderr only, hence the redirection.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        play(0.01, 2, 3, [](double* o) { fileread2("short.txt", 0, 3, 1, 0, 0, 10.0, 0.0, o); });
      },
      ended,
      "^" + literal(" ***ERROR** Number of columns in the file is less than the specified value: "
                    "../short.txt\n") +
          "(.|\n)*by FILEREAD    \n");
  write("flat.txt", "h\n1 2\n1 4\n");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        play(0.01, 2, 2, [](double* o) { fileread("flat.txt", 0, 2, 0, 0, 10.0, o); });
      },
      ended,
      "^" + literal(" ***ERROR** Error reading data from the file: ../flat.txt\n") +
          "(.|\n)*by FILEREAD    \n");
  // The repeated time in flat.txt would fail as well, so this message coming first shows that the
  // column count is tested before the rows.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        play(0.01, 2, 1, [](double* o) { fileread("flat.txt", 0, 12, 0, 0, 10.0, o); });
      },
      ended,
      "^" + literal(" ***ERROR** Number of columns must be from 1 to 11\n") +
          "(.|\n)*by FILEREAD    \n");
}

TEST_F(UserFiles, XYTableFromAFile) {
  write("xy.txt", "! x y z w\n\n0 0 1 2\n1 10 1 2\n2 40 1 2\n");
  // The inputs jump back and forth and past both ends, so the lookup must move either way and hold
  // the end values: 1.5 gives 10 + 0.5 * 30 = 25, -3 gives 0 and 7 gives 40.
  const std::vector<double> xs = {0.5, 1.5, -3, 7, 1.5, 0.2};
  const std::vector<double> expect = {5, 25, 0, 40, 25, 2};
  const int last = static_cast<int>(xs.size()) - 1;
  const auto y = play(0.01, last, 10, [&](double* o) {
    xytable_f("xy.txt", 0, 3, 0, xs[ctrl::iii], o);
  });
  for (int i = 0; i <= last; ++i) {
    EXPECT_NEAR(y[i][0], expect[i], 1e-12) << i;
    EXPECT_EQ(y[i][1], 1.0);
    for (int j = 3; j < 10; ++j) EXPECT_EQ(y[i][j], 0.0);
  }
  // With the fourth argument 1 the nearest point is taken and a tie goes to the upper one: 1.5
  // gives 40, 1.4 and 0.5 give 10.
  const std::vector<double> sx = {1.5, 1.4, 0.5};
  const std::vector<double> se = {40, 10, 10};
  const auto s = play(0.01, 2, 1, [&](double* o) { xytable_f("xy.txt", 0, 1, 1, sx[ctrl::iii], o); });
  for (int i = 0; i <= 2; ++i) EXPECT_EQ(s[i][0], se[i]) << i;
  EXPECT_EQ(fnames::iunit, 49);
}

TEST_F(UserFiles, XYTableErrors) {
  write("down.txt", "0 0\n1 10\n1 20\n");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        play(0.01, 1, 1, [](double* o) { xytable_f("down.txt", 0, 1, 0, 0.0, o); });
      },
      ended,
      "^" + literal(" ***ERROR** Data in the file should be in ascending order: ../down.txt\n") +
          "(.|\n)*by XYTABLE     \n");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        play(0.01, 1, 1, [](double* o) { xytable_f("down.txt", 0, 11, 0, 0.0, o); });
      },
      ended,
      "^" + literal(" ***ERROR** Number of outputs must be from 1 to 10\n") +
          "(.|\n)*by XYTABLE     \n");
}

TEST(XYTableT, PointsAndOrder) {
  // Eleven columns of ten entries: x first, then the outputs, each column at a multiple of 10 even
  // when fewer points are used. The second output stays all zero here.
  double table[110] = {};
  const double x[3] = {0, 1, 2}, y1[3] = {0, 10, 40}, y3[3] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    table[i] = x[i];
    table[10 + i] = y1[i];
    table[30 + i] = y3[i];
  }
  BlockDriver drv(0.01);
  std::vector<std::vector<double>> y;
  const double xs[] = {1.0, 0.5, -1.0, 5.0};
  drv.dsdyn_begin = [&] { xytable_t_cfg(3, 3, table); };
  drv.dsdyn = [&] {
    // Not initialised, so the zeros checked from column 3 on must be written by the block itself.
    double o[10];
    xytable_t_exe(3, 3, 0, xs[ctrl::iii], o);
    y.emplace_back(o, o + 10);
  };
  drv.new_run(3);
  drv.finish();
  EXPECT_EQ(y[0][0], 10.0);
  EXPECT_EQ(y[0][2], 2.0);
  EXPECT_EQ(y[1][0], 5.0);
  EXPECT_EQ(y[2][0], 0.0);
  EXPECT_EQ(y[3][2], 3.0);
  for (auto& r : y)
    for (int j = 3; j < 10; ++j) EXPECT_EQ(r[j], 0.0);
  EXPECT_EQ(rt_config::rtcf(12), 10.0);  // column 1 at +10

  table[2] = 1.0;
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        BlockDriver d(0.01);
        d.dsdyn_begin = [&] { xytable_t_cfg(3, 1, table); };
        d.new_run(1);
        d.finish();
      },
      ended,
      "^" + literal(" ***ERROR** Data in the table should be in ascending order\n") +
          "(.|\n)*by XY_TABLE_T  \n");
  // The x column is still out of order from the case above, so this message shows that the point
  // count is tested first.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        BlockDriver d(0.01);
        d.dsdyn_begin = [&] { xytable_t_cfg(11, 1, table); };
        d.new_run(1);
        d.finish();
      },
      ended,
      "^" + literal(" ***ERROR** Number of points must be from 2 to 10\n") +
          "(.|\n)*by XY_TABLE_T  \n");
}
