// Stand-in until the record formatter lands: only the edit descriptors the
// engine uses so far (A, Aw, Iw, Gw.d, Tn, nX, quoted literals).
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/format.h"

namespace korva::fmt {

void append(Items& items, std::span<const double> values) {
  for (double v : values) items.emplace_back(v);
}
void append(Items& items, std::span<const int> values) {
  for (int v : values) items.emplace_back(v);
}

std::string real_free(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  // to_chars gives the shortest digits that read back to the same double and adds no terminating
  // zero, hence the end pointer. 3 becomes "3.0", while 1e+20 stays as it is.
  std::string s(buf, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string free_items(const Items& items) {
  std::string out = " ";
  // Starts true so that a leading text follows the record's first blank directly. Neighbouring
  // texts join without a gap; a text after a number gets one blank.
  bool prev_text = true;
  for (const Item& it : items) {
    if (it.kind == Item::Kind::text) {
      if (!prev_text) out += ' ';
      out += it.s;
    } else {
      out += ' ';
      if (it.kind == Item::Kind::integer) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%11lld", static_cast<long long>(it.i));
        out += buf;
      } else if (it.kind == Item::Kind::real) {
        out += real_free(it.r);
      } else {
        out += it.l ? "T" : "F";
      }
    }
    prev_text = it.kind == Item::Kind::text;
  }
  return out;
}

namespace {
std::string g_edit(double x, int w, int d) {
  char buf[64];
  const double a = std::fabs(x);
  // i counts the digits before the point, so d significant digits remain: 12.5 with w=12, d=5
  // gives i=2, three decimals in eight columns, then four blanks where an exponent would stand.
  if (a == 0.0 || (a >= 0.1 && a < std::pow(10.0, d))) {
    int i = 0;
    if (a == 0.0)
      i = 1;
    else
      while (a >= std::pow(10.0, i)) ++i;
    std::snprintf(buf, sizeof buf, "%*.*f    ", w - 4, d - i, x);
  } else {
    // Scales the mantissa to 0.1 up to 1: 0.05 with d=3 has e=-1 and prints 0.500E-01.
    const int e = a == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(a))) + 1;
    std::snprintf(buf, sizeof buf, "%s0.%0*.0fE%c%02d", x < 0 ? "-" : "", d,
                  std::round(a / std::pow(10.0, e) * std::pow(10.0, d)), e < 0 ? '-' : '+',
                  std::abs(e));
    std::string s(buf);
    return std::string(static_cast<std::size_t>(std::max(0, w - static_cast<int>(s.size()))), ' ') + s;
  }
  return buf;
}
}  // namespace

std::string format_items(std::string_view format, const Items& items) {
  std::string f(format);
  const auto a = f.find('('), b = f.rfind(')');
  f = f.substr(a + 1, b - a - 1);
  std::string out;
  std::size_t next = 0;
  std::size_t pos = 0;
  while (pos < f.size()) {
    while (pos < f.size() && (f[pos] == ' ' || f[pos] == ',')) ++pos;
    if (pos >= f.size()) break;
    if (f[pos] == '\'') {
      // Literals are taken before the split at commas, so they may contain commas themselves.
      const auto end = f.find('\'', pos + 1);
      out += f.substr(pos + 1, end - pos - 1);
      pos = end + 1;
      continue;
    }
    std::size_t end = pos;
    while (end < f.size() && f[end] != ',') ++end;
    std::string ed = f.substr(pos, end - pos);
    while (!ed.empty() && ed.back() == ' ') ed.pop_back();
    pos = end;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ed[0])));
    if (c == 'T') {
      const auto col = static_cast<std::size_t>(std::stoi(ed.substr(1)));
      if (out.size() < col - 1) out.resize(col - 1, ' ');
      else out.resize(col - 1);
    } else if (std::isdigit(static_cast<unsigned char>(c)) && ed.back() == 'X') {
      out.append(static_cast<std::size_t>(std::stoi(ed)), ' ');
    } else if (c == 'A') {
      // at() throws when the format asks for more items than were given; surplus items are
      // ignored.
      const Item& it = items.at(next++);
      if (ed.size() > 1) {
        const auto w = static_cast<std::size_t>(std::stoi(ed.substr(1)));
        // A3 cuts "abcde" to "abc" and right-justifies "ab" as " ab".
        std::string s = it.s.substr(0, w);
        out += std::string(w - s.size(), ' ') + s;
      } else {
        out += it.s;
      }
    } else if (c == 'I') {
      const Item& it = items.at(next++);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%*lld", std::stoi(ed.substr(1)), static_cast<long long>(it.i));
      out += buf;
    } else if (c == 'G') {
      const Item& it = items.at(next++);
      const auto dot = ed.find('.');
      out += g_edit(it.r, std::stoi(ed.substr(1, dot - 1)), std::stoi(ed.substr(dot + 1)));
    }
  }
  return out;
}

void write_items(std::ostream& out, std::string_view format, const Items& items) {
  out << format_items(format, items) << '\n';
}

}  // namespace korva::fmt
