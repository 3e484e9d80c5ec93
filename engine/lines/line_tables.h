// engine/lines/line_tables.h: where a line's conductors, modes, buffers and
// transformation entries lie in the packed tables of the line models, and
// the consistency check of those tables after a line section.
#pragma once

#include <string>

#include "base/array.h"

namespace kv::lines {

// The per-line tables that the modal, phase-domain and MFDTD families each
// keep under names of their own: ends, conductor count, options, name.
struct LineFamily {
  Array<int, 1>& kss;
  Array<int, 1>& mss;
  Array<int, 1>& mode;
  Array<bool, 1>& inflength;
  Array<std::string, 1>& tlname;
  Array<int, 1>& knode;  // per conductor slot
  Array<int, 1>& mnode;
};

// The family of a line-entity model code (0 and 1 modal, 2 phase-domain,
// 3 MFDTD); null for any other code.
const LineFamily* line_family(int model);

// Packed positions of one model 0 or 1 line: its slots are slot0 + 1 ..
// slot0 + n, its transformation entries trans0 + 1 .. trans0 + n * n, and
// the buffers of its mode i begin after the nt of all earlier slots.
struct ModalBases {
  int slot0 = 0;
  int trans0 = 0;
  int buf0 = 0;  // buffer entries before the line's first mode
};

// Slot of conductor or mode q of a line.
inline int slot(const ModalBases& b, int q) { return b.slot0 + q; }
// Entry of T(q, i) (conductor q, mode i) of a line with n conductors.
inline int trans(const ModalBases& b, int n, int q, int i) { return b.trans0 + (q - 1) * n + i; }

// Bases of `e_s7` line l, walked from the first line (the step keeps its own
// running bases instead; this serves the reader's checks and the tests).
ModalBases modal_bases(int l);

// The four table invariants after a section; a broken one ends the run
// (a fault of the reader, never of the data). Run by the reader in the test
// build.
void check_line_tables();

// On the first run from data: every total and largest count the reader has
// taken stays within what the pre-scan sized; an overrun ends the run (a
// pre-scan that reads a file differently from the reader). Run by the reader
// in the test build.
void check_prescan_sizes();

}  // namespace kv::lines
