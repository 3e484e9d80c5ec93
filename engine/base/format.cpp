#include "base/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/text.h"

namespace kv::fmt {

namespace {

// ---------------------------------------------------------------------------
// Parsed format: a tree of edit descriptors.

enum class Op : unsigned char {
  group, A, I, F, E, D, G, L,  // data descriptors from A on
  X, T, TL, TR, slash, colon, literal
};

bool is_data(Op op) { return op >= Op::A && op <= Op::L; }

struct Node {
  Op op = Op::group;
  int repeat = 1;
  int w = -1;  // field width; -1 when not given
  int d = -1;  // decimals / significant digits
  int e = -1;  // exponent digits; -1 when not given
  int m = -1;  // minimum digits of Iw.m
  std::string text;         // literal
  std::vector<Node> kids;   // group
};

struct Format {
  Node top;
  std::size_t revert = 0;  // index in top.kids where reversion resumes
};

// Widths beyond this are a typing error in a format, not a wish.
constexpr int kMaxCount = 100000;
constexpr int kMaxDigits = 400;

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Format parse() {
    Format f;
    skip();
    if (!take('(')) fail("format must begin with '('");
    f.top.kids = list();
    if (!take(')')) fail("missing ')'");
    skip();
    if (p_ != s_.size()) fail("text after the closing ')'");
    for (std::size_t k = 0; k < f.top.kids.size(); ++k)
      if (f.top.kids[k].op == Op::group) f.revert = k;
    return f;
  }

 private:
  [[noreturn]] void fail(const char* why) const {
    throw std::invalid_argument("format \"" + std::string(s_) + "\": " + why);
  }

  void skip() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }

  char peek() {
    skip();
    return p_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[p_]))) : '\0';
  }

  bool take(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }

  // An unsigned number, blanks inside ignored; -1 when none is there.
  int number() {
    skip();
    if (p_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[p_]))) return -1;
    long v = 0;
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c == ' ' || c == '\t') {
        ++p_;
        continue;
      }
      if (!std::isdigit(static_cast<unsigned char>(c))) break;
      v = v * 10 + (c - '0');
      if (v > kMaxCount) fail("number too large");
      ++p_;
    }
    return static_cast<int>(v);
  }

  int required_number() {
    int v = number();
    if (v < 0) fail("a number is missing");
    return v;
  }

  std::vector<Node> list() {
    std::vector<Node> out;
    for (;;) {
      char c = peek();
      if (c == '\0' || c == ')') return out;
      if (c == ',') {
        ++p_;
        continue;
      }
      out.push_back(item());
    }
  }

  Node item() {
    Node n;
    int count = number();
    char c = peek();
    if (c == '\0') fail("descriptor missing");
    if (c == '(') {
      ++p_;
      n.op = Op::group;
      n.kids = list();
      if (!take(')')) fail("missing ')'");
    } else if (c == '\'' || c == '"') {
      n.op = Op::literal;
      n.text = quoted(s_[p_]);
    } else if (c == '/') {
      ++p_;
      n.op = Op::slash;
    } else if (c == ':') {
      ++p_;
      n.op = Op::colon;
    } else {
      ++p_;
      switch (c) {
        case 'X':  // the number before X is the count of positions
          n.op = Op::X;
          n.w = count < 0 ? 1 : count;
          return n;
        case 'T':
          if (take('L')) n.op = Op::TL;
          else if (take('R')) n.op = Op::TR;
          else n.op = Op::T;
          n.w = required_number();
          break;
        case 'A':
          n.op = Op::A;
          n.w = number();
          break;
        case 'L':
          n.op = Op::L;
          n.w = number();
          if (n.w < 1) n.w = 1;
          break;
        case 'I':
          n.op = Op::I;
          n.w = required_number();
          if (take('.')) n.m = required_number();
          break;
        case 'F':
        case 'E':
        case 'D':
        case 'G':
          n.op = c == 'F' ? Op::F : c == 'E' ? Op::E : c == 'D' ? Op::D : Op::G;
          n.w = required_number();
          if (!take('.')) fail("'.d' missing");
          n.d = required_number();
          if (n.op != Op::F && n.op != Op::D && peek() == 'E') {
            ++p_;
            n.e = required_number();
            if (n.e < 1) fail("exponent width must be positive");
          }
          break;
        default:
          fail("unknown edit descriptor");
      }
      if (n.d > kMaxDigits || n.m > kMaxDigits || n.e > kMaxDigits) fail("too many digits");
    }
    if (count == 0) fail("repeat count of zero");
    if (count > 0) n.repeat = count;
    return n;
  }

  // A quoted literal; the quote doubled inside stands for itself.
  std::string quoted(char q) {
    std::string out;
    ++p_;
    for (;;) {
      if (p_ >= s_.size()) fail("unterminated literal");
      char c = s_[p_++];
      if (c == q) {
        if (p_ < s_.size() && s_[p_] == q) {
          out.push_back(q);
          ++p_;
          continue;
        }
        return out;
      }
      out.push_back(c);
    }
  }

  std::string_view s_;
  std::size_t p_ = 0;
};

// The parsed forms of the format texts met last (64 of them), kept from
// call to call: formats are fixed texts of the program, and a record format
// such as the output files' is met once per record. The entry last used is
// tried first.
const Format& parsed(std::string_view text) {
  struct Entry {
    std::string text;
    Format format;
  };
  thread_local std::vector<std::unique_ptr<Entry>> cache;
  thread_local std::size_t last = 0;
  thread_local std::size_t next_slot = 0;
  constexpr std::size_t kSlots = 64;
  if (last < cache.size() && cache[last]->text == text) return cache[last]->format;
  for (std::size_t k = 0; k < cache.size(); ++k) {
    if (cache[k]->text == text) {
      last = k;
      return cache[k]->format;
    }
  }
  auto entry = std::make_unique<Entry>(Entry{std::string(text), Parser(text).parse()});
  if (cache.size() < kSlots) {
    last = cache.size();
    cache.push_back(std::move(entry));
  } else {
    last = next_slot;
    cache[next_slot] = std::move(entry);
    next_slot = (next_slot + 1) % kSlots;
  }
  return cache[last]->format;
}

// ---------------------------------------------------------------------------
// Field editing. Every routine appends exactly w characters to out, except
// for w = 0 (I0, F0.d: as many as the value needs).

// v in decimal, zero-filled on the left to at least `width` digits.
void append_digits(std::string& out, int v, int width) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  const int len = static_cast<int>(r.ptr - buf);
  if (len < width) out.append(static_cast<std::size_t>(width - len), '0');
  out.append(buf, r.ptr);
}

void append_stars(std::string& out, int w) { out.append(static_cast<std::size_t>(std::max(w, 0)), '*'); }

// Blanks, s and blanks again, in one append where the field is narrow.
void append_padded(std::string& out, std::size_t left, std::string_view s, std::size_t right) {
  const std::size_t total = left + s.size() + right;
  char buf[64];
  if (total > sizeof buf) {
    out.append(left, ' ');
    out.append(s);
    out.append(right, ' ');
    return;
  }
  std::memset(buf, ' ', left);
  std::memcpy(buf + left, s.data(), s.size());
  std::memset(buf + left + s.size(), ' ', right);
  out.append(buf, total);
}

// s right-aligned in w columns, '*' filled when too long; as it is for w <= 0.
void append_right(std::string& out, std::string_view s, int w) {
  if (w <= 0) {
    out.append(s);
    return;
  }
  const auto width = static_cast<std::size_t>(w);
  if (s.size() > width) {
    out.append(width, '*');
    return;
  }
  append_padded(out, width - s.size(), s, 0);
}

void edit_special(double x, int w, std::string& out) {
  if (std::isnan(x)) {
    append_right(out, "NaN", w);
    return;
  }
  const bool neg = std::signbit(x);
  const bool whole = w == 0 || w >= (neg ? 9 : 8);
  append_right(out, neg ? (whole ? "-Infinity" : "-Inf") : (whole ? "Infinity" : "Inf"), w);
}

void edit_int(std::int64_t v, int w, int m, std::string& out) {
  const std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char buf[24];
  std::size_t len = 0;
  if (!(m == 0 && v == 0)) len = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, mag).ptr - buf);
  const std::size_t zeros = m > 0 && static_cast<std::size_t>(m) > len ? static_cast<std::size_t>(m) - len : 0;
  const std::size_t total = zeros + len + (v < 0 ? 1 : 0);
  if (w > 0) {
    if (total > static_cast<std::size_t>(w)) {
      append_stars(out, w);
      return;
    }
    out.append(static_cast<std::size_t>(w) - total, ' ');
  }
  if (v < 0) out.push_back('-');
  out.append(zeros, '0');
  out.append(buf, len);
}

// 10**k and 5**k as far as 64 bits hold them.
constexpr std::array<std::uint64_t, 20> kPow10 = [] {
  std::array<std::uint64_t, 20> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
  return p;
}();
constexpr std::array<std::uint64_t, 28> kPow5 = [] {
  std::array<std::uint64_t, 28> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 5;
  return p;
}();

__extension__ using Wide = unsigned __int128;

// 10**k for k = -kNearTens .. kNearTens, near enough to guess a decimal
// exponent (the negative powers are not exact).
constexpr int kNearTens = 40;
constexpr std::array<double, 2 * kNearTens + 1> kNearTen = [] {
  std::array<double, 2 * kNearTens + 1> t{};
  t[kNearTens] = 1.0;
  for (int k = 1; k <= kNearTens; ++k) {
    t[static_cast<std::size_t>(kNearTens + k)] = t[static_cast<std::size_t>(kNearTens + k - 1)] * 10.0;
    t[static_cast<std::size_t>(kNearTens - k)] = t[static_cast<std::size_t>(kNearTens - k + 1)] / 10.0;
  }
  return t;
}();

// |x| rounded to n <= 18 significant digits by exact integer arithmetic,
// for the magnitudes that records meet (|x| x 10**k fits 128 bits for k up
// to 27): the integer v, 10**(n-1) <= v < 10**n, and the exponent e of the
// form 0.v x 10**e. Halves go to even, as in the library's conversion.
// false: outside that range, left to the library.
bool scaled_digits(double ax, int n, std::uint64_t& v, int& e) {
  const auto bits = std::bit_cast<std::uint64_t>(ax);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0 || biased == 0x7ff) return false;  // subnormal or not finite
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int q = biased - 1075;  // ax = m x 2**q
  // 2**(q+52) <= ax, so the decimal exponent is this or one more; a near
  // power of ten decides, and the digits below check the choice.
  int ex = (((q + 52) * 78913) >> 18) + 1;
  if (ex >= -kNearTens && ex <= kNearTens && ax >= kNearTen[static_cast<std::size_t>(ex + kNearTens)]) ++ex;
  for (int pass = 0; pass < 2; ++pass, ++ex) {
    const int k = n - ex;
    if (k < 0 || k >= static_cast<int>(kPow5.size())) return false;
    const Wide p = static_cast<Wide>(m) * kPow5[static_cast<std::size_t>(k)];
    const int s = q + k;  // ax x 10**k = p x 2**s
    Wide t = 0;
    bool up = false;
    if (s >= 0) {
      if (s >= 12) return false;  // p >= 2**52: t would pass 10**19
      t = p << s;
    } else {
      const int sh = -s;
      if (sh >= 120) return false;
      t = p >> sh;
      const Wide rest = p & ((Wide{1} << sh) - 1);
      const Wide half = Wide{1} << (sh - 1);
      up = rest > half || (rest == half && (t & 1) != 0);
    }
    if (t >= kPow10[static_cast<std::size_t>(n)]) continue;  // one decade more
    if (t < kPow10[static_cast<std::size_t>(n - 1)]) return false;
    v = static_cast<std::uint64_t>(t) + (up ? 1 : 0);
    e = ex;
    if (v == kPow10[static_cast<std::size_t>(n)]) {
      v = kPow10[static_cast<std::size_t>(n - 1)];
      ++e;
    }
    return true;
  }
  return false;
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The two digits of x < 100 at p.
void put_pair(char* p, std::uint32_t x) { std::memcpy(p, kPairs + 2 * x, 2); }

// The n decimal digits of v < 10**n at p, leading zeros included, from the
// right: eight at a time in 32 bits, then four, two and one.
void put_digits(char* p, std::uint64_t v, int n) {
  char* q = p + n;
  for (; n >= 8; n -= 8, q -= 8) {
    const auto x = static_cast<std::uint32_t>(v % 100000000);
    v /= 100000000;
    const std::uint32_t hi = x / 10000, lo = x % 10000;
    put_pair(q - 8, hi / 100);
    put_pair(q - 6, hi % 100);
    put_pair(q - 4, lo / 100);
    put_pair(q - 2, lo % 100);
  }
  auto x = static_cast<std::uint32_t>(v);
  if (n >= 4) {
    const std::uint32_t four = x % 10000;
    x /= 10000;
    put_pair(q - 4, four / 100);
    put_pair(q - 2, four % 100);
    q -= 4;
    n -= 4;
  }
  if (n >= 2) {
    put_pair(q - 2, x % 100);
    x /= 100;
    q -= 2;
    n -= 2;
  }
  if (n == 1) q[-1] = static_cast<char>('0' + x);
}

// |x| rounded to n significant digits: digits[0..n) and the exponent e of
// the form 0.d1d2...dn x 10**e. x is finite and not zero.
void significant(double ax, int n, char* digits, int& e) {
  std::uint64_t v = 0;
  if (n <= 18 && scaled_digits(ax, n, v, e)) {
    put_digits(digits, v, n);
    return;
  }
  char buf[kMaxDigits + 32];
  auto r = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, n - 1);
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') *digits++ = *p;
  int ex = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, ex);
  e = ex + 1;
}

constexpr std::size_t kFieldBuffer = 2 * kMaxDigits + 360;

// Fixed form of x with d decimals, unpadded, in buf; the zero before the
// point gives way when the text is wider than w. x is finite.
std::string_view fixed_text(double x, int w, int d, char* buf) {
  char* begin = buf + 1;  // room for the sign
  auto r = std::to_chars(begin, buf + kFieldBuffer - 1, std::fabs(x), std::chars_format::fixed, d);
  char* end = r.ptr;
  if (d == 0) *end++ = '.';
  const bool zero = std::all_of(begin, end, [](char c) { return c == '0' || c == '.'; });
  if (std::signbit(x) && !zero) *--begin = '-';
  if (w > 0 && end - begin > w) {
    char* at = begin + (*begin == '-' ? 1 : 0);
    if (at[0] == '0' && at[1] == '.') {
      if (at != begin) at[0] = '-';
      ++begin;
    }
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

void edit_f(double x, int w, int d, std::string& out) {
  if (!std::isfinite(x)) return edit_special(x, w, out);
  char buf[kFieldBuffer];
  append_right(out, fixed_text(x, w, d, buf), w);
}

// The exponent form 0.d1..dn followed by the exponent, from the digits of x.
void e_text(double x, int w, const char* digits, int d, int ex, int e, char letter, std::string& out) {
  const int mag = std::abs(ex);
  int width = e;  // exponent digits
  if (e < 0) {
    if (mag > 999) return append_stars(out, w);
    width = mag > 99 ? 3 : 2;
  } else {
    int limit = 1;
    for (int k = 0; k < e && limit <= 1000; ++k) limit *= 10;
    if (mag >= limit) return append_stars(out, w);
  }
  char buf[kFieldBuffer];
  char* p = buf;
  if (std::signbit(x) && x != 0.0) *p++ = '-';
  *p++ = '0';
  *p++ = '.';
  p = std::copy(digits, digits + d, p);
  if (e >= 0 || mag <= 99) *p++ = letter;  // a third digit takes the letter's place
  *p++ = ex < 0 ? '-' : '+';
  char num[8];
  const auto r = std::to_chars(num, num + sizeof num, mag);
  p = std::fill_n(p, std::max(0, width - static_cast<int>(r.ptr - num)), '0');
  p = std::copy(num, r.ptr, p);
  std::string_view s(buf, static_cast<std::size_t>(p - buf));
  if (w > 0 && static_cast<int>(s.size()) > w) {  // the optional zero gives way
    if (buf[0] == '-') {
      buf[1] = '-';
      s.remove_prefix(1);
    } else {
      s.remove_prefix(1);
    }
  }
  append_right(out, s, w);
}

void edit_e(double x, int w, int d, int e, char letter, std::string& out) {
  if (!std::isfinite(x)) return edit_special(x, w, out);
  d = std::max(d, 1);
  char digits[kMaxDigits + 32];
  int ex = 0;
  if (x == 0.0)
    std::fill_n(digits, d, '0');
  else
    significant(std::fabs(x), d, digits, ex);
  e_text(x, w, digits, d, ex, e, letter, out);
}

// text right-aligned in w - n columns and n blanks for the exponent; all
// '*' when it does not fit.
void append_g_fixed(std::string_view text, int w, int n, std::string& out) {
  if (w - n <= 0 || static_cast<int>(text.size()) > w - n) return append_stars(out, w);
  append_padded(out, static_cast<std::size_t>(w - n) - text.size(), text, static_cast<std::size_t>(n));
}

void edit_g(double x, int w, int d, int e, std::string& out) {
  if (!std::isfinite(x)) return edit_special(x, w, out);
  d = std::max(d, 1);
  const int n = e < 0 ? 4 : e + 2;  // blanks that stand for the exponent
  char buf[kFieldBuffer];
  if (x == 0.0) {
    if (w - n <= 0) return append_stars(out, w);
    return append_g_fixed(fixed_text(x, w - n, d - 1, buf), w, n, out);
  }
  char digits[kMaxDigits + 32];
  int ex = 0;
  significant(std::fabs(x), d, digits, ex);
  if (ex < 0 || ex > d) return e_text(x, w, digits, d, ex, e, 'E', out);
  // Fixed form with d - ex decimals: the same digits, the point after the
  // first ex of them (rounding at that place gives these digits, a carry
  // to the next decade included).
  char* p = buf;
  if (std::signbit(x)) *p++ = '-';
  if (ex == 0) *p++ = '0';
  p = std::copy(digits, digits + ex, p);
  *p++ = '.';
  p = std::copy(digits + ex, digits + d, p);
  std::string_view s(buf, static_cast<std::size_t>(p - buf));
  if (w - n > 0 && static_cast<int>(s.size()) > w - n && ex == 0) {  // the optional zero
    if (buf[0] == '-') {
      buf[1] = '-';
      s.remove_prefix(1);
    } else {
      s.remove_prefix(1);
    }
  }
  append_g_fixed(s, w, n, out);
}

// A real under G, E or D in a field of at most kQuickWidth columns whose
// digits scaled_digits gives, written into `field`, whose w characters are
// blanks already: the same text as the general path below, without its
// detours. false: the general path writes it (wider fields and exponents,
// other values, '*').
constexpr int kQuickWidth = 48;

bool quick_real(const Node& node, double x, char* field) {
  const int w = node.w;
  const int d = std::max(node.d, 1);
  const bool g = node.op == Op::G;
  if (w <= 0 || w > kQuickWidth || d > 18 || !std::isfinite(x)) return false;
  if (!g && node.op != Op::E && node.op != Op::D) return false;
  std::uint64_t v = 0;
  int ex = 0;
  if (x != 0.0 && !scaled_digits(std::fabs(x), d, v, ex)) return false;
  const bool neg = std::signbit(x) && x != 0.0;
  const bool fixed = g && ex >= 0 && ex <= d;  // zero under G included
  const int right = fixed ? (node.e < 0 ? 4 : node.e + 2) : 0;  // blanks for the exponent
  const int room = w - right;
  if (room <= 0) return false;

  int whole = 0, decimals = 0, width = 0, len = 0;
  bool starts_zero = true;  // the text begins with "0."
  if (fixed) {
    whole = x == 0.0 ? 0 : ex;
    decimals = x == 0.0 ? d - 1 : d - ex;
    starts_zero = whole == 0;
    len = (neg ? 1 : 0) + (whole == 0 ? 1 : whole) + 1 + decimals;
  } else {
    const int mag = std::abs(ex);
    width = node.e < 0 ? (mag > 99 ? 3 : 2) : node.e;
    if (width > 3 || (node.e >= 0 && mag >= (width == 1 ? 10 : width == 2 ? 100 : 1000))) return false;
    len = (neg ? 1 : 0) + 2 + d + (node.e >= 0 || mag <= 99 ? 1 : 0) + 1 + width;
  }
  const bool drop = len > room && starts_zero;  // the zero before the point gives way
  if (drop) --len;
  if (len > room) return false;

  char* p = field + (room - len);
  if (neg) *p++ = '-';
  if (starts_zero && !drop) *p++ = '0';
  if (fixed) {
    if (x == 0.0) {
      *p++ = '.';
      std::memset(p, '0', static_cast<std::size_t>(decimals));
    } else {  // the digits, then the whole part moved left before the point
      put_digits(p + 1, v, d);
      for (int k = 0; k < whole; ++k) p[k] = p[k + 1];
      p[whole] = '.';
    }
  } else {
    *p++ = '.';
    put_digits(p, v, d);
    p += d;
    const int mag = std::abs(ex);
    if (node.e >= 0 || mag <= 99) *p++ = node.op == Op::D ? 'D' : 'E';  // a third digit takes its place
    *p++ = ex < 0 ? '-' : '+';
    put_digits(p, static_cast<std::uint64_t>(mag), width);
  }
  return true;
}

void edit_l(bool v, int w, std::string& out) {
  out.append(static_cast<std::size_t>(std::max(w, 1)) - 1, ' ');
  out.push_back(v ? 'T' : 'F');
}

void edit_a(std::string_view text, int w, std::string& out) {
  if (w < 0) {
    out.append(text);
    return;
  }
  const std::size_t width = static_cast<std::size_t>(w);
  const std::string_view head = text.substr(0, width);
  out.append(head);
  out.append(width - head.size(), ' ');
}

std::string free_text_of(const Item& it) {
  switch (it.kind) {
    case Item::Kind::integer: return std::to_string(it.i);
    case Item::Kind::real: return real_free(it.r);
    case Item::Kind::logical: return it.l ? "T" : "F";
    case Item::Kind::text: break;
  }
  return it.s;
}

double real_of(const Item& it) {
  switch (it.kind) {
    case Item::Kind::integer: return static_cast<double>(it.i);
    case Item::Kind::logical: return it.l ? 1.0 : 0.0;
    default: return it.r;
  }
}

bool negative_zero(const Item& it) {
  return it.signed_zero && it.kind == Item::Kind::real && it.r == 0.0 && std::signbit(it.r);
}

void edit(const Node& n, const Item& it, std::string& out);

// A negative zero that keeps its sign: the text of +0 with a minus before
// it, in the blank before the first digit or in place of the optional zero.
void edit_negative_zero(const Node& n, std::string& out) {
  const std::size_t at = out.size();
  edit(n, Item(0.0), out);
  const std::size_t p = out.find_first_not_of(' ', at);
  if (p == std::string::npos || out[p] == '*') return;
  if (n.w <= 0) {
    out.insert(p, 1, '-');
  } else if (p > at) {
    out[p - 1] = '-';
  } else if (p + 1 < out.size() && out[p] == '0' && out[p + 1] == '.') {
    out[p] = '-';
  } else {
    out.replace(at, std::string::npos, out.size() - at, '*');
  }
}

// One item under one data descriptor, appended to out. A numeric item under
// a descriptor of another kind is converted rather than refused.
void edit(const Node& n, const Item& it, std::string& out) {
  if (it.kind == Item::Kind::text) return edit_a(it.s, n.w, out);
  if (negative_zero(it) && (n.op == Op::G || n.op == Op::F || n.op == Op::E || n.op == Op::D))
    return edit_negative_zero(n, out);
  switch (n.op) {
    case Op::A:
      return edit_a(free_text_of(it), n.w, out);
    case Op::I:
      if (it.kind == Item::Kind::real) {
        if (!std::isfinite(it.r) || std::fabs(it.r) >= 9.2e18) return append_stars(out, n.w == 0 ? 1 : n.w);
        return edit_int(std::llround(it.r), n.w, n.m, out);
      }
      return edit_int(it.kind == Item::Kind::logical ? it.l : it.i, n.w, n.m, out);
    case Op::L:
      if (it.kind == Item::Kind::logical) return edit_l(it.l, n.w, out);
      return edit_l(real_of(it) != 0.0, n.w, out);
    case Op::G:
      if (it.kind == Item::Kind::integer) return edit_int(it.i, n.w, -1, out);
      if (it.kind == Item::Kind::logical) return edit_l(it.l, n.w, out);
      return edit_g(it.r, n.w, n.d, n.e, out);
    case Op::F:
      return edit_f(real_of(it), n.w, n.d, out);
    case Op::E:
      return edit_e(real_of(it), n.w, n.d, n.e, 'E', out);
    case Op::D:
      return edit_e(real_of(it), n.w, n.d, n.e, 'D', out);
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Format control.

class Writer {
 public:
  // Writes the records into buf from its start; buf only grows, so that a
  // buffer kept from call to call is sized once.
  Writer(const Items& items, std::string& buf) : items_(items), buf_(buf) {}

  void run(const Format& f) {
    std::size_t from = 0;
    std::size_t used_at_pass = 0;
    for (;;) {
      if (!exec(f.top.kids, from)) break;
      if (next_ == items_.size()) break;
      if (next_ == used_at_pass) break;  // no data descriptor left to take the items
      used_at_pass = next_;
      new_record();
      from = f.revert;
    }
  }

  void line_end() {
    *room(1) = '\n';
    ++len_;
  }
  std::string_view written() const { return {buf_.data(), len_}; }

 private:
  static constexpr std::size_t kSlack = 64;  // writable bytes kept past every request

  // n bytes at the end of what is written, and kSlack more past them.
  char* room(std::size_t n) {
    if (len_ + n + kSlack > buf_.size()) buf_.resize(std::max(2 * buf_.size(), len_ + n + kSlack + 256));
    return buf_.data() + len_;
  }

  // false: output has ended (no item for a data descriptor or ':').
  bool exec(const std::vector<Node>& list, std::size_t from) {
    for (std::size_t k = from; k < list.size(); ++k) {
      const Node& n = list[k];
      for (int r = 0; r < n.repeat; ++r) {
        if (n.op == Op::group) {
          if (!exec(n.kids, 0)) return false;
        } else if (is_data(n.op)) {
          if (next_ == items_.size()) return false;
          field(n, items_[next_++]);
        } else {
          switch (n.op) {
            case Op::literal: put(n.text); break;
            case Op::slash: new_record(); break;
            case Op::colon:
              if (next_ == items_.size()) return false;
              break;
            case Op::X:
            case Op::TR: pos_ += static_cast<std::size_t>(n.w); break;
            case Op::TL: pos_ = pos_ > static_cast<std::size_t>(n.w) ? pos_ - static_cast<std::size_t>(n.w) : 0; break;
            case Op::T: pos_ = n.w > 0 ? static_cast<std::size_t>(n.w) - 1 : 0; break;
            default: break;
          }
        }
      }
    }
    return true;
  }

  // A field at the current position. A real at the record's end (after at
  // most 16 skipped positions) is written in place when quick_real can;
  // everything else is edited apart and put.
  void field(const Node& n, const Item& it) {
    const std::size_t len = len_ - start_;
    if (it.kind == Item::Kind::real && !negative_zero(it) && pos_ >= len && pos_ - len <= 16) {
      const std::size_t lead = pos_ - len;
      char* p = room(kSlack);
      std::memset(p, ' ', kSlack);
      if (quick_real(n, it.r, p + lead)) {
        len_ += lead + static_cast<std::size_t>(n.w);
        pos_ = len_ - start_;
        return;
      }
    }
    thread_local std::string text;
    text.clear();
    edit(n, it, text);
    put(text);
  }

  // Writes s at the current position, over what is there; positions skipped
  // over become blanks.
  void put(std::string_view s) {
    const std::size_t len = len_ - start_;
    if (pos_ > len) {
      std::memset(room(pos_ - len), ' ', pos_ - len);
      len_ += pos_ - len;
    }
    const std::size_t at = start_ + pos_;
    if (at + s.size() > len_) {
      room(at + s.size() - len_);
      len_ = at + s.size();
    }
    if (!s.empty()) std::memcpy(buf_.data() + at, s.data(), s.size());
    pos_ += s.size();
  }

  void new_record() {
    line_end();
    start_ = len_;
    pos_ = 0;
  }

  const Items& items_;
  std::size_t next_ = 0;
  std::string& buf_;
  std::size_t len_ = 0;    // what is written in buf_
  std::size_t start_ = 0;  // where the current record begins in buf_
  std::size_t pos_ = 0;    // position within the current record
};

std::string real_free_single(float x) {
  // Same shape as real_free, from the shortest form of the 32-bit value.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  double back = 0.0;
  std::from_chars(buf, r.ptr, back);
  return real_free(back);
}

}  // namespace

void append(Items& items, std::span<const double> values) {
  items.reserve(items.size() + values.size());
  for (double v : values) items.emplace_back(v);
}

void append(Items& items, std::span<const int> values) {
  items.reserve(items.size() + values.size());
  for (int v : values) items.emplace_back(v);
}

namespace {

// The records of one call, built in a buffer that keeps its room from call
// to call, with a line end after them when asked.
std::string_view records(std::string_view format, const Items& items, bool line_end) {
  thread_local std::string text;
  Writer writer(items, text);
  writer.run(parsed(format));
  if (line_end) writer.line_end();
  return writer.written();
}

}  // namespace

std::string format_items(std::string_view format, const Items& items) {
  return std::string(records(format, items, false));
}

std::string_view format_view(std::string_view format, const Items& items) {
  return records(format, items, false);
}

void write_items(std::ostream& out, std::string_view format, const Items& items) {
  const std::string_view text = records(format, items, true);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string real_free(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  // buf: [-]d[.ddd]e(+|-)dd
  const char* p = buf;
  std::string out;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  std::string digits;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  int ex = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, ex);
  if (ex < -4 || ex > 14) {
    out.push_back(digits[0]);
    out.push_back('.');
    out += digits.size() > 1 ? digits.substr(1) : "0";
    out.push_back('E');
    out.push_back(ex < 0 ? '-' : '+');
    append_digits(out, std::abs(ex), 2);
  } else if (ex >= 0) {
    const std::size_t whole = static_cast<std::size_t>(ex) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, whole);
      out.push_back('.');
      out += digits.substr(whole);
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-ex - 1), '0');
    out += digits;
  }
  return out;
}

std::string message_real(double x) { return trim(format_record("(G15.8)", x)); }

std::string free_items(const Items& items) {
  std::string out = " ";
  bool first = true;
  bool after_text = false;
  char buf[32];
  for (const Item& it : items) {
    const bool text = it.kind == Item::Kind::text;
    if (!first && !(text && after_text)) out.push_back(' ');
    first = false;
    after_text = text;
    switch (it.kind) {
      case Item::Kind::text: out += it.s; break;
      case Item::Kind::logical: out.push_back(it.l ? 'T' : 'F'); break;
      case Item::Kind::real: out += it.single ? real_free_single(static_cast<float>(it.r)) : real_free(it.r); break;
      case Item::Kind::integer: {
        auto r = std::to_chars(buf, buf + sizeof buf, it.i);
        const std::size_t len = static_cast<std::size_t>(r.ptr - buf);
        if (len < 11) out.append(11 - len, ' ');
        out.append(buf, len);
        break;
      }
    }
  }
  return out;
}

}  // namespace kv::fmt
