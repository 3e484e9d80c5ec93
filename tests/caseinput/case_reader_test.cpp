// The case reader: defaults, section dispatch, page files, end of case.
#include "caseinput/case_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "caseinput/case_reader_fixture.h"
#include "runctl/ss_matrices.h"
#include "state/assorc.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/telmav3.h"

namespace {

using caseinput_test::CaseReader;
using caseinput_test::ended;
using caseinput_test::literal;

double gm(int ss, int i, int j) {
  e_s0::RealView v;
  e_s0::assign_gm_ptr(ss, v);
  return v(i, j);
}

TEST_F(CaseReader, MinimalMapReadsWithoutMessage) {
  const std::string out = read(map("", "", " TIME_STEP = 50e-6\n PRINT_STEP = 120e-6\n FINISH_TIME = 0.01\n"));
  EXPECT_EQ(out, "");
  EXPECT_DOUBLE_EQ(e_s1::delt, 50e-6);
  EXPECT_DOUBLE_EQ(e_s1::print, 100e-6);
  EXPECT_DOUBLE_EQ(e_s1::fintim, 0.01);
  EXPECT_EQ(assorc::title, "**Untitled**");
  EXPECT_EQ(fnames::iunit, 49);
  EXPECT_EQ(telmav3::nnode, 0);
}

// Two pages in one subsystem: node blocks, the sections of each page with
// the page's node base, skipped and unknown sections, and the map file
// going on after each page.
TEST_F(CaseReader, PagesAndSectionsAreDispatched) {
  const std::string skipped = page("skipped.dta", " 4 5 6\nENDPAGE\n");
  const std::string p1 = page("p1.dta",
                              "! first page\n"
                              "VOLTAGES:\n 1 5.0\n"
                              "BRANCHES:\n 1 2 R 10 0 0 0 0 0 0 0 0 0\n 2 0 R 20 0 0 0 0 0 0 0 0 0\n"
                              "DATADSD:\n 1 2 3\nINCLUDE '" + skipped + "'\nDATADSO:\n"
                              "FOO:\n some data\n"
                              "TRANSFORMERS:\n -1 0 0\n 1 0 10.0\nTLINES:\n"
                              "ENDPAGE\n");
  const std::string p2 = page("p2.dta", "BRANCHES:\n 1 2 R 5 0 0 0 0 0 0 0 0 0\nIGNORE:\n x\nENDPAGE\n");
  const std::string out = read(map("NODES = 3\nSUBSYS = 1\nSTOF = 5\n",
                                   "MAP: " + p1 + "\n 1 2 1 2\n 0 0\n"
                                   "STOF:\n 3 2.5\n"
                                   "MAP: " + p2 + "\n 1 2 3 1\n 0 0\n"));
  EXPECT_EQ(out, " READDATA: Unknown data file section: FOO:\n");
  EXPECT_EQ(fnames::iunit, 49);
  EXPECT_EQ(telmav3::nnode, 8);
  const int table[] = {1, 0, 1, 2, 1, 0, 3, 1};
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(telmav3::node(k), table[k - 1]) << k;
  EXPECT_EQ(int2::insb(1), 3);
  EXPECT_EQ(e_s0::mbus(1), 3);
  EXPECT_DOUBLE_EQ(e_s0::vdc(1, 1), 5.0);
  EXPECT_DOUBLE_EQ(telmav3::stof(3), 2.5);
  // Branch 3 joins global 3 and 1: the second page's own node base.
  EXPECT_EQ(branches::ief(3, 1), 3);
  EXPECT_EQ(branches::iet(3, 1), 1);
  EXPECT_DOUBLE_EQ(gm(1, 1, 2), 0.1);
  EXPECT_DOUBLE_EQ(gm(1, 2, 2), 0.05);
  EXPECT_DOUBLE_EQ(gm(1, 1, 3), 0.2);
  EXPECT_DOUBLE_EQ(gm(1, 3, 1), 0.2);
}

// An INCLUDE line where a section is expected is reported, and reading goes
// on at the first section of the included file.
TEST_F(CaseReader, IncludeWhereASectionIsExpected) {
  const std::string inc = page("inc.dta", " 9 9\nBRANCHES:\n 1 0 R 4 0 0 0 0 0 0 0 0 0\nENDPAGE\n");
  const std::string p1 = page("p1.dta", "DATADSD:\nINCLUDE '" + inc + "'\nENDPAGE\n");
  const std::string out = read(map("NODES = 1\nSUBSYS = 1\n",
                                   "MAP: " + p1 + "\n 1 1 1\n 0 0\n"));
  EXPECT_EQ(out, "");  // skipped inside DATADSD:
  const std::string p3 = page("p3.dta", "BRANCHES:\nINCLUDE '" + inc + "'\nENDPAGE\n");
  reset_reader();
  const std::string out3 = read(map("NODES = 1\nSUBSYS = 1\n",
                                    "MAP: " + p3 + "\n 1 1 1\n 0 0\n"));
  EXPECT_EQ(out3, " READDATA: Unknown data file section: INCLUDE:\n");
  EXPECT_EQ(int2::insb(1), 1);
  EXPECT_DOUBLE_EQ(gm(1, 1, 1), 0.25);
}

// Every run reads the whole case again: counters, stamps and node table
// start afresh instead of adding to the previous run's.
TEST_F(CaseReader, LaterRunReadsTheCaseAgainFromScratch) {
  const std::string p1 = page("p1.dta", "BRANCHES:\n 1 2 R 10 0 0 0 0 0 0 0 0 0\n 2 0 RS 1 0 0 0 0 0 0 0 0 0\nENDPAGE\n");
  const std::string m = map("NODES = 2\nSUBSYS = 1\n", "MAP: " + p1 + "\n 1 2 1 2\n 0 0\n");
  read(m);
  ctrl::mmm = 2;
  ctrl::firstrun = false;
  const std::string out = read(m);
  EXPECT_EQ(out, "");
  EXPECT_EQ(int2::insb(1), 2);
  EXPECT_EQ(branches::nsw(1), 1);
  EXPECT_EQ(telmav3::nnode, 4);
  EXPECT_DOUBLE_EQ(gm(1, 1, 2), 0.1);
  EXPECT_DOUBLE_EQ(gm(1, 2, 2), 0.0);  // the switch is not stamped
  EXPECT_EQ(fnames::iunit, 49);
}

TEST_F(CaseReader, NodesWithoutSubsystemStopTheFirstRun) {
  EXPECT_EXIT(read_to_stderr(map("NODES = 4\n", "")), ended,
              literal(" If you have electrical nodes you must have\n at least one subsystem.\n") +
                  ".*ENDCASE");
}

TEST_F(CaseReader, EndcaseInAPageFile) {
  const std::string p1 = page("p1.dta", "DATADSD:\nENDCASE\n");
  const std::string m = map("", "MAP: " + p1 + "\n 0 0\n 0 0\n");
  EXPECT_EXIT(read_to_stderr(m), ended,
              literal(" Missplaced ENDCASE: keyword in data file\n"
                      " Probably this should have been an ENDPAGE:\n") +
                  ".*ENDCASE");
  // On a later run the case ends there, with every file closed.
  read(map("", "", caseinput_test::kParameters, "first.map"));
  ctrl::mmm = 2;
  read(m);
  EXPECT_EQ(fnames::iunit, 49);
}

// A data line after a page's end can never be read: the read stops instead
// of coming back to it for ever.
TEST_F(CaseReader, DataLineAfterTheEndOfAPage) {
  const std::string p1 = page("p1.dta", "DATADSD:\nENDPAGE\n");
  EXPECT_EXIT(read_to_stderr(map("", "MAP: " + p1 + "\n 0 0\n 0 0\n 7 8 9\n")), ended,
              literal(" Data line after the end of a page: 7 8 9\n") + ".*" +
                  literal(" 7 8 9") + ".*ENDPAGE");
}

// (On the first run the dimension pre-scan meets it first.)
TEST_F(CaseReader, EndpageInTheMapFile) {
  read(map("", "", caseinput_test::kParameters, "first.map"));
  ctrl::mmm = 2;
  EXPECT_EXIT(read_to_stderr(map("", "ENDPAGE\n")), ended,
              literal(" Extra pages in map file: ") + ".*case.map.*ENDPAGE");
}

TEST_F(CaseReader, PageFileMustBeginWithASection) {
  const std::string p1 = page("p1.dta", " 1 2 3\nDATADSD:\nENDPAGE\n");
  EXPECT_EXIT(read_to_stderr(map("", "MAP: " + p1 + "\n 0 0\n 0 0\n")), ended,
              literal(" Page data file " + p1 + " does not begin with a section word\n") +
                  ".*READDATA");
}

TEST_F(CaseReader, SubsysdimAfterTheFirstPageStops) {
  const std::string p1 = page("p1.dta", "DATADSD:\nENDPAGE\n");
  EXPECT_EXIT(read_to_stderr(map("NODES = 2\nSUBSYS = 1\n",
                                 "MAP: " + p1 + "\n 1 0\n 0 0\nSUBSYSDIM:\n 1 2\n",
                                 caseinput_test::kParameters + " USE_SUBSYSDIM = YES\n")),
              ended, literal(" SUBSYSDIM: must come before the first page\n") + ".*READSSDIM");
}

// Per-subsystem matrices sized by SUBSYSDIM:; a node above its subsystem's
// size stops the read before anything is stamped.
TEST_F(CaseReader, PerSubsystemMatrices) {
  const std::string p1 = page("p1.dta", "BRANCHES:\n 1 2 R 2 0 0 0 0 0 0 0 0 0\nENDPAGE\n");
  const std::string p2 = page("p2.dta", "BRANCHES:\n 1 0 R 4 0 0 0 0 0 0 0 0 0\nENDPAGE\n");
  const std::string dims = "NODES = 5\nSUBSYS = 2\n";
  const std::string params = caseinput_test::kParameters + " USE_SUBSYSDIM = YES\n";
  read(map(dims, "SUBSYSDIM:\n 2 3 2\nMAP: " + p1 + "\n 1 2 1 3\n 0 0\nMAP: " + p2 + "\n 2 1 2\n 0 0\n",
           params));
  e_s0::RealView v1, v2;
  e_s0::assign_gm_ptr(1, v1);
  e_s0::assign_gm_ptr(2, v2);
  EXPECT_EQ(v1.size(), 3);
  EXPECT_EQ(v2.size(), 2);
  EXPECT_DOUBLE_EQ(v1(1, 3), 0.5);
  EXPECT_DOUBLE_EQ(v2(2, 2), 0.25);

  const std::string p3 = page("p3.dta", "BRANCHES:\n 1 0 R 4 0 0 0 0 0 0 0 0 0\nENDPAGE\n");
  reset_reader();
  EXPECT_EXIT(read_to_stderr(map(dims, "SUBSYSDIM:\n 2 3 2\nMAP: " + p3 + "\n 2 1 3\n 0 0\n", params)),
              ended,
              literal(" Node") + " +3 is above the matrix size of subsystem +2 : +2\n.*KORVA_NODE");
}

// USE_SUBSYSDIM without SUBSYSDIM: the global layout, with a warning.
TEST_F(CaseReader, UseSubsysdimWithoutSizesTakesTheGlobalLayout) {
  const std::string p1 = page("p1.dta", "BRANCHES:\n 1 0 R 2 0 0 0 0 0 0 0 0 0\nENDPAGE\n");
  const std::string out = read(map("NODES = 4\nSUBSYS = 1\n", "MAP: " + p1 + "\n 1 1 4\n 0 0\n",
                                   caseinput_test::kParameters + " USE_SUBSYSDIM = YES\n"));
  EXPECT_NE(out.find("the matrices take the global layout"), std::string::npos) << out;
  EXPECT_FALSE(ndde::use_subsysdim);
  EXPECT_DOUBLE_EQ(gm(1, 4, 4), 0.5);
}

}  // namespace
