// engine/base/format.h: the one writer of fixed-format and free-format records.
//
// Fixed format: an edit-descriptor format such as "(A,T25,I8)" or
// "(G23.14,10(1X,G23.14))" applied to a list of items, with repeat counts,
// nested groups, reversion and '*' filling of a field too narrow.
// Free format: items without a format, each non-text item preceded by a blank.
#pragma once

#include <complex>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::fmt {

// One output list item.
struct Item {
  enum class Kind { integer, real, text, logical };
  Kind kind = Kind::integer;
  std::int64_t i = 0;
  double r = 0.0;
  std::string s;
  bool l = false;
  bool single = false;  // a 32-bit real: free format writes its own shortest form
  // A negative zero written with its sign under a data descriptor ("-0.000"),
  // for records that must read back as the same double; otherwise a value
  // that rounds to zero has no sign.
  bool signed_zero = false;

  Item(int v) : kind(Kind::integer), i(v) {}
  Item(long v) : kind(Kind::integer), i(v) {}
  Item(long long v) : kind(Kind::integer), i(v) {}
  Item(unsigned v) : kind(Kind::integer), i(v) {}
  Item(unsigned long v) : kind(Kind::integer), i(static_cast<std::int64_t>(v)) {}
  Item(unsigned long long v) : kind(Kind::integer), i(static_cast<std::int64_t>(v)) {}
  Item(double v) : kind(Kind::real), r(v) {}
  Item(float v) : kind(Kind::real), r(v), single(true) {}
  Item(bool v) : kind(Kind::logical), l(v) {}
  Item(const char* v) : kind(Kind::text), s(v) {}
  Item(std::string_view v) : kind(Kind::text), s(v) {}
  Item(const std::string& v) : kind(Kind::text), s(v) {}
};

using Items = std::vector<Item>;

// A real item whose negative zero keeps its sign.
inline Item signed_real(double v) {
  Item it(v);
  it.signed_zero = true;
  return it;
}

// Appends the elements of a span as separate items (an implied-DO list).
void append(Items& items, std::span<const double> values);
void append(Items& items, std::span<const int> values);

// Fixed format. The result holds one or more records separated by '\n'
// (a '/' or a format reversion starts a new record); no final line end.
// Output stops at the first data descriptor (or ':') with no item left; with
// no items at all the literals up to there still make one record. A text
// item under Aw takes its leftmost w characters and is blank-padded on the
// right (texts here are not stored blank-padded). A value that rounds to
// zero is written without a minus sign. A malformed format throws
// std::invalid_argument (a programming error, never data).
std::string format_items(std::string_view format, const Items& items);
// The same text in a buffer of the calling thread, valid until its next
// formatting call: a record written on every print step allocates nothing.
std::string_view format_view(std::string_view format, const Items& items);

template <class... A>
std::string format_record(std::string_view format, const A&... args) {
  return format_items(format, Items{Item(args)...});
}

// Writes the records of format_items, each followed by a line end.
void write_items(std::ostream& out, std::string_view format, const Items& items);

template <class... A>
void write_record(std::ostream& out, std::string_view format, const A&... args) {
  write_items(out, format, Items{Item(args)...});
}

// Free format: a record that begins with one blank; a text that follows a
// text is appended directly, every other item gets one blank before it;
// integers right-aligned in 11 columns (wider when needed), reals in
// real_free form. No line end.
std::string free_items(const Items& items);

template <class... A>
std::string free_record(const A&... args) {
  return free_items(Items{Item(args)...});
}

// free_record followed by a line end.
template <class... A>
void write_free(std::ostream& out, const A&... args) {
  out << free_items(Items{Item(args)...}) << '\n';
}

// Shortest decimal form of a real that reads back to the same double, with
// a decimal point always present and E+NN/E-NN outside 1e-4 .. 1e15.
std::string real_free(double x);

// A real as the run's messages show it: G15.8 without its padding.
std::string message_real(double x);

}  // namespace kv::fmt
