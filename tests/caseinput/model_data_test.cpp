/*
 * Feeds small text blocks to the readers of bracketed model data and checks the values, the
 * reading position afterwards and the messages. Input goes through a temporary file opened as the
 * case file, or through a numbered unit for the comment skipper. Faults that end the run are tried
 * in a death test's child process, while the text helpers at the end need no file at all.
 */
#include "caseinput/model_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "caseinput/case_files.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "state/fnames.h"

namespace {

using caseinput_test::CaseFiles;
using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;

class ModelData : public CaseFiles {};

TEST_F(ModelData, ReadXYPairsBetweenBrackets) {
  open(write("xy.dta",
             "DATADSD:\n"
             "  { the opening line may say more\n"
             "! a comment inside the block\n"
             "  0.0  1.0\n"
             "  0.5,\n"
             "  2.5\n"
             "  1.0 /\n"
             "  9.0 9.0\n"
             "  }\n"
             "NEXT:\n"));
  // Moves past the DATADSD: heading, so that the reader meets the opening bracket next.
  rdcmnt();
  // Starting from -1 shows that the item cut off by the slash is set to 0 and not just left alone.
  std::vector<double> x(3, -1.0), y(3, -1.0);
  korva_readxy(3, x, y);
  EXPECT_EQ(x, (std::vector<double>{0.0, 0.5, 1.0}));
  EXPECT_EQ(y, (std::vector<double>{1.0, 2.5, 0.0}));  // a pair continues on the next line; "/" leaves 0
  EXPECT_EQ(fnames::section, "}");                     // the extra pair was skipped
  rdcmnt();
  EXPECT_EQ(fnames::section, "NEXT:");

  open(write("empty.dta", "{\n}\n"));
  // With a count of zero and empty arrays the reader still consumes both brackets.
  korva_readxy(0, {}, {});
  EXPECT_EQ(fnames::section, "}");
}

TEST_F(ModelData, ReadMatxStoresRowsColumnByColumn) {
  // Columns lie 100 elements apart whatever the row count, so three columns need 300 elements. Row
  // 2, column 3 is a[2 * 100 + 1] = a[201] and holds 6.
  open(write("m.dta", "{\n 1 2 3\n! c\n 4 5 6\n}\n"));
  std::vector<double> a(300, -1.0);
  korva_readmatx(2, 3, a);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(a[(j - 1) * 100 + i - 1], (i - 1) * 3 + j) << i << "," << j;
  EXPECT_EQ(a[2], -1.0);  // row 3 untouched
}

TEST_F(ModelData, BadBlocksEndTheRun) {
  struct Case {
    const char* text;
    int n;
    bool matrix;
    std::string want;
    const char* routine;
  };
  for (const Case& c : {
           // A bracket with text directly attached, as in {x, does not open a block. A new heading
           // ends the data early, so OTHER: leaves one pair found out of two; once all pairs are
           // read, the same heading counts as a missing end bracket. The 101-row case has a single
           // row in its file, yet the row limit is what gets reported.
           Case{"{x\n 1 2\n}\n", 1, false, " Model data is missing begin bracket, {\n", "READXY"},
           Case{"{\n 1 2\n}\n", 3, false,
                " Unexpected end of data encountered by READXY\n"
                " Expecting            3  pairs but found only            1\n",
                "READXY"},
           Case{"{\n 1 2\nOTHER:\n 3 4\n}\n", 2, false,
                " Unexpected end of data encountered by READXY\n"
                " Expecting            2  pairs but found only            1\n",
                "READXY"},
           Case{"{\n 1 x\n}\n", 1, false, " Error while reading data\n", "READXY"},
           Case{"{\n 1 2\nOTHER:\n", 1, false, " Model data is missing end bracket, }\n", "READXY"},
           Case{"{\n 1 2 3\n}\n", 2, true,
                " Unexpected end of data encountered by READXY\n"
                " Expecting            2  rows but found only            1\n",
                "READMATX"},
           Case{"{\n 1\n}\n", 101, true, "READMATX: more rows than the matrix holds (100):", "READMATX"},
       }) {
    const std::string path = write("bad.dta", c.text);
    // Death tests match against stderr, so the child redirects its stdout first. The pattern wants
    // the message and, somewhere after it, the routine name.
    EXPECT_EXIT(
        {
          stdout_to_stderr();
          open(path);
          std::vector<double> x(400);
          std::vector<double> y(400);
          if (c.matrix)
            korva_readmatx(c.n, 3, x);
          else
            korva_readxy(c.n, x, y);
        },
        ended, literal(c.want) + ".*" + c.routine)
        << c.text;
  }
}

TEST_F(ModelData, SkipCommentsOnAGivenUnit) {
  kv::Units& u = kv::units();
  ASSERT_TRUE(u.open(77, write("c.txt", "! one\n\n  !two\nC data\n"), kv::Units::Mode::old_file));
  // Blank lines and comments are skipped, also when the exclamation mark is indented, and the data
  // line stays unread for the next read.
  korva_skipcmnt(77);
  std::string r;
  ASSERT_EQ(u.read(77, r), kv::Units::Read::ok);
  EXPECT_EQ(r, "C data");  // no C-in-column-1 rule here
  testing::internal::CaptureStdout();
  // The only data line is consumed by now, so this call reaches the end of the file; it prints a
  // note and returns instead of ending the run.
  korva_skipcmnt(77);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " SKIPCMNT: Unexpected End_Of_File\n");
}

TEST(ModelText, FileNameBetweenQuotes) {
  std::string name = "old";
  // The opening and closing quote need not be of the same kind.
  korva_getfname("FILE = 'a b.txt\" rest", name);
  EXPECT_EQ(name, "a b.txt");
  testing::internal::CaptureStdout();
  // A missing closing quote and a missing opening quote give different messages, and both leave
  // the earlier name in place.
  korva_getfname("FILE = 'open", name);
  korva_getfname("FILE = none", name);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " GET_FNAME 02: Cannot extract filename from FILE = 'open\n"
            " GET_FNAME 01: Cannot extract filename from FILE = none\n");
  EXPECT_EQ(name, "a b.txt");
}

TEST(ModelText, NumbersAndBlanks) {
  EXPECT_DOUBLE_EQ(dclean(1234.56789), 1234.5679);
  EXPECT_DOUBLE_EQ(dclean(-1234.56789), -1234.5679);
  EXPECT_EQ(dclean(0.5), 0.5);
  EXPECT_DOUBLE_EQ(dclean(0.123456789), 0.12345679);  // leading digits below 3.16: eight
  EXPECT_DOUBLE_EQ(dclean(2.0 / 3.0), 0.6666667);     // above: seven
  EXPECT_DOUBLE_EQ(dclean(5.123456789), 5.123457);
  EXPECT_EQ(dclean(1e-31), 1e-31);
  EXPECT_TRUE(std::isinf(dclean(INFINITY)));

  // Zeros are put in front of the sign, so -5 in width 4 becomes 00-5. A number wider than the
  // field is kept whole.
  EXPECT_EQ(int2str2(4, -5), "00-5");
  EXPECT_EQ(int2str2(4, 7), "0007");
  EXPECT_EQ(int2str2(2, 12345), "12345");
  EXPECT_EQ(int2str2(0, 3), "3");

  EXPECT_EQ(getdl("abc  "), 3);
  EXPECT_EQ(getdl("     "), 0);
  EXPECT_EQ(getdl(""), 0);
  EXPECT_TRUE(notblank("   x"));
  // Only the first 72 columns count; the x here stands in column 73.
  EXPECT_FALSE(notblank(std::string(72, ' ') + "x"));
}

}  // namespace
