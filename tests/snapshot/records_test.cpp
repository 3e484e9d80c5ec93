// Record forms and how values are laid over lines, as golden strings; the
// PARAMETERS block; a snapshot of a case without subsystems.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "runctl/allocation.h"
#include "runctl/ss_matrices.h"
#include "snapshot/schema.h"
#include "snapshot/snapshot.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/harmimp.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/korio.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/snpdat.h"
#include "state/sparse.h"
#include "state/storage.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"

namespace {

using Lines = std::vector<std::string>;

// Pins the exact text the snapshot writer produces, from single layout statements to whole files
// and their names. The first tests parse small layouts and either write them or walk them with a
// Sink of their own; ParametersBlock calls the korva_ routines and reads captured output or the
// file. Both work on global state, so the order is sizes, allocation, values, then the call, and
// several globals are put back afterwards. split() drops trailing blanks, so the expected lines
// show none.
Lines split(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(kv::rtrim(l));
  return lines;
}

// The lines that one statement of the layout language writes.
Lines statement_lines(const std::string& statement) {
  const auto schema = kv::snap::parse_schema("section t WRITESNP \"failed\"\n" + statement);
  std::ostringstream out;
  kv::snap::write_section(schema, "t", out);
  return split(out.str());
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int k = 0; k < n; ++k) r += s;
  return r;
}

class SnapshotRecords : public testsupport::DataModelTest {
 protected:
  // Every dimension 1 except those given, then the arrays.
  static void allocate(std::initializer_list<std::pair<int, int>> used) {
    // This loop leaves sizes that are not named as they were, so a second call in one test builds
    // on the first; the sizes must stand before allocate_nd().
    for (const auto& [k, n] : used) ndde::e_ndim[static_cast<std::size_t>(k)] = n;
    allocate_nd();
    int status = 0;
    e_s0::allocate_ssdim_array(ndde::nd[2], status);
  }
};

TEST_F(SnapshotRecords, GoldenLines) {
  // The sizes 81, 16 and 9 are each one more than a record holds (80 logicals, 15 integers, 8
  // reals), so the cases show where a statement breaks to a new line.
  allocate({{1, 300}, {2, 1}, {27, 81}, {28, 16}, {29, 9}, {25, 2}});
  int status = 0;
  e_s0::allocate_ss_matrices(1, e_s0::ssdim, status);
  storage::storl.fill(true);
  storage::stori.fill(7);
  storage::storf.fill(0.5);
  telmav3::stof(1) = 1e16;
  telmav3::stof(2) = -2.5;
  e_s0::mbus(1) = 12;
  e_s0::idealss(1) = true;
  sparse::lend(300, 1) = 0;

  const std::string half = " 0.50000000000000000      ";
  const std::string half_last = " 0.50000000000000000";
  struct Case {
    const char* statement;
    Lines expected;
  };
  // An empty range writes a record too: a bare line for reals, and the opening parenthesis for
  // complex values. The spars row packs 300 flags without blanks, 255 on the first line and the
  // remaining 45 on the second. In the fmt case the slash ends an empty line first, and I3 sets 7
  // in three columns.
  const Case cases[] = {
      {"log storage::storl(1..81)", {repeat(" T", 80), " T"}},
      {"int storage::stori(1..16)", {repeat("          7 ", 14) + "          7", "          7"}},
      {"real storage::storf(1..9)", {repeat(half, 7) + half_last, half_last}},
      {"real telmav3::stof(1..2)", {"  10000000000000000.       -2.5000000000000000"}},
      {"hreal telmav3::stof(1..2)", {"   10000000000000000.       -2.5000000000000000"}},
      {"mreal storage::storf(1..2)", {" 0.50000000000000000E+000  0.50000000000000000E+000"}},
      {"cplx telmav3::stof(1..2)",
       {" (  10000000000000000.     ,  0.0000000000000000     )",
        " ( -2.5000000000000000     ,  0.0000000000000000     )"}},
      {"cplx telmav3::stof(1..0)", {" ("}},
      {"real telmav3::stof(1..0)", {""}},
      {"int sparse::lcol(1..sparse::lend(300,1),1)", {""}},
      {"spars e_s0::filled(1,1..300,1)", {"1" + std::string(254, '0'), std::string(45, '0')}},
      {"count e_s0::mbus(1) \" / Busses\"", {"          12  / Busses"}},
      {"count e_s0::idealss(1) \" / Ideal Subsystem?\"", {" T  / Ideal Subsystem?"}},
      {"free \"!STOF:\" ndde::e_ndim(25)", {" !STOF:           2"}},
      {"label \"!*** Norton buses\"", {" !*** Norton buses"}},
      {"fmt \"(/'!*** SUBSYSTEM: ',I3)\" 7", {"", "!*** SUBSYSTEM:   7"}},
  };
  for (const Case& c : cases) EXPECT_EQ(statement_lines(c.statement), c.expected) << c.statement;
}

// A reader walks the same statements: the values it stores steer the
// conditions and ranges that follow.
TEST_F(SnapshotRecords, AWalkFollowsTheValuesAReaderStores) {
  allocate({{2, 1}});
  const auto schema = kv::snap::parse_schema(
      "section t WRITESNP \"failed\"\n"
      "  int harmimp::harm_num\n"
      "  if harmimp::harm_num > 0\n"
      "    label \"!*** HARMONIC SOLUTION DATA\"\n"
      "    int harmimp::harm_type(1..harmimp::harm_num)\n"
      "  end\n"
      "  count e_s0::mbus(1) \" / Busses\"\n");
  struct Reader final : kv::snap::Sink {
    // The 2 goes to harm_num, which opens the if block and makes the range 1..2; 7 and 8 then fill
    // harm_type and 12 goes to mbus(1).
    std::vector<long> values{2, 7, 8, 12};
    std::size_t next = 0;
    int texts = 0;
    void text(const kv::snap::Statement&) override { ++texts; }
    void count(const kv::snap::Statement&, const kv::snap::Cell& c) override { take(c); }
    void write(const kv::snap::Statement&, const std::vector<kv::snap::Cell>& cells) override {
      for (const auto& c : cells) take(c);
    }
    void done(const kv::snap::Statement&) override {}
    void fault(const kv::snap::Statement&, const std::string& detail) override {
      FAIL() << detail;
    }
    void take(const kv::snap::Cell& c) {
      kv::snap::CellValue v;
      v.kind = kv::Elem::integer;
      v.i = values.at(next++);
      kv::snap::set(c, v);
    }
  } reader;
  // Starts from 0 so that only the value read can open the block: a walk that tested the condition
  // beforehand would skip the label and hand 7 to mbus(1).
  harmimp::harm_num = 0;
  kv::snap::walk_section(schema, "t", reader);
  EXPECT_EQ(reader.next, 4u);
  EXPECT_EQ(reader.texts, 1);
  EXPECT_EQ(harmimp::harm_num, 2);
  EXPECT_EQ(harmimp::harm_type[1], 7);
  EXPECT_EQ(harmimp::harm_type[2], 8);
  EXPECT_EQ(e_s0::mbus(1), 12);
  harmimp::harm_num = 0;
  harmimp::harm_type[1] = harmimp::harm_type[2] = 0;
}

// A range statement names what it refuses: the element or scalar with its
// stored value, or the layout's own count. Stored reals that are no integer
// and sums that overflow are refused, never converted.
TEST_F(SnapshotRecords, RangesNameTheValueTheyRefuse) {
  allocate({{2, 1}});
  struct Checks final : kv::snap::Sink {
    void text(const kv::snap::Statement&) override {}
    void count(const kv::snap::Statement&, const kv::snap::Cell&) override {}
    void write(const kv::snap::Statement&, const std::vector<kv::snap::Cell>&) override {}
    void done(const kv::snap::Statement&) override {}
    void fault(const kv::snap::Statement&, const std::string& detail) override {
      throw std::runtime_error(detail);
    }
  } checks;
  // The refusal's text, or "" when the range holds.
  auto refusal = [&](const std::string& range) -> std::string {
    // Each range sees a layout count n of 3, so n + 1 below is 4.
    const auto schema = kv::snap::parse_schema("section t READSNP \"x\"\n  let n 3\n  " + range);
    try {
      kv::snap::walk_section(schema, "t", checks);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  };
  e_s0::mbus(1) = 5;
  harmimp::harm_var[1][1] = 7.5;
  EXPECT_EQ(refusal("range e_s0::mbus(1) 0 2 \"node count\""),
            "e_s0::mbus(1) 5 is out of range 0..2 (node count)");
  EXPECT_EQ(refusal("range n + 1 0 2 \"rows\""), "rows 4 outside 0..2");
  // A stored real is rounded before the test, 7.5 to 8, and the message gives both numbers.
  EXPECT_EQ(refusal("range nint(harmimp::harm_var(1,1)) 1 3 \"slot\""),
            "harmimp::harm_var(1,1) 7.5 (nint 8) is out of range 1..3 (slot)");
  EXPECT_EQ(refusal("range abs(0 - e_s0::mbus(1)) (-1) 4 \"size\""), "size 5 outside -1..4");
  // With mbus(1) = 5 and n = 3 the first bracket is true and -3 < 0 holds, so the whole counts as
  // 1 and lies in 1..1.
  EXPECT_EQ(refusal("range (e_s0::mbus(1) == 5 || n == 0) && -n < 0 1 1 \"both\""), "");
  harmimp::harm_var[1][1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(refusal("range nint(harmimp::harm_var(1,1)) 1 3 \"slot\"").rfind("harmimp::harm_var(1,1) nan", 0),
            0u);
  // The square, about 4.6e18, still fits a signed 64-bit integer; the third factor overflows it,
  // and the range must be refused rather than tested on a wrapped value.
  e_s0::mbus(1) = 2147483647;
  EXPECT_NE(refusal("range e_s0::mbus(1) * e_s0::mbus(1) * e_s0::mbus(1) 0 10 \"cells\"").find(" outside 0..10"),
            std::string::npos);
  harmimp::harm_var[1][1] = 0.0;
}

TEST_F(SnapshotRecords, LayoutFaultsAreFoundWhenParsed) {
  // Among these are an unknown array, a for without its end, an end without an opening, two
  // indices on a one-index array, an unknown word and a label without quotes.
  for (const char* bad : {"real nosuch::array(1)", "for i 1 2", "end", "int e_s0::mbus(1,1)",
                          "wrong 1", "label unquoted", "inf label \"x\"", "inf"})
    EXPECT_THROW(statement_lines(bad), std::invalid_argument) << bad;
}

// Starts each test with arrays for one subsystem, a time step of 50e-6 and step counter 400; the
// expected step numbers and times below follow from these.
class ParametersBlock : public SnapshotRecords {
 protected:
  void SetUp() override {
    SnapshotRecords::SetUp();
    allocate({{2, 1}});
    // Longer than either output keeps: the snapshot header shows the first 60 characters (5 + 55),
    // while the PARAMETERS line shows 50 after its apostrophe is doubled (6 + 44).
    assorc::title = "It's " + std::string(67, 'x');  // 72 characters
    e_s1::delt = 50e-6;
    e_s1::print = 1e-4;
    e_s1::time = 0.02;
    ctrl::iii = 400;
  }
  void TearDown() override {
    snpdat::rtsnap = false;
    SnapshotRecords::TearDown();
  }
  static Lines print() {
    testsupport::CaptureStdout out;
    korva_writeparm(korio::iout);
    return split(out.text());
  }
};

TEST_F(ParametersBlock, WithOneSubsystem) {
  // SetUp() allocates the same arrays for WithoutSubsystemsSkipsTheSolutionSettings, so the
  // settings from CHATTER_LEVEL on appear because of the values set here, not because the arrays
  // exist.
  int2::nmat = 1;
  int2::glvl(1) = 0.25;
  // A tiny gonmax does not yield its reciprocal 1e11: the block prints 1e-5. With 1e8, set further
  // down, the reciprocal 1e-8 is printed.
  ideal::gonmax(1) = 1e-11;
  options::dtchatter(1) = true;
  const Lines lines = print();
  const Lines expected = {
      "",
      " PARAMETERS:",
      "  TITLE          = 'It''s " + std::string(44, 'x') + "'",
      " VERSION        =   4.5999999999999996",
      " TIME_STEP      =  0.50000000000000002E-004",
      " PRINT_STEP     =  0.10000000000000000E-003",
      " SNAP_TIME      =  0.20000000000000000E-001",
      "  SNAP_IIISNP    =          400",
      " SCREEN_PMAX    =   2.0000000000000000",
      " SCREEN_PMIN    =  -2.0000000000000000",
      " CHATTER_LEVEL  =  0.25000000000000000",
      " SHORT_CIRCUIT  =  0.10000000000000001E-004",
      "  SOLUTION       = 'TRAPEZOIDAL'",
      "  DETECT_CHATTER = 'YES'",
      "  REMOVE_CHATTER = 'NO'",
      "  INTERPOLATE    = 'NO'",
      "  EXTRAPOLATE    = 'NO'",
      "  USE_SUBSYSDIM   = 'NO'",
      " END:",
      "",
  };
  EXPECT_EQ(lines, expected);

  ideal::gonmax(1) = 1e8;
  snpdat::rtsnap = true;  // a requested snapshot records the last completed step
  const Lines again = print();
  EXPECT_EQ(again[11], " SHORT_CIRCUIT  =  0.10000000000000000E-007");
  EXPECT_EQ(again[7], "  SNAP_IIISNP    =          399");
}

TEST_F(ParametersBlock, WithoutSubsystemsSkipsTheSolutionSettings) {
  const Lines lines = print();
  // Seven of the full block's 20 lines drop out, CHATTER_LEVEL to EXTRAPOLATE, so USE_SUBSYSDIM
  // follows SCREEN_PMIN directly. The size is asserted first because the indices depend on it.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[9], " SCREEN_PMIN    =  -2.0000000000000000");
  EXPECT_EQ(lines[10], "  USE_SUBSYSDIM   = 'NO'");
}

TEST_F(ParametersBlock, SnapshotWithoutSubsystems) {
  testio::TempDir dir;
  // SetUp() has already allocated, so the changed sizes take effect only through deallocate_nd()
  // and a new allocation. The 3 gives the three node entries written as one record under the map
  // heading, and the value nnode must take.
  ndde::e_ndim[13] = 0;
  ndde::e_ndim[21] = 3;
  deallocate_nd();
  allocate({});
  telmav3::node(1) = 0;
  telmav3::node(2) = 1;
  telmav3::node(3) = 2;
  fnames::snam = kv::pad("nosub", 34);
  fnames::mapname = kv::pad("case.map", 34);
  {
    testsupport::CaptureStdout out;
    korva_writesnap();
  }
  const Lines lines = split(testsupport::read_file("nosub.snp"));
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[2], "! It's " + std::string(55, 'x'));
  // A missing line yields lines.size(), which the ASSERT_LT checks on the result then catch.
  const auto at = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) - lines.begin();
  };
  const auto map = at(" MAP_UPDATE:");
  ASSERT_LT(map + 3, static_cast<long>(lines.size()));
  EXPECT_EQ(lines[static_cast<std::size_t>(map) + 1], " case.map");
  EXPECT_EQ(lines[static_cast<std::size_t>(map) + 2], " !*** Layout of the stored values");
  EXPECT_EQ(lines[static_cast<std::size_t>(map) + 3], "           2  / Layout");
  EXPECT_EQ(lines[static_cast<std::size_t>(map) + 4], "!" + std::string(55, '='));
  EXPECT_EQ(lines[static_cast<std::size_t>(map) + 5], " ! End of Snap-shot");
  // The end mark must be the last line of the file.
  EXPECT_EQ(static_cast<std::size_t>(map) + 6, lines.size());
  // The map block: node lookup, then empty statements for the empty arrays.
  const auto mp = static_cast<std::size_t>(at(" ! MAP"));
  ASSERT_LT(mp + 2, lines.size());
  EXPECT_EQ(lines[mp + 1], "          0           1           2");
  EXPECT_EQ(lines[mp + 2], "");  // no subsystem list
  const auto mpgbs = static_cast<std::size_t>(at(" ! MPGBS:            0"));
  ASSERT_LT(mpgbs + 1, lines.size());
  EXPECT_EQ(lines[mpgbs + 1], "          0");
  // The cursors were set from the used sizes.
  EXPECT_EQ(telmav3::nnode, 3);
  EXPECT_EQ(storage::nstori, 0);
}

TEST_F(ParametersBlock, FileNames) {
  testio::TempDir dir;
  // The dot in the directory name must not be taken for the start of an extension.
  std::filesystem::create_directory("run.v2");
  const std::string letters30 = "abcdefghijklmnopqrstuvwxyzABCD";
  const std::string base28 = letters30.substr(0, 28);
  struct Case {
    std::string given;
    bool numbered;
    std::string file;
  };
  // The file name is cut at its first dot or blank and at 28 characters before _01 and .snp are
  // added, so run.v2/snap.snp gives run.v2/snap_01.snp.
  const Case cases[] = {
      {"run.v2/snap", false, "run.v2/snap.snp"},
      {"snap.dat.x", false, "snap.snp"},
      {"two words", false, "two.snp"},
      {letters30, false, base28 + ".snp"},
      {"run.v2/snap.snp", true, "run.v2/snap_01.snp"},
      {letters30, true, base28 + "_01.snp"},
  };
  for (const Case& c : cases) {
    fnames::snam = kv::pad(c.given, 34);
    snpdat::newsnp = c.numbered;
    snpdat::icntsp = 0;
    {
      testsupport::CaptureStdout out;
      korva_writesnap();
    }
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.given;
    EXPECT_EQ(kv::rtrim(fnames::filename), c.file);
    EXPECT_EQ(fnames::iunit, 49);
  }
  snpdat::newsnp = false;

  // Mode 1 opens the snapshot to start from.
  testio::write_file("case.snp", "x\n");
  testio::write_file("input_snap", "x\n");
  // A name without extension gets .snp, one that has it is not given a second, and input_snap is
  // opened as it stands.
  for (const auto& [given, file] : {std::pair{"case", "case.snp"}, std::pair{"case.snp", "case.snp"},
                                    std::pair{"input_snap", "input_snap"}}) {
    fnames::inam = kv::pad(given, 34);
    korva_snapfile(1);
    EXPECT_EQ(kv::rtrim(fnames::filename), file);
    EXPECT_EQ(fnames::iunit, 50);
    korva_closefile();
  }
}

TEST_F(ParametersBlock, RequestBeforeTheFirstStep) {
  testio::TempDir dir;
  fnames::rtsnam = "runtime.snp";
  snpdat::icntsprt = 0;
  snpdat::rtsnap = true;
  // The last completed step is iii - 1, here -1, so there is nothing to record: a warning, no
  // file, and the count unchanged.
  ctrl::iii = 0;
  std::string out;
  {
    testsupport::CaptureStdout cap;
    korva_writesnap();
    out = cap.text();
  }
  EXPECT_EQ(out, " ***WARN*** Snapshot request ignored: no time step completed yet\n");
  EXPECT_FALSE(std::filesystem::exists("runtime.snp"));
  EXPECT_EQ(snpdat::icntsprt, 0);

  // On a restart the loop waits before the step after the snapshot's own.
  assorc::input = "SNAP";
  // rtsnap is not set again: the ignored request is still pending, and now 401 - 1 = 400 is
  // recorded.
  ctrl::iii = 401;
  {
    testsupport::CaptureStdout cap;
    korva_writesnap();
  }
  const Lines lines = split(testsupport::read_file("runtime.snp"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  SNAP_IIISNP    =          400"), lines.end());
  EXPECT_EQ(snpdat::icntsprt, 1);

  // No step has run since the restart from step 400 of an earlier layout:
  // the stored values still mean what that file's did, and so says the mark.
  snpdat::iiisnp = 400;
  snpdat::layout = 0;
  {
    testsupport::CaptureStdout cap;
    korva_writesnap();
  }
  const Lines again = split(testsupport::read_file("runtime.snp"));
  const auto mark = std::find(again.begin(), again.end(), " !*** Layout of the stored values");
  ASSERT_NE(mark, again.end());
  EXPECT_EQ(*(mark + 1), "           0  / Layout");
  // Later snapshots must carry the current layout number, so the global is put back.
  snpdat::layout = snpdat::layout_now;
}

}  // namespace
