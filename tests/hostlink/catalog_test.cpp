// The message catalog: its sections, rendering on standard output, the
// forwarded set under the link, and the fatal data errors.
#include "hostlink/catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlink/capture.h"
#include "hostlink/link_fixture.h"
#include "runctl/guard.h"

namespace {

using kv::CatalogArg;
using linktest::Linked;
using peer::Message;

// What outxmsg writes on standard output without the link, and the status
// it returns to the run guard with (-1: it returned).
struct Outcome {
  std::string out;
  // Stays -1 unless a RunGuardExit is caught, so -1 cannot be mistaken for the exit statuses
  // expected here, such as 2000.
  int status = -1;
};

// Runs one outxmsg call with std::cout captured. The text is taken after the catch, so what was
// written before a fatal exit is kept as well.
Outcome render(int row, int column, const std::string& text, const std::vector<CatalogArg>& args) {
  Capture out(std::cout);
  Outcome o;
  try {
    outxmsg(row, column, text, args);
  } catch (const kv::RunGuardExit& e) {
    o.status = e.status;
  }
  o.out = out.take();
  return o;
}

TEST(Catalog, SectionsAndTheirSizes) {
  kv::Catalog* catalog = create_catalog();
  EXPECT_EQ(catalog->rows(), 6);
  // Rows and columns are numbered from 1, hence the row - 1 when indexing this array.
  const int counts[] = {4, 72, 16, 9, 87, 7};
  for (int row = 1; row <= 6; ++row) EXPECT_EQ(catalog->count(row), counts[row - 1]) << row;
  EXPECT_STREQ(catalog->GetText(2, 72), "*** Problem writing to output file: '[S34]'! ***\n");
  EXPECT_STREQ(catalog->GetText(5, 50), "");  // a number without a message
  EXPECT_STREQ(catalog->GetDefaultText(6, 4), "    and starting at F = [R] hertz.\n");
  // Positions outside the catalog give a null pointer, unlike the empty text of an unused number.
  // {1, 5} and {5, 88} are one past the sizes 4 and 87 checked above.
  for (const auto& [row, column] : std::vector<std::pair<int, int>>{
           {0, 1}, {7, 1}, {-1, 1}, {1, 0}, {1, 5}, {5, 88}, {2, -3}})
    EXPECT_EQ(catalog->GetText(row, column), nullptr) << row << "/" << column;
  delete_catalog(catalog);
}

TEST(Catalog, RenderedWithoutTheLink) {
  struct Case {
    int row, column;
    std::string text;
    std::vector<CatalogArg> args;
    std::string want;
  };
  // Names padded to 34 characters lose their trailing blanks. An unnumbered placeholder takes the
  // argument after the last one used, so [2I] [1I] [I] with 10 and 20 gives 20 10 20; an unknown
  // code still uses up its argument, which is why [X3] [I] ends in 2. R4 goes through single
  // precision, turning 0.1 into 0.1000000015, and I2 keeps 16 bits: 70000 - 65536 = 4464.
  const Case cases[] = {
      {1, 2, "", {4.6}, "  KORVA  Version 4.60\n"},
      {5, 20, "", {7}, "***  This run is   7% completed ***\n"},
      {5, 86, "", {1, 2, 3, 45}, "     Total CPU Time: 01:02:03.045\n\n"},
      {5, 82, "", {3, std::string("case_r00001_01.out") + std::string(16, ' ')},
       "     Output file  3: case_r00001_01.out\n"},
      {3, 3, "", {std::string("datafile") + std::string(26, ' ')},
       "*** Input file 'datafile' cannot be read! ***\n"
       "    (File may not exist, or read access denied.)\n"},
      {5, 31, "", {0.5, -2.0},
       "\n           +0.500    " + std::string(39, ' ') + "-2.00     \n"},
      {4, 5, "", {"max", 1.5, 3},
       "      The maximum PGB # so far = 1.5.\n      This was generated during run #3\n\n\n"},
      // Texts of the caller's own (column 0): literal brackets, argument
      // numbers, widths, missing arguments and unknown type letters.
      {1, 0, "a[[b [I] c\n", {5}, "a[b 5 c\n"},
      {1, 0, "[2I] [1I] [I]", {10, 20}, "20 10 20"},
      {1, 0, "[I] [I]", {1}, "1 <Invalid arg for 'I'>"},
      {1, 0, "[X3] [I]", {1, 2}, "<Format code not support 'X3'> 2"},
      {1, 0, "[R4%.10f] [I2] [S5]|", {0.1, 70000, std::string("ab   ")},
       "0.1000000015 4464 ab|"},
      {1, 0, "[R%s] [I%5.2f] [R]", {1.5, 3, 2.0}, "1.5 3 2"},  // a format of another type is not used
      {1, 0, "no placeholder [", {}, "no placeholder ["},
      {5, 50, "", {}, ""},  // empty text: nothing
  };
  for (const Case& c : cases) {
    const Outcome o = render(c.row, c.column, c.text, c.args);
    EXPECT_EQ(o.out, c.want) << c.row << "/" << c.column << " " << c.text;
    EXPECT_EQ(o.status, -1);
  }
}

// The status of a fatal data error is row * 1000 + column, so 2/33 ends with 2033. The general
// heading is printed ahead of the message itself, and some messages are followed by further hints.
TEST(Catalog, DataErrorsFromTenAndZeroAreFatal) {
  Outcome o = render(2, 33, "", {});
  EXPECT_EQ(o.status, 2033);
  EXPECT_EQ(o.out,
            "*** Error in reading of data file! ***\n"
            "*** Invalid data line ***\n"
            "    Check distributed transmission line data.\n"
            "    (Did you remember the terminating '/' at the end of all data lines?)\n"
            "    (Did you place a 'C' or 'c' at the beginning of comment cards?)\n"
            "    (Did you place an 'O' where a '0' should have been?)\n");

  o = render(2, 0, "RUN ABORTED", {});
  EXPECT_EQ(o.status, 2000);
  EXPECT_EQ(o.out, "*** Error in reading of data file! ***\nRUN ABORTED");

  // The arguments are shared along the fatal sequence.
  o = render(2, 11, "", {40, 3});
  // The heading takes no argument, so 40 and 3 are still there for the message that follows it.
  EXPECT_EQ(o.status, 2011);
  EXPECT_EQ(o.out,
            "*** Error in reading of data file! ***\n"
            "*** You have over 40 nodes in subsystem 3! ***\n");

  // Column 5 lies below the fatal range: only its own text is printed, without the heading, and
  // the call returns.
  o = render(2, 5, "", {});
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(o.out, "\n*** Problem in reading offending data line from input file! ***\n\n");
}

using CatalogUnderTheLink = Linked;

// A forwarded message is the number 5, the row, the column and then the arguments by type. Its
// text is not sent.
TEST_F(CatalogUnderTheLink, ForwardedSetGoesAsMessageFiveTheRestIsDropped) {
  Capture out(std::cout);
  outxmsg(1, 2, "", {4.6});
  expect_next(Message().i(5).i(1).i(2).d(4.6));

  // These three calls send nothing. That shows in the next expect_next, which must find 5/83 as
  // the first message after 1/2.
  outxmsg(5, 87, "", {1, 2, 3});  // elapsed time: dropped
  outxmsg(3, 3, "", {"datafile"});
  outxmsg(1, 1, "", {});
  outxmsg(5, 83, "", {3, 14, 2018});
  expect_next(Message().i(5).i(5).i(83).i(3).i(14).i(2018));

  // The name is padded to 34 characters but crosses the link without its trailing blanks.
  outxmsg(5, 80, "", {std::string("case.map") + std::string(26, ' ')});
  expect_next(Message().i(5).i(5).i(80).s("case.map"));
  outxmsg(5, 43, "", {1, 2, 3, 4});
  expect_next(Message().i(5).i(5).i(43).i(1).i(2).i(3).i(4));
  outxmsg(5, 70, "", {2, 9});
  expect_next(Message().i(5).i(5).i(70).i(2).i(9));

  // A fatal data error still leaves through the run guard under the link, but it is not forwarded:
  // expect_nothing_more would find it.
  try {
    outxmsg(2, 0, "RUN ABORTED", {});
    ADD_FAILURE() << "returned";
  } catch (const kv::RunGuardExit& e) {
    EXPECT_EQ(e.status, 2000);
  }
  expect_nothing_more();
  EXPECT_EQ(out.take(), "");  // under the link nothing is rendered
}

}  // namespace
