#include "base/listread.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace kv::listread {

bool StreamSource::next_record(std::string& line) {
  if (!std::getline(in_, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// How a value is cut out of the record depends on what it is read into.
enum class Shape { plain, text, complex };

Shape shape_of(const Target& t) {
  if (std::holds_alternative<std::string*>(t)) return Shape::text;
  if (std::holds_alternative<std::complex<double>*>(t)) return Shape::complex;
  return Shape::plain;
}

struct Value {
  bool null = false;
  bool quoted = false;  // a quoted text: never a number
  bool complex = false;
  std::string text;     // the value, or the real part of a complex value
  std::string imag;
};

enum class Got { value, slash, end_of_file, error };

class Lexer {
 public:
  Lexer(RecordSource* src, std::optional<std::string_view> only) : src_(src), first_(only) {}

  bool fetch() {
    pos_ = 0;
    if (first_) {
      line_ = *first_;
      first_.reset();
      return true;
    }
    if (src_ == nullptr || !src_->next_record(buf_)) return false;
    line_ = buf_;
    return true;
  }

  // The next value for a target of the given shape (or a null value).
  Got next(Shape shape, Value& v) {
    if (repeat_ > 0) {
      --repeat_;
      v = held_;
      return Got::value;
    }
    for (;;) {
      skip_blanks();
      if (pos_ >= line_.size()) {
        if (!fetch()) return Got::end_of_file;
        continue;
      }
      const char c = line_[pos_];
      if (c == '/') return Got::slash;
      if (c != ',') break;
      ++pos_;
      if (at_start_ || after_comma_) {  // leading comma or ",,": a null value
        at_start_ = false;
        after_comma_ = true;
        v = Value{};
        v.null = true;
        return Got::value;
      }
      after_comma_ = true;  // the comma that ends the previous value
    }
    at_start_ = false;
    after_comma_ = false;

    // r*v or r*
    std::size_t q = pos_;
    while (q < line_.size() && is_digit(line_[q])) ++q;
    if (q > pos_ && q < line_.size() && line_[q] == '*') {
      long r = 0;
      auto res = std::from_chars(line_.data() + pos_, line_.data() + q, r);
      if (res.ec != std::errc() || r < 1) return Got::error;
      pos_ = q + 1;
      Value one;
      if (pos_ >= line_.size() || ends_value(line_[pos_])) {
        one.null = true;
      } else {
        Got g = constant(shape, one);
        if (g != Got::value) return g;
      }
      held_ = one;
      repeat_ = r - 1;
      v = std::move(one);
      return Got::value;
    }
    return constant(shape, v);
  }

 private:
  void skip_blanks() {
    while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
  }

  // Blanks and record ends, inside a complex value or a quoted text.
  bool skip_to_nonblank() {
    for (;;) {
      skip_blanks();
      if (pos_ < line_.size()) return true;
      if (!fetch()) return false;
    }
  }

  std::string word(bool stop_at_paren) {
    const std::size_t b = pos_;
    while (pos_ < line_.size() && !ends_value(line_[pos_]) && !(stop_at_paren && line_[pos_] == ')')) ++pos_;
    return std::string(line_.substr(b, pos_ - b));
  }

  Got constant(Shape shape, Value& v) {
    v = Value{};
    const char c = line_[pos_];
    if (shape == Shape::complex) {
      if (c != '(') {
        v.text = word(false);  // not a complex value: the conversion refuses it
        return Got::value;
      }
      ++pos_;
      v.complex = true;
      if (!skip_to_nonblank()) return Got::end_of_file;
      v.text = word(true);
      if (!skip_to_nonblank()) return Got::end_of_file;
      if (line_[pos_] != ',') return Got::error;
      ++pos_;
      if (!skip_to_nonblank()) return Got::end_of_file;
      v.imag = word(true);
      if (!skip_to_nonblank()) return Got::end_of_file;
      if (line_[pos_] != ')') return Got::error;
      ++pos_;
      return Got::value;
    }
    if (c == '\'' || c == '"') {
      // A quoted text; it may go on over the record end.
      v.quoted = true;
      ++pos_;
      for (;;) {
        if (pos_ >= line_.size()) {
          if (!fetch()) return Got::end_of_file;
          continue;
        }
        const char ch = line_[pos_++];
        if (ch == c) {
          if (pos_ < line_.size() && line_[pos_] == c) {
            v.text.push_back(c);
            ++pos_;
            continue;
          }
          return Got::value;
        }
        v.text.push_back(ch);
      }
    }
    v.text = word(false);
    return Got::value;
  }

  RecordSource* src_;
  std::optional<std::string_view> first_;
  std::string buf_;
  std::string_view line_;
  std::size_t pos_ = 0;
  bool at_start_ = true;      // nothing read yet in this list
  bool after_comma_ = false;  // the last separator was a comma
  long repeat_ = 0;           // copies of held_ still to hand out
  Value held_;
};

bool parse_integer(std::string_view t, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) return false;
  std::uint64_t mag = 0;
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return false;
    const unsigned d = static_cast<unsigned>(t[i] - '0');
    if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    mag = mag * 10 + d;
  }
  if (neg) {
    const std::uint64_t limit = static_cast<std::uint64_t>(-(lo + 1)) + 1;  // |lo| without overflow
    if (mag > limit) return false;
    out = mag == 0 ? 0 : -static_cast<std::int64_t>(mag - 1) - 1;
  } else {
    if (mag > static_cast<std::uint64_t>(hi)) return false;
    out = static_cast<std::int64_t>(mag);
  }
  return true;
}

// A real constant: [sign] digits [. digits] [exponent], the exponent a letter
// E, D or Q with an optional sign, or a sign alone, and then digits. Every
// value read is finite: "NaN", "Inf" and "Infinity" are not numbers here,
// and a value beyond the largest double is refused, never made infinite.
bool parse_real(std::string_view t, double& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  std::string m;  // the mantissa for from_chars
  int whole = 0, lead_frac_zeros = 0, digits = 0;
  bool nonzero = false;
  for (; i < t.size() && is_digit(t[i]); ++i, ++digits) {
    m.push_back(t[i]);
    if (t[i] != '0') nonzero = true;
    if (nonzero) ++whole;
  }
  if (i < t.size() && t[i] == '.') {
    m.push_back('.');
    for (++i; i < t.size() && is_digit(t[i]); ++i, ++digits) {
      m.push_back(t[i]);
      if (t[i] != '0') nonzero = true;
      if (!nonzero) ++lead_frac_zeros;
    }
  }
  if (digits == 0) return false;
  long exp = 0;
  if (i < t.size()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
    if (c == 'E' || c == 'D' || c == 'Q') ++i;
    else if (c != '+' && c != '-') return false;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    if (i == t.size()) return false;
    for (; i < t.size(); ++i) {
      if (!is_digit(t[i])) return false;
      if (exp < 100000) exp = exp * 10 + (t[i] - '0');
    }
    if (eneg) exp = -exp;
  }
  if (!nonzero) {
    out = neg ? -0.0 : 0.0;
    return true;
  }
  m += 'e';
  m += std::to_string(exp);
  double v = 0.0;
  auto r = std::from_chars(m.data(), m.data() + m.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Decimal order of magnitude tells overflow (an error) from underflow (zero).
    const long order = exp + (whole > 0 ? whole : -lead_frac_zeros);
    if (order > 0) return false;
    v = 0.0;
  } else if (r.ec != std::errc() || r.ptr != m.data() + m.size() || !std::isfinite(v)) {
    return false;
  }
  out = neg ? -v : v;
  return true;
}

bool parse_logical(std::string_view t, bool& out) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '.') ++i;
  if (i == t.size()) return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
  if (c != 'T' && c != 'F') return false;
  out = c == 'T';
  return true;
}

// Stores one value into its target; false when the value cannot be read as
// the target's kind.
bool store(const Target& target, const Value& v) {
  if (v.complex && !std::holds_alternative<std::complex<double>*>(target)) return false;
  if (v.quoted && !std::holds_alternative<std::string*>(target)) return false;
  return std::visit(
      [&](auto* p) -> bool {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::string>) {
          *p = v.text;
          return true;
        } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, long>) {
          std::int64_t x = 0;
          if (!parse_integer(v.text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), x)) return false;
          *p = static_cast<T>(x);
          return true;
        } else if constexpr (std::is_same_v<T, double>) {
          return parse_real(v.text, *p);
        } else if constexpr (std::is_same_v<T, float>) {
          double x = 0.0;
          if (!parse_real(v.text, x)) return false;
          if (std::fabs(x) > std::numeric_limits<float>::max()) return false;
          *p = static_cast<float>(x);
          return true;
        } else if constexpr (std::is_same_v<T, bool>) {
          return parse_logical(v.text, *p);
        } else {
          if (!v.complex) return false;
          double re = 0.0, im = 0.0;
          if (!parse_real(v.text, re) || !parse_real(v.imag, im)) return false;
          *p = {re, im};
          return true;
        }
      },
      target);
}

Status read(Lexer& lx, std::span<const Target> targets) {
  if (!lx.fetch()) return Status::end_of_file;
  Value v;
  for (const Target& t : targets) {
    switch (lx.next(shape_of(t), v)) {
      case Got::end_of_file: return Status::end_of_file;
      case Got::error: return Status::error;
      case Got::slash: return Status::ok;
      case Got::value:
        if (!v.null && !store(t, v)) return Status::error;
        break;
    }
  }
  return Status::ok;
}

}  // namespace

Status read_list(RecordSource& src, std::span<const Target> targets) {
  Lexer lx(&src, std::nullopt);
  return read(lx, targets);
}

Status read_list(std::string_view line, std::span<const Target> targets) {
  Lexer lx(nullptr, line);
  return read(lx, targets);
}

}  // namespace kv::listread
