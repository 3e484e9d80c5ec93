// Restart from a snapshot refused: a damaged snapshot, a value the run uses
// as an index outside the case it describes, a map declaring more
// node-table entries than its page walk uses. Each restart ends in an
// abnormal termination named for the routine that found the fault, with
// status 1. The cases are those of restart_fixture.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "restart_fixture.h"

namespace {

using namespace restart_fixture;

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

  // One value of a record replaced, the others kept.
  struct Value {
    const char* what;
    const char* after;
    std::size_t offset, item;
    const char* value;
    const char* message;
  };
  const Value values[] = {
      // An infinity where a run cannot hold one: the restart would run on to
      // wrong results from it.
      {"an infinite node conductance", "!*** Node conductances [GM]", 1, 0, "-Infinity",
       "e_s0::gm(1,1,1) -Infinity"},
      {"an infinite node voltage", "!*** General node data", 1, 0, "Infinity",
       "e_s0::vdc(1,1) Infinity"},
      {"an infinite branch conductance", "!GEQ", 1, 1, "Infinity", "branches::geq(2,1) Infinity"},
      // Integers beyond the int range, named as the file gives them.
      {"a subsystem size above the integer range", "SUBSYSDIM:", 1, 1, "4294967297",
       "e_s0::ssdim(1) 4294967297 is beyond the integer range"},
      {"a subsystem size below the integer range", "SUBSYSDIM:", 1, 1, "-2147483649",
       "e_s0::ssdim(1) -2147483649 is beyond the integer range"},
  };
  for (const Value& v : values) {
    auto lines = good;
    std::string& line = lines[find_line(lines, v.after) + v.offset];
    std::istringstream record(line);
    std::vector<std::string> items;
    for (std::string word; record >> word;) items.push_back(word);
    ASSERT_LT(v.item, items.size()) << v.what << ": " << line;
    items[v.item] = v.value;
    line.clear();
    for (const std::string& word : items) line += " " + word;
    write("snapF.snp", lines);
    expect_refused(v.what, v.message, "READSNP");
  }

  write("snapF.snp", {});
  expect_refused("an empty file", "End_Of_File while reading data file", "RDCMNT");
  auto v2 = good;
  v2[1] = " ****** 2.0";
  write("snapF.snp", v2);
  expect_refused("a TELMA V2 snapshot", "Seems like a TELMA V2 snap-shot file", "SNAP_OK");
}

// A snapshot that puts one value the run uses as an index outside the case
// it describes: one row per kind of index, each in a snapshot of a case
// that has it. Every one is refused by the restart with READSNP and a line
// naming the value, before anything is stepped or written.
TEST_F(Restart, OutOfRangeIndicesAreRefused) {
  struct Row {
    const char* what;
    const char* label;  // the record is `offset` lines after the first line so beginning;
    int offset;         // with an empty label, `offset` lines before the file's last line
    int item;           // the value's place in its record, from 0
    const char* value;
    const char* message;
    // A second value of the same row, when the fault takes two.
    const char* label2 = nullptr;
    int offset2 = 0, item2 = 0;
    const char* value2 = nullptr;
  };
  struct Snapshot {
    const char* name;  // of the case in kCases
    std::vector<Row> rows;
  };
  const Snapshot snapshots[] = {
      {"xf_switch",
       {{"node-table entry", "! MAP", 1, 2, "99", "telmav3::node(3) 99 is out of range 0..2"},
        {"component record of a branch", "!THISBR", 1, 0, "5000",
         "branches::thisbr(1,1) 5000 is out of range 0..6 (component record)"},
        {"subsystem in the record of a source", "!STORI:", 1, 4, "3",
         "storage::stori(5) 3 is out of range 1..1 (subsystem of a source)"},
        {"real-slot base 0 of a source", "!STORI:", 1, 2, "0",
         "storage::stori(3) 0 is out of range 1..1 (real slots of a source)"},
        {"real-slot base of a source one past the last", "!STORI:", 1, 2, "2",
         "storage::stori(3) 2 is out of range 1..1 (real slots of a source)"},
        {"store positions of an arrester", "!IORV", 1, 1, "5",
         "branches::ebrof(2,1) -0 (nint 0) is out of range 1..1 (segments of an arrester)"},
        {"transformer subsystem", "!*** TRANSFORMER DATA", 1, 1, "2",
         "e_s5tap::tss(1) 2 (abs 2) is out of range 1..1 (transformer subsystem)"}}},
      {"ideal_source",
       {{"ideal source with both ends on ground", "!IET", 1, 0, "0",
         "branches::ief(1,1) 0 and branches::iet(1,1) 0: a branch with both ends on one node"},
        {"R-L branch with both ends on ground", "!IEF", 1, 2, "0",
         "branches::ief(3,1) 0 and branches::iet(3,1) 0: a branch with both ends on one node"},
        {"switch with both ends on ground", "!IEF", 1, 1, "0",
         "branches::ief(2,1) 0 and branches::iet(2,1) 0: a branch with both ends on one node",
         "!IET", 1, 1, "0"},
        {"R-L branch with both ends on one node", "!IET", 1, 2, "2",
         "branches::ief(3,1) 2 and branches::iet(3,1) 2: a branch with both ends on one node"}}},
      {"umec_saturated",
       {{"magnetic-circuit core", "!*** TRANSFORMER DATA", 24, 2, "40",
         "umec::bn(1) 40 is out of range 5..5 (magnetic branches of the core layout)"}}},
      {"bergeron",
       {{"travelling-wave line subsystem", "!*** Basic info:", 2, 0, "4",
         "e_s7::kss(1) 4 is out of range 1..1 (line k-end subsystem)"}}},
      {"fredep",
       {{"modal buffer position", "!*** Modes:", 7, 0, "25",
         "e_s7::m1(1) 25 is out of range 1..20 (buffer position of a mode)"}}},
      {"frephase",
       {{"phase-domain node", "!*** Basic Information:", 11, 0, "9",
         "e_s7ph::knodeph(1) 9 is out of range 1..3 (phase-domain line k-end node)"},
        {"phase-domain subsystem", "!*** Basic Information:", 3, 0, "2",
         "e_s7ph::kssph(1) 2 is out of range 1..1 (phase-domain line k-end subsystem)"},
        {"phase-domain history position", "!*** NG Parameters", 1, 0, "30",
         "e_s7ph::pek2(1,1) 30 is out of range 1..21 (history position of a propagation group)"},
        {"phase-domain packed count", "!*** Sparse Stored Parameters", 1, 4, "20",
         "phase-domain history entries 20 outside 21..21"},
        {"line-entity row", "", 14, 1, "2",
         "e_s7::linemodel(1,2) 2 is out of range 1..1 (model row of a line entity)"},
        {"control signals of a line", "", 14, 6, "3",
         "e_s7::linemodel(1,7) 3 is out of range 0..1 (k-end control signals sent)"}}},
      {"mfdtd",
       {{"MFDTD node", "!Node Numbers (All MFDTD Lines):", 1, 1, "8",
         "e_s7mfd::mnodemfd(1) 8 is out of range 1..3 (MFDTD line m-end node)"},
        {"MFDTD subsystem", "!*** Basic Data:", 3, 0, "3",
         "e_s7mfd::kssmfd(1) 3 is out of range 1..1 (MFDTD line k-end subsystem)"},
        {"MFDTD segments", "!*** Static Data for Line:", 1, 0, "45",
         "e_s7mfd::nmfd(1) 45 is out of range 1..29 (segments of an MFDTD line)"}}},
  };
  for (const Snapshot& snap : snapshots) {
    SCOPED_TRACE(snap.name);
    testio::TempDir dir;
    case_ = &*std::find_if(std::begin(kCases), std::end(kCases),
                           [&](const Case& c) { return std::string(c.name) == snap.name; });
    copy_fixture();
    full();
    const auto good = lines_of("snapF.snp");
    ASSERT_GT(good.size(), 50u) << log;
    // Files of the names the refused restart would write: kept as they are.
    for (const char* name : {"outR.inf", "outR_01.out", "snapR.snp"}) testio::write_file(name, "kept\n");
    for (const Row& row : snap.rows) {
      auto lines = good;
      auto edit = [&](const char* label, int offset, int item, const char* value) {
        const std::size_t k = *label ? find_line(lines, label) + static_cast<std::size_t>(offset)
                                     : lines.size() - 1 - static_cast<std::size_t>(offset);
        ASSERT_LT(k, lines.size()) << row.what;
        std::istringstream record(lines[k]);
        std::vector<std::string> items;
        for (std::string word; record >> word;) items.push_back(word);
        ASSERT_LT(static_cast<std::size_t>(item), items.size()) << row.what << ": " << lines[k];
        items[static_cast<std::size_t>(item)] = value;
        lines[k].clear();
        for (const std::string& word : items) lines[k] += " " + word;
      };
      edit(row.label, row.offset, row.item, row.value);
      if (row.value2) edit(row.label2, row.offset2, row.item2, row.value2);
      write("snapF.snp", lines);
      expect_refused(row.what, row.message, "READSNP");
    }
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
  const std::string out = restart_to_stop(restart_answers()).out;
  EXPECT_NE(out.find("ERROR: Storage Pointers have become Corrupt!"), std::string::npos) << out;
  EXPECT_NE(out.find("NNODE"), std::string::npos) << out;
  EXPECT_NE(out.find("Abnormal termination of KORVA by CHKNEXC"), std::string::npos) << out;
}

}  // namespace
