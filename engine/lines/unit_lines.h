// engine/lines/unit_lines.h: the records of the top data-file unit as a
// list-directed source, for the line reader and its dimension pre-scan alike.
#pragma once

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

}  // namespace kv::lines
