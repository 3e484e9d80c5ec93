/*
 * Checks how the key lines of a DIMENSIONS section become required sizes in ndde::e_ndim, how
 * these are compared with the allocated sizes in ndde::nd, and how both are written out and read
 * back. korva_rddim starts on an opened file and stops with PARAMETERS: as the current section. A
 * first run also pre-scans the case files and allocates from the table, while a later run, marked
 * by ctrl::mmm = 2, compares with what exists. Tests of the keys alone therefore set up a later
 * run first. Both tables are indexed from 1, and entry k of one belongs to entry k of the other.
 */
#include "caseinput/dimensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "caseinput/case_files.h"
#include "caseinput/data_lines.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/outppp.h"

namespace {

using caseinput_test::CaseFiles;
using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;

class Dimensions : public CaseFiles {
 protected:
  // Opens a map file whose DIMENSIONS section holds `keys`, as the case
  // reader does before korva_rddim.
  void open_map(const std::string& keys, const std::string& rest = "PARAMETERS:\n TIME_STEP = 1E-4\nENDCASE\n") {
    // The default rest supplies the PARAMETERS: line that ends the key section, along with a valid
    // time step for a first run.
    const std::string path = write("case.map", "DIMENSIONS:\n" + keys + rest);
    // inam gets the full path and tnam the short name; the unknown key warning prints the short
    // one.
    fnames::inam = path;
    fnames::tnam = "case.map";
    open(path);
  }
  // A later run of a multiple run: neither pre-scan nor allocation, and an
  // allocation of the first run large enough for every case.
  void later_run() {
    ctrl::mmm = 2;
    // With INT_MAX available everywhere, no required size can fail the check.
    ndde::nd.fill(INT_MAX);
  }
};

TEST_F(Dimensions, KeysFillTheRequiredSizes) {
  struct Case {
    const char* input;
    const char* keys;
    std::vector<std::pair<int, int>> want;  // entry, value
  };
  // With DATA input some storage keys get a reserve on top of the given number: STOR = 0 becomes
  // 10000, STXFRF = 5 becomes 105 and RTCL = 1 becomes 1001, while CONS stays 3. With SNAP the
  // numbers are taken as they stand. A sum too large for an int is held at INT_MAX, as for STOR =
  // 2147483000. Only the first number after "=" counts, so SUBSYS = 3 4 gives 3, and a repeated
  // key keeps its last value.
  for (const Case& c : {
           // NODES also sets entry 19 to n * (n - 1) / 2 + 1: 10 nodes give 46, none give 1, and
           // 100000 would overflow and give INT_MAX. SPARSITY writes the same entry, so whichever
           // key comes last wins. Entry 9 is 5 when no UMEC line is given.
           Case{"DATA", "NODES = 10\n", {{1, 10}, {19, 46}, {9, 5}}},
           Case{"DATA", "NODES = 0\n", {{1, 0}, {19, 1}}},
           Case{"DATA", "NODES = 10\nSPARSITY = 7\n", {{19, 7}}},
           Case{"DATA", "SPARSITY = 7\nNODES = 10\n", {{19, 46}}},
           Case{"DATA", "NODES = 100000\n", {{1, 100000}, {19, INT_MAX}}},
           Case{"DATA", "STOR = 0\nSTXFRF = 5\nRTCL = 1\n STORC = 2\n CONS = 3\n",
                {{10, 10000}, {59, 105}, {61, 1001}, {30, 1002}, {12, 3}}},
           Case{"SNAP", "STOR = 0\nSTXFRF = 5\nRTCL = 1\n STORC = 2\n",
                {{10, 0}, {59, 5}, {61, 1}, {30, 2}}},
           Case{"DATA", "STOR = 2147483000\n", {{10, INT_MAX}}},
           Case{"DATA", "nodes = 4\nHARM_N = 5\nSTORL = 3\nSTORL = 4\n", {{1, 0}, {27, 1004}}},
           Case{"DATA", "UMEC = 12\nSUBSYS = 3 4\nPGBS=25\nBRANCHES = 2, 5\n",
                {{9, 12}, {2, 3}, {13, 25}, {15, 2}}},
           Case{"DATA", "! a comment\n\n CSCR = 6\nCSCS = 4\n", {{20, 6}, {14, 0}}},  // C in column 1: a comment
       }) {
    // The rows share global state, so it is cleared before each one. The reset has to come first,
    // or it could undo the settings made by later_run and the input kind.
    reset_state();
    later_run();
    assorc::input = c.input;
    open_map(c.keys);
    testing::internal::CaptureStdout();
    korva_rddim();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fnames::section, "PARAMETERS:") << c.keys;
    for (auto [k, v] : c.want) EXPECT_EQ(ndde::e_ndim[k], v) << c.input << " " << c.keys << " entry " << k;
    // These two sizes are also kept outside the table and must agree with it.
    EXPECT_EQ(int2::nmat, ndde::e_ndim[2]);
    EXPECT_EQ(outppp::jplt, ndde::e_ndim[13]);
  }
}

TEST_F(Dimensions, LaterRunKeepsLineEntries) {
  later_run();
  // The value 7 marks every entry, so one that was cleared or replaced can be told from one that
  // was kept.
  for (int k = 1; k <= 70; ++k) ndde::e_ndim[k] = 7;
  // The map's line keys do not replace what the first run's pre-scan sized.
  open_map("MAXMODES = 3\nTLINES = 9\nNODES = 4\n");
  korva_rddim();
  // These entries survive a later run. They include 5 and 6, so MAXMODES = 3 and TLINES = 9 in the
  // map have no effect.
  const std::vector<int> kept = {5,  6,  8,  31, 32, 33, 34, 35, 36, 41, 42, 43, 44, 45,
                                 46, 47, 48, 49, 53, 54, 55, 56, 57, 58, 69, 70};
  for (int k = 1; k <= 70; ++k) {
    const bool keep = std::find(kept.begin(), kept.end(), k) != kept.end();
    // NODES = 4 gives entry 1 the value 4 and entry 19 the value 4 * 3 / 2 + 1 = 7. Entry 9 falls
    // back to 5, and the others outside the list are cleared to 0.
    const int want = k == 1 ? 4 : k == 19 ? 7 : k == 9 ? 5 : keep ? 7 : 0;
    EXPECT_EQ(ndde::e_ndim[k], want) << "entry " << k;
  }
}

TEST_F(Dimensions, WarningsLetReadingGoOn) {
  later_run();
  // Keys are case sensitive, so "nodes" is unknown. Two transformers with at most one winding
  // trigger the other warning.
  open_map("nodes = 4\nTRAFOS = 2\nWINDINGS = 1\n");
  testing::internal::CaptureStdout();
  korva_rddim();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Unknown Dimension in map/snap file"), std::string::npos) << out;
  EXPECT_NE(out.find(" WARNING: Unknown dimension: nodes\n"
                     " or in-line data in map file: case.map\n"
                     " Continuing reading map file\n"),
            std::string::npos)
      << out;
  for (const char* line : {"Detected inconsistency between the number of transformers",
                           " and the maximum number of windings per transformer. ",
                           "The likely cause is an incorrect usage of the script directives",
                           " #TRANSFORMERS and #WINDINGS in custom models."})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  // The unknown key left the NODES entry at zero, and reading still reached the next section.
  EXPECT_EQ(ndde::e_ndim[1], 0);
  EXPECT_EQ(fnames::section, "PARAMETERS:");
}

TEST_F(Dimensions, BadKeyLinesEndTheRun) {
  struct Case {
    const char* keys;
    std::string want;
  };
  // A key without a value and one with blanks after "=" get the same message. A lone "/" ends a
  // list read without supplying a value, which counts as a read error. -2147483648 still fits an
  // int and is reported as negative, but 2147483648 is one too large and fails in the read. CX is
  // indented because a C in column 1 would make the line a comment.
  for (const Case& c : {
           Case{"NODES\n", " Empty dimension for NODES\n"},
           Case{"NODES =   \n", " Empty dimension for NODES\n"},
           Case{"NODES = many\n", " Error while reading map file"},
           Case{"NODES = /\n", " Error while reading map file"},
           Case{"NODES = -3\n", " Negative dimesion           -3  for NODES\n"},
           // The most negative integer is a number like any other.
           Case{" CX = -2147483648\n", " Negative dimesion  -2147483648  for CX\n"},
           Case{" CX = 2147483648\n", " Error while reading map file"},
       }) {
    later_run();
    EXPECT_EXIT(
        {
          stdout_to_stderr();
          open_map(c.keys);
          korva_rddim();
        },
        ended, literal(c.want) + ".*RDDIM")
        << c.keys;
  }
  // A DIMENSIONS: section further down does not help; the first section word decides.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        open(write("snap.map", "PARAMETERS:\nDIMENSIONS:\n"));
        korva_rddim();
      },
      ended, literal(" First section in map/snap file must be DIMENSIONS:\n") + ".*RDDIM");
}

// First run from the case files: the line sections of the pages and of
// INCLUDE files are pre-scanned, and the map file is left just after its
// PARAMETERS: line without anything past ENDCASE being read.
TEST_F(Dimensions, FirstRunPrescanStopsAtEndcaseAndReturnsToParameters) {
  // Line sections are spread over two pages and an INCLUDE file, so the pre-scan has to open all
  // three and come back to the map.
  write("page1.dta", "VOLTAGES:\n 1 0.0\nTLINES:\nENDPAGE\n");
  write("inc.dta", "GLOBAL_TLINES:\nENDPAGE\n");
  write("page2.dta", "IGNORE:\nTLINES:\nBRANCHES:\n 1 2\nENDFILE\n");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  // An impossible time step is set first, so the value checked below must have come from the map.
  e_s1::delt = -1.0;
  // The map ends right at ENDCASE, without even a line end. A scan that went on would meet the end
  // of the file, which ends the run.
  open_map("NODES = 4\nSUBSYS = 1\n",
           "PARAMETERS:\n TITLE = 'x'\n TIME_STEP = 50.0E-6\nMAP: page1.dta\n 1 2 3\n"
           "INCLUDE inc.dta\nMAP: page2.dta\n 4 5\nIGNORE:\nTLINES:\nENDCASE");
  korva_rddim();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(e_s1::delt, 50.0E-6);
  EXPECT_EQ(fnames::section, "PARAMETERS:");
  // The pages and the INCLUDE file have been closed again, leaving the map on the first unit.
  EXPECT_EQ(fnames::iunit, 50);
  EXPECT_EQ(ndde::nd[1], 4);  // allocated from the table
  // TITLE is the first line after PARAMETERS:, so the map was put back there although the scan had
  // already passed TIME_STEP and the pages.
  rdcmnt();
  ASSERT_TRUE(rdcmnt_data_waiting());
  EXPECT_EQ(korva_firstwrd(fnames::dumlin), "TITLE");
}

TEST_F(Dimensions, FirstRunRefusesANonPositiveTimeStep) {
  // later_run is left out so that this goes through the first run, which needs a positive time
  // step. The empty key list is accepted.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        open_map("", "PARAMETERS:\n TIME_STEP = 0.0\nENDCASE\n");
        korva_rddim();
      },
      ended, literal(" ERROR: Undefined, Zero or Negative time-step\n") + ".*RDDIM");
}

// Golden block: entry k holds k (3 to 7 for the MFDTD keys 53 to 57), ND k
// holds 1000 + k.
const char* const kBlock =
    " \n"
    " DIMENSIONS:                Used       Available\n"
      " ! ELECTRICAL SYSTEM DIMENSIONS\n"
      " NODES                 =       1            1001\n"
      " SUBSYS                =       2            1002\n"
      " WINDINGS              =       3            1003\n"
      " TRAFOS                =       4            1004\n"
      " SUBSYSPAGE            =       7            1007\n"
      " UMEC                  =       9            1009\n"
      " BRANCHES              =      15            1015\n"
      " SPARSITY              =      19            1019\n"
      " ! CONTROL/SIGNALS DIMENSIONS\n"
      " STOR                  =      10            1010\n"
      " VARS                  =      11            1011\n"
      " CONS                  =      12            1012\n"
      " PGBS                  =      13            1013\n"
      " CX                    =      16            1016\n"
      " CXMAP                 =      17            1017\n"
      " NNODES                =      21            1021\n"
      " NPAGES                =      22            1022\n"
      " STOL                  =      23            1023\n"
      " STOI                  =      24            1024\n"
      " STOF                  =      25            1025\n"
      " STOC                  =      26            1026\n"
      " STORL                 =      27            1027\n"
      " STORI                 =      28            1028\n"
      " STORF                 =      29            1029\n"
      " STORC                 =      30            1030\n"
      " TX                    =      37            1037\n"
      " TXRX                  =      38            1038\n"
      " RTCL                  =      61            1061\n"
      " RTCI                  =      62            1062\n"
      " RTCF                  =      63            1063\n"
      " RTCC                  =      64            1064\n"
      " STXFRL                =      51            1051\n"
      " STXFRI                =      52            1052\n"
      " STXFRF                =      59            1059\n"
      " STXFRC                =      60            1060\n"
      " ! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS\n"
      " MAXMODES              =       5            1005\n"
      " TLINES                =       6            1006\n"
      " MAXPOLES              =       8            1008\n"
      " TRAVWAVES             =      31            1031\n"
      " TRANSFORMS            =      32            1032\n"
      " TRANSPOLES            =      33            1033\n"
      " ATTPOLES              =      34            1034\n"
      " SURGEPOLES            =      35            1035\n"
      " NUMMODES              =      36            1036\n"
      " ! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS\n"
      " TLINES-PH             =      41            1041\n"
      " NUMMODES-PH           =      42            1042\n"
      " MAXMODES-PH           =      43            1043\n"
      " TRAVWAVES-PH          =      44            1044\n"
      " PROP-PH               =      45            1045\n"
      " HSERC-PH              =      46            1046\n"
      " YCSERC-PH             =      47            1047\n"
      " XHK-PH                =      48            1048\n"
      " MAXPOLES-PH           =      49            1049\n"
      " ! MFDTD TLINE DIMENSIONS\n"
      " TLINES-MFDTD          =       3            1053\n"
      " NUMMODES-MFDTD        =       4            1054\n"
      " MAXMODES-MFDTD        =       5            1055\n"
      " MAXPOLES-MFDTD        =       6            1056\n"
      " MAXINC-MFDTD          =       7            1057\n"
      " TLINES-TOTAL          =      58            1058\n"
      " ! LNK TLINE DIMENSIONS\n"
      " LNK-SERVERS           =      69            1069\n"
      " LNK-CLIENTS           =      70            1070\n"
      " CSCS                  =      14            1014\n"
      " CSCR                  =      20            1020\n"
    "  \n";

void fill_block_table() {
  for (int k = 1; k <= 70; ++k) {
    // Required and available sizes differ for each entry, so a swapped column or a wrong index
    // shows in the text: entry 54 prints 4 and 1054.
    ndde::e_ndim[k] = k >= 53 && k <= 57 ? k - 50 : k;
    ndde::nd[k] = 1000 + k;
  }
}

TEST_F(Dimensions, WriterLayoutAndReadBackUnderSnap) {
  fill_block_table();
  std::ostringstream out;
  // The stream form and the unit form must produce the same text.
  korva_writedim(out);
  EXPECT_EQ(out.str(), kBlock);
  testing::internal::CaptureStdout();
  korva_writedim(6);  // the console unit
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kBlock);

  // Written to a unit, then read back as a snapshot's first section.
  const std::string path = dir_ + "/dims.snp";
  ASSERT_TRUE(kv::units().open(70, path, kv::Units::Mode::new_file));
  // The block can serve as input because its headings begin with "!" and the reader takes the
  // first number, the used size, and ignores the available one. The leading blank keeps CONS, CX
  // and the other C keys from being read as comments. SPARSITY comes after NODES, so its number
  // replaces the derived one.
  korva_writedim(70);
  *kv::units().writer(70) << "PARAMETERS:\n";
  // The unit is closed before the same file is opened for reading.
  kv::units().close(70);
  // korva_rddim overwrites the table, so the expected values are copied first.
  std::array<int, 71> written = ndde::e_ndim;
  for (int k : {18, 39, 40, 50, 65, 66, 67, 68}) written[k] = 0;  // no key

  // SNAP adds no reserve, so STOR comes back as 10. The file stops at PARAMETERS:, with no time
  // step or ENDCASE, so reading must not go beyond that line.
  assorc::input = "SNAP";
  open(path);
  korva_rddim();
  EXPECT_EQ(fnames::section, "PARAMETERS:");
  for (int k = 1; k <= 70; ++k) EXPECT_EQ(ndde::e_ndim[k], written[k]) << "entry " << k;
}

TEST_F(Dimensions, CheckOnALaterRunReportsEveryShortDimension) {
  ctrl::mmm = 2;
  // Ten are available everywhere. SUBSYS = 10 just fits and is not reported, while 11 for TXRX is
  // one too many.
  ndde::nd.fill(10);
  // The shortages are collected before the run ends and appear in table order, not input order:
  // BRANCHES comes first in the map but is listed after NODES and CSCS.
  const std::string want =
      " ERROR: Insufficient # of nodes (ND1):\n"
      " Required:   20;   Available:   10\n"
      " ERROR: Insufficient CSCS array size (ND14):\n"
      " Required:   12;   Available:   10\n"
      " ERROR: Insufficient # of branches (ND15):\n"
      " Required:   30;   Available:   10\n"
      " ERROR: Insufficient wireless\n"
      "        transmitters and receivers (ND38):\n"
      " Required:   11;   Available:   10\n"
      " ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
      " NDCHECK: Report this problem. \n";
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        open_map("BRANCHES = 30\nNODES = 20\nTXRX = 11\n CSCS = 12\nSUBSYS = 10\n");
        korva_rddim();
      },
      ended, literal(want) + ".*NDCHECK");
}

}  // namespace
