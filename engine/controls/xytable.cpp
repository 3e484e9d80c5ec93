// X-Y table component.
#include "controls/xytable.h"

#include <array>
#include <span>
#include <string>

#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "controls/block_support.h"
#include "controls/fileread.h"
#include "state/assorc.h"
#include "state/e_s1.h"
#include "state/fnames.h"

namespace {

constexpr int kMax = 10;

[[noreturn]] void fail(const std::string& text) { kv::component_error("XYTABLE", {text}); }

bool blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Skips the leading lines; the unit then stands before the first row.
void skip_leading(int unit, const std::string& path) {
  std::string line;
  for (;;) {
    if (kv::units().read(unit, line) != kv::Units::Read::ok)
      fail("Not enough data in the file: " + path);
    // Only the first 72 columns decide whether a line is skipped; dumlin is left holding the line
    // that ended the skip, which is the first row.
    const std::string l72 = kv::pad(line, 72).substr(0, 72);
    fnames::dumlin = l72;
    const std::string w = korva_firstwrd(l72);
    if (w.empty() || w[0] == '!' || w[0] == '/') continue;
    // read_row has to read this line again, so the unit steps back over it.
    kv::units().backspace(unit);
    return;
  }
}

// One row of n + 1 numbers; false at the end of the rows.
bool read_row(int unit, int n, double* row, const std::string& path) {
  std::string line;
  const kv::Units::Read r = kv::units().read(unit, line);
  // A blank line ends the rows just as the end of the file does, so nothing after it is read.
  if (r == kv::Units::Read::end_of_file || (r == kv::Units::Read::ok && blank(line))) return false;
  if (r != kv::Units::Read::ok) fail("Error reading data from the file: " + path);
  std::array<kv::listread::Target, kMax + 1> t;
  for (int i = 0; i <= n; ++i) t[i] = row + i;
  if (kv::listread::read_list(line, std::span<const kv::listread::Target>(t.data(), n + 1)) !=
      kv::listread::Status::ok)
    kv::component_error("XYTABLE", {"Error reading data from the file: " + path,
                                    "Offending line: " + kv::rtrim(line)});
  return true;
}

// Number of rows, checked for ascending x.
int count_rows(int unit, const std::string& path) {
  int rows = 0;
  double prev = 0.0, x = 0.0;
  while (read_row(unit, 0, &x, path)) {
    // The negated test also refuses NaN and equal x values; two equal ones would make the divisor
    // p[0] - q[0] in xytable_f zero.
    if (rows > 0 && !(x > prev)) fail("Data in the file should be in ascending order: " + path);
    prev = x;
    ++rows;
  }
  if (rows < 2) fail("Not enough data in the file: " + path);
  return rows;
}

}  // namespace

void xytable_f(std::string_view name, int pmode, int n, int step, double x, double* out) {
  if (n < 1 || n > kMax) kv::component_error("XYTABLE", {"Number of outputs must be from 1 to 10"});
  const kv::SlotView<bool> sl = kv::storl_slots(1);
  const kv::SlotView<int> si = kv::stori_slots(3);
  const kv::Slots sf = kv::storf_slots(2 * (n + 1));
  // P is the upper row of the current interval and Q the row before it. After the first row is
  // loaded both hold it and index is 1.
  double* p = sf.data();
  double* q = sf.data() + n + 1;
  int& unit = si[1];
  int& index = si[2];
  int& rows = si[3];
  const std::string path = kv::userfile::form_name(name, pmode);

  if (e_s1::firststep || sl[1]) {
    if (path.empty()) fail("Name of the file is too long");
    unit = kv::userfile::open_unit(path);
    skip_leading(unit, path);
    if (e_s1::firststep) {
      rows = count_rows(unit, path);
      if (!kv::userfile::rewind_unit(unit, path)) fail("Error reading data from the file: " + path);
      skip_leading(unit, path);
      // After a first step at time zero the next call opens the file again and reloads the first
      // row, but keeps the row count found here.
      sl[1] = e_s1::timezero;
    } else {
      sl[1] = false;
    }
    if (!read_row(unit, n, p, path)) fail("Not enough data in the file: " + path);
    for (int i = 0; i <= n; ++i) q[i] = p[i];
    index = 1;
  }

  // With rows at x = 0, 10 and 20 and x = 14, the walk stops with q at 10 and p at 20, so f = 0.4
  // and each output is 0.4 p + 0.6 q; with step set, f rounds to 0 and the row at 10 is given.
  // Outside the table f stays 1, which yields the end row held in p.
  double f = 1.0;
  for (;;) {
    if (x <= p[0]) {
      if (index == 1) break;
      if (q[0] <= x) {
        f = (x - q[0]) / (p[0] - q[0]);
        break;
      }
      // The rows can only be read forward: if x = 5 follows x = 14, q at 10 is already past it,
      // and the walk starts over from the first row.
      if (!kv::userfile::rewind_unit(unit, path)) fail("Error reading data from the file: " + path);
      skip_leading(unit, path);
      if (!read_row(unit, n, p, path)) fail("Not enough data in the file: " + path);
      for (int i = 0; i <= n; ++i) q[i] = p[i];
      index = 1;
      continue;
    }
    if (index >= rows) break;
    for (int i = 0; i <= n; ++i) q[i] = p[i];
    // The row count says this row exists, so reaching the end of the rows here is an error.
    if (!read_row(unit, n, p, path)) fail("Error reading data from the file: " + path);
    ++index;
  }
  if (step != 0) f = kv::nint(f);
  for (int i = 0; i < kMax; ++i) out[i] = 0.0;
  for (int i = 1; i <= n; ++i) out[i - 1] = p[i] * f + q[i] * (1.0 - f);

  if ((e_s1::timezero && assorc::input == "DATA") || e_s1::laststep) {
    kv::userfile::close_unit(unit);
    unit = 0;
    index = 1;
  }
}

namespace {
void check_table_size(int npts, int n) {
  kv::ErrorReport report("XY_TABLE_T");
  if (npts < 2 || npts > kMax) report.fail("Number of points must be from 2 to 10");
  if (n < 1 || n > kMax) report.fail("Number of outputs must be from 1 to 10");
  report.stop_if_failed();
}
}  // namespace

void xytable_t_cfg(int npts, int n, const double* table) {
  check_table_size(npts, n);
  const kv::Slots c = kv::rtcf_slots(110);
  // The column stride is 10 whatever npts is, and the slots count from 1 while TABLE counts from
  // 0: point 2 of output 1 goes from table[11] to c[12].
  for (int j = 0; j <= n; ++j)
    for (int i = 1; i <= npts; ++i) c[10 * j + i] = table[10 * j + i - 1];
  kv::ErrorReport report("XY_TABLE_T");
  for (int i = 2; i <= npts; ++i)
    if (!(c[i] > c[i - 1])) {
      report.fail("Data in the table should be in ascending order");
      break;
    }
  report.stop_if_failed();
}

void xytable_t_exe(int npts, int n, int step, double x, double* out) {
  check_table_size(npts, n);
  const kv::Slots c = kv::rtcf_slots(110);
  for (int j = 0; j < kMax; ++j) out[j] = 0.0;
  if (x <= c[1]) {
    for (int j = 1; j <= n; ++j) out[j - 1] = c[10 * j + 1];
    return;
  }
  if (x >= c[npts]) {
    for (int j = 1; j <= n; ++j) out[j - 1] = c[10 * j + npts];
    return;
  }
  // The two returns above leave c[1] < x < c[npts], so the search ends at an interval that
  // contains x, and stopping at npts - 1 keeps c[i + 1] inside the table. With points 0, 10, 20
  // and x = 14, i becomes 2 and f = 0.4.
  int i = 1;
  while (i < npts - 1 && x > c[i + 1]) ++i;
  double f = (x - c[i]) / (c[i + 1] - c[i]);
  if (step != 0) f = kv::nint(f);
  for (int j = 1; j <= n; ++j) out[j - 1] = f * c[10 * j + i + 1] + (1.0 - f) * c[10 * j + i];
}
