/*
 * Checks read_values, which takes items from a text or a StreamSource, stores them in order
 * through the given pointers and returns a Status. Most tests preset the targets, so a value that
 * was refused, skipped or never reached shows as an unchanged target. A StreamSource keeps its
 * place from one call to the next, so the tests that continue over records depend on the order of
 * their calls.
 */
#include "base/listread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kv::listread::read_values;
using kv::listread::Status;
using kv::listread::StreamSource;

TEST(ListRead, MixedItemsOnOneLine) {
  int n = 0;
  double x = 0.0;
  bool flag = false;
  std::string name, word;
  // A comma with blanks around it is one separator, so no null value lies between 2.5 and T. The
  // tab ends the last word and is not part of it.
  EXPECT_EQ(read_values("  12 2.5, T 'a b'  next\t", &n, &x, &flag, &name, &word), Status::ok);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(x, 2.5);
  EXPECT_TRUE(flag);
  EXPECT_EQ(name, "a b");
  EXPECT_EQ(word, "next");
}

TEST(ListRead, RealForms) {
  struct Case {
    const char* in;
    double want;
  };
  // The exponent letter may be e, d or q, or be left out when a sign follows: 1.0+3 is 1.0 times
  // 10^3, and 2.5-1 is 2.5 times 10^-1 = 0.25. Underflow, as in 1e-400, gives zero and is not an
  // error.
  for (const Case& c : {Case{"1", 1.0}, Case{"1.", 1.0}, Case{".5", 0.5}, Case{"1e3", 1000.0}, Case{"1d3", 1000.0},
                        Case{"1.0D+03", 1000.0}, Case{"1.0+3", 1000.0}, Case{"2.5-1", 0.25}, Case{"+5", 5.0},
                        Case{"-1.25E-2", -0.0125}, Case{"2q1", 20.0}, Case{"0.1", 0.1}, Case{"1e-400", 0.0},
                        Case{"000.000", 0.0}, Case{"1.7976931348623157e308", 1.7976931348623157e308}}) {
    // 99.0 is none of the wanted values, so a read that returns ok without storing fails.
    double x = 99.0;
    EXPECT_EQ(read_values(c.in, &x), Status::ok) << c.in;
    EXPECT_EQ(x, c.want) << c.in;
  }
  double z = 1.0;
  EXPECT_EQ(read_values("-0", &z), Status::ok);
  // -0.0 compares equal to 0.0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(z == 0.0 && std::signbit(z));

  // The second target is needed for 1,5x: its first item is a good 1, and the bad text is met only
  // when b is read.
  for (const char* bad : {"1e400", "-2e308", "abc", "1.2.3", "e5", ".", "+", "1e", "1e+", "--1", "'5'", "1,5x", "(1,2)"}) {
    double a = 0.0, b = 0.0;
    EXPECT_EQ(read_values(bad, &a, &b), Status::error) << bad;
  }
  float f = 0.0f;
  EXPECT_EQ(read_values("0.1", &f), Status::ok);
  EXPECT_EQ(f, 0.1f);
  // 1e39 fits a double but is beyond the largest float, about 3.4e38, so the range check follows
  // the type of the target.
  EXPECT_EQ(read_values("1e39", &f), Status::error);
}

// No value read is ever infinite or NaN: the words are not numbers, and a
// value beyond the largest double is an error rather than an infinity.
TEST(ListRead, NonFiniteRealsAreErrors) {
  const std::string big(400, '9');
  // 1.7976931348623159e308 is just past the largest double, whose digits end in 157. The last
  // entry starts with "0." but its exponent brings it to about 1e310.
  const std::vector<std::string> refused{
      "NaN",    "nan",    "-NaN",  "NAN(1)",  "inf",  "-inf",  "+Inf", "INF", "Infinity", "-INFINITY",
      "1e999",  "-1e999", "1d999", "1.0+999", "1.7976931348623159e308", "1e99999999", big,
      "0." + big + "e310"};
  for (const std::string& bad : refused) {
    double x = 7.0;
    EXPECT_EQ(read_values(bad, &x), Status::error) << bad;
    EXPECT_EQ(x, 7.0) << bad;
    float f = 7.0f;
    EXPECT_EQ(read_values(bad, &f), Status::error) << bad;
    std::complex<double> z{7.0, 7.0};
    // Either part alone spoils the pair, and z keeps both old parts, even when the good 0 comes
    // first.
    EXPECT_EQ(read_values("(" + bad + ",0)", &z), Status::error) << bad;
    EXPECT_EQ(read_values("(0," + bad + ")", &z), Status::error) << bad;
    EXPECT_EQ(z, std::complex<double>(7.0, 7.0)) << bad;
  }
  // In a repeat, after good values, and continued on the next record.
  double a = 1.0, b = 2.0, c = 3.0;
  EXPECT_EQ(read_values("2*NaN", &a, &b), Status::error);
  // Values are stored as they are read: a already holds 5.0 when the second item fails, and b
  // keeps its old value.
  EXPECT_EQ(read_values("5.0 -Infinity", &a, &b), Status::error);
  EXPECT_EQ(a, 5.0);
  EXPECT_EQ(b, 2.0);
  std::istringstream in("1.0 2.0\n inf\n");
  StreamSource src(in);
  EXPECT_EQ(read_values(src, &a, &b, &c), Status::error);
  EXPECT_EQ(c, 3.0);
  // The largest finite values and underflow to zero still read.
  EXPECT_EQ(read_values("-1.7976931348623157e308 1e-999", &a, &b), Status::ok);
  EXPECT_EQ(a, -std::numeric_limits<double>::max());
  EXPECT_EQ(b, 0.0);
}

TEST(ListRead, IntegerTargetsTakeIntegersOnly) {
  struct Case {
    const char* in;
    int want;
  };
  // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int before
  // the minus is applied.
  for (const Case& c : {Case{"42", 42}, Case{"+7", 7}, Case{"-0", 0}, Case{"-2147483648", -2147483647 - 1},
                        Case{"2147483647", 2147483647}, Case{"007", 7}}) {
    int n = 99;
    EXPECT_EQ(read_values(c.in, &n), Status::ok) << c.in;
    EXPECT_EQ(n, c.want) << c.in;
  }
  // The form counts as well as the value: 1e3 is a whole number but still refused. 2147483648 and
  // -2147483649 are one past each limit.
  for (const char* bad : {"1.5", "1e3", "12a", "2147483648", "-2147483649", "99999999999999999999999", "T", "'1'"}) {
    int n = 99;
    EXPECT_EQ(read_values(bad, &n), Status::error) << bad;
  }
  long big = 0;
  EXPECT_EQ(read_values("-9223372036854775808", &big), Status::ok);
  EXPECT_EQ(big, std::numeric_limits<long>::min());
  EXPECT_EQ(read_values("9223372036854775808", &big), Status::error);
}

TEST(ListRead, Logicals) {
  struct Case {
    const char* in;
    bool want;
  };
  // After an optional period the first letter decides, in either case, and what follows it is
  // ignored, so Fxyz is false.
  for (const Case& c : {Case{"T", true}, Case{"F", false}, Case{".TRUE.", true}, Case{".FALSE.", false},
                        Case{".T", true}, Case{"t", true}, Case{".false.", false}, Case{"TRUE", true},
                        Case{"Fxyz", false}}) {
    // The target starts as the opposite of the wanted value, so a read that stores nothing fails.
    bool b = !c.want;
    EXPECT_EQ(read_values(c.in, &b), Status::ok) << c.in;
    EXPECT_EQ(b, c.want) << c.in;
  }
  for (const char* bad : {"x", "1", ".", ".X."}) {
    bool b = false;
    EXPECT_EQ(read_values(bad, &b), Status::error) << bad;
  }
}

TEST(ListRead, NullValuesLeaveTargetsUnchanged) {
  struct Case {
    const char* in;
    int a, b, c;
  };
  // A null value uses up its target without storing. In 2*,5 the count with no value skips a and
  // b, and 5 goes to the third target.
  for (const Case& c : {Case{"1,,3", 1, 0, 3}, Case{",5,6", 0, 5, 6}, Case{"1 , , 3", 1, 0, 3},
                        Case{"1,2,", 1, 2, 0}, Case{"2*,5", 0, 0, 5}, Case{"1 2*", 1, 0, 0},
                        Case{",,", 0, 0, 0}}) {
    int a = 0, b = 0, d = 0;
    // Only error is ruled out here, so the test leaves open which other status is given by an
    // input that runs out, such as "1 2*".
    EXPECT_NE(read_values(c.in, &a, &b, &d), Status::error) << c.in;
    EXPECT_EQ(a, c.a) << c.in;
    EXPECT_EQ(b, c.b) << c.in;
    EXPECT_EQ(d, c.c) << c.in;
  }
}

TEST(ListRead, RepeatCounts) {
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(read_values("3*7", &a, &b, &c), Status::ok);
  EXPECT_EQ(a + b + c, 21);
  double x = 0, y = 0, z = 0;
  EXPECT_EQ(read_values("2*1.5 3", &x, &y, &z), Status::ok);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, 1.5);
  EXPECT_EQ(z, 3.0);
  std::string s, t;
  EXPECT_EQ(read_values("2*'x y'", &s, &t), Status::ok);
  EXPECT_EQ(t, "x y");
  std::complex<double> p, q;
  EXPECT_EQ(read_values("2*(1,2)", &p, &q), Status::ok);
  EXPECT_EQ(q, std::complex<double>(1, 2));
  // One value read into targets of different kinds.
  int i = 0;
  double r = 0.0;
  EXPECT_EQ(read_values("2*4", &i, &r), Status::ok);
  EXPECT_EQ(r, 4.0);
  EXPECT_EQ(read_values("5*1", &a, &b), Status::ok);  // more copies than targets
  // A repeat count must be at least one.
  EXPECT_EQ(read_values("0*1", &a), Status::error);
  EXPECT_EQ(read_values("2*x", &a, &b), Status::error);
}

TEST(ListRead, SlashEndsTheList) {
  int a = 0, b = 0, c = -1, d = -1;
  // The slash gives ok, not end_of_file, although two targets are still unfilled; the 3 behind it
  // is not read.
  EXPECT_EQ(read_values("1 2 / 3", &a, &b, &c, &d), Status::ok);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(read_values("/", &c), Status::ok);
  EXPECT_EQ(c, -1);
  // A count/label record gives its value.
  EXPECT_EQ(read_values("          12  / Busses", &a, &c), Status::ok);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(c, -1);
  std::string w, v = "keep";
  // A slash ends an unquoted word even with no blank before it; inside quotes it is plain text, as
  // the Texts test shows.
  EXPECT_EQ(read_values("abc/def", &w, &v), Status::ok);
  EXPECT_EQ(w, "abc");
  EXPECT_EQ(v, "keep");
}

TEST(ListRead, Texts) {
  std::string a, b, c, d;
  // Inside quotes a doubled delimiter stands for one, so 'It''s' gives It's. The unquoted word
  // ends at the comma, and the x after it has no target.
  EXPECT_EQ(read_values("'It''s' \"say \"\"hi\"\"\" 'a,b/c' plain,x", &a, &b, &c, &d), Status::ok);
  EXPECT_EQ(a, "It's");
  EXPECT_EQ(b, "say \"hi\"");
  EXPECT_EQ(c, "a,b/c");
  EXPECT_EQ(d, "plain");
  EXPECT_EQ(read_values("''", &a), Status::ok);
  EXPECT_EQ(a, "");
  // A quoted text may go on in the next record, so a missing closing quote means that the input
  // ran out, not that the item is bad.
  EXPECT_EQ(read_values("'open", &a), Status::end_of_file);
}

TEST(ListRead, ComplexValues) {
  std::complex<double> z, w;
  EXPECT_EQ(read_values("(1.5,-2) ( 3 , 4e1 )", &z, &w), Status::ok);
  EXPECT_EQ(z, std::complex<double>(1.5, -2.0));
  EXPECT_EQ(w, std::complex<double>(3.0, 40.0));
  // The loop accepts anything but ok, since "(1,2" lacks its end while others are malformed. The
  // check after the loop pins the missing comma to error.
  for (const char* bad : {"(1.5 -2)", "5", "(a,1)", "(1,2", "(,1)"}) {
    std::complex<double> u;
    EXPECT_NE(read_values(bad, &u), Status::ok) << bad;
  }
  EXPECT_EQ(read_values("(1.5 -2)", &z), Status::error);
}

TEST(ListRead, ContinuesOverRecordsAndDropsTheRest) {
  // The first call takes 1 and 2, passes the empty and blank records and takes 3. The quoted text
  // and the complex value are each split by a record end.
  std::istringstream in("1 2\n\n   \n3 4 5\n6\n'ab\ncd' (7,\n 8)\n");
  StreamSource src(in);
  int a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(read_values(src, &a, &b, &c), Status::ok);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(read_values(src, &d), Status::ok);  // 4 and 5 were dropped
  EXPECT_EQ(d, 6);
  std::string s;
  std::complex<double> z;
  EXPECT_EQ(read_values(src, &s, &z), Status::ok);
  // The two halves are joined with nothing between them, neither a blank nor a newline.
  EXPECT_EQ(s, "abcd");
  EXPECT_EQ(z, std::complex<double>(7, 8));
  EXPECT_EQ(read_values(src, &a), Status::end_of_file);
}

TEST(ListRead, EndOfFileIsNotAnError) {
  int a = 0, b = 0;
  // Values read before the input ran out stay stored.
  EXPECT_EQ(read_values("1", &a, &b), Status::end_of_file);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(read_values("x", &a), Status::error);
  EXPECT_EQ(read_values("", &a), Status::end_of_file);

  // The comma that ends the first record only closes the 1; the one that starts the second makes b
  // null. The carriage return is not taken as part of the 3.
  std::istringstream in("1,\n,3\r\n\n");
  StreamSource src(in);
  int c = 0;
  b = -1;
  EXPECT_EQ(read_values(src, &a, &b, &c), Status::ok);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(read_values(src), Status::ok);  // a list without items passes over one record
  EXPECT_EQ(read_values(src), Status::end_of_file);
}

}  // namespace
