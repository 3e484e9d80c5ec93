// Restart from a snapshot: a run restarted from the snapshot of another run
// continues it; reading and writing a snapshot gives it back; the map
// update; damaged snapshots; several runs from one snapshot.
//
// The case: a 50 Hz source behind 1 mohm, a breaker and a one-winding
// transformer of 10 mH (tests/snapshot/fixtures/restart). The breaker is told
// to open at 25 ms, after the snapshot at 20 ms, and opens at a current zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/sources.h"
#include "network/solution.h"
#include "base/text.h"
#include "runctl/run.h"
#include "snapshot/snapshot.h"
#include "state/assorc.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/fnames.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/outppp.h"
#include "state/snpdat.h"
#include "state/telmav3.h"
#include "state/versin.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/probe_model.h"

namespace {

namespace fs = std::filesystem;

constexpr double kDt = 50e-6;
constexpr double kPi = 3.141592653589793;
constexpr int kChannels = 5;

struct Record {
  double time;
  std::vector<double> ch;
};
using Records = std::vector<Record>;

std::vector<std::string> lines_of(const std::string& path) { return testio::read_lines(path); }

std::string read(const std::string& path) { return testsupport::read_file(path); }

void write(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream f(path, std::ios::binary);
  for (const std::string& l : lines) f << l << '\n';
}

std::vector<std::string> folder() {
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(".")) names.push_back(f.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The records of an output data file: time, then the channels.
Records data_records(const std::string& path) {
  Records out;
  const auto lines = lines_of(path);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::istringstream in(lines[k]);
    Record r{};
    in >> r.time;
    for (double v; in >> v;) r.ch.push_back(v);
    out.push_back(r);
  }
  return out;
}

class Restart : public testsupport::DataModelTest {
 protected:
  static void copy_fixture() {
    for (const auto& f : fs::directory_iterator(fs::path(KORVA_TEST_DIR) / "snapshot/fixtures/restart"))
      fs::copy(f.path(), f.path().filename(), fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    outppp::snpfil = false;
    snpdat::newsnp = false;
    snpdat::snapatend = false;
    ctrl::multirun = false;
    DataModelTest::TearDown();
  }

  // The probe case: the source, the breaker, the channels; the node-table
  // and transfer cursors advance by the map's NNODES and NPAGES in each
  // pass, as the case's page walk would.
  void model() {
    probe::hooks.dsdyn = [] {
      telmav3::nnode += 10;
      telmav3::ntxfr += 1;
      korva_1pvsrc(1, 1, 0.0, 1, 10000.0, 2 * kPi * 50, 0.0);
      if (e_s1::timezero) {
        korva_initswbr(1, 2, 1.0 - 1e-3, 1e8, 0.0, 0.0, "BREAKER");
        korva_turnon(1, 2, 6, 0.0);
      }
      if (std::abs(e_s1::time - 0.025) < 0.5 * kDt) {
        int1::iorv(2, 1) = branches::cbr(2, 1) > 0.0 ? -13 : 13;
        branches::swlevl(2, 1) = 0.0;
      }
    };
    probe::hooks.dsout = [this] {
      telmav3::nnode += 10;
      telmav3::ntxfr += 1;
      int ch = 0;
      e_s4::pgb(++ch) = e_s0::vdc(1, 1);
      e_s4::pgb(++ch) = e_s0::vdc(2, 1);
      e_s4::pgb(++ch) = e_s0::cdctr(1, 1);
      e_s4::pgb(++ch) = branches::cbr(1, 1);
      e_s4::pgb(++ch) = branches::cbr(2, 1);
      records.push_back({e_s1::time, std::vector<double>(e_s4::pgb.data(), e_s4::pgb.data() + ch)});
    };
  }

  // One console run in this process, as a fresh program would make it.
  std::string korva_run(const std::string& answers) {
    testsupport::reset_data_model();
    versin::version = 4.6;
    records.clear();
    model();
    testio::Console console(answers);
    korva(false, false);
    log = console.out();
    return log;
  }

  // The run from the case files to 40 ms, with a snapshot at `snap` seconds.
  std::string full(const std::string& snap = "0.02", const std::string& out = "outF") {
    return korva_run("0\n1\n" + snap + "\nsnapF\nxf_switch.map\n1\n1\n" + out + "\n0\n");
  }

  // The answers of a restart from snapF.snp for `duration` seconds.
  static std::string restart_answers(const std::string& duration = "0.02", int runs = 1,
                                     const std::string& snap = "0\n") {
    return "1\n" + snap + "0\n" + std::to_string(runs) + "\n1\noutR\n0\nsnapF\n" + duration + "\n";
  }

  // A restart whose snapshot file or map is damaged ends in an abnormal
  // termination with status 1 and leaves the folder as it was.
  void expect_refused(const std::string& what, const std::string& message,
                      const std::string& routine) {
    SCOPED_TRACE(what);
    const auto before = folder();
    const std::string snapshot = read("snapF.snp");
    const std::string log_path = testsupport::make_temp_dir() + "log.txt";
    EXPECT_EXIT(
        {
          testsupport::reset_data_model();
          model();
          static std::istringstream in;
          in.str(restart_answers("0.02", 1, "1\n0.03\nsnapR\n"));
          std::cin.rdbuf(in.rdbuf());
          testsupport::stdout_to_file(log_path);
          korva(false, false);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string out = read(log_path);
    EXPECT_NE(out.find(message), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by " + routine), std::string::npos)
        << out;
    EXPECT_EQ(folder(), before);
    EXPECT_EQ(read("snapF.snp"), snapshot);
  }

  Records records;
  std::string log;
};

// R continues F: the same records at the same times, to round-off.
TEST_F(Restart, ContinuesTheRunThatNeverStopped) {
  testio::TempDir dir;
  copy_fixture();
  full();
  const Records f = records;
  ASSERT_EQ(f.size(), 801u) << log;
  korva_run(restart_answers());
  const Records r = records;
  ASSERT_EQ(r.size(), 400u) << log;
  EXPECT_EQ(testio::count(log, "Reading data for snap file: snapF"), 1) << log;

  std::vector<double> scale(kChannels, 0.0);
  for (const Record& x : f)
    for (int j = 0; j < kChannels; ++j) scale[j] = std::max(scale[j], std::abs(x.ch[j]));
  for (std::size_t k = 0; k < r.size(); ++k) {
    const Record& want = f[401 + k];
    ASSERT_EQ(r[k].time, want.time) << k;
    for (int j = 0; j < kChannels; ++j) {
      if (want.ch[j] == 0.0) {
        EXPECT_EQ(r[k].ch[j], 0.0) << want.time << " channel " << j + 1;
        continue;
      }
      const double tol = (k == 0 ? 1e-12 : 1e-10) * scale[j];
      EXPECT_NEAR(r[k].ch[j], want.ch[j], tol) << want.time << " channel " << j + 1;
    }
  }
  // The breaker opened after the split, in both runs.
  EXPECT_LT(std::abs(f.back().ch[4]), 1e-6);
  EXPECT_GT(scale[4], 100.0);

  // The output files: the same channel list, as many records at the same
  // times after the snapshot.
  EXPECT_EQ(read("outR.inf"), read("outF.inf"));
  const Records fo = data_records("outF_01.out"), ro = data_records("outR_01.out");
  Records tail;
  for (const Record& x : fo)
    if (x.time > 0.02 + 1e-9) tail.push_back(x);
  ASSERT_EQ(ro.size(), tail.size());
  ASSERT_EQ(ro.size(), 200u);
  for (std::size_t k = 0; k < ro.size(); ++k) EXPECT_EQ(ro[k].time, tail[k].time);
}

// A restart before and after the breaker opened: reading a snapshot and
// writing it again at once gives the same file, but for the allocated sizes.
TEST_F(Restart, ReadingAndWritingAgainGivesTheSameFile) {
  for (const char* at : {"0.02", "0.03"}) {
    SCOPED_TRACE(at);
    testio::TempDir dir;
    copy_fixture();
    full(at);
    ASSERT_TRUE(fs::exists("snapF.snp")) << log;
    testsupport::reset_data_model();
    {
      testsupport::CaptureStdout quiet;
      assorc::input = "SNAP";
      fnames::inam = kv::pad("snapF", 34);
      ctrl::firstrun = true;
      fnames::iunit = 49;
      korva_readsnap();
      EXPECT_EQ(fnames::iunit, 49);
      ctrl::iii = snpdat::iiisnp;
      snpdat::rtsnap = false;
      snpdat::newsnp = false;
      fnames::snam = kv::pad("copy", 34);
      korva_writesnap();
    }
    const auto a = lines_of("snapF.snp"), b = lines_of("copy.snp");
    ASSERT_EQ(a.size(), b.size());
    bool dimensions = false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string head = kv::trim(a[k]);
      if (head.rfind("DIMENSIONS:", 0) == 0) dimensions = true;
      if (head.rfind("PARAMETERS:", 0) == 0) dimensions = false;
      if (dimensions && a[k].size() > 37)
        EXPECT_EQ(a[k].substr(0, 37), b[k].substr(0, 37)) << k;  // "Used" only
      else
        EXPECT_EQ(a[k], b[k]) << "line " << k + 1;
    }
  }
}


// The index of the first line that begins (after blanks) with `head`.
std::size_t find_line(const std::vector<std::string>& lines, const std::string& head,
                      std::size_t from = 0) {
  for (std::size_t k = from; k < lines.size(); ++k) {
    const std::size_t p = lines[k].find_first_not_of(' ');
    if (p != std::string::npos && lines[k].compare(p, head.size(), head) == 0) return k;
  }
  ADD_FAILURE() << "no line " << head;
  return lines.size();
}

// Damaged snapshots: each is refused with a named abnormal termination,
// status 1, and nothing written.
TEST_F(Restart, DamagedSnapshotsAreRefused) {
  testio::TempDir dir;
  copy_fixture();
  full();
  const auto good = lines_of("snapF.snp");
  ASSERT_GT(good.size(), 50u) << log;
  const std::string kEof = "KORVA: Unexpected end of file while reading snapfile";
  const std::string kBad = "KORVA: Error while reading snap file";

  struct Cut {
    const char* before;  // the file ends before this line
    const char* message;
    const char* routine;
  };
  const Cut cuts[] = {
      {"DIMENSIONS:", "End_Of_File while reading data file", "RDCMNT"},
      {"PARAMETERS:", "End_Of_File while reading data file", "RDCMNT"},
      {"SUBSYSDIM:", kEof.c_str(), "READSNP"},
      {"!STORL:", "Unexpected End_Of_File", "READSTORS"},
      {"! MAP", "Unexpected End_Of_File", "READMAP"},
      {"MAP_UPDATE:", "Unexpected End_Of_File", "UPDATE_MAP"},
      {"!*** SUBSYSTEM:", kEof.c_str(), "READSNP"},
      {"!*** Sparsity matrix", kEof.c_str(), "READSNP"},
      {"!*** TRANSFORMER DATA", kEof.c_str(), "READSNP"},
      {"! End of Snap-shot", kEof.c_str(), "READSNP"},
  };
  for (const Cut& c : cuts) {
    const std::size_t k = find_line(good, c.before);
    write("snapF.snp", std::vector<std::string>(good.begin(), good.begin() + static_cast<long>(k)));
    expect_refused(std::string("cut before ") + c.before, c.message, c.routine);
  }

  auto edited = [&](const std::string& after, std::size_t offset, const std::string& line) {
    auto lines = good;
    lines[find_line(lines, after) + offset] = line;
    write("snapF.snp", lines);
  };
  // Two nodes allocated.
  edited("!*** SUBSYSTEM:", 1, "           3 / Busses");
  expect_refused("node count above its dimension", "node count 3 outside 0..2", "READSNP");
  edited("!*** SUBSYSTEM:", 3, "           7 / Branches");
  expect_refused("branch count above its dimension", "branch count 7 outside 0..2", "READSNP");
  edited("!IEF", 1, "          0           9");
  expect_refused("branch node above the node count", "branches::ief(2,1) 9 is out of range",
                 "READSNP");
  edited("!*** TRANSFORMER DATA", 2, "          5");
  expect_refused("winding node above the node count", "e_s5::mcb(1,1) 5 is out of range",
                 "READSNP");
  edited("!*** Sparsity information", 2, "           0");
  expect_refused("sparsity column 0", "sparse::lcol(1,1) 0 is out of range", "READSNP");
  edited("!*** General node data", 1, "  X");
  expect_refused("a letter in place of a real", "e_s0::vdc(1,1) X", "READSNP");
  edited("!STORF:", 1, "  0.5 Y");
  expect_refused("a letter in the stores", "Error while reading data from line:", "READSTORS");
  edited("! MPGBS:", 1, "          3           1           3           9");
  expect_refused("a selected channel above the channel count", "outppp::mpgbi(3) 9",
                 "READMAP");

  write("snapF.snp", {});
  expect_refused("an empty file", "End_Of_File while reading data file", "RDCMNT");
  auto v2 = good;
  v2[1] = " ****** 2.0";
  write("snapF.snp", v2);
  expect_refused("a TELMA V2 snapshot", "Seems like a TELMA V2 snap-shot file", "SNAP_OK");
}

// The map update: an incompatible map is refused, a missing one leaves the
// snapshot's settings, TLINES alone may change, PRINT_STEP is taken.
TEST_F(Restart, MapUpdate) {
  testio::TempDir dir;
  copy_fixture();
  full();
  const auto map = lines_of("xf_switch.map");
  auto with = [&](const std::string& key, const std::string& line) {
    auto lines = map;
    const std::size_t k = find_line(lines, key);
    if (k < lines.size()) lines[k] = line;
    write("xf_switch.map", lines);
  };

  with("NODES", " NODES = 3");
  const std::string log_path = testsupport::make_temp_dir() + "log.txt";
  EXPECT_EXIT(
      {
        testsupport::reset_data_model();
        model();
        static std::istringstream in;
        in.str(restart_answers());
        std::cin.rdbuf(in.rdbuf());
        testsupport::stdout_to_file(log_path);
        korva(false, false);
      },
      ::testing::ExitedWithCode(1), "");
  const std::string out = read(log_path);
  EXPECT_NE(out.find("Snapshot file is incompatible. \n"), std::string::npos) << out;
  EXPECT_NE(out.find("This may be due to modifications done to the project or the definition\n"),
            std::string::npos);
  EXPECT_NE(out.find(" of a component in the project after the Snapshot file created.\n"),
            std::string::npos);
  EXPECT_NE(out.find("Abnormal termination of KORVA by UPDATE_MAP"), std::string::npos);

  fs::remove("xf_switch.map");
  korva_run(restart_answers());
  EXPECT_NE(log.find("Specified Mapfile not found: xf_switch.map"), std::string::npos) << log;
  EXPECT_NE(log.find(". Continuing with original parameters."), std::string::npos) << log;
  EXPECT_EQ(records.size(), 400u);

  with("NODES", " NODES = 2\n TLINES = 4");
  korva_run(restart_answers());
  EXPECT_EQ(records.size(), 400u) << log;
  EXPECT_EQ(data_records("outR_01.out").size(), 200u);

  with("PRINT_STEP", " PRINT_STEP = 0.00001");
  korva_run(restart_answers());
  EXPECT_EQ(records.size(), 400u) << log;
  EXPECT_EQ(data_records("outR_01.out").size(), 400u);
  EXPECT_EQ(e_s1::print, kDt);
}

// Three runs from one snapshot: read before every run, announced twice,
// the same channels every time; also when the map has far fewer channels
// than the case the snapshot was taken from.
TEST_F(Restart, ThreeRunsFromOneSnapshot) {
  for (const int pgbs : {5, 54}) {
    SCOPED_TRACE(pgbs);
    testio::TempDir dir;
    copy_fixture();
    auto map = lines_of("xf_switch.map");
    if (pgbs == 54) {
      auto big = map;
      big[find_line(big, "PGBS")] = " PGBS = 54";
      const std::size_t names = find_line(big, "PGBList:");
      for (int k = 6; k <= 54; ++k)
        big.insert(big.begin() + static_cast<long>(names) + k, "extra " + std::to_string(k));
      write("xf_switch.map", big);
    }
    full();
    ASSERT_TRUE(fs::exists("snapF.snp")) << log;
    write("xf_switch.map", map);
    korva_run(restart_answers("0.02", 3));
    EXPECT_EQ(testio::count(log, "Reading data for snap file: snapF"), 2) << log;
    ASSERT_EQ(records.size(), 1200u) << log;
    for (std::size_t k = 0; k < 400; ++k)
      for (int run = 1; run < 3; ++run) {
        EXPECT_EQ(records[k].time, records[400 * run + k].time);
        EXPECT_EQ(records[k].ch, records[400 * run + k].ch) << k;
      }
    EXPECT_EQ(outppp::jplt, 5);
    EXPECT_EQ(outppp::mplt, 3);
  }
}

// The storage check of a restart takes the node-table cursor from the
// map's NNODES: a map declaring more than its page walk uses is refused by
// the check of the first step, which names the cursor.
TEST_F(Restart, AMapDeclaringMoreNodeEntriesThanItsWalkIsRefused) {
  testio::TempDir dir;
  copy_fixture();
  auto map = lines_of("xf_switch.map");
  map[find_line(map, "NNODES")] = " NNODES = 12";
  write("xf_switch.map", map);
  full();
  ASSERT_EQ(records.size(), 801u) << log;
  const std::string log_path = testsupport::make_temp_dir() + "log.txt";
  EXPECT_EXIT(
      {
        testsupport::reset_data_model();
        model();
        static std::istringstream in;
        in.str(restart_answers());
        std::cin.rdbuf(in.rdbuf());
        testsupport::stdout_to_file(log_path);
        korva(false, false);
      },
      ::testing::ExitedWithCode(1), "");
  const std::string out = read(log_path);
  EXPECT_NE(out.find("ERROR: Storage Pointers have become Corrupt!"), std::string::npos) << out;
  EXPECT_NE(out.find("NNODE"), std::string::npos) << out;
  EXPECT_NE(out.find("Abnormal termination of KORVA by CHKNEXC"), std::string::npos) << out;
}

}  // namespace
