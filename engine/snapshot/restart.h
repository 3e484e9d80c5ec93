// engine/snapshot/restart.h: reading a snapshot back for a restart.
#pragma once

#include <string>
#include <string_view>

#include "snapshot/schema.h"

namespace kv::snap {

// How a block of the snapshot reports a failed read.
struct ReadFailure {
  const char* routine;     // given to korva_quit
  const char* error_text;  // a value or line that is not what was written
  const char* eof_text;    // the file ended too soon
};

// A refusal of the restart: `text` as a level-2 message and `detail` (the
// item and its value), when given, after it: on the console a free-form
// line, under the link the second line of the same message.
void refusal_message(const std::string& text, const std::string& detail);

// Reports a failed read (refusal_message); gives the open files back and
// ends the run with korva_quit(routine, 1).
[[noreturn]] void read_failed(const ReadFailure& failure, bool end_of_file,
                              const std::string& detail);

// Reads section `section` of the snapshot layout from the open snapshot.
void walk_for_read(std::string_view section, const ReadFailure& failure);

// Reads section `section` of the layout from unit `unit`; a failure is
// reported as `failure` says.
void read_section(int unit, std::string_view section, const ReadFailure& failure);
// The same for a section of another layout (a test's own statements).
void read_section(const Schema& schema, int unit, std::string_view section,
                  const ReadFailure& failure);

// On the console, asks the port of every LNK line end, on every run.
void ask_lnk_ports();

// Unit of the snapshot being read; 0 when none.
int restart_unit();

// The clock a snapshot gives: the step its header was written with (when
// the header holds one) and its PARAMETERS block's TIME_STEP, SNAP_TIME and
// SNAP_IIISNP.
struct SnapClock {
  bool header_has_step = false;
  double header_step = 0.0;
  double time_step = 0.0, snap_time = 0.0;
  int snap_step = 0;
};

// Empty when the snapshot continues at the step it was written at, to the
// rounding of its records; else the line that names both steps.
std::string other_step(const SnapClock& clock);

}  // namespace kv::snap

void korva_readstors();  // the stores block; sets the store cursors
void korva_readmap();    // the map block
// The map-update record: takes the output settings of the case's map file.
void update_from_map();
