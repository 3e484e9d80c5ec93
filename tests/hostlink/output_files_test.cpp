#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "support/console_io.h"
#include "support/death_text.h"
#include "hostlink/output_files.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/fnames.h"
#include "state/outppp.h"
#include "state/run_loop.h"
#include "state/snpdat.h"

namespace {

namespace fs = std::filesystem;
using kv::pad;

// G23.14 fields.
const std::string kZero = "    0.0000000000000    ";
const std::string kHalf = "   0.50000000000000    ";
const std::string kHuge = "   0.99999999999999E+99";
const std::string kMinus = "   -1.2500000000000    ";

std::string fields(const std::string& time, const std::vector<std::string>& values) {
  std::string rec = time;
  for (const std::string& v : values) rec += " " + v;
  return rec;
}

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fnames::iunit = 49;
    fnames::iunitout = 0;
    fnames::onam = pad("case1.out", 34);
    assorc::title = "Output file test";
    ctrl::mmm = 1;
    ctrl::nrun = 1;
    ctrl::lastrun = true;
    ctrl::iii = 0;
    ctrl::zerot = false;
    snpdat::iiisnp = 0;
    e_s1::delt = 1e-3;
    outppp::mplt = 0;
    channels(25, 30);
  }
  void TearDown() override { release_channels(); }

  static void release_channels() {
    e_s4::pgb.release();
    outppp::pgbname.release();
    outppp::mpgbi.release();
  }

  // n channels of value 0.5 named PGB1.., arrays sized nd13.
  static void channels(int n, int nd13) {
    e_s4::pgb.allocate(nd13);
    outppp::pgbname.allocate(nd13);
    outppp::mpgbi.allocate(nd13);
    for (int i = 1; i <= nd13; ++i) {
      e_s4::pgb(i) = 0.5;
      outppp::pgbname(i) = pad("PGB" + std::to_string(i), 200);
    }
    outppp::jplt = n;
  }

  // One run as the run loop makes it: open, `records` print steps, close.
  static void one_run(int records) {
    fnames::iunit = 49;
    fnames::iunitout = 0;
    korva_outputfile(1);
    for (int r = 0; r < records; ++r) {
      ctrl::iii = r;
      korva_outputfile(3);
    }
    korva_outputfile(2);
  }

  testio::TempDir dir;
};

TEST_F(OutputFiles, ChannelListAndDataFilesOfOneRun) {
  e_s4::pgb(1) = 1e-120;
  e_s4::pgb(2) = 9.9999999999999e98;  // the largest magnitude the files hold
  e_s4::pgb(3) = -1.25;
  testio::Console con("");
  one_run(3);

  const auto inf = testio::read_lines("case1.inf");
  ASSERT_EQ(inf.size(), 25u);
  EXPECT_EQ(inf[0], "PGB1");
  EXPECT_EQ(inf[24], "PGB25");

  const auto f1 = testio::read_lines("case1_01.out");
  const auto f2 = testio::read_lines("case1_02.out");
  const auto f3 = testio::read_lines("case1_03.out");
  EXPECT_FALSE(fs::exists("case1_04.out"));
  ASSERT_EQ(f1.size(), 4u);
  ASSERT_EQ(f3.size(), 4u);
  EXPECT_EQ(f1[0], pad("Output file test", 72));
  EXPECT_EQ(f1[1], fields(kZero, {kZero, kHuge, kMinus, kHalf, kHalf, kHalf, kHalf, kHalf,
                                  kHalf, kHalf}));
  EXPECT_EQ(f1[3].substr(0, 24), "   0.20000000000000E-02 ");  // step 2 of 1 ms
  EXPECT_EQ(f2[1].size(), 23u + 10 * 24);
  EXPECT_EQ(f3[1], fields(kZero, {kHalf, kHalf, kHalf, kHalf, kHalf}));
  // The values written are also left so in the channels.
  EXPECT_EQ(e_s4::pgb(1), 0.0);
  EXPECT_EQ(e_s4::pgb(2), 9.9999999999999e98);

  testio::Console report("");
  korva_outputfile(0);
  EXPECT_EQ(report.out(),
            "        Output file: case1_01.out                      \n"
            "        Output file: case1_02.out                      \n"
            "        Output file: case1_03.out                      \n");
}

TEST_F(OutputFiles, TimeFromTheSnapshotWhenRelabelled) {
  snpdat::iiisnp = 1000;
  ctrl::zerot = true;
  outppp::jplt = 1;
  korva_outputfile(1);
  ctrl::iii = 1500;
  korva_outputfile(3);
  ctrl::zerot = false;
  korva_outputfile(3);
  korva_outputfile(2);
  const auto f = testio::read_lines("case1_01.out");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1], fields(kHalf, {kHalf}));                        // 0.5 s after the snapshot
  EXPECT_EQ(f[2], fields("    1.5000000000000    ", {kHalf}));  // 1.5 s
}

TEST_F(OutputFiles, EveryRunOfAMultipleRunKeepsItsSet) {
  ctrl::nrun = 3;
  channels(12, 20);
  outppp::mplt = 4;
  const int selected[] = {3, 5, 7, 9};
  for (int i = 1; i <= 20; ++i) outppp::pgbname(i) = pad("N" + std::to_string(i), 15) + "d" +
                                                     std::to_string(i);
  for (int i = 1; i <= 4; ++i) outppp::mpgbi(i) = selected[i - 1];
  for (int i = 1; i <= 20; ++i) e_s4::pgb(i) = i == 5 ? -1.25 : 0.5;
  fnames::onam = pad("out", 34);
  testio::Console con("");
  for (int run = 1; run <= 3; ++run) {
    ctrl::mmm = run;
    ctrl::lastrun = run == 3;
    one_run(1);
  }

  const auto inf1 = testio::read_lines("out_r00001.inf");
  ASSERT_EQ(inf1.size(), 4u);
  EXPECT_EQ(inf1[0], pad("N1", 15) + "d3");
  EXPECT_EQ(inf1[3], pad("N4", 15) + "d9");
  const auto d1 = testio::read_lines("out_r00001_01.out");
  ASSERT_EQ(d1.size(), 2u);
  EXPECT_EQ(d1[1], fields(kZero, {kHalf, kMinus, kHalf, kHalf}));
  EXPECT_TRUE(fs::exists("out_r00002_01.out"));
  EXPECT_FALSE(fs::exists("out_r00002_02.out"));
  EXPECT_EQ(testio::read_lines("out_r00003.inf").size(), 12u);
  EXPECT_EQ(testio::read_lines("out_r00003_02.out")[1], fields(kZero, {kHalf, kHalf}));

  // The finish report names each run's files.
  testio::Console report("");
  for (int run = 1; run <= 3; ++run) {
    ctrl::mmm = run;
    ctrl::lastrun = run == 3;
    korva_outputfile(0);
  }
  EXPECT_EQ(testio::count(report.out(), "Output file: out_r0000"), 4);
  EXPECT_NE(report.out().find("Output file: out_r00003_02.out"), std::string::npos);
}

TEST_F(OutputFiles, OnlyTheLastRunWritesWithoutSelectedChannels) {
  ctrl::nrun = 3;
  fnames::onam = pad("out", 34);
  for (int run = 1; run <= 3; ++run) {
    ctrl::mmm = run;
    ctrl::lastrun = run == 3;
    one_run(1);  // no channels on the other runs: nothing opens
    EXPECT_EQ(fnames::iunitout, run == 3 ? 49 : 0);
  }
  EXPECT_TRUE(fs::exists("out.inf"));
  EXPECT_TRUE(fs::exists("out_03.out"));
  EXPECT_FALSE(fs::exists("out_r00003.inf"));
}

TEST_F(OutputFiles, BaseNames) {
  fs::create_directories("run");
  fs::create_directories("work/res.v2");
  fs::current_path("work");
  struct Case {
    const char* onam;
    const char* list;
  };
  const Case cases[] = {
      {"case1.out", "case1.inf"},        {"./out", "./out.inf"},
      {"../run/out", "../run/out.inf"},  {"res.v2/out", "res.v2/out.inf"},
      {"res.v2/out.x.y", "res.v2/out.inf"}, {"plain.v2.x", "plain.inf"},
      {"a b.c", "a.inf"},
  };
  outppp::jplt = 1;
  for (const Case& c : cases) {
    fnames::onam = pad(c.onam, 34);
    one_run(0);
    EXPECT_TRUE(fs::exists(c.list)) << c.onam;
  }
}

TEST_F(OutputFiles, HundredsOfFilesAndTheLastFileTakesTheRest) {
  channels(1005, 1010);
  fnames::onam = pad("out", 34);
  korva_outputfile(1);
  EXPECT_TRUE(fs::exists("out_99.out"));
  EXPECT_TRUE(fs::exists("out_101.out"));
  EXPECT_FALSE(fs::exists("out_102.out"));
  korva_outputfile(2);

  // 10005 channels: 999 files, the last with channels 9981 to 10005 in one
  // record of three lines.
  channels(10005, 10010);
  one_run(1);
  EXPECT_FALSE(fs::exists("out_1000.out"));
  const auto last = testio::read_lines("out_999.out");
  ASSERT_EQ(last.size(), 4u);
  EXPECT_EQ(last[1].size(), 23u + 10 * 24);
  EXPECT_EQ(last[2], fields("", std::vector<std::string>(10, kHalf)));
  EXPECT_EQ(last[3], fields("", std::vector<std::string>(5, kHalf)));
}

// The lines of a file that ends with a line end; one marker line otherwise.
std::vector<std::string> whole_lines(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  if (!text.empty() && text.back() != '\n') return {"(ends in the middle of a record)"};
  return testio::read_lines(name);
}

// A file system that fills up, a data file or a channel list that takes
// nothing: the run ends through OUTPUTFILE with the other files closed, and
// every file holds whole records only.
TEST_F(OutputFiles, WriteFailureEndsTheRunAndKeepsWholeRecords) {
  constexpr int kAbsent = -1, kDevice = -2;
  struct Case {
    const char* what;
    std::function<void()> fail;  // in the child, before the run
    const char* file;            // named in the message
    int lines[3];                // then in case1_01.out .. case1_03.out
  };
  // Every file may grow to the title and 40.5 records of ten channels: the
  // first file's first full buffer goes out in part and is cut back to 40
  // records; the others are cut back likewise as they are closed.
  constexpr long kLimit = 73 + 264 * 40 + 132;
  const Case cases[] = {
      {"file system too small",
       [] {
         std::signal(SIGXFSZ, SIG_IGN);
         const rlimit r{static_cast<rlim_t>(kLimit), static_cast<rlim_t>(kLimit)};
         setrlimit(RLIMIT_FSIZE, &r);
       },
       "case1_01.out", {41, 41, 1 + (kLimit - 73) / 144}},
      {"data file takes nothing", [] { fs::create_symlink("/dev/full", "case1_02.out"); },
       "case1_02.out", {1, kDevice, kAbsent}},
      {"channel list takes nothing", [] { fs::create_symlink("/dev/full", "case1.inf"); },
       "case1.inf", {kAbsent, kAbsent, kAbsent}},
  };
  for (const Case& c : cases) {
    for (const char* f : {"case1.inf", "case1_01.out", "case1_02.out", "case1_03.out"})
      fs::remove(f);
    EXPECT_EXIT(
        {
          death_text::stdout_to_stderr();
          c.fail();
          one_run(3000);
        },
        ::testing::ExitedWithCode(1),
        "Error occurred while writing output file " + death_text::literal(c.file) +
            "\n(.|\n)*Abnormal termination of KORVA by OUTPUTFILE")
        << c.what;
    if (!fs::is_symlink("case1.inf")) {
      EXPECT_EQ(whole_lines("case1.inf").size(), 25u) << c.what;
    }
    for (int k = 1; k <= 3; ++k) {
      const std::string name = "case1_0" + std::to_string(k) + ".out";
      const int want = c.lines[k - 1];
      if (want == kDevice) continue;
      if (want == kAbsent) {
        EXPECT_FALSE(fs::exists(name)) << c.what << " " << name;
        continue;
      }
      const auto lines = whole_lines(name);
      ASSERT_EQ(static_cast<int>(lines.size()), want) << c.what << " " << name;
      EXPECT_EQ(lines[0], pad("Output file test", 72)) << c.what;
      const std::size_t width = 23 + (k < 3 ? 10 : 5) * 24;
      for (int r = 1; r < want; ++r) {  // record r is step r - 1
        ASSERT_EQ(lines[r].size(), width) << c.what << " " << name << " " << r;
        EXPECT_EQ(lines[r].substr(0, 23), kv::fmt::format_record("(G23.14)", (r - 1) * 1e-3))
            << c.what << " " << name << " " << r;
      }
    }
  }
}

// A channel that is not a number, infinite, or beyond the largest magnitude
// the records hold ends the run at the record that would hold it, naming
// the channel and the time; no file takes that record, and the files before
// it are closed whole.
TEST_F(OutputFiles, ChannelTheRecordCannotHoldEndsTheRunBeforeItsRecord) {
  struct Case {
    double value;
    const char* said;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c :
       {Case{std::nan(""), "is not a finite number (NaN)"},
        Case{inf, "is not a finite number (+Infinity)"},
        Case{-inf, "is not a finite number (-Infinity)"},
        Case{3e101,
             "exceeds the output files' limit of 9.9999999999999E+98 in magnitude (3.0E+101)"},
        Case{-1.0000000000001e99, "exceeds the output files' limit of 9.9999999999999E+98 in "
                                  "magnitude (-1.0000000000001E+99)"}}) {
    for (const char* f : {"case1.inf", "case1_01.out", "case1_02.out", "case1_03.out"})
      fs::remove(f);
    outppp::pgbname(12) = pad("  Bus 3 voltage (kV)", 200);
    EXPECT_EXIT(
        {
          death_text::stdout_to_stderr();
          korva_outputfile(1);
          for (ctrl::iii = 0; ctrl::iii < 5; ++ctrl::iii) {
            if (ctrl::iii == 2) e_s4::pgb(12) = c.value;
            korva_outputfile(3);
          }
          korva_outputfile(2);
        },
        ::testing::ExitedWithCode(1),
        death_text::literal(" ***ERROR** Output channel 12 " + std::string(c.said) +
                            " at time 0.20000000000000E-02:\n"
                            " ***ERROR** Bus 3 voltage (kV)\n") +
            "(.|\n)*Abnormal termination of KORVA by OUTPUTFILE")
        << c.said;
    for (const char* f : {"case1_01.out", "case1_02.out", "case1_03.out"}) {
      const auto lines = whole_lines(f);
      ASSERT_EQ(lines.size(), 3u) << c.said << " " << f;  // title, steps 0 and 1
      EXPECT_EQ(lines[2].substr(0, 24), "   0.10000000000000E-02 ") << c.said << " " << f;
    }
  }
}

TEST_F(OutputFiles, SecondOpenEndsTheRun) {
  korva_outputfile(1);
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        korva_outputfile(1);
      },
      ::testing::ExitedWithCode(1), "Multiple attempts to open output files(.|\n)*OUTPUTFILE");
  korva_outputfile(2);
}

TEST_F(OutputFiles, SelectedChannelOutsideTheChannelsEndsTheRun) {
  ctrl::nrun = 2;
  ctrl::lastrun = false;
  outppp::mplt = 2;
  outppp::mpgbi(1) = 1;
  outppp::mpgbi(2) = 31;
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        korva_outputfile(1);
      },
      ::testing::ExitedWithCode(1), "channel 31(.|\n)*OUTPUTFILE");
}

TEST(ScreenPlot, HeaderAndPlotLines) {
  outppp::reset_console_progress();  // the header comes with the first plot line of a process
  assorc::title = "Plot";
  e_s1::delt = 50e-6;
  outppp::pmin = -2.0;
  outppp::pmax = 2.0;
  outppp::pplot = true;
  outppp::jplt = 4;
  e_s4::pgb.allocate(10);
  e_s4::pgb(1) = 0.0;    // position 26
  e_s4::pgb(2) = -2.0;   // position 1
  e_s4::pgb(3) = 2.0;    // position 51 ...
  e_s4::pgb(4) = 100.0;  // ... overwritten by channel 4
  e_s1::time = 0.5;
  testio::Console con("");
  korva_screenplot();
  e_s1::time = 0.75;
  e_s4::pgb(1) = 1.0;
  korva_screenplot();
  const std::string plot1 = "I2" + std::string(24, ' ') + "1" + std::string(24, ' ') + "4I";
  const std::string plot2 = "I2" + std::string(37, ' ') + "1" + std::string(11, ' ') + "4I";
  e_s4::pgb.release();
  EXPECT_EQ(con.out(), pad("Plot", 72) + "\n" +
                           "\n" + std::string(10, ' ') + " -2.00    " + std::string(39, ' ') +
                           "  2.00    \n" +
                           std::string(11, ' ') + "I" + std::string(51, '-') + "I\n" +
                           "   0.500000" + plot1 + "\n" +
                           "   0.750000" + plot2 + "\n");
}

TEST(ScreenPlot, EqualOrReversedLimitsSwitchThePlotOff) {
  outppp::reset_console_progress();
  for (double pmax : {-2.0, -3.0}) {
    outppp::pmin = -2.0;
    outppp::pmax = pmax;
    outppp::pplot = true;
    testio::Console con("");
    korva_screenplot();
    EXPECT_FALSE(outppp::pplot);
    EXPECT_EQ(testio::count(con.out(), "INVALID SCREEN PLOT LIMITS"),
              pmax == -2.0 ? 1 : 0)  // said once
        << con.out();
    EXPECT_EQ(testio::count(con.out(), "**** EXECUTION CONTINUING ****"), pmax == -2.0 ? 1 : 0);
    EXPECT_EQ(testio::count(con.out(), "TERMINATING"), 0);
  }
}

// The calls of the run loop: on print steps (the first step of a run from
// data, then every `every` steps; every `every`-th step of a restart) and
// at the finish.
TEST(ProgressLine, EveryTenthOfTheRunAndTheFinish) {
  struct Case {
    int ndelt, every, iiisnp;
    std::vector<int> percents;
  };
  const Case cases[] = {
      {1000, 1, 0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {1000, 7, 0, {11, 20, 30, 41, 50, 60, 70, 81, 90, 100}},  // first print step past each mark
      {3, 1, 0, {0, 33, 67, 100}},  // fewer than 5 steps: every print step
      {0, 1, 0, {100}},             // no steps to make
      // A restart makes ndelt + 1 steps.
      {999, 1, 2000, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {2, 1, 2000, {33, 67, 100}},
      {0, 5, 2000, {100}},  // its one step is no print step
      // The tenth rounds up: 10 x 513 is beyond the 5128 steps.
      {5128, 1, 0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      // 8571 steps printed every 47: the last print step is 8554.
      {8571, 47, 0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      // The tenth rounds down: the tenth threshold (5120) reaches 100 % early.
      {5122, 1, 0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ndelt << " steps every " << c.every << " from "
                                      << c.iiisnp);
    ++run_loop::run_serial;
    snpdat::iiisnp = c.iiisnp;
    const bool from_data = c.iiisnp == 0;
    const int first = from_data ? 0 : c.iiisnp + 1;
    run_loop::finish_step = first + c.ndelt;
    testio::Console con("");
    for (int k = 0; first + k <= run_loop::finish_step; ++k) {
      ctrl::iii = first + k;
      const bool print = (from_data ? k : k + 1) % c.every == 0;
      if (print || ctrl::iii == run_loop::finish_step) korva_percentcomplete(false);
    }
    std::string want;
    for (int p : c.percents) {
      std::string pct = std::to_string(p);
      want += " => This run is " + std::string(3 - pct.size(), ' ') + pct + "% complete.\n";
    }
    EXPECT_EQ(con.out(), want);
  }
  snpdat::iiisnp = 0;
  testio::Console con("");
  ++run_loop::run_serial;
  ctrl::iii = 1000;
  korva_percentcomplete(true);
  EXPECT_EQ(con.out(), "");
}

}  // namespace
