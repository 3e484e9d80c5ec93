// Initial voltages, page stores, control values and maps, plotted channels,
// channel names and radio-link slots.
#include "caseinput/value_sections.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

#include "base/text.h"
#include "caseinput/case_reader_fixture.h"
#include "state/e_s0.h"
#include "state/outppp.h"
#include "state/radiolinks.h"
#include "state/telmav3.h"

namespace {

using caseinput_test::CaseReader;
using caseinput_test::ended;
using caseinput_test::literal;

using ValueSections = CaseReader;

TEST_F(ValueSections, Voltages) {
  const std::string p = page("p.dta", "VOLTAGES:\n 1 1.5\n 0 7.5\n 2 9.0\n 3 -2.0\nENDPAGE\n");
  const std::string out = read(map("NODES = 4\nSUBSYS = 1\n", "MAP: " + p + "\n 1 3 4 0 2\n 0 0\n"));
  EXPECT_EQ(out, " ***WARN*** RDVOLTS: Invalid node #\n"
                 " WARNING: RDVOLTS: Invalid node # on data line:\n " +
                     kv::pad(" 0 7.5", 50) + "\n in data file " + p.substr(0, 12) + "...Data ignored\n");
  EXPECT_DOUBLE_EQ(e_s0::vdc(4, 1), 1.5);
  EXPECT_DOUBLE_EQ(e_s0::vdc(2, 1), -2.0);
  EXPECT_EQ(e_s0::mbus(1), 4);
}

TEST_F(ValueSections, PageStores) {
  // A store section may come more than once, and its lines may name entries in any order. STOL
  // entry 2 is first set false and then true by the last section, so the later value has to win.
  read(map("STOL = 2\nSTOI = 2\nSTOF = 3\nSTOC = 1\n",
           "STOL:\n 1 T\n 2 .FALSE.\nSTOF:\n 3 2.5\nSTOI:\n 2 -7\nSTOF:\n 1 1e3\nSTOC:\n 1 (1.5,-2)\nSTOL:\n"
           " 2 .TRUE.\n"));
  EXPECT_TRUE(telmav3::stol(1));
  EXPECT_TRUE(telmav3::stol(2));
  EXPECT_EQ(telmav3::stoi(2), -7);
  EXPECT_DOUBLE_EQ(telmav3::stof(3), 2.5);
  EXPECT_DOUBLE_EQ(telmav3::stof(1), 1000.0);
  EXPECT_EQ(telmav3::stoc(1), std::complex<double>(1.5, -2.0));
}

TEST_F(ValueSections, ControlValuesAndMaps) {
  // Each CXMAP list starts with its count and may run over lines: 3 7 8 and 9 form one list. The
  // CX section in between does not end the run, so 5 6 and 7 8 9 fill places 1 to 5. STOL: ends
  // it, and the 4 then overwrites the 5 in place 1.
  read(map("CX = 3\nCXMAP = 8\n", "CXMAP:\n 2 5 6\nCX:\n 3 0.25\nCXMAP:\n 3 7 8\n 9\nSTOL:\nCXMAP:\n 1 4\n"));
  EXPECT_DOUBLE_EQ(telmav3::cx(3), 0.25);
  // Within one run of sections the lists append; the next run starts at 1.
  const int want[] = {4, 6, 7, 8, 9, 0};
  // The sixth place checks that nothing is stored past the five listed values.
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(telmav3::cxmap(k), want[k - 1]) << k;
}

TEST_F(ValueSections, ChannelSelectionAndNames) {
  // Three channels mean that exactly three lines are taken as names, whatever they hold. A leading
  // exclamation mark or blank stays part of the name, and STOL: after them is a heading again.
  const std::string out = read(map("PGBS = 3\n", "MPGBS:\n 2 3 1\n 1 2\nPGBList:\nVa\n! Vb\n  Ic, rms\nSTOL:\n"));
  EXPECT_EQ(out, "");
  EXPECT_EQ(outppp::mplt, 1);  // the second record replaces the first
  EXPECT_EQ(outppp::mpgbi(1), 2);
  EXPECT_EQ(outppp::pgbname(1), kv::pad("Va", 200));
  EXPECT_EQ(outppp::pgbname(2), kv::pad("! Vb", 200));
  EXPECT_EQ(outppp::pgbname(3), kv::pad("  Ic, rms", 200));
}

// Names without channels are passed over instead of being met again and again.
TEST_F(ValueSections, NamesWithoutChannels) {
  EXPECT_EQ(read(map("", "PGBList:\nVa\nVb\nSTOL:\n")), "");
}

TEST_F(ValueSections, RadioLinks) {
  // Each list gives its count first and appends to the one before. The second has count 2 with 9
  // on the same line and 2 on the next, so the table reads 1 4 7 9 2.
  read(map("TX = 9\nTXRX = 6\n", "RADIOLINKS:\n 3 1 4 7\n 2 9\n 2\n"));
  const int want[] = {1, 4, 7, 9, 2, 0};
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(radiolinks::txrx(k), want[k - 1]) << k;
}

TEST_F(ValueSections, Errors) {
  struct Case {
    // dims goes into the dimension part of the map and rest holds its sections. want is a regular
    // expression in which a blank followed by a plus sign matches one or more blanks, not a plus.
    std::string dims, rest, want;
  };
  // Limits are tried on both sides, and for lists also on the running total: 3 and then 2 entries
  // do not fit a table of 4. Bad radio link indices are all reported before the stop, so 0 and 10
  // both appear while 9, equal to TX, passes.
  for (const Case& c : {
           Case{"STOF = 3\n", "STOF:\n 4 1.0\n", literal(" STOF Dimension out of bounds in MAP file\n") + ".*RDSTOX"},
           Case{"STOI = 3\n", "STOI:\n 0 1\n", literal(" STOI Dimension out of bounds in MAP file\n") + ".*RDSTOX"},
           Case{"STOF = 3\n", "STOF:\n 1 x\n", literal(" Error while reading data\n") + ".*RDSTOX"},
           Case{"CX = 3\n", "CX:\n 4 1.0\n", literal(" CX Dimension out of bounds in MAP file\n") + ".*RDCXMAPPING"},
           Case{"CXMAP = 8\n", "CXMAP:\n 0\n", literal(" CXMAP Dimension out of bounds in MAP file\n") + ".*RDCXMAPPING"},
           Case{"CXMAP = 4\n", "CXMAP:\n 3 1 2 3\n 2 4 5\n",
                literal(" CXMAP Dimension out of bounds in MAP file\n") + ".*RDCXMAPPING"},
           // Plotted channels: the count within the channel table, each
           // index one of the case's channels.
           Case{"PGBS = 3\n", "MPGBS:\n 11 1 1 1 1 1 1 1 1 1 1 1\n",
                literal(" Invalid number of plotted output channels: ") + " +11\n.*RDMPGB"},
           Case{"PGBS = 3\n", "MPGBS:\n -1\n", literal(" Invalid number of plotted output channels: ") + " +-1\n.*RDMPGB"},
           Case{"PGBS = 3\n", "MPGBS:\n 2 3 4\n", literal(" Invalid plotted output channel: ") + " +4\n.*RDMPGB"},
           Case{"PGBS = 3\n", "MPGBS:\n 2 0 1\n", literal(" Invalid plotted output channel: ") + " +0\n.*RDMPGB"},
           Case{"PGBS = 3\n", "PGBList:\nVa\n", literal(" Unexpected End_Of_File\n") + ".*RDPGBLIST"},
           Case{"TX = 9\nTXRX = 4\n", "RADIOLINKS:\n 3 1 2 3\n 2 4 5\n",
                literal(" Invalid # of wireless radio links: ") + " +2\n.*Map/snap file name: .*SET_RADIO"},
           Case{"TX = 9\nTXRX = 4\n", "RADIOLINKS:\n -1\n",
                literal(" Invalid # of wireless radio links: ") + " +-1\n.*SET_RADIO"},
           Case{"TX = 9\nTXRX = 4\n", "RADIOLINKS:\n 3 0 9 10\n",
                literal(" Invalid wireless radio link index: ") + " +0\n" +
                    literal(" Invalid wireless radio link index: ") + " +10\n" +
                    literal(" Errors occurred in RADIOLINKS section of mapfile\n") + ".*SET_RADIO"},
           Case{"", "RADIOLINKS:\nSTOL:\n", literal(" Unexpected end of radio link mapping\n") + ".*SET_RADIO"},
       }) {
    EXPECT_EXIT(read_to_stderr(map(c.dims, c.rest)), ended, c.want) << c.rest;
  }
}

}  // namespace
