// engine/base/listread.h: the one list-directed (free-format) reader.
//
// Values are separated by blanks, commas or line ends; a list that needs more
// values than its line holds continues on the following records and the rest
// of the last record read is dropped; '/' ends the list and leaves the
// remaining targets unchanged; ",," leaves one target unchanged (a null
// value); r*v is r copies of v and r* is r null values; texts are quoted
// ('...' or "...", doubled quote inside) or end at a blank, comma or slash;
// logicals are T/F, .TRUE./.FALSE. (first letter after an optional point);
// complex values are (re,im). Blanks include tabs. Reals take the forms
// 1, 1., .5, 1e3, 1d3, 1.0D+03, 1.0+3, +5; an integer target takes digits
// only (1.5 or 1e3 there is an error, as is a value outside its range).
#pragma once

#include <array>
#include <complex>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kv::listread {

// Where the records of one read come from.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Next record into line; false at end of file.
  virtual bool next_record(std::string& line) = 0;
};

// Records read line by line from a stream; a '\r' before the line end is
// dropped.
class StreamSource : public RecordSource {
 public:
  explicit StreamSource(std::istream& in) : in_(in) {}
  bool next_record(std::string& line) override;

 private:
  std::istream& in_;
};

// One input list item: the variable a value is stored into.
using Target = std::variant<int*, long*, double*, float*, bool*, std::string*,
                            std::complex<double>*>;

enum class Status {
  ok,           // every target got a value, a null, or was left by '/'
  end_of_file,  // the records ran out before the list was satisfied
  error,        // a value could not be read as its target's kind
};

// Reads one list from src, starting at its next record.
Status read_list(RecordSource& src, std::span<const Target> targets);

// Reads one list from the single record `line`; running out of values is
// end_of_file.
Status read_list(std::string_view line, std::span<const Target> targets);

template <class... T>
Status read_values(std::string_view line, T*... targets) {
  const std::array<Target, sizeof...(T)> t{Target(targets)...};
  return read_list(line, std::span<const Target>(t));
}

template <class... T>
Status read_values(RecordSource& src, T*... targets) {
  const std::array<Target, sizeof...(T)> t{Target(targets)...};
  return read_list(src, std::span<const Target>(t));
}

}  // namespace kv::listread
