// engine/hostlink/catalog.cpp: the message catalog, its texts and the
// rendering or forwarding of one catalog message.
#include "hostlink/catalog.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

#include "base/text.h"
#include "hostlink/bridge.h"
#include "hostlink/exchange.h"
#include "runctl/guard.h"

namespace {

// The texts. Numbers without a message hold the empty text, so that the
// numbers stay fixed; each section ends with a null entry.
const char* const catname_korva[] = {"korva", nullptr};

// Row 1. In every section index 0 holds the section's name, so message n stands at index n. Of
// this row only text 2, the version line, is forwarded to the host.
const char* const _korva_general_[] = {
    "general",
    /*  1 */ "----------------------------------------------------\n",
    /*  2 */ "  KORVA  Version [R%.2f]\n",
    /*  3 */ "\n KORVA AC & DC Simulation run on [I%02d]-[I%02d]-[I%04d]\n",
    /*  4 */ " The current time is  [I%02d]:[I%02d]:[I%02d]\n\n\n",
    nullptr};

// Row 2. outxmsg treats column 0 and columns from 10 up as fatal: it prints text 1 first, then the
// chosen text, and leaves through the run guard. For columns 30 to 39 it puts text 2 before the
// chosen text and text 3 after it. Moving a text across these bounds changes whether the run
// stops.
const char* const _korva_data_errs_[] = {
    "data_errs",
    /*  1 */ "*** Error in reading of data file! ***\n",
    /*  2 */ "*** Invalid data line ***\n",
    /*  3 */ "    (Did you remember the terminating '/' at the end of all data lines?)\n    (Did you place a 'C' or 'c' at the beginning of comment cards?)\n    (Did you place an 'O' where a '0' should have been?)\n",
    /*  4 */ "*** The offending line in the data file is: ***\n--> [S72]\n",
    /*  5 */ "\n*** Problem in reading offending data line from input file! ***\n\n",
    /*  6 */ "",
    /*  7 */ "",
    /*  8 */ "",
    /*  9 */ "",
    /* 10 */ "*** You have more than [I] subsystems! ***\n",
    /* 11 */ "*** You have over [I] nodes in subsystem [I]! ***\n",
    /* 12 */ "*** You have over [I] +'ve branches in subsystem [I]! ***\n",
    /* 13 */ "*** You have over [I] -'ve branches in subsystem [I]! ***\n",
    /* 14 */ "*** You have over [I] thevinin sources in subsystem [I]! ***\n",
    /* 15 */ "*** You have over [I] phases in transformer in subsystem [I] ! ***\n",
    /* 16 */ "*** You have over [I] sets of mutually coupled branches! ***\n",
    /* 17 */ "*** You have over [I] distributed transmission lines! ***\n",
    /* 18 */ "*** There are more than [I] phases on line #[I]! ***\n",
    /* 19 */ "*** [I] time-steps are required for line #[I]! ***\n    Only [I] have been dimensioned!\n",
    /* 20 */ "",
    /* 21 */ "",
    /* 22 */ "",
    /* 23 */ "",
    /* 24 */ "",
    /* 25 */ "",
    /* 26 */ "",
    /* 27 */ "",
    /* 28 */ "",
    /* 29 */ "",
    /* 30 */ "",
    /* 31 */ "",
    /* 32 */ "    Check mutual data in subsystem #[I].\n",
    /* 33 */ "    Check distributed transmission line data.\n",
    /* 34 */ "",
    /* 35 */ "",
    /* 36 */ "",
    /* 37 */ "",
    /* 38 */ "",
    /* 39 */ "",
    /* 40 */ "*** Maximum of 200 sequential comment lines are allowed ****\n",
    /* 41 */ "",
    /* 42 */ "",
    /* 43 */ "*** The initial node volts in subsystem [I] are not entered as real numbers! ***\n",
    /* 44 */ "*** You have more than one parallel branch between positive nodes! ***\n",
    /* 45 */ "*** You have RLC parameters in series between +'ve nodes! ***\n",
    /* 46 */ "*** All R, L and C values are 0.0 for this branch! ***\n",
    /* 47 */ "*** You have RLC parameters in a thevinin source branch! ***\n",
    /* 48 */ "*** You have entered invalid screen plot limits! ***\n",
    /* 49 */ "*** The resistance in a thevinin source is not entered as a real number. ***\n    (Note: Thevinin source data should be in the form:  IFR R L C ES EC /)\n",
    /* 50 */ "*** An improper print-step has been entered! ***\n    (PRINT must be > DELT)\n    (Did you remember to enter a title?)\n",
    /* 51 */ "*** An improper finish time has been entered! ***\n    (FINTIM must be > DELT)\n",
    /* 52 */ "",
    /* 53 */ "*** An improper time-step has been entered! ***\n    (DELT must be > 0.0)\n",
    /* 54 */ "*** You have referenced node [I] on this data card. ***\n    The first card for subsystem [I] says you have only [I] nodes!\n",
    /* 55 */ "*** You have more than one parallel thevinin source at the same node! ***\n",
    /* 56 */ "*** Invalid number of transformer windings in subsystem #[I]! ***\n",
    /* 57 */ "*** Transformer winding node numbers exceed the number of nodes in subsystem #[I]! ***\n",
    /* 58 */ "*** Winding node numbers are negative or are both 0 in transformer in subsystem #[I]! ***\n",
    /* 59 */ "*** Invalid subsystem number on sending end of line #[I]! ***\n",
    /* 60 */ "*** Invalid subsystem number on receiving end of line #[I]! ***\n",
    /* 61 */ "*** The frequency points for line #[I] are not correct! ***\n",
    /* 62 */ "",
    /* 63 */ "*** You have referenced node #[I] in your transmission line data! ***\n    The first card for subsystem #[I] says you have only [I] nodes!\n",
    /* 64 */ "*** Invalid node numbers for line #[I]! ***\n",
    /* 65 */ "",
    /* 66 */ "",
    /* 67 */ "",
    /* 68 */ "",
    /* 69 */ "",
    /* 70 */ "*** End of file reached! ***\n",
    /* 71 */ "*** Cannot read the first line (Title)! ***\n",
    /* 72 */ "*** Problem writing to output file: '[S34]'! ***\n",
    nullptr};

// Row 3. A plain placeholder takes the next argument, so a value shown twice must be passed twice:
// text 4 needs the channel limit as two arguments.
const char* const _korva_warnings_[] = {
    "warnings",
    /*  1 */ "*** Non-valid response ***\n",
    /*  2 */ "*** Please try again ***\n",
    /*  3 */ "*** Input file '[S34]' cannot be read! ***\n    (File may not exist, or read access denied.)\n",
    /*  4 */ "*** You have asked for more than the dimensioned number of output channels [I]! ***\n    Only the maximum will be provided.\n    Please ensure that no PGB number greater than [I] is referenced!\n",
    /*  5 */ "*** Unable to read snap-shot file '[S10]'! ***\n    (Does this file exist?)\n    Please re-enter snap-file name:\n",
    /*  6 */ "*** This is your last chance! ***\n",
    /*  7 */ "",
    /*  8 */ "",
    /*  9 */ "",
    /* 10 */ "*** The last line in the data file should be VARs! ***\n    They have been assumed to be 0.0!\n",
    /* 11 */ "*** Check travel time data on line #[I], mode [I]! ***\n    The travel time is less than one time-step for this mode!\n    It has been changed to one time-step.\n",
    /* 12 */ "",
    /* 13 */ "",
    /* 14 */ "",
    /* 15 */ "*** Problem with snap-shot file '[S10]'! ***\n    This snapshot was written with a different version of KORVA!\n    Please re-enter snap-file name:\n",
    /* 16 */ "*** Finish time is before start time\n    Please re-enter the finish time.\n",
    nullptr};

// Row 4. [R] without a format prints with "%g" and [I] with "%d", the defaults in render_value.
const char* const _korva_multirun_[] = {
    "multirun",
    /*  1 */ "\n*** Multiple run #[I] starting ****\n\n",
    /*  2 */ "\n*** Run #[I] completed out of [I] total ***\n\n",
    /*  3 */ "      VAR([I]) is = [R]\n",
    /*  4 */ "      PGB([I]) was = [R] for this run\n",
    /*  5 */ "      The [S3]imum PGB # so far = [R].\n      This was generated during run #[I]\n\n\n",
    /*  6 */ "\n*** [I] multiple runs are completed. ***\n    Now to generate output for the optimal run.\n\n",
    /*  7 */ "Multiple run output: m-[S34]\n",
    /*  8 */ "*** WARNING!  --- [I] output points will be generated during the last multiple run! ****\n                More than 2000 points is considered excessive!\n",
    /*  9 */ "*** WARNING!  --- [I] Snap files will be written to different files during the last multiple run! ***\n                More than 10 is considered excessive !\n",
    nullptr};

// Row 5, which holds nearly all the forwarded texts: 40 to 43, 70 and 80 to 86, as listed in
// catalog_forwarded. A forwarded text's placeholders also fix which values go into the link
// message and in what order, so changing them changes the message. A "%" outside the brackets, as
// in text 20, is plain text, because render never uses the whole text as a C format.
const char* const _korva_runinfo_[] = {
    "runinfo",
    /*  1 */ "***  Note: Time is measured in microseconds ***\n",
    /*  2 */ "",
    /*  3 */ "",
    /*  4 */ "",
    /*  5 */ "",
    /*  6 */ "",
    /*  7 */ "",
    /*  8 */ "",
    /*  9 */ "",
    /* 10 */ "*** WARNING!  --- [I] output points will be generated! ***\n                More than 2000 points is considered excessive!\n",
    /* 11 */ "*** WARNING!  --- [I] snap files will be written to different files! ***\n                More than 10 is considered excessive!\n",
    /* 12 */ "",
    /* 13 */ "",
    /* 14 */ "",
    /* 15 */ "",
    /* 16 */ "",
    /* 17 */ "",
    /* 18 */ "",
    /* 19 */ "",
    /* 20 */ "***  This run is [I%3d]% completed ***\n",
    /* 21 */ "*** Snapshot written in file: [S32] ***\n",
    /* 22 */ "*** Matrix triangularized [I]th time in subsystem: [I] (at node #[I]!) ***\n",
    /* 23 */ "",
    /* 24 */ "",
    /* 25 */ "",
    /* 26 */ "",
    /* 27 */ "",
    /* 28 */ "",
    /* 29 */ "",
    /* 30 */ "[S72]\n",
    /* 31 */ "\n           [R%#+-10.3g]                                       [R%#+-10.3g]\n",
    /* 32 */ "           [S53]\n",
    /* 33 */ "[R%11.6f][S53]\n",
    /* 34 */ "",
    /* 35 */ "",
    /* 36 */ "",
    /* 37 */ "",
    /* 38 */ "",
    /* 39 */ "",
    /* 40 */ "*** Chatter detected in voltage at node [I] in SS [I]! ***\n",
    /* 41 */ "*** Chatter detected in current from node [I] to ground in SS [I]! ***\n",
    /* 42 */ "*** Chatter detected in current from node [I] to node [I] in SS [I]! ***\n",
    /* 43 */ "*** Chatter detected in current from node [I] to node [I] in SS [I] ***\n      (-'ve branch #[I])\n",
    /* 44 */ "",
    /* 45 */ "",
    /* 46 */ "",
    /* 47 */ "",
    /* 48 */ "",
    /* 49 */ "",
    /* 50 */ "",
    /* 51 */ "",
    /* 52 */ "",
    /* 53 */ "",
    /* 54 */ "",
    /* 55 */ "",
    /* 56 */ "",
    /* 57 */ "",
    /* 58 */ "",
    /* 59 */ "",
    /* 60 */ "",
    /* 61 */ "",
    /* 62 */ "",
    /* 63 */ "",
    /* 64 */ "",
    /* 65 */ "",
    /* 66 */ "",
    /* 67 */ "",
    /* 68 */ "",
    /* 69 */ "",
    /* 70 */ "\n*** Subsystem [I] matrix was triangularized [I] times ***\n",
    /* 71 */ "",
    /* 72 */ "",
    /* 73 */ "",
    /* 74 */ "",
    /* 75 */ "",
    /* 76 */ "",
    /* 77 */ "",
    /* 78 */ "",
    /* 79 */ "",
    /* 80 */ "\n\n         Input file: [S34]\n",
    /* 81 */ "           Snapshot: [S34]\n",
    /* 82 */ "     Output file [I%2d]: [S34]\n",
    /* 83 */ "\n         Start Date: [I%02d]-[I%02d]-[I%04d]\n",
    /* 84 */ "         Start Time: [I%02d]:[I%02d]:[I%02d]\n",
    /* 85 */ "          Stop Time: [I%02d]:[I%02d]:[I%02d]\n",
    /* 86 */ "     Total CPU Time: [I%02d]:[I%02d]:[I%02d].[I%03d]\n\n",
    /* 87 */ "       Elapsed Time: [I%02d]:[I%02d]:[I%02d]\n\n",
    nullptr};

// Row 6. None of these texts is forwarded, so they appear only on a run without a host link.
const char* const _korva_csmf_[] = {
    "csmf",
    /*  1 */ "*** Sin wave signal of FREQ = [R] & amplitude [R] ***\n",
    /*  2 */ "*** Square wave signal of FREQ = [R] & amplitude [R] ***\n",
    /*  3 */ "*** [I] harmonic function generator based on F = [R] ***\n",
    /*  4 */ "    and starting at F = [R] hertz.\n",
    /*  5 */ "*** Each harmonic has an amplitude of [R] ***\n",
    /*  6 */ "    [I] periods of [R] secs start at TIME = [R]\n",
    /*  7 */ "*** You have a mistake in the SGEN11 arguments! ***\n    SGEN11 is therefore inoperative for this case ***\n",
    nullptr};


}  // namespace

// The position in this array is the row number callers pass: general is 1, csmf is 6. The null at
// index 7 is where the Catalog constructor stops, so a new section goes before it and the array
// size grows with it.
const char* const* const msg_korva[8] = {catname_korva,       _korva_general_, _korva_data_errs_,
                                         _korva_warnings_,    _korva_multirun_, _korva_runinfo_,
                                         _korva_csmf_,        nullptr};

// While this is null, OutMsg uses a catalog of its own built from the same table.
kv::Catalog* catKORVA = nullptr;

namespace kv {

// Only the pointer is kept, so the table must outlive the catalog. Row 0, the catalog's name, is
// not counted: for msg_korva, iRows ends at 6.
Catalog::Catalog(const char* const* const* table) : pTable(table) {
  while (pTable[iRows + 1] != nullptr) ++iRows;
  pCounts.assign(static_cast<std::size_t>(iRows), 0);
  for (int row = 1; row <= iRows; ++row) {
    // Empty texts are not null and so count as messages; a null in the middle of a section would
    // hide every text after it. The general section gives 4.
    int n = 0;
    while (pTable[row][n + 1] != nullptr) ++n;
    pCounts[static_cast<std::size_t>(row - 1)] = n;
  }
}

int Catalog::count(int row) const {
  // Rows count from 1 and pCounts from 0. A row out of range has no messages, which is also how
  // GetText comes to refuse it.
  return row >= 1 && row <= iRows ? pCounts[static_cast<std::size_t>(row - 1)] : 0;
}

const char* Catalog::GetText(int row, int column) const {
  // Column 0 is refused because it holds the section's name, not a message.
  if (column < 1 || column > count(row)) return nullptr;
  return pTable[row][column];
}

bool catalog_forwarded(int row, int column) {
  // Row and column make one code: row 5, column 43 is 5043. The codes are distinct only while
  // columns stay below 1000, since row 4, column 1040 would give 5040 as well.
  const long code = row * 1000L + column;
  return code == 1002 || (code >= 5040 && code <= 5043) || code == 5070 ||
         (code >= 5080 && code <= 5086);
}

}  // namespace kv

// The caller owns the catalog and gives it back through delete_catalog.
kv::Catalog* create_catalog() { return new kv::Catalog(msg_korva); }
void delete_catalog(kv::Catalog* catalog) { delete catalog; }

namespace {

using kv::CatalogArg;

// Longest text a string argument carries (a work buffer of 256 bytes).
constexpr std::size_t kMaxArgText = 255;
// Placeholders one message takes at most.
constexpr int kMaxArgs = 10;
// Characters between the brackets of a placeholder at most.
constexpr std::size_t kMaxInside = 31;

// One placeholder: what lies between "[" and "]".
struct Placeholder {
  // Kept whole for the marker that render puts out when the argument is missing or the type is
  // unknown.
  std::string inside;
  int number = 0;     // argument number 1 to 9; 0 when none
  char type = '\0';   // 'R', 'I', 'S' or anything else
  int width = -1;     // -1 when none
  std::string format; // C format; empty when none
};

// Reads an optional argument digit, one type character, an optional width, and takes the rest as
// the format. "R%.2f" gives type R, no width and format "%.2f"; "S72" gives type S and width 72;
// "1R4%.3f" gives argument 1, type R, width 4 and format "%.3f". Empty brackets leave the type at
// NUL, which no conversion accepts.
Placeholder parse(std::string_view inside) {
  Placeholder p;
  p.inside = std::string(inside);
  std::size_t k = 0;
  if (k < inside.size() && inside[k] >= '1' && inside[k] <= '9') p.number = inside[k++] - '0';
  if (k < inside.size()) p.type = inside[k++];
  if (k < inside.size() && inside[k] >= '0' && inside[k] <= '9') {
    p.width = 0;
    // The width stops growing once it reaches 100000, so it cannot overflow an int; the loop after
    // it drops the remaining digits, which would otherwise end up in the format.
    while (k < inside.size() && inside[k] >= '0' && inside[k] <= '9' && p.width < 100000)
      p.width = p.width * 10 + (inside[k++] - '0');
    while (k < inside.size() && inside[k] >= '0' && inside[k] <= '9') ++k;
  }
  p.format = std::string(inside.substr(k));
  return p;
}

// The placeholders of a text in order; "[[" is a literal "[" and a "[" with
// no "]" after it is literal text.
std::vector<Placeholder> placeholders(std::string_view text) {
  // This scan has to split the text exactly as render does, because OutMsg takes one argument per
  // placeholder found here and render then uses them up.
  std::vector<Placeholder> list;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '[') continue;
    if (k + 1 < text.size() && text[k + 1] == '[') {
      ++k;
      continue;
    }
    const std::size_t end = text.find(']', k + 1);
    // With no "]" after this "[", there is none for any later one either, so the scan can end.
    if (end == std::string_view::npos) break;
    list.push_back(parse(text.substr(k + 1, end - k - 1)));
    k = end;
  }
  return list;
}

// A C format for one value of the placeholder's type: "%", flags, width,
// precision and a conversion that fits the type; anything else is not used.
bool usable_format(const std::string& f, char type) {
  // Only formats that pass here reach snprintf, where a conversion that does not match the value's
  // type would be undefined. "%#+-10.3g" passes for R: flags "#+-", width 10, precision 3,
  // conversion g.
  if (f.size() < 2 || f.size() > kMaxInside || f[0] != '%') return false;
  std::size_t k = 1;
  while (k < f.size() && std::strchr("-+ #0", f[k]) != nullptr) ++k;
  for (int digits = 0; k < f.size() && f[k] >= '0' && f[k] <= '9'; ++k)
    if (++digits > 3) return false;
  if (k < f.size() && f[k] == '.') {
    ++k;
    for (int digits = 0; k < f.size() && f[k] >= '0' && f[k] <= '9'; ++k)
      if (++digits > 3) return false;
  }
  // Exactly one character may remain, the conversion. This refuses "%ld", "%*d" and any text after
  // the conversion.
  if (k + 1 != f.size()) return false;
  const char c = f[k];
  switch (type) {
    case 'R': return std::strchr("fFeEgGaA", c) != nullptr;
    case 'I': return std::strchr("dioxXu", c) != nullptr;
    case 'S': return c == 's';
    default: return false;
  }
}

double real_of(const CatalogArg& a, int width) {
  // An integer argument is accepted for a real placeholder; a text counts as 0.
  double v = a.kind == CatalogArg::Kind::real      ? a.r
             : a.kind == CatalogArg::Kind::integer ? a.i
                                                   : 0.0;
  if (width == 4) v = static_cast<float>(v);  // a 32-bit real
  return v;
}

int int_of(const CatalogArg& a, int width) {
  int v = 0;
  if (a.kind == CatalogArg::Kind::integer) {
    v = a.i;
  } else if (a.kind == CatalogArg::Kind::real) {
    const double r = a.r;
    // The range is tested before the cast because converting a double outside it to int is
    // undefined. NaN fails both comparisons and gives 0. Values inside lose their fraction: 2.9
    // becomes 2 and -2.9 becomes -2.
    v = r >= -2147483648.0 && r < 2147483648.0 ? static_cast<int>(r) : 0;
  }
  // Only the low 16 bits are kept and read as signed: 40000 becomes -25536.
  if (width == 2) v = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));  // 16 bits
  return v;
}

// The text of a field of `width` characters without its trailing blanks; a
// width of 0 (or none) takes the text as it is. At most 255 characters.
std::string text_of(const CatalogArg& a, int width) {
  // A number passed for a text placeholder gives an empty text, not its digits.
  std::string s = a.kind == CatalogArg::Kind::text ? a.s : std::string();
  s = s.substr(0, s.find('\0'));
  // Trailing blanks are dropped only when a width is given; without one they stay.
  if (width > 0) s = kv::rtrim(kv::pad(s, static_cast<std::size_t>(width)));
  if (s.size() > kMaxArgText) s.resize(kMaxArgText);
  return s;
}

template <class T>
std::string c_format(const std::string& format, const char* fallback, T value) {
  char buf[512];
  const char* f = format.empty() ? fallback : format.c_str();
  std::snprintf(buf, sizeof buf, f, value);
  return buf;
}

std::string render_value(const Placeholder& p, const CatalogArg& a) {
  // A format that does not suit the type is dropped and the default is used: "[R%5d]" prints as
  // "%g".
  const std::string format = usable_format(p.format, p.type) ? p.format : std::string();
  switch (p.type) {
    case 'R': return c_format(format, "%g", real_of(a, p.width));
    case 'I': return c_format(format, "%d", int_of(a, p.width));
    // The temporary string lives until the whole expression has been evaluated, so its pointer is
    // valid throughout the formatting.
    case 'S': return c_format(format, "%s", text_of(a, p.width).c_str());
    default: return "<Format code not support '" + p.inside + "'>";
  }
}

// Writes a text with its placeholders filled from the arguments taken.
void render(std::string_view text, const std::vector<const CatalogArg*>& taken) {
  std::string out;
  // Index of the next argument to use. Unnumbered placeholders move on by one, and a numbered one
  // sets the position for itself and those after it: "[2I] [1I] [I]" with 7, 8, 9 prints "8 7 8".
  std::size_t next = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c != '[') {
      out += c;
      continue;
    }
    if (k + 1 < text.size() && text[k + 1] == '[') {
      out += '[';
      ++k;
      continue;
    }
    const std::size_t end = text.find(']', k + 1);
    if (end == std::string_view::npos) {
      out += text.substr(k);
      break;
    }
    const Placeholder p = parse(text.substr(k + 1, end - k - 1));
    k = end;
    if (p.number > 0) next = static_cast<std::size_t>(p.number - 1);
    // Too few arguments put a marker in the text instead of reading past the end, and the rest of
    // the message is still written.
    if (next >= taken.size()) {
      out += "<Invalid arg for '" + p.inside + "'>";
      continue;
    }
    // A placeholder of unknown type uses up an argument too, so the ones after it keep their
    // places.
    out += render_value(p, *taken[next++]);
  }
  std::cout << out;
}

// Sends [5, row, column, (text), values] on the host link.
void forward(int row, int column, const std::string& given,
             const std::vector<Placeholder>& list, const std::vector<const CatalogArg*>& taken) {
  Exchange& link = *exTELMA;
  // For row 5, column 70 with subsystem 3 and 12 triangularizations the message is 5, 5, 70, 3,
  // 12. The caller must have checked that a host link exists.
  link << 5 << row << column;
  if (column == 0) link << text_of(CatalogArg(given), 0);
  // Stands in for each missing argument and is sent as 0.0, 0 or an empty text, so the number of
  // values depends only on the text's placeholders and not on what the caller passed.
  const CatalogArg none(0);
  std::size_t next = 0;
  // Values go out in placeholder order; an argument number in the placeholder has no effect here,
  // unlike in render.
  for (const Placeholder& p : list) {
    const CatalogArg& a = next < taken.size() ? *taken[next] : none;
    ++next;
    switch (p.type) {
      case 'R': link << real_of(a, p.width); break;
      case 'I': link << int_of(a, p.width); break;
      case 'S': link << text_of(a, p.width); break;
      // Nothing is sent for an unknown type, though its argument is still passed over.
      default: break;
    }
  }
  link.SendMsg();
}

// One catalog message; `cursor` walks the arguments and is left past the
// ones this message takes.
void OutMsg(int row, int column, const std::string* given, const std::vector<CatalogArg>& args,
            std::size_t& cursor) {
  static const kv::Catalog fallback(msg_korva);
  const kv::Catalog& catalog = catKORVA ? *catKORVA : fallback;
  // Column 0 means the caller's own text; for any other column that text is ignored and the
  // catalog is asked. A number without a text becomes an empty message that takes no arguments.
  const char* found = column == 0 ? (given ? given->c_str() : nullptr)
                                  : catalog.GetDefaultText(row, column);
  const std::string text = found ? found : "";

  const std::vector<Placeholder> list = placeholders(text);
  std::vector<const CatalogArg*> taken;
  // One argument is taken per placeholder, up to ten. This happens before the choice between link
  // and console, so the cursor ends at the same place whichever way the message goes.
  for (std::size_t k = 0; k < list.size() && k < static_cast<std::size_t>(kMaxArgs); ++k) {
    if (cursor >= args.size()) break;
    // These point into the caller's argument vector, which must not change until the message is
    // out.
    taken.push_back(&args[cursor++]);
  }

  // With a host link nothing is written to the console: a message outside the forwarded set is
  // dropped here.
  if (exTELMA) {
    if (kv::catalog_forwarded(row, column)) forward(row, column, text, list, taken);
    return;
  }
  if (!text.empty()) render(text, taken);
}

}  // namespace

void outxmsg(int row, int column, const std::string& text,
             const std::vector<kv::CatalogArg>& args) {
  std::size_t cursor = 0;
  // Columns 1 to 9 of row 2 are the general lines around an error, so asking for one of them alone
  // does not stop the run.
  const bool fatal = row == 2 && (column == 0 || column >= 10);
  if (!fatal) {
    OutMsg(row, column, &text, args, cursor);
    return;
  }
  // Texts 1 to 3 have no placeholders, so the shared cursor still stands at the first argument
  // when the specific text is reached.
  OutMsg(2, 1, nullptr, args, cursor);
  // Column 32, for example, gives texts 1, 2, 32 and 3 in that order, while column 54 gives only 1
  // and 54.
  if (column >= 30 && column <= 39) {
    OutMsg(2, 2, nullptr, args, cursor);
    OutMsg(2, column, &text, args, cursor);
    OutMsg(2, 3, nullptr, args, cursor);
  } else {
    OutMsg(2, column, &text, args, cursor);
  }
  // Console text still in the buffer is written out before control passes to the run guard.
  std::cout.flush();
  // The code is 2000 plus the column, so column 54 gives 2054 and a caller's own text 2000. The
  // test comes before the addition because a column near INT_MAX would overflow.
  kv::jump_to_run_guard(column > INT_MAX - 2000 ? INT_MAX : 2000 + column);
}
