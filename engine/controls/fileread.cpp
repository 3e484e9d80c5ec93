// User data-file component.
#include "controls/fileread.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "controls/block_support.h"
#include "state/assorc.h"
#include "state/e_s1.h"
#include "state/fnames.h"

namespace kv::userfile {

namespace {
constexpr int kNoUnit = 49;  // empty unit stack
}

// Returns an empty string for a name that is too long; play turns that into an error on the first
// step.
std::string form_name(std::string_view name, int pmode) {
  const std::string n = kv::rtrim(name);
  if (pmode == 0) {
    // The limit is 3 less than the other branch's, since "../" plus 69 characters fills the 72
    // that open_unit pads the name to.
    if (n.size() > 69) return {};
    return korva_firstwrd("../" + n);
  }
  if (n.size() > 72) return {};
  return korva_firstwrd(n);
}

int open_unit(const std::string& path) {
  // korva_openfile takes its argument and gives its result through the shared fnames variables, so
  // the path must be set before the call and the unit read straight after it.
  fnames::filename = kv::pad(path, 72);
  korva_openfile();
  return fnames::iunit;
}

void close_unit(int unit) {
  // A unit of 0, play's value for no open file, passes through here without effect.
  if (unit <= kNoUnit) return;
  // With 50 and 51 open, closing 50 leaves the top at 51; closing 51 then lowers it past both to
  // 49.
  kv::units().close(unit);
  while (fnames::iunit > kNoUnit && !kv::units().connected(fnames::iunit)) --fnames::iunit;
}

// Reopens under the same number, so the top of the unit stack does not move and the caller's
// stored unit stays valid.
bool rewind_unit(int unit, const std::string& path) {
  kv::units().close(unit);
  return kv::units().open(unit, path, kv::Units::Mode::old_file);
}

}  // namespace kv::userfile

namespace {

constexpr int kCols = 11;

enum class Row { ok, end, bad };

struct Instance {
  std::string path;
  int ncol;
  kv::SlotView<int> si;
  kv::Slots sf;
  // The slot views count from 1 but data() from 0: h and c take the first two values, then rows A,
  // B and C follow at 2, 13 and 24, 11 values each whatever ncol is, 35 in total.
  double* a() const { return sf.data() + 2; }
  double* b() const { return sf.data() + 13; }
  double* c() const { return sf.data() + 24; }
};

[[noreturn]] void read_error(const std::string& path) {
  kv::component_error("FILEREAD", {"Error reading data from the file: " + path});
}

// A row whose values are not all numbers (or not all finite) is named.
[[noreturn]] void bad_row(const std::string& path, const std::string& line) {
  kv::component_error("FILEREAD", {"Error reading data from the file: " + path,
                                   "Offending line: " + kv::rtrim(line)});
}

// One row of ncol numbers from its own line. A blank line ends the rows.
Row read_row(int unit, int ncol, double* row, const std::string& path) {
  std::string line;
  const kv::Units::Read r = kv::units().read(unit, line);
  if (r == kv::Units::Read::end_of_file) return Row::end;
  if (r != kv::Units::Read::ok) return Row::bad;
  if (kv::rtrim(line).find_first_not_of(" \t") == std::string::npos) return Row::end;
  std::array<kv::listread::Target, kCols> t;
  for (int i = 0; i < ncol; ++i) t[i] = row + i;
  switch (kv::listread::read_list(line, std::span<const kv::listread::Target>(t.data(), ncol))) {
    case kv::listread::Status::ok: return Row::ok;
    // The line holds fewer than ncol values; the caller reports the file without quoting the line.
    case kv::listread::Status::end_of_file: return Row::bad;
    case kv::listread::Status::error: break;
  }
  bad_row(path, line);
}

// The header and n rows.
bool skip(int unit, int rows, const std::string& path) {
  std::string line;
  if (kv::units().read(unit, line) != kv::Units::Read::ok) return false;
  double row[kCols];
  // Only the first column of each skipped row is read, which is enough to count it; a blank line
  // before the count is reached makes the skip fail.
  for (int k = 0; k < rows; ++k)
    if (read_row(unit, 1, row, path) != Row::ok) return false;
  return true;
}

// Interval to the next row; a time column that does not increase never
// reaches the next row.
double interval(const Instance& in, int tmode, double fs) {
  const double h = tmode == 1 ? 1.0 / fs : in.b()[0] - in.a()[0];
  // Written as a negation so that a NaN interval is refused as well.
  if (!(h > 0.0)) read_error(in.path);
  return h;
}

void check_columns(const std::string& path, int ncol) {
  const int unit = kv::userfile::open_unit(path);
  std::string header, line;
  bool ok = kv::units().read(unit, header) == kv::Units::Read::ok &&
            kv::units().read(unit, line) == kv::Units::Read::ok;
  if (ok) {
    double row[kCols];
    std::array<kv::listread::Target, kCols> t;
    for (int i = 0; i < ncol; ++i) t[i] = row + i;
    // Values beyond character 360 do not count as columns.
    if (line.size() > 360) line.resize(360);
    const auto s = kv::listread::read_list(line, std::span<const kv::listread::Target>(t.data(), ncol));
    // Too few values is a column count; a value that is no number is the row's.
    if (s == kv::listread::Status::error) {
      // bad_row does not return, so the unit has to be closed first.
      kv::userfile::close_unit(unit);
      bad_row(path, line);
    }
    ok = s == kv::listread::Status::ok;
  }
  kv::userfile::close_unit(unit);
  if (!ok)
    kv::component_error("FILEREAD",
                        {"Number of columns in the file is less than the specified value: " + path});
}

// Rows A and B bracket the present time, c is the time of row B and h the spacing between them.
// Each call reads rows until c passes the time, then interpolates. The first call of a run from
// data reads two rows and closes the file; the next call reopens it and reads on.
void play(bool second, std::string_view name, int pmode, int ncol, int tmode, int emode,
          int prestart, double fs, double tstart, double* out) {
  if (ncol < 1 || ncol > kCols)
    kv::component_error("FILEREAD", {"Number of columns must be from 1 to 11"});
  Instance in{kv::userfile::form_name(name, pmode), ncol, kv::stori_slots(3), kv::storf_slots(35)};
  const double t = e_s1::time, dt = e_s1::delt;
  // A start time within 1/10000 of a time step counts as no delay.
  const bool delayed = second && tstart > 0.0001 * dt;
  int& unit = in.si[1];
  int& count = in.si[2];
  int& reopen = in.si[3];
  double& h = in.sf[1];
  double& c = in.sf[2];
  if (e_s1::firststep && in.path.empty())
    kv::component_error("FILEREAD", {"Name of the file is too long"});

  if (e_s1::firststep && reopen == 0) {
    if (second) check_columns(in.path, ncol);
    unit = kv::userfile::open_unit(in.path);
    if (assorc::input == "DATA") {
      if (tmode == 1 && fs <= 1e-6) kv::component_error("FILEREAD", {"Sampling Frequency too small"});
      std::string header;
      if (kv::units().read(unit, header) != kv::Units::Read::ok) read_error(in.path);
      if (read_row(unit, ncol, in.a(), in.path) != Row::ok) read_error(in.path);
      std::copy(in.a(), in.a() + kCols, in.c());
      // A file needs two rows to give an interval.
      if (read_row(unit, ncol, in.b(), in.path) != Row::ok) read_error(in.path);
      count = 2;
      h = interval(in, tmode, fs);
      // Row A stands at time zero, or at tstart when delayed, whatever its own time column says;
      // only differences of that column are used.
      c = delayed ? tstart + h : h;
      kv::userfile::close_unit(unit);
      // Unit 0 keeps the reading loop below from running until the file is open again.
      unit = 0;
      reopen = 1;
    } else {
      // Rows A and B come from the stored state; passing the header and count rows puts the next
      // read just after row B.
      if (count < 1 || !skip(unit, count, in.path)) read_error(in.path);
    }
  } else if (reopen == 1) {
    unit = kv::userfile::open_unit(in.path);
    if (!skip(unit, 2, in.path)) read_error(in.path);
    count = 2;
    reopen = 0;
  }

  bool hold = false;
  if (unit > 0) {
    // Several rows may go by in one step: with h = 0.02, c = 0.02 and t = 0.05, two reads bring c
    // to 0.06, and f below is then 0.5.
    while (c <= t) {
      // B is kept in C because the read goes straight into B, while A must stay as it is until the
      // read has succeeded.
      std::copy(in.b(), in.b() + kCols, in.c());
      const Row r = read_row(unit, ncol, in.b(), in.path);
      if (r == Row::bad) read_error(in.path);
      if (r == Row::ok) {
        ++count;
        std::copy(in.c(), in.c() + kCols, in.a());
        if (tmode != 1) h = interval(in, tmode, fs);
        c += h;
        continue;
      }
      if (emode == 0) {
        hold = true;
        break;
      }
      if (emode == 1) {
        if (!kv::userfile::rewind_unit(unit, in.path)) read_error(in.path);
        // The last row becomes A and row 1 becomes B, one interval later: 4 rows 0.1 apart repeat
        // every 0.4, not 0.3. The previous h is kept, as the time column falls back here and
        // interval would refuse it.
        std::copy(in.b(), in.b() + kCols, in.a());
        std::string header;
        if (kv::units().read(unit, header) != kv::Units::Read::ok) read_error(in.path);
        if (read_row(unit, ncol, in.b(), in.path) != Row::ok) read_error(in.path);
        count = 1;
        c += h;
        continue;
      }
      if (emode == 2) {
        // A, B, c and h stay as they were, so f grows beyond 1 and continues the last line: half
        // an interval past row B it is 1.5.
        std::copy(in.c(), in.c() + kCols, in.b());
        break;
      }
      // With any other EMODE, running out of rows is an error.
      read_error(in.path);
    }
  }

  if (hold) {
    for (int i = 0; i < ncol; ++i) out[i] = in.b()[i];
  } else if (delayed && t < tstart) {
    // No row has been read on yet, since c is at least tstart + h, so A is still row 1.
    for (int i = 0; i < ncol; ++i) out[i] = prestart != 0 ? in.a()[i] : 0.0;
  } else {
    // f is the weight of row B: 0 at row A's time, 1 at row B's.
    const double f = e_s1::timezero && !delayed ? 0.0 : 1.0 - (c - t) / h;
    for (int i = 0; i < ncol; ++i) out[i] = in.b()[i] * f + in.a()[i] * (1.0 - f);
  }
  if (e_s1::laststep && unit > 0) {
    kv::userfile::close_unit(unit);
    unit = 0;
  }
}

}  // namespace

void fileread(std::string_view name, int pmode, int ncol, int tmode, int emode, double fs,
              double* out) {
  play(false, name, pmode, ncol, tmode, emode, 0, fs, 0.0, out);
}

void fileread2(std::string_view name, int pmode, int ncol, int tmode, int emode, int prestart,
               double fs, double tstart, double* out) {
  play(true, name, pmode, ncol, tmode, emode, prestart, fs, tstart, out);
}
