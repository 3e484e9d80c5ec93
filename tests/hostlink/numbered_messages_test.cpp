/*
 * Pins down, character by character, what outmsg and errhan print for numbered messages, and which
 * numbers end the run. Numbers that return are called in this process with std::cout diverted into
 * a string. Fatal ones exit, so they run in death-test children whose whole error stream is
 * compared. Two further tests walk the message table itself, checking its rows and the fatal flag.
 * The tests share global state (misses::imis, ndde::nd, fnames::dumlin), so those that change it
 * in this process set it first and clear it afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "hostlink/messages.h"
#include "hostlink/numbered_message_table.h"
#include "state/fnames.h"
#include "state/korio.h"
#include "state/misses.h"
#include "state/ndde.h"

namespace {

using kv::pad;

// Standard output of one outmsg call.
std::string message(int n, std::array<int, 3> i = {}, std::array<double, 2> r = {},
                    const std::string& text = "") {
  std::ostringstream captured;
  // The old buffer must be put back before captured is destroyed, or std::cout would go on writing
  // through a dead pointer. This only suits numbers that return: a fatal one would exit the test
  // program from inside outmsg.
  std::streambuf* const saved = std::cout.rdbuf(captured.rdbuf());
  outmsg(n, i[0], i[1], i[2], r[0], r[1], text);
  std::cout.rdbuf(saved);
  return captured.str();
}

// In a death-test child: standard output joins standard error, which the
// death test compares.
void to_stderr() { std::cout.rdbuf(std::cerr.rdbuf()); }

// The parentheses matter: they ask for 56 copies of '-'. Braces would pick the initializer-list
// constructor and give the two characters "8-", as 56 is the code of '8'.
const std::string kDashes(56, '-');
const std::string kHeader = "\n **** ERROR IN READING OF DATA FILE!  ****\n";
const std::string kContinuing = "\n **** EXECUTION CONTINUING ****\n\n";
const std::string kTerminating = "\n **** EXECUTION TERMINATING  ****\n\n";

// Each case holds the arguments of one outmsg call and the exact text wanted, blanks and line ends
// included. Members left as {} are zeros.
TEST(NumberedMessage, Lines) {
  struct Case {
    int n;
    std::array<int, 3> i;
    std::array<double, 2> r;
    std::string text;
    std::string want;
  };
  // Fields keep their width whatever the value. In message 203 the first number has three places
  // and the second eight, so 1 prints as "  1", while 1000 becomes *** and the nine digits of
  // 123456789 become eight asterisks.
  const Case cases[] = {
      // Plain text, one line and several.
      {101, {}, {}, "", "\n **** NON-VALID RESPONSE ****\n"},
      {302, {}, {}, "",
       "\n"
       " IS A SNAPSHOT REQUIRED? \n"
       " ENTER 0 FOR NO SNAPSHOT,\n"
       "       1 FOR A SINGLE SNAP,\n"
       "      -1 FOR INCREMENTAL SNAPS TO SAME FILE,\n"
       "      -2 FOR INCREMENTAL SNAPS TO NEW FILES:\n"},
      {306, {}, {}, "",
       "\n"
       " DO YOU WANT TO RE-LABEL THE OUTPUT OF TIME TO START AT 0.0,\n"
       " OR DO YOU WANT TIME TO START AT THE SNAPSHOT TIME?\n"
       " ( THE VARIABLE 'TIME' IS NOT RE-LABELLED, ONLY THE OUTPUT OF TIME )\n"
       " ENTER 0 TO NOT RE-LABEL TIME,\n"
       " ENTER 1 TO RE-LABEL TIME TO START FROM 0.0: \n"},
      {108, {}, {}, "", "\n **** THIS IS YOUR LAST CHANCE! ****\n\n"},
      // Integer fields; a value too wide for its field prints asterisks.
      {219, {7}, {}, "", " => This run is   7% complete.\n"},
      {219, {100}, {}, "", " => This run is 100% complete.\n"},
      {203, {1, 5}, {}, "", "\nNumber of Matrix Switchings in SS#   1 is:        5\n"},
      {203, {1000, 123456789}, {}, "", "\nNumber of Matrix Switchings in SS# *** is: ********\n"},
      {232, {2018, 3, 4}, {}, "", "\n KORVA AC & DC Simulation run on 2018-03-04\n"},
      {233, {9, 5, 0}, {}, "", " The Current Time is  09:05:00\n\n\n"},
      {240, {23, 59, 7}, {}, "", "          Stop Time: 23:59:07\n"},
      {226, {12, -3, 2}, {}, "",
       " **** CHATTER DETECTED IN CURRENT FROM NODE   12 TO NODE   -3 IN SS   2 ! ****\n"},
      {104, {50}, {}, "",
       "\n **** YOU HAVE ASKED FOR MORE THAN THE DIMENSIONED NUMBER OF OUTPUT CHANNELS (  50)! ****\n"
       "      ONLY THE MAXIMUM WILL BE PROVIDED!\n"
       " **** PLEASE ENSURE THAT NO PGB NUMBER GREATER THAN   50 IS REFERENCED! ****\n" +
           kContinuing},
      // Real fields: F, and G in both its fixed and exponent forms.
      {231, {}, {4.6}, "", "\n\n\n\n" + kDashes + "\n    KORVA  Version 4.60\n" + kDashes + "\n"},
      {263, {}, {13.8, 0.021}, "", " FWAV22 MEASURING  13.80KV BUS DETECTS0.021 PU UNBALANCE\n"},
      {205, {3}, {12.5}, "", "      VAR(   3) IS =  12.500000    \n"},
      {220, {}, {-1.5, 1000.0}, "",
       "\n          " + std::string(" -1.50    ") + std::string(39, ' ') + " 0.100E+04\n"},
      {318, {}, {0.05}, "",
       "\n THIS CASE WILL START AT T =  0.500000E-01 SECONDS\n ENTER NEW FINISH TIME:\n"},
      // nint(r1): halves away from zero.
      {249, {1, 2, 3}, {2.5}, "",
       "\n **** WARNING ****\n"
       " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM   3 CONNECTED TO BUSSES:    1   2   3\n"},
      {249, {1, 2, 3}, {-2.5}, "",
       "\n **** WARNING ****\n"
       " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM  -3 CONNECTED TO BUSSES:    1   2   3\n"},
      // Text fields take exactly their prefix of the 72-character text.
      {234, {}, {}, "case_a.map", "\n         Input file: " + pad("case_a.map", 34) + "\n"},
      {234, {}, {}, std::string(30, 'x') + "abcdefgh",
       "\n         Input file: " + std::string(30, 'x') + "abcd\n"},
      {207, {3}, {2.5}, "MAXIMUM",
       "      THE MAXIMUM PGB # SO FAR =  2.5000000    .\n"
       "      THIS WAS GENERATED DURING RUN #    3\n\n\n"},
      {218, {}, {0.0125}, "I    *", "   0.012500" + pad("I    *", 53) + "\n"},
      {210, {}, {}, "run.snp", "\n **** SNAPSHOT WRITTEN TO FILE: " + pad("run.snp", 32) + "\n\n"},
      // Message 40: the header and the continuing lines only.
      {40, {}, {}, "", kHeader + kContinuing},
      {110, {}, {}, "", kContinuing},
      // Numbers without a text of their own print a neighbour's.
      {150, {}, {}, "", "\n **** NON-VALID RESPONSE ****\n"},
      {250, {4}, {}, "",
       "\n ****    4 MULTIPLE RUNS ARE COMPLETED ****\n"
       " **** NOW TO GENERATE OUTPUT FOR THE OPTIMUM RUN ****\n\n"},
      {290, {}, {}, "", " PARAMETER XA EXCEEDS RANGE 0.05<XA<0.35\n" + kContinuing},
      {350, {}, {}, "", "\n IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? \n ENTER 0 FOR DATA,  1 FOR SNAPSHOT:\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.n, c.i, c.r, c.text), c.want) << "message " << c.n;
}

// The count starts at 1, so the test shows that 106 and 107 add to it and do not merely set it: 1
// + 1 + 1 = 3. Messages 101 and 103 must leave it at 3.
TEST(NumberedMessage, SnapshotProblemsCountAMiss) {
  misses::imis = 1;
  // The file name field takes ten characters, so "snapfile.snp" prints as "snapfile.s".
  EXPECT_EQ(message(106, {}, {}, "snapfile.snp"),
            "\n **** PROBLEM WITH SNAP-SHOT FILE snapfile.s ! ****\n"
            "      ( DOES THIS FILE EXIST? )\n"
            "      PLEASE RE-ENTER SNAP FILE NAME:\n");
  message(107);
  EXPECT_EQ(misses::imis, 3);
  message(101);
  message(103);
  EXPECT_EQ(misses::imis, 3);
  // The counter is global and errhan ends the run on the fourth miss, so it must not be left at 3
  // for a later test.
  misses::imis = 0;
}

// Splits at commas. An empty list gives no parts, so a row without arguments yields no items.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  std::istringstream in(list);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

// Every row: its items match its descriptors and its format renders as
// many lines as it has records.
TEST(NumberedMessage, TableRowsAreWellFormed) {
  // Rows must be in ascending order and must not overlap: each first number lies above the last
  // number of the row before. Gaps between rows are allowed.
  int previous = 0;
  for (const auto& m : kv::messages::numbered_messages()) {
    SCOPED_TRACE(m.first);
    EXPECT_GT(m.first, previous);
    EXPECT_LE(m.first, m.last);
    previous = m.last;
    const std::string format = m.format;
    // A row may have no format; its range is still checked above, but there is nothing to render.
    if (format.empty()) continue;
    int descriptors = 0, slashes = 0;
    bool quoted = false;
    // Starts at 1 because the test for a descriptor looks back one character. Slashes and letters
    // inside quotes are text and do not count; a doubled apostrophe flips the flag twice and so
    // leaves it unchanged.
    for (std::size_t k = 1; k < format.size(); ++k) {
      const char c = format[k];
      if (c == '\'') quoted = !quoted;
      if (quoted || c == '\'') continue;
      if (c == '/') ++slashes;
      const char before = format[k - 1];
      // A descriptor letter counts only straight after a comma, an opening parenthesis or a slash.
      // One with a repeat count, such as 3I4, would be missed here and make the comparison with
      // the items fail.
      if (std::string("IFGA").find(c) != std::string::npos && std::string(",(/").find(before) != std::string::npos)
        ++descriptors;
    }
    kv::fmt::Items items;
    for (const std::string& a : split(m.args)) {
      // The first letter gives the type of the item: t34 becomes a text of 34 characters, r a
      // real, and all else an integer.
      if (a[0] == 't') items.emplace_back(std::string(std::stoul(a.substr(1)), 'x'));
      else if (a[0] == 'r') items.emplace_back(1.5);
      else items.emplace_back(12);
    }
    EXPECT_EQ(descriptors, static_cast<int>(items.size()));
    const std::string text = kv::fmt::format_items(format, items);
    // None of the sample items holds a line end, so a format with three unquoted slashes has to
    // render exactly three.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), slashes);
  }
}

TEST(NumberedMessage, FatalNumbers) {
  // Up to 100 (but 40) and from 401 every number is fatal.
  for (int n = -5; n <= 600; ++n) {
    // The loop runs past both ends, so a lookup must give a usable row even for negative numbers
    // and for those between rows. The edges are 100 (fatal), 101 and 400 (not), and 401 (fatal).
    const auto& m = kv::messages::numbered_message(n);
    EXPECT_EQ(m.fatal(), (n <= 100 && n != 40) || n >= 401) << n;
  }
}

// The dimension listing with ND1..ND30 set to distinct values.
std::string listing() {
  // The numbers are those of set_dimensions, so the two must be changed together. The blanks that
  // fill each row are part of the compared text.
  return "\n"
         " **** KORVA IS CURRENTLY DIMENSIONED AS FOLLOWS: ****\n"
         "\n"
         " VARIABLE   CURRENT         DIMENSIONED                     \n"
         "   NAME      VALUE           QUANTITY                       \n" +
         std::string(62, ' ') + "\n" +
         "    ND1       11    # of Nodes Per Subsystem                \n"
         "    ND2        2    # of Subsystems                         \n"
         "    ND3        3    # of Windings Per Transformer           \n"
         "    ND4        4    # of Transformers                       \n"
         "    ND5        5    # of Phases or Modes Per T-line         \n"
         "    ND6        6    # of T-lines and Cables                 \n"
         "    ND8        8    # of Pole/Zeroes for tline Curve Fit    \n"
         "\n"
         "    ND10  123456    # of Stor Locations (STOR)              \n"
         "    ND13    1300    # of PGB Output Channels                \n"
         "    ND27      27    # of Logical Stor Locations (STORL)     \n"
         "    ND28      28    # of Integer Stor Locations (STORI)     \n"
         "    ND29      29    # of Real    Stor Locations (STORF)     \n"
         "    ND30    3000    # of Complex Stor Locations (STORC)     \n"
         "\n"
         " IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN\n"
         " YOU MAY HAVE SOME CUSTOM MODELS WITH IMPROPER TELMA SCRIPT\n"
         " DIRECTIVES.\n";
}

void set_dimensions() {
  // Giving each element its own index makes a row that reads the wrong element show up in the
  // listing. The four values set afterwards replace theirs, and 123456 also tries a wide number.
  for (int k = 1; k <= 70; ++k) ndde::nd[k] = k;
  ndde::nd[1] = 11;
  ndde::nd[10] = 123456;
  ndde::nd[13] = 1300;
  ndde::nd[30] = 3000;
}

// The abnormal-termination block naming the message routine.
const std::string kRule = " =========================================================\n";
// Follows the message's own text when outmsg ends the run. The blanks after OUTMSG are part of the
// output.
const std::string kQuitBlock =
    kRule + " ERROR: Abnormal termination of KORVA by OUTMSG      \n" + kRule + " \n";

// The fullest form of a data error: header, message with 10 in its field, listing, the offending
// line filled to 72 characters, then the closing lines.
TEST(NumberedMessageDeathTest, DimensionErrorPrintsTableLineAndTerminates) {
  const std::string line = "  1  2  3  4  5 /";
  const std::string want = kHeader + "\n **** YOU HAVE MORE THAN  10 SUBSYSTEMS ! **** \n" +
                           "\n **** DIMENSIONING EXCEEDED! ****\n\n\n" + listing() +
                           "\n **** THE OFFENDING LINE IN THE DATA FILE IS: ****\n" + pad(line, 72) +
                           "\n\n\n" + kTerminating;
  // The statement runs in a child process, so the dimensions set there never reach the other
  // tests. Output must be redirected first, since only standard error is captured. Eq compares all
  // of it, so one extra character fails the test.
  EXPECT_EXIT(
      {
        to_stderr();
        set_dimensions();
        outmsg(6, 10, 0, 0, 0.0, 0.0, line);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(want + kQuitBlock));
}

// Unlike message 6, number 404 prints neither the data file header, the "DIMENSIONING EXCEEDED!"
// line nor an offending line; the listing follows the message directly.
TEST(NumberedMessageDeathTest, StorageReportPrintsListingWithoutItsHeading) {
  const std::string want =
      "\n **** YOU HAVE USED  1200 LOCATIONS IN YOUR STOR ARRAY, BUT ONLY  1000 ARE DIMENSIONED! ****\n" +
      listing() + kTerminating;
  EXPECT_EXIT(
      {
        to_stderr();
        set_dimensions();
        outmsg(404, 1200, 1000);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(want + kQuitBlock));
}

// Number 77 prints a neighbour's text but is still handled as a data error, with header and
// offending line. No text is passed, so that line is 72 blanks. The dimension listing does not
// appear.
TEST(NumberedMessageDeathTest, DataErrorWithoutTextOfItsOwn) {
  const std::string want = kHeader +
                           "\n **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****\n"
                           "\n **** THE OFFENDING LINE IN THE DATA FILE IS: ****\n" +
                           pad("", 72) + "\n\n\n" + kTerminating;
  EXPECT_EXIT(
      {
        to_stderr();
        outmsg(77);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(want + kQuitBlock));
}

// The subsystem comes from the real argument, rounded to the nearest integer: 1.6 prints as 2. The
// three integers are the nodes.
TEST(NumberedMessageDeathTest, FatalComponentError) {
  const std::string want =
      "\n **** CHECK INPUT DATA FOR ESYS65 ! ***\n"
      " IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !\n"
      " * ERROR IN ESYS65 CONNECTED TO NODES   4 ,  5 AND   6 IN SUBSYSTEM   2 *\n"
      "\n" +
      kTerminating;
  EXPECT_EXIT(
      {
        to_stderr();
        outmsg(408, 4, 5, 6, 1.6);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(want + kQuitBlock));
}

// The first three calls of errhan ask again and return; the fourth prints the limit instead of
// "PLEASE TRY AGAIN" and exits with status 1. The closing block names OUTMSG, not errhan.
TEST(NumberedMessageDeathTest, FourMissesEndTheRun) {
  const std::string miss = "\n **** NON-VALID RESPONSE ****\n\n **** PLEASE TRY AGAIN ****\n";
  const std::string want = miss + miss + miss +
                           "\n **** NON-VALID RESPONSE ****\n"
                           "\n **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****\n\n" +
                           kTerminating;
  EXPECT_EXIT(
      {
        to_stderr();
        misses::imis = 0;
        for (int k = 0; k < 4; ++k) errhan();
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(want + kQuitBlock));
}

// The other side of the limit: three misses return to the caller and leave the count at 3, so
// errhan itself does the counting.
TEST(NumberedMessage, ThreeMissesReturn) {
  misses::imis = 0;
  std::string out;
  for (int k = 0; k < 3; ++k) {
    std::ostringstream captured;
    // The same diversion as in message(), which calls only outmsg. It is undone after each call,
    // so the expectations below print normally.
    std::streambuf* const saved = std::cout.rdbuf(captured.rdbuf());
    errhan();
    std::cout.rdbuf(saved);
    out += captured.str();
  }
  const std::string miss = "\n **** NON-VALID RESPONSE ****\n\n **** PLEASE TRY AGAIN ****\n";
  EXPECT_EQ(out, miss + miss + miss);
  EXPECT_EQ(misses::imis, 3);
  misses::imis = 0;
}

TEST(NumberedMessage, GetdumHandsBackTheLastDataLine) {
  fnames::dumlin = "  1  2  3 /";
  // The line comes back filled with blanks to 72 characters, the width in which the fatal data
  // errors print it.
  EXPECT_EQ(getdum(fnames::iunit), pad("  1  2  3 /", 72));
  fnames::dumlin.clear();
}

}  // namespace
