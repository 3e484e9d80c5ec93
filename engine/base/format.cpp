#include "base/format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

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

// Formats are few and fixed texts; keep the parsed form of the recent ones.
std::shared_ptr<const Format> parsed(std::string_view text) {
  struct Entry {
    std::string text;
    std::shared_ptr<const Format> format;
  };
  thread_local std::vector<Entry> cache;
  thread_local std::size_t next_slot = 0;
  constexpr std::size_t kSlots = 64;
  for (const Entry& e : cache)
    if (e.text == text) return e.format;
  auto f = std::make_shared<const Format>(Parser(text).parse());
  if (cache.size() < kSlots) {
    cache.push_back({std::string(text), f});
  } else {
    cache[next_slot] = {std::string(text), f};
    next_slot = (next_slot + 1) % kSlots;
  }
  return f;
}

// ---------------------------------------------------------------------------
// Field editing. Every routine returns exactly w characters, except for w = 0
// (I0, F0.d: as many as the value needs).

// v in decimal, zero-filled on the left to at least `width` digits.
void append_digits(std::string& out, int v, int width) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  const int len = static_cast<int>(r.ptr - buf);
  if (len < width) out.append(static_cast<std::size_t>(width - len), '0');
  out.append(buf, r.ptr);
}

std::string stars(int w) { return std::string(static_cast<std::size_t>(std::max(w, 0)), '*'); }

std::string right(std::string s, int w) {
  if (w <= 0) return s;
  if (static_cast<int>(s.size()) > w) return stars(w);
  s.insert(0, static_cast<std::size_t>(w) - s.size(), ' ');
  return s;
}

std::string edit_special(double x, int w) {
  std::string s;
  if (std::isnan(x)) {
    s = "NaN";
  } else {
    const bool neg = std::signbit(x);
    const int need = neg ? 9 : 8;
    s = (w == 0 || w >= need) ? "Infinity" : "Inf";
    if (neg) s.insert(0, 1, '-');
  }
  return right(std::move(s), w);
}

std::string edit_int(std::int64_t v, int w, int m) {
  std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::string digits;
  if (!(m == 0 && v == 0)) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, mag);
    digits.assign(buf, r.ptr);
  }
  if (m > 0 && static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
  if (v < 0) digits.insert(0, 1, '-');
  return right(std::move(digits), w);
}

// |x| rounded to n significant digits: the digits and the exponent e of the
// form 0.d1d2...dn x 10**e. x is finite and not zero.
void significant(double ax, int n, std::string& digits, int& e) {
  char buf[kMaxDigits + 32];
  auto r = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, n - 1);
  const char* p = buf;
  digits.clear();
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  int ex = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, ex);
  e = ex + 1;
}

std::string edit_f(double x, int w, int d) {
  if (!std::isfinite(x)) return edit_special(x, w);
  char buf[kMaxDigits + 340];  // 309 integer digits at most
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed, d);
  std::string s(buf, r.ptr);
  if (d == 0) s.push_back('.');
  const bool zero = s.find_first_not_of("0.") == std::string::npos;
  if (std::signbit(x) && !zero) s.insert(0, 1, '-');
  if (w > 0 && static_cast<int>(s.size()) > w) {
    // The zero before the point is optional.
    const std::size_t at = s[0] == '-' ? 1 : 0;
    if (s.compare(at, 2, "0.") == 0) s.erase(at, 1);
  }
  return right(std::move(s), w);
}

std::string edit_e(double x, int w, int d, int e, char letter) {
  if (!std::isfinite(x)) return edit_special(x, w);
  d = std::max(d, 1);
  std::string digits;
  int ex = 0;
  if (x == 0.0) {
    digits.assign(static_cast<std::size_t>(d), '0');
  } else {
    significant(std::fabs(x), d, digits, ex);
  }
  const int mag = std::abs(ex);
  int width = e;  // exponent digits
  if (e < 0) {
    if (mag > 999) return stars(w);
    width = mag > 99 ? 3 : 2;
  } else {
    int limit = 1;
    for (int k = 0; k < e && limit <= 1000; ++k) limit *= 10;
    if (mag >= limit) return stars(w);
  }
  std::string exp;
  if (e >= 0 || mag <= 99) exp.push_back(letter);  // a third digit takes the letter's place
  exp.push_back(ex < 0 ? '-' : '+');
  append_digits(exp, mag, width);
  std::string s;
  if (std::signbit(x) && x != 0.0) s.push_back('-');
  s += "0.";
  s += digits;
  s += exp;
  if (w > 0 && static_cast<int>(s.size()) > w) s.erase(s[0] == '-' ? 1 : 0, 1);  // optional zero
  return right(std::move(s), w);
}

std::string edit_g(double x, int w, int d, int e) {
  if (!std::isfinite(x)) return edit_special(x, w);
  d = std::max(d, 1);
  const int n = e < 0 ? 4 : e + 2;  // blanks that stand for the exponent
  if (x == 0.0) {
    if (w - n <= 0) return stars(w);
    std::string f = edit_f(x, w - n, d - 1);
    if (f[0] == '*') return stars(w);
    return f.append(static_cast<std::size_t>(n), ' ');
  }
  std::string digits;
  int ex = 0;
  significant(std::fabs(x), d, digits, ex);
  if (ex < 0 || ex > d) return edit_e(x, w, d, e, 'E');
  if (w - n <= 0) return stars(w);
  std::string f = edit_f(x, w - n, d - ex);
  if (f[0] == '*') return stars(w);
  return f.append(static_cast<std::size_t>(n), ' ');
}

std::string edit_l(bool v, int w) {
  std::string s(static_cast<std::size_t>(std::max(w, 1)) - 1, ' ');
  s.push_back(v ? 'T' : 'F');
  return s;
}

std::string edit_a(const std::string& text, int w) {
  if (w < 0) return text;
  std::string s = text.substr(0, static_cast<std::size_t>(w));
  s.resize(static_cast<std::size_t>(w), ' ');
  return s;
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

// One item under one data descriptor. A numeric item under a descriptor of
// another kind is converted rather than refused.
std::string edit(const Node& n, const Item& it) {
  if (it.kind == Item::Kind::text && n.op != Op::A) return edit_a(it.s, n.w);
  switch (n.op) {
    case Op::A:
      return edit_a(free_text_of(it), n.w);
    case Op::I:
      if (it.kind == Item::Kind::real) {
        if (!std::isfinite(it.r) || std::fabs(it.r) >= 9.2e18) return stars(n.w == 0 ? 1 : n.w);
        return edit_int(std::llround(it.r), n.w, n.m);
      }
      return edit_int(it.kind == Item::Kind::logical ? it.l : it.i, n.w, n.m);
    case Op::L:
      if (it.kind == Item::Kind::logical) return edit_l(it.l, n.w);
      return edit_l(real_of(it) != 0.0, n.w);
    case Op::G:
      if (it.kind == Item::Kind::integer) return edit_int(it.i, n.w, -1);
      if (it.kind == Item::Kind::logical) return edit_l(it.l, n.w);
      return edit_g(it.r, n.w, n.d, n.e);
    case Op::F:
      return edit_f(real_of(it), n.w, n.d);
    case Op::E:
      return edit_e(real_of(it), n.w, n.d, n.e, 'E');
    case Op::D:
      return edit_e(real_of(it), n.w, n.d, n.e, 'D');
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------
// Format control.

class Writer {
 public:
  explicit Writer(const Items& items) : items_(items) {}

  std::string run(const Format& f) {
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
    return std::move(out_);
  }

 private:
  // false: output has ended (no item for a data descriptor or ':').
  bool exec(const std::vector<Node>& list, std::size_t from) {
    for (std::size_t k = from; k < list.size(); ++k) {
      const Node& n = list[k];
      for (int r = 0; r < n.repeat; ++r) {
        if (n.op == Op::group) {
          if (!exec(n.kids, 0)) return false;
        } else if (is_data(n.op)) {
          if (next_ == items_.size()) return false;
          put(edit(n, items_[next_++]));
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

  // Writes s at the current position; positions skipped over become blanks.
  void put(std::string_view s) {
    const std::size_t len = out_.size() - start_;
    if (pos_ > len) out_.append(pos_ - len, ' ');
    std::size_t at = start_ + pos_;
    const std::size_t over = std::min(s.size(), out_.size() - at);
    out_.replace(at, over, s.substr(0, over));
    out_.append(s.substr(over));
    pos_ += s.size();
  }

  void new_record() {
    out_.push_back('\n');
    start_ = out_.size();
    pos_ = 0;
  }

  const Items& items_;
  std::size_t next_ = 0;
  std::string out_;
  std::size_t start_ = 0;  // where the current record begins in out_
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

std::string format_items(std::string_view format, const Items& items) {
  const std::shared_ptr<const Format> f = parsed(format);
  return Writer(items).run(*f);
}

void write_items(std::ostream& out, std::string_view format, const Items& items) {
  out << format_items(format, items) << '\n';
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
