// engine/caseinput/datalines.h: the data-line reader and the stack of input units.
#pragma once

#include <ostream>
#include <string>

// Next significant line of the file on the top unit: returns with a new
// fnames::section, or with the section unchanged and a data line waiting
// (the unit positioned back before it).
void rdcmnt();
// Push a unit and open fnames::filename on it: korva_openfile an existing
// file; korva_openfile1 mode 1 an existing file, 2 a new one, any other an
// existing or new one (created or replaced). A file that does not open ends
// the run.
void korva_openfile();
void korva_openfile1(int mode);
// Close the file on the top unit and pop the stack.
void korva_closefile();
// First word of a line (72 columns).
std::string korva_firstwrd(const std::string& line);

// Connected units, for callers that read or write a unit themselves.
// Next whole record of the unit (after a backspace the line handed back
// by rdcmnt); false at end of file, on a read error or when nothing is
// connected.
bool korva_readrecord(int unit, std::string& line);
// The file connected to the unit for writing; nullptr when none is.
std::ostream* korva_unitout(int unit);
// Disconnects one unit without moving the top of the stack; harmless when
// nothing is connected.
void korva_closeunit(int unit);
