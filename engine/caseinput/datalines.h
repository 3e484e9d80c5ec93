// engine/caseinput/datalines.h: the data-line reader and the unit table as
// the dialogs and the output files use them: single units by number.
#pragma once

#include <ostream>
#include <string>

#include "caseinput/data_lines.h"
#include "caseinput/units.h"

// Next whole record of the unit (after a backspace the line handed back by
// rdcmnt); false at end of file, on a read error or when nothing is connected.
inline bool korva_readrecord(int unit, std::string& line) {
  return korva::units().read(unit, line) == korva::Units::Read::ok;
}
// The file connected to the unit for writing; nullptr when none is.
inline std::ostream* korva_unitout(int unit) { return korva::units().writer(unit); }
// Disconnects one unit without moving the top of the stack; harmless when
// nothing is connected.
inline void korva_closeunit(int unit) { korva::units().close(unit); }
