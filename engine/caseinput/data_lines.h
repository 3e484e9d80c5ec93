// engine/caseinput/data_lines.h: the data-line reader, the input-unit stack
// and the word routines every reader of case files is written on.
//
// Reading pattern: the owner of a section calls rdcmnt again and again; while
// fnames::section comes back unchanged a data line is waiting (the unit has
// been positioned back before it) and the caller reads it itself, usually in
// free format from kv::units() (see read_data_record for a plain record).
// A changed section ends the caller's section.
#pragma once

#include <string>
#include <string_view>

// Next significant line of the current unit: a directive, a section word or a
// waiting data line.
void rdcmnt();
// True when the last rdcmnt returned with a data line waiting.
bool rdcmnt_data_waiting();

void korva_openfile();           // push fnames::filename as an existing file; stops when it cannot
void korva_openfile1(int mode);  // 1 existing, 2 new, other either; stops when it cannot
void korva_closefile();          // pop the top unit
void korva_gotosection();        // just after the section named in fnames::section
void korva_nextkey();            // skip data lines up to the next section word

// One record of the top unit, cut or blank-padded to 72 columns ("(A72)").
enum class RecordRead { ok, end_of_file, error };
RecordRead read_data_record(std::string& line72);

// Words of a 72-column line; results without trailing blanks.
std::string korva_firstwrd(std::string_view line);
std::string korva_secondwrd(std::string_view line);
bool korva_sectname(std::string_view word);
std::string korva_inclname(std::string_view line);
// The text after the first "=", blank-padded to 72 columns; all blanks
// without "=".
std::string korva_rhs72str(std::string_view line);

std::string initstr72();  // 72 blanks
std::string int2str(int n);
