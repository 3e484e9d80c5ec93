// Snapshots written during console runs: timing, naming, recycling of
// numbered files, no effect on the run, and write failures that leave an
// earlier snapshot untouched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "snapshot/snapshot.h"
#include "snapshot_run_fixture.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/fnames.h"

namespace {

using snaptest::SnapshotRun;
namespace fs = std::filesystem;

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> trimmed_lines(const std::string& path) {
  std::vector<std::string> lines = testio::read_lines(path);
  for (std::string& l : lines) l = rtrim(l);
  return lines;
}

const std::string kSeparator = "!" + std::string(55, '=');

TEST_F(SnapshotRun, TimedSingleSnapshot) {
  testio::TempDir dir;
  const std::string out = run("1\n0.02\nsnapA\n");
  EXPECT_EQ(testio::count(out, "Snapshot: Time:  0.20000000E-01  File: snapA.snp"), 1) << out;
  EXPECT_EQ(testio::count(out, "Snapshot: Time:"), 1);
  EXPECT_NE(out.find("\n\n           Snapshot: snapA.snp           \n"), std::string::npos) << out;

  const auto lines = trimmed_lines("snapA.snp");
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "! KORVA SNAP-SHOT - Version, Time, Delt");
  EXPECT_EQ(lines[1], "   4.5999999999999996       0.20000000000000000E-01   0.50000000000000002E-04");
  EXPECT_EQ(lines[2], "! small");
  EXPECT_EQ(lines[3], kSeparator);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  SNAP_IIISNP    =          400"), lines.end());
  EXPECT_EQ(lines[lines.size() - 2], kSeparator);
  EXPECT_EQ(lines.back(), " ! End of Snap-shot");
  // One subsystem: its network section, then the three counts of the empty
  // line and harmonic sections.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "!*** SUBSYSTEM:   1"), lines.end());
  const std::vector<std::string> tail(lines.end() - 5, lines.end() - 2);
  EXPECT_EQ(tail, std::vector<std::string>(3, "          0"));
  EXPECT_EQ(files(), (std::vector<std::string>{"small.dta", "small.map", "snapA.snp"}));
}

TEST_F(SnapshotRun, NumberedFilesAreRecycledAfterTen) {
  testio::TempDir dir;
  // 13 intervals of 2.3 ms fit into the 30 ms run.
  const std::string out = run("-2\n0.0023\nsnap\n");
  EXPECT_EQ(testio::count(out, "Snapshot: Time:"), 13) << out;
  EXPECT_EQ(testio::count(out, " Maximum # of incremental snapshot files reached.\n"
                               " Snapshot file names will be recycled.\n"),
            1);
  for (int k = 1; k <= 10; ++k) {
    const std::string name = std::string("snap_") + (k < 10 ? "0" : "") + std::to_string(k) + ".snp";
    ASSERT_TRUE(fs::exists(name)) << name;
  }
  EXPECT_FALSE(fs::exists("snap_11.snp"));
  // _01 to _03 hold the 11th to 13th snapshot, _04 the 4th.
  EXPECT_EQ(trimmed_lines("snap_03.snp")[1],
            "   4.5999999999999996       0.29900000000000003E-01   0.50000000000000002E-04");
  EXPECT_EQ(trimmed_lines("snap_04.snp")[1],
            "   4.5999999999999996       0.91999999999999998E-02   0.50000000000000002E-04");

  std::string report;
  for (int k : {4, 5, 6, 7, 8, 9, 10, 1, 2, 3})
    report += std::string("\n\n           Snapshot: snap_") + (k < 10 ? "0" : "") +
              std::to_string(k) + ".snp         ";
  EXPECT_NE(out.find(report), std::string::npos) << out;
}

// Output files of a run without snapshots and of one with a snapshot after
// every step.
std::map<std::string, std::string> output_files() {
  std::map<std::string, std::string> f;
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().extension() == ".out" || e.path().extension() == ".inf")
      f[e.path().filename().string()] = testsupport::read_file(e.path().string());
  return f;
}

TEST_F(SnapshotRun, SnapshotsChangeNothingInTheRun) {
  std::map<std::string, std::string> plain, snapped;
  {
    testio::TempDir dir;
    run("0\n", true);
    plain = output_files();
  }
  testsupport::reset_data_model();
  std::string out;
  {
    testio::TempDir dir;
    // An interval below one step gives one snapshot per step.
    out = run("-1\n1e-9\nevery\n", true);
    snapped = output_files();
  }
  EXPECT_EQ(testio::count(out, "Snapshot: Time:"), 601);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain, snapped);
}

TEST_F(SnapshotRun, FailedWritesKeepTheEarlierFile) {
  testio::TempDir dir;
  run("1\n0.02\nsnapA\n");
  const std::string good = testsupport::read_file("snapA.snp");
  ASSERT_FALSE(good.empty());
  testsupport::reset_data_model();
  const auto at = [&](const std::string& marker) {
    const std::size_t p = good.find(marker);
    EXPECT_NE(p, std::string::npos) << marker;
    return static_cast<long long>(p);
  };
  struct Case {
    const char* what;
    long long bytes;  // accepted before the stream fails
    const char* routine;
  };
  const Case cases[] = {
      {"header", 10, "WRITESNP"},
      {"separator", at("!====="), "WRITELINE"},
      {"dimensions", at(" ! ELECTRICAL"), "WRITESNP"},
      {"parameters", at(" PARAMETERS:"), "WRITEPARM"},
      {"subsystem sizes", at(" SUBSYSDIM:"), "WRITESSYSDIM"},
      {"stores", at(" !PGB:"), "WRITESTORS"},
      {"node map", at(" ! MAP "), "WRITEMAP"},
      {"map update", at(" MAP_UPDATE:"), "WRITESNP"},
      {"value line", at(" !*** General node data\n") + 30, "WRITESNP"},
      {"end line", at(" ! End of Snap-shot"), "WRITESNP"},
      {"close", static_cast<long long>(good.size()), "WRITESNP"},
  };
  const std::string earlier = "an earlier snapshot\n";
  const std::string logs = testsupport::make_temp_dir();
  for (const Case& c : cases) {
    testio::write_file("snapA.snp", earlier);
    const std::string log = logs + c.what + ".txt";
    EXPECT_EXIT(
        {
          kv::snap::set_write_limit(c.bytes);
          run_logged("1\n0.02\nsnapA\n", log);
        },
        ::testing::ExitedWithCode(1), "")
        << c.what;
    const std::string out = testsupport::read_file(log);
    EXPECT_NE(out.find(std::string("Abnormal termination of KORVA by ") + c.routine), std::string::npos)
        << c.what << "\n" << out;
    EXPECT_EQ(testsupport::read_file("snapA.snp"), earlier) << c.what;
    EXPECT_EQ(files(), (std::vector<std::string>{"small.dta", "small.map", "snapA.snp"})) << c.what;
  }
  // The full file itself is accepted.
  testsupport::reset_data_model();
  kv::snap::set_write_limit(static_cast<long long>(good.size()) + 1);
  run("1\n0.02\nsnapA\n");
  EXPECT_EQ(testsupport::read_file("snapA.snp"), good);
}

// A value that is not a number cannot be read back as what it stands for:
// the snapshot due is not written, the earlier one of its name stays. A NaN
// in a store ends the run at the end of its step, before a snapshot is due:
// this one is in an output channel of a run without output files.
TEST_F(SnapshotRun, NaNInTheStateIsNotWritten) {
  testio::TempDir dir;
  extra_out = [] { e_s4::pgb(3) = e_s1::time > 0.015 ? NAN : 1.0; };
  const std::string log = testsupport::make_temp_dir() + "log.txt";
  EXPECT_EXIT(run_logged("-1\n0.01\nsnapA\n", log), ::testing::ExitedWithCode(1), "");
  const std::string out = testsupport::read_file(log);
  EXPECT_EQ(testio::count(out, "Snapshot: Time:"), 1) << out;
  EXPECT_NE(out.find("e_s4::pgb(3) is not a number (NaN): the snapshot is not written"),
            std::string::npos) << out;
  EXPECT_NE(out.find("Abnormal termination of KORVA by WRITESNP"), std::string::npos) << out;
  // The file is the one of 10 ms, and no partial file is left beside it.
  EXPECT_EQ(trimmed_lines("snapA.snp")[1],
            "   4.5999999999999996       0.10000000000000000E-01   0.50000000000000002E-04");
  EXPECT_EQ(files(), (std::vector<std::string>{"small.dta", "small.map", "snapA.snp"}));
}

TEST_F(SnapshotRun, FolderWithoutWritePermission) {
  testio::TempDir dir;
  fs::create_directory("ro");
  testio::write_file("ro/snapA.snp", "an earlier snapshot\n");
  fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec);
  // The superuser writes anywhere on disk; the process file system refuses it too.
  const std::string name = geteuid() == 0 ? "/proc/snapA" : "ro/snapA";
  const std::string log = testsupport::make_temp_dir() + "log.txt";
  EXPECT_EXIT(run_logged("1\n0.02\n" + name + "\n", log), ::testing::ExitedWithCode(1), "");
  const std::string out = testsupport::read_file(log);
  EXPECT_NE(out.find("KORVA: Error while opening file: " + name + ".snp"), std::string::npos) << out;
  EXPECT_NE(out.find("Abnormal termination of KORVA by OPENFILE1"), std::string::npos);
  fs::permissions("ro", fs::perms::owner_all);
  EXPECT_EQ(testsupport::read_file("ro/snapA.snp"), "an earlier snapshot\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("ro"), fs::directory_iterator{}), 1);
}

}  // namespace
