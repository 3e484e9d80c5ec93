/*
 * Reads numeric blocks in braces from the current data file and offers small text and number
 * helpers. read_block checks the brackets and counts the records, while korva_readxy and
 * korva_readmatx hand it a callable that decides where the values of record i go. Bad block data
 * ends the run through korva_quit; korva_skipcmnt and korva_getfname print a message and return
 * instead.
 */
#include "caseinput/model_data.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "runctl/quit.h"
#include "state/fnames.h"

using kv::fmt::write_free;
using kv::listread::Status;

namespace {

constexpr int kMatrixRows = 100;  // rows per column of a korva_readmatx matrix

// Reads a bracket block of n records, each through read_one(i).
template <class ReadOne>
void read_block(const char* routine, int n, const char* unit_name, ReadOne read_one) {
  rdcmnt();
  if (fnames::section != "{") {
    write_free(std::cout, "Model data is missing begin bracket, {");
    korva_quit(routine, 1);
  }
  // The section word stays "{" while data records follow, so it is tested again before each one.
  for (int i = 1; i <= n; ++i) {
    rdcmnt();
    if (fnames::section != "{") {  // "}" or any other section: the data ended early
      write_free(std::cout, "Unexpected end of data encountered by READXY");
      // With n = 5 and the data ending at i = 4, the message reports 5 expected and 3 found.
      write_free(std::cout, "Expecting ", n, unit_name, i - 1);
      korva_quit(routine, 1);
    }
    // The failing cases need no break because korva_quit does not return.
    switch (read_one(i)) {
      case Status::ok:
        break;
      case Status::error:
        write_free(std::cout, "Error while reading data");
        korva_quit(routine, 1);
      case Status::end_of_file:
        write_free(std::cout, "Unexpected End_Of_File");
        korva_quit(routine, 1);
    }
  }
  // The closing bracket must follow the n-th record directly; with n = 0 it must follow the
  // opening one.
  korva_nextkey();
  if (fnames::section != "}") {
    write_free(std::cout, "Model data is missing end bracket, }");
    korva_quit(routine, 1);
  }
}

}  // namespace

void korva_readxy(int n, std::span<double> x, std::span<double> y) {
  // Sizes are compared as signed numbers, so a negative n passes and reads an empty block.
  if (n > static_cast<long>(x.size()) || n > static_cast<long>(y.size())) {
    write_free(std::cout, "READXY: no room for the pairs asked for:", n);
    korva_quit("READXY", 1);
  }
  read_block("READXY", n, " pairs but found only ", [&](int i) {
    // Zeroed before the read, so a y the record leaves unset becomes 0; x gets no such preset.
    y[i - 1] = 0.0;
    return kv::listread::read_values(kv::units(), &x[i - 1], &y[i - 1]);
  });
}

void korva_readmatx(int n, int m, std::span<double> a) {
  if (n > kMatrixRows) {
    write_free(std::cout, "READMATX: more rows than the matrix holds (100):", n);
    korva_quit("READMATX", 1);
  }
  if (m < 0) m = 0;
  // Whole columns of 100 must fit whatever n is: m = 3 needs 300 elements even for two rows.
  if (static_cast<long>(m) * kMatrixRows > static_cast<long>(a.size())) {
    write_free(std::cout, "READMATX: more columns than the matrix holds:", m);
    korva_quit("READMATX", 1);
  }
  std::vector<kv::listread::Target> row(static_cast<std::size_t>(m));
  read_block("READMATX", n, " rows but found only ", [&](int i) {
    for (int j = 1; j <= m; ++j) {
      // Row 2 of column 3 lands at 2 * 100 + 1 = 201.
      double& v = a[static_cast<std::size_t>(j - 1) * kMatrixRows + static_cast<std::size_t>(i - 1)];
      v = 0.0;
      row[static_cast<std::size_t>(j - 1)] = &v;
    }
    return kv::listread::read_list(kv::units(), row);
  });
}

void korva_skipcmnt(int unit) {
  for (;;) {
    std::string record;
    switch (kv::units().read(unit, record)) {
      case kv::Units::Read::ok:
        break;
      case kv::Units::Read::end_of_file:
        write_free(std::cout, "SKIPCMNT: Unexpected End_Of_File");
        return;
      case kv::Units::Read::error:
        write_free(std::cout, "SKIPCMNT: Error while reading data");
        return;
    }
    // Only the first 72 columns count, so a record with text beyond them alone is skipped as
    // blank.
    const std::string w = korva_firstwrd(kv::pad(record, 72));
    if (!w.empty() && w[0] != '!') {
      // The record has already been consumed; stepping back lets the caller read it again.
      kv::units().backspace(unit);
      return;
    }
  }
}

void korva_getfname(std::string_view line, std::string& name) {
  const std::string l = kv::pad(line, 72);
  // Column 72 is left out of the search because an opening quote there could have no closing one.
  const std::size_t open = l.substr(0, 71).find_first_of("'\"");
  if (open == std::string::npos) {
    write_free(std::cout, "GET_FNAME 01: Cannot extract filename from ", std::string(line));
    return;
  }
  // Either kind of quote ends the name, whichever kind opened it.
  const std::size_t close = l.find_first_of("'\"", open + 1);
  if (close == std::string::npos) {
    write_free(std::cout, "GET_FNAME 02: Cannot extract filename from ", std::string(line));
    return;
  }
  name = kv::rtrim(l.substr(open + 1, close - open - 1));
}

int getdl(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? 0 : static_cast<int>(last) + 1;
}

bool notblank(std::string_view line) {
  return line.substr(0, 72).find_first_not_of(' ') != std::string_view::npos;
}

double dclean(double x) {
  const double ax = std::fabs(x);
  // Zero and tiny values would give a useless logarithm, and infinities and NaN have no digits to
  // round, so they pass unchanged.
  if (ax < 1e-30 || !std::isfinite(x)) return x;
  // Rounding the logarithm decides between 8 and 7 digits. 123456.789 gives e = 5 and a step of
  // 0.01, hence 123456.79; 5.0 gives e = 1 and a step of 1e-6, which is 7 digits.
  const int e = static_cast<int>(std::round(std::log10(ax)));
  const double s = std::pow(10.0, e - 7);
  return std::copysign(s * std::round(ax / s), x);
}

std::string int2str2(int width, int n) {
  std::string text = int2str(n);
  const int w = std::min(width, 72);
  // A number already as long as the width is never cut; width 5 turns 42 into 00042.
  if (static_cast<int>(text.size()) < w) text.insert(0, static_cast<std::size_t>(w) - text.size(), '0');
  return text;
}
