// engine/snapshot/snapshot_io.h: the open snapshot file and its failure exit.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace kv::snap {

// Output stream of a unit: the snapshot being written when `unit` is its
// unit, otherwise the unit table's writer (the console for korio::iout);
// null when the unit is neither.
std::ostream* unit_stream(int unit);

// A write failed: reports `text` (and a second line `detail` when given)
// through korva_message at level 2, removes the snapshot being written (the
// earlier file of its name stays as it was) and ends the run through
// korva_quit(routine, 0).
[[noreturn]] void write_failed(const std::string& text, const std::string& routine,
                               const std::string& detail = {});

// Closes and removes the snapshot being written, if any.
void abandon_snapshot();

// Test seam: every snapshot file opened from now on accepts `bytes` bytes
// and then fails every further write and its final flush (a full disk).
// A negative count removes the limit.
void set_write_limit(long long bytes);

}  // namespace kv::snap
