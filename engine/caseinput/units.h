// engine/caseinput/units.h: text files connected to unit numbers.
//
// Every input file of the engine is read record by record through a unit
// number: the data-line reader keeps a stack of them (50 the map file, 51 the
// page file, 52.. INCLUDE files) and positions a unit back by one record when
// it hands a data line to its caller. The caller then reads that line with a
// free-format read, which may continue onto the following records; for that
// the table is also the record source of the top unit of the stack.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "base/listread.h"

namespace kv {

class Units final : public listread::RecordSource {
 public:
  enum class Mode {
    old_file,  // must exist; read
    new_file,  // must not exist yet; created
    any,       // existing or created
  };
  enum class Read { ok, end_of_file, error };

  // Connects path to unit n (an open unit n is closed first); false when the
  // file cannot be opened in the mode asked.
  bool open(int n, std::string_view path, Mode mode);
  void close(int n);  // nothing when n is not connected
  bool connected(int n) const;

  // Next record of unit n, without its line end (a trailing CR is dropped too).
  // A unit that is not connected is a read error.
  Read read(int n, std::string& record);
  // Positions unit n back before the record read last (one record only).
  void backspace(int n);

  // Output stream of unit n: the console for the console output unit, the
  // connected file otherwise (its earlier content is replaced on the first
  // write); null when n is neither.
  std::ostream* writer(int n);

  // Records of the top unit of the input stack (fnames::iunit).
  bool next_record(std::string& line) override;

  void close_all();

 private:
  struct File;
  std::map<int, std::unique_ptr<File>> files_;
};

// The process-wide unit table.
Units& units();

}  // namespace kv
