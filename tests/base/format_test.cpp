/*
 * Pins the exact text produced by the formatting routines: records driven by a format string,
 * free-form records and the stream writers. The tests go from single descriptors, through
 * positions, record ends, reversion and item lists, to the free form. Expected text is mostly
 * written out by hand; one test instead rebuilds G and E fields from the C library's digits and
 * compares thousands of values. Results are compared as whole strings, so a blank too many fails
 * like a wrong digit. The tests share no state and can run in any order.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kv::fmt::format_items;
using kv::fmt::format_record;
using kv::fmt::free_record;
using kv::fmt::Item;
using kv::fmt::Items;
using kv::fmt::real_free;

// The wanted text is the entire record, padding included, so a row checks the field width as well
// as the digits.
struct RealCase {
  const char* fmt;
  double x;
  const char* want;
};

// Uses EXPECT, so a failing row is reported with its format and value and the remaining rows still
// run.
void check(std::initializer_list<RealCase> cases) {
  for (const RealCase& c : cases)
    EXPECT_EQ(format_record(c.fmt, c.x), c.want) << c.fmt << " of " << c.x;
}

TEST(EditDescriptor, GFormat) {
  check({
      {"(G23.14)", 0.001, "   0.10000000000000E-02"},
      {"(G23.14)", 0.5, "   0.50000000000000    "},
      {"(G23.14)", -0.001, "  -0.10000000000000E-02"},
      {"(G23.14)", 123.456, "    123.45600000000    "},
      {"(G23.14)", 0.0, "    0.0000000000000    "},
      // Rounds up to 0.1 at 14 digits: fixed form.
      {"(G23.14)", 0.09999999999999999, "   0.10000000000000    "},
      {"(G23.14)", 99999999999999.4, "    99999999999999.    "},
      {"(G23.14)", 99999999999999.5, "   0.10000000000000E+15"},
      {"(G23.14)", 9.9999999999999e98, "   0.99999999999999E+99"},
      // Three-digit exponents drop the letter.
      {"(G23.14)", 1e-120, "   0.10000000000000-119"},
      {"(G23.14)", 1e300, "   0.10000000000000+301"},
      {"(G23.14)", 5e-324, "   0.49406564584125-323"},
      {"(G24.16E3)", 1e-3, " 0.1000000000000000E-002"},
      {"(G24.16E3)", 0.5, " 0.5000000000000000     "},
      {"(G24.16E3)", -2.5e20, "-0.2500000000000000E+021"},
      {"(G24.16E3)", 1e-120, " 0.1000000000000000E-119"},
      {"(G24.16)", 1e16, "  0.1000000000000000E+17"},
      {"(G24.16)", 0.25, "  0.2500000000000000    "},
      {"(G10.3)", 123.4, "  123.    "},
      {"(G10.3)", 1234.0, " 0.123E+04"},
      {"(G10.3)", -2.0, " -2.00    "},
      {"(G14.8)", -1.0, "-1.0000000    "},
      {"(G11.4)", 50.0, "  50.00    "},
      {"(G15.8)", 0.002, " 0.20000000E-02"},
      {"(G18.6)", 1e-3, "      0.100000E-02"},
      {"(G4.3)", 1.0, "****"},
  });
}

// G and E fields of the record formats against a form built here from the
// C library's correctly rounded "%.*e" digits: magnitudes from 1e-30 to
// 1e30, values just below a power of ten (where rounding carries into the
// next decade) and exact halves at the last digit (which go to even).
std::string reference_field(char desc, int w, int d, int e, double x) {
  char buf[64];
  // A precision of d - 1 gives d significant digits, since one stands before the point. The sign
  // is left out here and put back from signbit below.
  std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(x));
  std::string digits(1, buf[0]);
  const char* p = buf + 1;
  // With d = 1 the library prints no point, so the skip has to be conditional.
  if (*p == '.') ++p;
  while (*p != 'e') digits.push_back(*p++);
  // The library writes d.ddd and the field 0.dddd, so the exponent is one higher: 123.456 prints
  // as 1.23456...e+02 and gives ex = 3. It is read after rounding, so a carry into the next decade
  // is already counted.
  const int ex = std::atoi(p + 1) + 1;
  const std::string sign = std::signbit(x) ? "-" : "";
  std::string text;
  int blanks = 0;
  // ex = 0 covers 0.1 up to 1, and ex = d is the last decade whose d digits all stand before the
  // point. For 123.456 and d = 14, ex = 3 splits the digits into "123." and eleven decimals.
  if (desc == 'G' && ex >= 0 && ex <= d) {
    text = sign + (ex == 0 ? "0." + digits : digits.substr(0, ex) + "." + digits.substr(ex));
    // The blanks match the width of the exponent part left out: 4 for a form like E+05, or e + 2
    // for the letter, the sign and e digits.
    blanks = e < 0 ? 4 : e + 2;
  } else {
    const int mag = std::abs(ex);
    std::string exponent = std::to_string(mag);
    // Pads the exponent with zeros to its stated width, or to two digits when e is negative (no
    // width given). The max keeps the count from going negative, which the cast would turn into a
    // huge size.
    exponent.insert(0, static_cast<std::size_t>(std::max(0, (e < 0 ? (mag > 99 ? 3 : 2) : e) -
                                                            static_cast<int>(exponent.size()))), '0');
    text = sign + "0." + digits + (e >= 0 || mag <= 99 ? "E" : "") + (ex < 0 ? "-" : "+") + exponent;
  }
  // The subtraction is unsigned, so the text and its blanks must fit in w; starred fields are not
  // modelled. The tightest form used, G24.16E3 with a minus sign, needs 1 + 2 + 16 + 5 = 24
  // characters and just fits.
  return std::string(w - blanks - text.size(), ' ') + text + std::string(blanks, ' ');
}

TEST(EditDescriptor, RecordFieldsAgreeWithLibraryRounding) {
  std::vector<double> xs;
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(40);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 0; k < 4000; ++k) xs.push_back(std::pow(10.0, 60.0 * unit(rng) - 30.0));
  for (int p = -20; p <= 20; ++p) {
    const double b = std::pow(10.0, p);
    // nextafter gives the largest double below the power: just under 1 it rounds at 14 digits to
    // 1.0000000000000, one decade up.
    for (double x : {b, std::nextafter(b, 0.0), b * 0.99999999999999995, b * 0.999999999999999995})
      xs.push_back(x);
  }
  for (int k = 0; k < 400; ++k) {  // 15 to 17 digits ending in 5, and their halves
    // n is odd and below 1e14, so n / 2 is held exactly and ends in .5. From n = 2e13 on, that
    // half follows 14 digits and is a true tie for G23.14: 50000000000005 / 2 = 25000000000002.5
    // goes to the even 25000000000002.
    const double n = std::floor(unit(rng) * 1e13) * 10.0 + 5.0;
    for (double x : {n, n * 10.0, n * 100.0, n / 2.0, n / 1024.0, std::ldexp(n, -60)}) xs.push_back(x);
  }
  // desc, w, d and e restate what fmt says, for the reference's use, and must be changed together
  // with it; e = -1 stands for no exponent width.
  struct Form { const char* fmt; char desc; int w, d, e; };
  const Form forms[] = {{"(G23.14)", 'G', 23, 14, -1}, {"(G24.16E3)", 'G', 24, 16, 3},
                        {"(E24.16E3)", 'E', 24, 16, 3}, {"(G24.16)", 'G', 24, 16, -1}};
  for (const Form& f : forms)
    for (double x : xs)
      for (double v : {x, -x}) {
        const std::string want = reference_field(f.desc, f.w, f.d, f.e, v);
        // ASSERT stops at the first mismatch instead of flooding the log, and hexfloat shows the
        // value exactly, which the default six digits would not.
        ASSERT_EQ(format_record(f.fmt, v), want) << f.fmt << " of " << std::hexfloat << v;
      }
}

// The exponent sets the limits here: 1e-100 is 0.1E-99 and still has two digits, while 1e-101
// needs three and loses its letter unless E3 makes room. An E1 exponent cannot hold the 11 of
// 1e10, so the field is starred.
TEST(EditDescriptor, EAndDFormat) {
  check({
      {"(E12.4)", 12345.678, "  0.1235E+05"},
      {"(E10.4)", -0.5, "-.5000E+00"},  // the zero before the point gives way
      {"(E9.4)", -0.5, "*********"},
      {"(E10.3)", 0.0, " 0.000E+00"},
      {"(E12.4)", 1e-100, "  0.1000E-99"},
      {"(E12.4)", 1e-101, "  0.1000-100"},
      {"(E12.4E3)", 1e-101, " 0.1000E-100"},
      {"(E12.4E3)", 1.0, " 0.1000E+001"},
      {"(E12.4E1)", 1e10, "************"},
      {"(E24.16E3)", -1.0 / 3.0, "-0.3333333333333333E+000"},
      {"(D12.4)", 1.0, "  0.1000D+01"},
  });
}

// The zero before the point is dropped only when the width demands it: 0.5 is "0.500" in F5.3 and
// ".500" in F4.3, and F3.3 has no room even for that. Infinity is spelled out at width 8 and
// shortened at width 5.
TEST(EditDescriptor, FFormat) {
  check({
      {"(F6.2)", 3.14159, "  3.14"},
      {"(F5.3)", 0.5, "0.500"},
      {"(F4.3)", 0.5, ".500"},
      {"(F3.3)", 0.5, "***"},
      {"(F11.6)", 1.25e-3, "   0.001250"},
      {"(F11.6)", 1e10, "***********"},
      {"(F6.2)", -12.346, "-12.35"},
      {"(F5.0)", 42.4, "  42."},
      {"(F5.3)", 1.0005, "1.000"},
      // A value that rounds to zero is written without its minus sign,
      // negative zero included.
      {"(F6.2)", -0.001, "  0.00"},
      {"(F5.1)", -0.0, "  0.0"},
      {"(G23.14)", -0.0, "    0.0000000000000    "},
      {"(E10.3)", -0.0, " 0.000E+00"},
      {"(F8.2)", std::numeric_limits<double>::infinity(), "Infinity"},
      {"(F5.1)", -std::numeric_limits<double>::infinity(), " -Inf"},
      {"(G10.3)", std::nan(""), "       NaN"},
      {"(F2.1)", std::nan(""), "**"},
  });
}

// A real item that asks for it keeps the sign of a negative zero, where it
// fits; every other value is written as without the request.
TEST(EditDescriptor, SignedZero) {
  using kv::fmt::signed_real;
  EXPECT_EQ(format_record("(G25.17E3)", signed_real(-0.0)), " -0.0000000000000000     ");
  EXPECT_EQ(format_record("(G25.17E3)", signed_real(0.0)), "  0.0000000000000000     ");
  EXPECT_EQ(format_record("(G25.17E3)", signed_real(-1.5)), " -1.5000000000000000     ");
  // The request belongs to its item alone: the plain -0.0 after it still loses its sign.
  EXPECT_EQ(format_record("(2(F5.1))", signed_real(-0.0), -0.0), " -0.0  0.0");
  // The leading zero gives way before the sign does; one column less and the field is starred.
  EXPECT_EQ(format_record("(F5.3)", signed_real(-0.0)), "-.000");
  EXPECT_EQ(format_record("(F4.3)", signed_real(-0.0)), "****");
  EXPECT_EQ(format_record("(E10.3)", signed_real(-0.0)), "-0.000E+00");
  EXPECT_EQ(format_record("(F0.1)", signed_real(-0.0)), "-0.0");
}

TEST(EditDescriptor, IntegerLogicalText) {
  EXPECT_EQ(format_record("(I3)", 1000), "***");
  EXPECT_EQ(format_record("(I5)", -42), "  -42");
  EXPECT_EQ(format_record("(I2.2)", 5), "05");
  EXPECT_EQ(format_record("(I5.3)", -7), " -007");
  // A minimum of zero digits leaves the value 0 as an all-blank field.
  EXPECT_EQ(format_record("(I4.0)", 0), "    ");
  EXPECT_EQ(format_record("(I0)", -12), "-12");
  EXPECT_EQ(format_record("(I2)", -10), "**");
  // The magnitude of this value does not fit in a signed 64-bit integer, so plain negation would
  // overflow.
  EXPECT_EQ(format_record("(I20)", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(format_record("(L1,L3)", true, false), "T  F");
  EXPECT_EQ(format_record("(A)", "abc"), "abc");
  EXPECT_EQ(format_record("(A5,'|')", "abc"), "abc  |");
  EXPECT_EQ(format_record("(A2)", "abc"), "ab");
  EXPECT_EQ(format_record("( 1X, A10 )", std::string("name")), " name      ");
  EXPECT_EQ(format_record("(255I1)", 1, 0, 1, 1), "1011");
  EXPECT_EQ(format_record("(i3,f5.1)", 7, 2.5), "  7  2.5");  // lower case
}

// Items of another kind than the descriptor are converted, not refused.
TEST(EditDescriptor, MixedKinds) {
  EXPECT_EQ(format_record("(F5.1)", 3), "  3.0");
  EXPECT_EQ(format_record("(E10.3)", 3), " 0.300E+01");
  EXPECT_EQ(format_record("(I4)", 2.6), "   3");
  // Halves round away from zero here, unlike the ties to even of the real fields.
  EXPECT_EQ(format_record("(I4)", -2.5), "  -3");
  EXPECT_EQ(format_record("(I4)", 1e300), "****");
  // An integer under G uses the full width, without the trailing blanks a real would get.
  EXPECT_EQ(format_record("(G10.3)", 42), "        42");
  EXPECT_EQ(format_record("(G3.1)", true), "  T");
  EXPECT_EQ(format_record("(I4)", "ab"), "ab  ");
  EXPECT_EQ(format_record("(A)", 12), "12");
  EXPECT_EQ(format_record("(A,1X,A)", 0.5, false), "0.5 F");
  EXPECT_EQ(format_record("(L2)", 0), " F");
  EXPECT_EQ(format_record("(F4.1)", 2.5f), " 2.5");
}

TEST(FormatControl, LiteralsPositionsAndRecords) {
  EXPECT_EQ(format_record("('=> KORVA Run # ',I5,' of ',I5,' Started...')", 2, 5),
            "=> KORVA Run #     2 of     5 Started...");
  EXPECT_EQ(format_record("('=> Completed run # ',I5,' of ',I5 )", 2, 5), "=> Completed run #     2 of     5");
  EXPECT_EQ(format_record("('It''s ',A)", "ok"), "It's ok");
  EXPECT_EQ(format_record("(\"say \"\"hi\"\"\")"), "say \"hi\"");
  // T counts columns from 1, so I8 fills columns 25 to 32 whatever the length of the name.
  EXPECT_EQ(format_record("(A,T25,I8)", "name", 12), "name                          12");
  EXPECT_EQ(format_record("(A,T25,I8,T38,'   ',I8)", "x", 1, 2),
            "x                              1" "     " "   " "       2");
  EXPECT_EQ(format_record("(A,T14,I8,T28,I8)", "ND1", 10, 20), "ND1                10            20");
  // Moving back does not erase: the position goes from column 7 to 4, and X replaces only the d.
  EXPECT_EQ(format_record("('abcdef',TL3,'X')"), "abcXef");
  EXPECT_EQ(format_record("('abcdef',T2,'X')"), "aXcdef");
  // A move past the start of the record stops at column 1.
  EXPECT_EQ(format_record("('ab',TL9,'X')"), "Xb");
  EXPECT_EQ(format_record("('ab',TR3,'c',2X,'d')"), "ab   c  d");
  // Skipped positions count only when something is written after them.
  EXPECT_EQ(format_record("(I3,5X)", 7), "  7");
  EXPECT_EQ(format_record("('abc',T10)"), "abc");
  EXPECT_EQ(format_record("(/'!*** SUBSYSTEM: ',I3)", 1), "\n!*** SUBSYSTEM:   1");
  // Two slashes end two records, leaving an empty one between the digits.
  EXPECT_EQ(format_record("(I1,2/I1)", 1, 2), "1\n\n2");
  EXPECT_EQ(format_record("(/' **** END OF FILE REACHED! **** ')"), "\n **** END OF FILE REACHED! **** ");
  EXPECT_EQ(format_record("(' **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****'/         "
                          "'      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE')"),
            " **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****\n"
            "      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE");
  EXPECT_EQ(format_record("(/' ****',I3,' HARMONIC FUNCTION GENERATOR BASED ON F =',   G11.4,' ****')", 3, 60.0),
            "\n ****  3 HARMONIC FUNCTION GENERATOR BASED ON F =  60.00     ****");
  EXPECT_EQ(format_record("(' FWAV22 MEASURING ',F6.2,'KV BUS DETECTS',F5.3,' PU UNBALANCE')", 138.0, 0.05),
            " FWAV22 MEASURING 138.00KV BUS DETECTS0.050 PU UNBALANCE");
  EXPECT_EQ(format_record("('Snapshot: Time: ',G15.8,'  File: ', A34)", 0.1, "snap.snp"),
            "Snapshot: Time:  0.10000000      File: snap.snp                          ");
}

TEST(FormatControl, EndOfItemsAndReversion) {
  // Output ends at the first data descriptor without an item; literals
  // before it are written, a ':' ends it early.
  EXPECT_EQ(format_record("(I3,I3)", 1), "  1");
  // The second I3 finds no item and ends the output there, so ' end' is written and ' more' is
  // not.
  EXPECT_EQ(format_record("(I3,' end',I3,' more')", 1), "  1 end");
  EXPECT_EQ(format_record("(I3,:,' end')", 1), "  1");
  EXPECT_EQ(format_record("(  8 ( G24.16E3 , 1X ) )"), "");
  EXPECT_EQ(format_record("(' (',G24.16E3,',',G24.16E3,')')"), " (");
  EXPECT_EQ(format_record("(' (',G24.16E3,',',G24.16E3,')')", 1.0, -2.0),
            " (  1.000000000000000     , -2.000000000000000     )");
  EXPECT_EQ(format_record("( 80 ( 1X,L1 ) )", true, false), " T F");
  EXPECT_EQ(format_record("(  3 ( G24.16 , 1X ) )", 1.0), "   1.000000000000000    ");

  // Reversion: without groups to the start, else to the last top-level group
  // with its repeat count.
  EXPECT_EQ(format_record("(2I3)", 1, 2, 3), "  1  2\n  3");
  // The first pass uses 1 to 3; reversion then starts a new record at the group 2('b',I1),
  // skipping 'a',I1, for 4 and 5.
  EXPECT_EQ(format_record("('a',I1,2('b',I1),'c')", 1, 2, 3, 4, 5), "a1b2b3c\nb4b5c");
  EXPECT_EQ(format_record("(I1,2(I1,(I1)),' ')", 1, 2, 3, 4, 5, 6, 7), "12345 \n67");
  // Items that no descriptor can take end the output rather than loop.
  EXPECT_EQ(format_record("('x')", 1), "x");
  // The group reverted to holds no data descriptor, so the item 2 is never written and the output
  // ends after one more pass.
  EXPECT_EQ(format_record("(I1,2('b'))", 1, 2), "1bb\nbb");
}

TEST(FormatControl, OutputFileRecords) {
  const std::string g = "   0.50000000000000    ";
  Items items;
  for (int k = 0; k < 13; ++k) items.emplace_back(0.5);
  std::string want = g;
  for (int k = 0; k < 10; ++k) want += " " + g;
  // The first line takes 1 + 10 items. The other two come from reverting to the repeated group,
  // whose 1X puts a blank at the start of the line.
  want += "\n " + g + " " + g;
  EXPECT_EQ(format_items("(G23.14,10(1X,G23.14))", items), want);

  // Integer records: 15 per line, the final 1X of a line writes nothing.
  Items ints;
  for (int k = 1; k <= 16; ++k) ints.emplace_back(k);
  const std::string line = format_items("( 15 ( I11     , 1X ) )", ints);
  // Fifteen fields of 11 + 1 columns less the unwritten last blank make 179; the line end and the
  // sixteenth field add 1 + 11.
  EXPECT_EQ(line.size(), 15u * 12 - 1 + 1 + 11);
  EXPECT_EQ(line.substr(0, 24), "          1           2 ");
  EXPECT_EQ(line.substr(line.size() - 23), "         15\n         16");
  EXPECT_EQ(format_items("(15( I11, 1X))", ints), line);

  Items reals;
  for (int k = 0; k < 9; ++k) reals.emplace_back(1.0);
  const std::string f = "  1.000000000000000     ";
  std::string eight;
  for (int k = 0; k < 8; ++k) eight += f + (k < 7 ? " " : "");
  EXPECT_EQ(format_items("(  8 ( G24.16E3 , 1X ) )", reals), eight + "\n" + f);
}

TEST(FormatControl, SpansAndStreams) {
  Items items;
  const std::vector<double> v{1.5, 2.5};
  const std::vector<int> n{3, 4};
  kv::fmt::append(items, v);
  kv::fmt::append(items, n);
  EXPECT_EQ(format_items("(4(1X,G10.3))", items), "   1.50       2.50              3          4");

  std::ostringstream out;
  kv::fmt::write_record(out, "(I2/I2)", 1, 2);
  kv::fmt::write_record(out, "(A)", "x");
  EXPECT_EQ(out.str(), " 1\n 2\nx\n");
}

TEST(FormatControl, MalformedFormatThrows) {
  // Each string breaks one rule, among them a missing parenthesis, an unknown letter, absent
  // decimals, an open quote, text after the end, a zero repeat count, T without a column and an
  // oversized width.
  for (const char* f : {"(I3", "I3", "(Q3)", "(F5)", "(E10)", "('abc)", "(I3)x", "(0I3)", "(T)", "(I99999999)"})
    EXPECT_THROW(format_record(f, 1), std::invalid_argument) << f;
}

// Digits are the fewest that read back to the same double, which for 0.1 + 0.2 means all 17. The
// plain form runs from 1e-4 to below 1e15, with an exponent outside that. Negative zero keeps its
// sign here without being asked.
TEST(FreeFormat, RealForm) {
  struct Case {
    double x;
    const char* want;
  };
  for (const Case& c : {Case{0.5, "0.5"}, Case{50.0, "50.0"}, Case{5e-5, "5.0E-05"}, Case{1e20, "1.0E+20"},
                        Case{-1.25, "-1.25"}, Case{1.0 / 3.0, "0.3333333333333333"}, Case{1e-4, "0.0001"},
                        Case{1e15, "1.0E+15"}, Case{1e14, "100000000000000.0"}, Case{123456.789, "123456.789"},
                        Case{0.1 + 0.2, "0.30000000000000004"}, Case{2.5e-7, "2.5E-07"}, Case{1e-300, "1.0E-300"},
                        Case{-1.7976931348623157e308, "-1.7976931348623157E+308"}, Case{0.0, "0.0"},
                        Case{-0.0, "-0.0"}, Case{std::numeric_limits<double>::infinity(), "Infinity"},
                        Case{std::nan(""), "NaN"}})
    EXPECT_EQ(real_free(c.x), c.want) << c.x;
}

// An integer takes 12 columns including its separating blank, and more if it is longer:
// -12345678901 gives 13 characters. Neighbouring texts are joined without a blank, while text
// beside a number keeps one.
TEST(FreeFormat, Record) {
  EXPECT_EQ(free_record(0.5), " 0.5");
  EXPECT_EQ(free_record(12, " / Busses"), "          12  / Busses");
  EXPECT_EQ(free_record("abc", 12), " abc          12");
  EXPECT_EQ(free_record("a", "b", std::string("c")), " abc");
  EXPECT_EQ(free_record(true, 3, false), " T           3 F");
  EXPECT_EQ(free_record("x", 1.5, "y"), " x 1.5 y");
  EXPECT_EQ(free_record(std::int64_t{12345678901}), " 12345678901");
  EXPECT_EQ(free_record(std::int64_t{-12345678901}), " -12345678901");
  // Floats get the shortest digits for single precision; widened to double first, 0.1f would show
  // its extra digits.
  EXPECT_EQ(free_record(0.1f, 2.5e-6f), " 0.1 2.5E-06");
  EXPECT_EQ(free_record(std::size_t{7}), "           7");
  EXPECT_EQ(free_record(), " ");
  std::ostringstream out;
  kv::fmt::write_free(out, "Run", 5);
  EXPECT_EQ(out.str(), " Run           5\n");
}

}  // namespace
