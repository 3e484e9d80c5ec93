// engine/lines/unit_lines.h: the records of the top data-file unit as a
// list-directed source, and the keyword tests of line files, for the line
// reader and its dimension pre-scan alike.
#pragma once

#include <initializer_list>
#include <string>

#include "base/listread.h"
#include "base/text.h"
#include "caseinput/units.h"
#include "state/fnames.h"

namespace kv::lines {

// Records of the top unit; every line read becomes the last data line.
class UnitLines final : public kv::listread::RecordSource {
 public:
  bool next_record(std::string& line) override {
    std::string rec;
    switch (kv::units().read(fnames::iunit, rec)) {
      case kv::Units::Read::ok:
        fnames::dumlin = kv::pad(rec, 72);
        line = rec;
        return true;
      case kv::Units::Read::end_of_file:
        return false;
      case kv::Units::Read::error:
        failed = true;
        return false;
    }
    return false;
  }
  bool failed = false;
};

// Whether a record begins with one of the written forms of a keyword.
inline bool starts_any(const std::string& line, std::initializer_list<const char*> forms) {
  for (const char* f : forms)
    if (line.starts_with(f)) return true;
  return false;
}

// An option line of a line file: sets its flag and says so; any other line
// ends the options.
inline bool take_option(const std::string& line, bool& noint, bool& inflength) {
  if (starts_any(line, {"NOINT", "noint", "NoInt", "Noint"})) {
    noint = true;
    return true;
  }
  if (starts_any(line, {"INFLENGTH", "inflength", "InfLength", "Inflength"})) {
    inflength = true;
    return true;
  }
  return false;
}

}  // namespace kv::lines
