/*
 * Feeds case files to the section readers one significant line at a time, from a stack of open
 * units whose top number is fnames::iunit. Opening a file raises that number and closing lowers
 * it, so an included file is read to its end mark before its parent goes on. The central loop
 * sorts each record by its first word: directives and section words change fnames::section, while
 * a data line is handed back unread for the caller. Callers must consume that line before asking
 * for the next one, or they get it again.
 */
#include "caseinput/data_lines.h"

#include <iostream>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/units.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/e_warn.h"
#include "state/fnames.h"
#include "state/options.h"

using kv::fmt::write_free;

namespace {

// The first file pushed therefore gets unit 50.
constexpr int kNoUnit = 49;  // top of the stack when no file is open
// An INCLUDE chain deeper than this is taken for a file that includes itself.
constexpr int kLastUnit = kNoUnit + 100;

// Set only by rdcmnt, and cleared only by its next call: it stays true after the caller has read
// the line.
bool data_waiting = false;

// '=' ends a word but is not skipped before one, so a line that starts with '=' has an empty first
// word. '#' is the reverse: skipped in front, kept inside.
bool word_delimiter(char c) { return c == ' ' || c == '=' || c == '\'' || c == '"'; }
bool word_skipped(char c) { return c == ' ' || c == '"' || c == '\'' || c == '#'; }

// The word that begins at or after 0-based column `from` of the 72 columns.
std::string word_from(std::string_view line, std::size_t from) {
  const std::string l = kv::pad(line, 72);
  if (from >= 72) return {};
  std::size_t b = from;
  while (b < 72 && word_skipped(l[b])) ++b;
  // Only skippable characters were left; a blank last column gives an empty word.
  if (b == 72) return kv::rtrim(l.substr(71, 1));
  std::size_t e = b;
  while (e < 72 && !word_delimiter(l[e])) ++e;
  return l.substr(b, e - b);
}

// Column (0-based) just after the first word: its terminator.
std::size_t first_word_end(std::string_view line) {
  const std::string l = kv::pad(line, 72);
  std::size_t b = 0;
  while (b < 72 && word_skipped(l[b])) ++b;
  // Puts the second word's start beyond column 72, where word_from returns an empty string.
  if (b == 72) return 72;
  std::size_t e = b;
  while (e < 72 && !word_delimiter(l[e])) ++e;
  return e;
}

[[noreturn]] void open_failed(const std::string& text, const std::string& name, const char* routine) {
  korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text + name);
  korva_quit(routine, 0);
}

// Pushes a unit for fnames::filename; false when the file does not open.
bool push_unit(kv::Units::Mode mode) {
  const std::string name = kv::rtrim(fnames::filename);
  // Files opened for writing (a set of up to 999 output channel files) do
  // not count against the chain of input files.
  if (mode == kv::Units::Mode::old_file && fnames::iunit >= kLastUnit) {
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "KORVA: Too many nested input files while opening: " + name);
    korva_quit("OPENFILE", 0);
  }
  // The number stays raised when the open fails; the callers in this file then end the run.
  ++fnames::iunit;
  return kv::units().open(fnames::iunit, name, mode);
}

}  // namespace

// line72 is changed only when a record was read.
RecordRead read_data_record(std::string& line72) {
  std::string record;
  switch (kv::units().read(fnames::iunit, record)) {
    case kv::Units::Read::ok:
      line72 = kv::pad(record, 72);
      return RecordRead::ok;
    case kv::Units::Read::end_of_file:
      return RecordRead::end_of_file;
    case kv::Units::Read::error:
      break;
  }
  return RecordRead::error;
}

bool rdcmnt_data_waiting() { return data_waiting; }

void rdcmnt() {
  data_waiting = false;
  for (;;) {
    std::string line;
    const RecordRead status = read_data_record(line);
    if (status == RecordRead::end_of_file) {
      write_free(std::cout, "End_Of_File while reading data file ", kv::rtrim(fnames::filename));
      korva_quit("RDCMNT", 1);
    }
    if (status == RecordRead::error) {
      write_free(std::cout, "Error Reading Unit# ", fnames::iunit);
      // The names are only likely because closing an included file does not put its parent's name
      // back into fnames::filename.
      write_free(std::cout, "Likely file names are: ", kv::pad(fnames::filename, 72),
                 kv::rtrim(fnames::tnam));
      korva_quit("RDCMNT", 1);
    }
    if (options::echo) write_free(std::cout, kv::rtrim(line));
    fnames::dumlin = line;
    const std::string w = korva_firstwrd(line);

    if (w == "ENDPAGE" || w == "ENDPAGE:") {
      fnames::section = "ENDPAGE:";
      korva_closefile();
      // With a parent file still open, reading goes on there, and section stays "ENDPAGE:" until
      // another keyword replaces it.
      if (fnames::iunit <= kNoUnit) return;  // nothing left to read on
      continue;
    }
    if (w == "ENDCASE" || w == "ENDCASE:") {
      fnames::section = "ENDCASE:";
      return;
    }
    // The unit is left open here; closing it is up to the caller.
    if (w.starts_with("ENDFILE")) {
      fnames::section = "ENDFILE:";
      return;
    }
    if (w == "INCLUDE") {
      // While data is being skipped, included files are not opened.
      if (fnames::section == "NEXTKEY:") continue;
      fnames::section = "INCLUDE:";
      fnames::filename = korva_inclname(line);
      if (fnames::filename.empty()) {
        write_free(std::cout, "INCLUDE line without a file name");
        korva_quit("RDCMNT", 1);
      }
      korva_openfile();
      return;
    }
    // Tested before the general section words, which it would also match, because the page file
    // name must be stored. The caller opens that file.
    if (w == "MAP:") {
      fnames::section = "MAP:";
      fnames::filename = korva_secondwrd(line);
      return;
    }
    if (korva_sectname(w)) {
      fnames::section = w;
      return;
    }
    // Comes after the keyword tests so that "CX:" in column 1 counts as a section and not as a "C"
    // comment.
    if (line[0] == 'C' || line[0] == 'c' || w.empty() || w[0] == '!' || w[0] == '/') continue;

    // Steps back one record so that the caller can read the line itself, in its own format.
    kv::units().backspace(fnames::iunit);
    data_waiting = true;
    return;
  }
}

void korva_nextkey() {
  // A marker no section word replaces by accident: while it survives rdcmnt, a data line is
  // waiting and is read here only to discard it.
  fnames::section = "NEXTKEY:";
  for (;;) {
    rdcmnt();
    if (fnames::section != "NEXTKEY:") return;
    std::string line;
    const RecordRead status = read_data_record(line);
    if (status == RecordRead::error) {
      write_free(std::cout, "NEXTKEY: Error while reading data");
      return;
    }
    if (status == RecordRead::end_of_file) {
      write_free(std::cout, "NEXTKEY: Unexpected End_Of_File");
      return;
    }
  }
}

void korva_gotosection() {
  const std::string wanted = fnames::section;
  // Cleared so that the wanted name cannot match before it has been read from the file. The search
  // runs forward from the current position only.
  fnames::section.clear();
  rdcmnt();
  while (fnames::section != "ENDPAGE:") {
    if (fnames::section == wanted) return;
    korva_nextkey();
  }
  write_free(std::cout, "ERROR: Could not find section: ", kv::rtrim(wanted));
  korva_quit("GOTOSECTION", 1);
}

void korva_openfile() {
  if (!push_unit(kv::Units::Mode::old_file))
    open_failed("KORVA: Error while opening file for read: ", kv::rtrim(fnames::filename),
                "OPENFILE");
}

void korva_openfile1(int mode) {
  const kv::Units::Mode how = mode == 1   ? kv::Units::Mode::old_file
                                 : mode == 2 ? kv::Units::Mode::new_file
                                             : kv::Units::Mode::any;
  if (push_unit(how)) return;
  const std::string name = kv::rtrim(fnames::filename);
  if (mode == 2) open_failed("KORVA: Error while opening file for write: ", name, "OPENFILE1");
  if (mode != 1) open_failed("KORVA: Error while opening file: ", name, "OPENFILE1");

  korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
             "KORVA: Error while opening file for read: " + name);
  // A missing line-constants file usually means the constants were never solved.
  const std::string n72 = kv::pad(fnames::filename, 72);
  // Searches from the right, and needs the whole extension within 72 columns and at least one
  // character before it. For "line1.tlo" the match is at k = 5 and "line1" is printed.
  for (std::size_t k = 71; k >= 1; --k) {  // 0-based column of the "."
    if (n72[k] != '.' || k + 3 > 71) continue;
    const std::string ext = n72.substr(k, 4);
    if (ext != ".tlo" && ext != ".clo") continue;
    write_free(std::cout, "KORVA: Line/Cable Constants has not been");
    write_free(std::cout, "       solved for Line/Cable:", n72.substr(0, k));
    write_free(std::cout, "From TELMA:");
    write_free(std::cout, "  - Edit the Transmission Line or Cable.");
    write_free(std::cout, "  - Edit the sub-page.");
    write_free(std::cout, "  - Confirm Line Model Selection and Data.");
    write_free(std::cout, "  - Use the right button menu:");
    write_free(std::cout, "     - Create Input File");
    write_free(std::cout, "     - Solve Constants");
    write_free(std::cout, "     - Check for and Correct Errors.");
    break;
  }
  korva_quit("OPENFILE1", 0);
}

void korva_closefile() {
  if (fnames::iunit <= kNoUnit) return;
  kv::units().close(fnames::iunit);
  --fnames::iunit;
}

std::string korva_firstwrd(std::string_view line) { return word_from(line, 0); }

std::string korva_secondwrd(std::string_view line) {
  // The +1 steps over the terminator: in "KEY=5" the first word ends at column 3 and the search
  // starts at 4, giving "5".
  return word_from(line, first_word_end(line) + 1);
}

bool korva_sectname(std::string_view word) {
  return word.starts_with('{') || word.starts_with('}') || word.find(':') != std::string_view::npos;
}

std::string korva_inclname(std::string_view line) {
  const std::string l = kv::pad(line, 72);
  // The first capital E is the last letter of INCLUDE, so the line must begin with that word. What
  // follows is read as a list-directed value; a failed read gives an empty name, which rdcmnt
  // reports.
  const std::size_t e = l.find('E');
  if (e == std::string::npos) return {};
  std::string name;
  if (kv::listread::read_values(std::string_view(l).substr(e + 1), &name) !=
      kv::listread::Status::ok)
    return {};
  return kv::rtrim(name);
}

std::string korva_rhs72str(std::string_view line) {
  const std::string l = kv::pad(line, 72);
  // Later '=' signs stay in the result, and text beyond column 72 is already cut off.
  const std::size_t eq = l.find('=');
  if (eq == std::string::npos) return initstr72();
  return kv::pad(std::string_view(l).substr(eq + 1), 72);
}

std::string initstr72() { return std::string(72, ' '); }

std::string int2str(int n) { return std::to_string(n); }
