// engine/hostlink/numbered_messages.cpp: outmsg writes one numbered message,
// errhan counts an invalid console answer, getdum hands back the last data line.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/text.h"
#include "hostlink/messages.h"
#include "hostlink/numbered_message_table.h"
#include "runctl/quit.h"
#include "state/fnames.h"
#include "state/korio.h"
#include "state/misses.h"
#include "state/ndde.h"

namespace kv::messages {

const NumberedMessage& numbered_message(int n) {
  // Numbers without a text of their own fall through to a neighbour.
  int row = n;
  if (n <= 1 || (n >= 41 && n <= 100)) row = 1;
  else if (n >= 111 && n <= 200) row = 101;
  else if (n == 250) row = 201;
  else if (n >= 277 && n <= 280) row = 301;
  else if (n >= 281 && n <= 300) row = 251;
  else if (n >= 322 && n <= 400) row = 301;
  else if (n == 401 || n == 450) row = 402;
  else if (n >= 471) row = 451;
  const auto table = numbered_messages();
  const auto it = std::find_if(table.begin(), table.end(), [row](const NumberedMessage& m) {
    return m.first <= row && row <= m.last;
  });
  return it != table.end() ? *it : table.front();
}

}  // namespace kv::messages

namespace {

using kv::fmt::Items;

// The integer nearest to r, halves away from zero; a value no integer field
// can hold comes out as asterisks.
long long nint(double r) {
  if (!(std::fabs(r) < 9.0e18)) return std::numeric_limits<long long>::max();
  return std::llround(r);
}

Items message_items(std::string_view args, int i1, int i2, int i3, double r1, double r2,
                    const std::string& text72) {
  Items items;
  while (!args.empty()) {
    const std::size_t comma = args.find(',');
    const std::string_view a = args.substr(0, comma);
    args = comma == std::string_view::npos ? std::string_view() : args.substr(comma + 1);
    if (a == "i1") items.emplace_back(i1);
    else if (a == "i2") items.emplace_back(i2);
    else if (a == "i3") items.emplace_back(i3);
    else if (a == "r1") items.emplace_back(r1);
    else if (a == "r2") items.emplace_back(r2);
    else if (a == "n") items.emplace_back(nint(r1));
    else if (a.front() == 't') items.emplace_back(text72.substr(0, std::stoul(std::string(a.substr(1)))));
  }
  return items;
}

void dimension_listing(std::ostream& out) {
  Items items;
  for (int k : kv::messages::kListedDimensions) items.emplace_back(ndde::nd[k]);
  kv::fmt::write_items(out, kv::messages::kDimensionListing, items);
}

// Writes message n; a fatal message ends the run unless `continuing`, in
// which case it closes with the continuing line instead.
void write_message(bool continuing, int n, int i1, int i2, int i3, double r1, double r2,
                   const std::string& text) {
  namespace msg = kv::messages;
  using kv::fmt::write_items;
  // Unit 0 is standard error, every other console unit standard output.
  std::ostream& out = korio::iout == 0 ? std::cerr : std::cout;
  const std::string text72 = kv::pad(text, 72);
  const msg::NumberedMessage& m = msg::numbered_message(n);

  if (n <= 100) write_items(out, msg::kHeader, {});
  if (*m.format) write_items(out, m.format, message_items(m.args, i1, i2, i3, r1, r2, text72));
  for (const char then : std::string_view(m.then)) {
    switch (then) {
      case 'D':
        write_items(out, msg::kDimensioningExceeded, {});
        dimension_listing(out);
        break;
      case 'N':
        dimension_listing(out);
        break;
      case 'L':
        write_items(out, msg::kOffendingLine, {text72});
        break;
      case 'T':
        if (continuing) {
          write_items(out, msg::kContinuing, {});
          break;
        }
        write_items(out, msg::kTerminating, {});
        out.flush();
        korva_quit(kv::pad("OUTMSG", 12), 0);
      case 'C':
        write_items(out, msg::kContinuing, {});
        break;
      case 'M':
        ++misses::imis;
        break;
    }
  }
  out.flush();
}

}  // namespace

void outmsg(int n, int i1, int i2, int i3, double r1, double r2, const std::string& text) {
  write_message(false, n, i1, i2, i3, r1, r2, text);
}

void outmsg_continuing(int n, int i1, int i2, int i3, double r1, double r2,
                       const std::string& text) {
  write_message(true, n, i1, i2, i3, r1, r2, text);
}

void errhan() {
  ++misses::imis;
  outmsg(101, 0, 0, 0, 0.0, 0.0, fnames::dumlin);
  outmsg(misses::imis > 3 ? 402 : 102, 0, 0, 0, 0.0, 0.0, fnames::dumlin);
}

std::string getdum(int) { return kv::pad(fnames::dumlin, 72); }
