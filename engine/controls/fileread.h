// engine/controls/fileread.h: the user data-file component, and the file
// helpers it shares with the X-Y table.
//
// fileread plays the NCOL (1..11) columns of a text file as time signals:
// a header line, then one row per line; rows FS apart (TMODE 1) or at the
// times of column 1. At the end of the file: EMODE 0 hold, 1 repeat,
// 2 extrapolate. fileread2 adds a check of the column count and a start
// time TSTART, before which the outputs are 0 (PRESTART 0) or row 1.
// State per call: 3 stori (unit, rows consumed, reopen flag) and 35 storf
// (h, time of row B, rows A, B, C of 11 values). PMODE 0: the name is
// relative to the parent folder.
//
// Each instance closes the unit it opened, by number, never the top of the
// unit stack, so that instances, page files and output files may open and
// close in any order.
#pragma once

#include <string>
#include <string_view>

void fileread(std::string_view name, int pmode, int ncol, int tmode, int emode, double fs,
              double* out);
void fileread2(std::string_view name, int pmode, int ncol, int tmode, int emode, int prestart,
               double fs, double tstart, double* out);

namespace kv::userfile {

// The name as opened: "../" in front for PMODE 0 (at most 69 characters),
// unchanged otherwise (at most 72); its first word. Empty when too long.
std::string form_name(std::string_view name, int pmode);
// Opens path on the next unit (korva_openfile: a file that cannot be opened
// stops the run); returns the unit.
int open_unit(const std::string& path);
// Closes unit and lowers the top of the unit stack over units no longer open.
void close_unit(int unit);
// Back to the start of the file open on unit; false when it cannot reopen.
bool rewind_unit(int unit, const std::string& path);

}  // namespace kv::userfile
