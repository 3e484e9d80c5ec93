/*
 * Reads the value sections line by line into engine arrays. The readers advance with rdcmnt, then
 * test fnames::section to see whether the block is still theirs and rdcmnt_data_waiting to see
 * whether a record can be read. Records that start with a count go through CountedRecord twice:
 * the count is checked first and sizes a local vector, and the engine array is filled only after
 * the whole record has been read. Bad input ends the run through korva_quit, except for a
 * non-positive node number in korva_rdvolts, which gives a warning.
 */
#include "caseinput/value_sections.h"

#include <complex>
#include <iostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/node_maps.h"
#include "caseinput/records.h"
#include "caseinput/units.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/e_s0.h"
#include "state/fnames.h"
#include "state/outppp.h"
#include "state/radiolinks.h"
#include "state/telmav3.h"

using kv::caseinput::CountedRecord;
using kv::caseinput::Status;
using kv::caseinput::Target;
using kv::fmt::write_free;

namespace {

// Prints the items and ends the run. Callers rely on it not returning: they index arrays right
// after a failed check would have stopped here.
template <class... A>
[[noreturn]] void fail(const char* routine, int code, const A&... items) {
  write_free(std::cout, items...);
  korva_quit(routine, code);
}

// Returns only when the status is neither end of file nor error, so callers use their targets
// without a further test.
void check_read(Status s, const char* routine, int code = 1,
                const char* read_error = "Error while reading data") {
  if (s == Status::end_of_file) fail(routine, code, "Unexpected End_Of_File");
  if (s == Status::error) fail(routine, code, read_error);
}

template <class T, int R>
int size_of(const Array<T, R>& a) {
  return static_cast<int>(a.size());
}

}  // namespace

void korva_rdvolts(int node_base) {
  for (;;) {
    rdcmnt();
    if (fnames::section != "VOLTAGES:") return;
    if (!rdcmnt_data_waiting()) continue;
    int k = 0;
    double v = 0.0;
    check_read(kv::caseinput::read_record(&k, &v), "RDVOLTS");
    // The record has already been consumed at this point, so `continue` goes on to the next line
    // and no voltage is stored.
    if (k <= 0) {
      korva_warn(0, 0, 1, "RDVOLTS: Invalid node #");
      write_free(std::cout, "WARNING: RDVOLTS: Invalid node # on data line:");
      write_free(std::cout, kv::pad(fnames::dumlin, 50));
      write_free(std::cout, "in data file ", kv::pad(fnames::filename, 12), "...Data ignored");
      continue;
    }
    int g = 0;
    korva_node(node_base, k, g);
    const int ss = korva_ssnum(node_base, k);
    if (g >= 1) e_s0::vdc(g, ss) = v;  // a node the page grounds is passed over
  }
}

void korva_rdstox() {
  constexpr const char* kName = "RDSTOX";
  for (;;) {
    rdcmnt();
    const std::string& s = fnames::section;
    const bool known = s == "STOL:" || s == "STOI:" || s == "STOF:" || s == "STOC:";
    if (!known) return;
    if (!rdcmnt_data_waiting()) continue;  // the next section of the family
    int i = 0;
    if (s == "STOL:") {
      bool b = false;
      check_read(kv::caseinput::read_record(&i, &b), kName);
      // The index arrives in the same record as its value, so it can be checked only after the
      // read, but must be checked before the store. Indices run from 1 to the array size
      // inclusive; the other three stores follow the same rule.
      if (i < 1 || i > size_of(telmav3::stol)) fail(kName, 0, "STOL Dimension out of bounds in MAP file");
      telmav3::stol(i) = b;
    } else if (s == "STOI:") {
      int n = 0;
      check_read(kv::caseinput::read_record(&i, &n), kName);
      if (i < 1 || i > size_of(telmav3::stoi)) fail(kName, 0, "STOI Dimension out of bounds in MAP file");
      telmav3::stoi(i) = n;
    } else if (s == "STOF:") {
      double x = 0.0;
      check_read(kv::caseinput::read_record(&i, &x), kName);
      if (i < 1 || i > size_of(telmav3::stof)) fail(kName, 0, "STOF Dimension out of bounds in MAP file");
      telmav3::stof(i) = x;
    } else {
      std::complex<double> z;
      check_read(kv::caseinput::read_record(&i, &z), kName);
      if (i < 1 || i > size_of(telmav3::stoc)) fail(kName, 0, "STOC Dimension out of bounds in MAP file");
      telmav3::stoc(i) = z;
    }
  }
}

void korva_rdcxmapping() {
  constexpr const char* kName = "RDCXMAPPING";
  int used = 0;  // map entries stored by this run of sections
  for (;;) {
    rdcmnt();
    const std::string& s = fnames::section;
    if (s != "CX:" && s != "CXMAP:") return;
    if (!rdcmnt_data_waiting()) continue;
    if (s == "CX:") {
      int i = 0;
      double x = 0.0;
      check_read(kv::caseinput::read_record(&i, &x), kName);
      if (i < 1 || i > size_of(telmav3::cx)) fail(kName, 0, "CX Dimension out of bounds in MAP file");
      telmav3::cx(i) = x;
      continue;
    }
    CountedRecord record;
    int n = 0;
    check_read(record.head(&n), kName);
    // The count is compared with the room left, not with the full size, because earlier records
    // already fill `used` entries. With 100 entries and 90 used, n = 10 fits and n = 11 fails.
    // Subtracting also avoids overflow in used + n for a huge n.
    if (n < 1 || size_of(telmav3::cxmap) - used < n) fail(kName, 0, "CXMAP Dimension out of bounds in MAP file");
    std::vector<int> a(static_cast<std::size_t>(n), 0);
    // The count is the first target again because `whole` starts from the beginning of the record.
    // The targets hold addresses of the elements of `a`, so the vector must not be resized before
    // the read.
    std::vector<Target> t{&n};
    kv::caseinput::add_targets(t, a);
    check_read(record.whole(t), kName);
    // Successive records are appended: "2 5 7" followed by "1 9" gives cxmap(1..3) = 5, 7, 9. CX:
    // lines in between do not reset `used`.
    for (int k = 1; k <= n; ++k) telmav3::cxmap(used + k) = a[k - 1];
    used += n;
  }
}

// Takes at most one record per call. A count of 0 is valid and sets mplt to 0.
void korva_rdmpgb() {
  constexpr const char* kName = "RDMPGB";
  rdcmnt();
  if (fnames::section != "MPGBS:" || !rdcmnt_data_waiting()) return;
  CountedRecord record;
  int m = 0;
  check_read(record.head(&m), kName);
  if (m < 0 || m > size_of(outppp::mpgbi)) fail(kName, 1, "Invalid number of plotted output channels: ", m);
  std::vector<int> p(static_cast<std::size_t>(m), 0);
  std::vector<Target> t{&m};
  kv::caseinput::add_targets(t, p);
  check_read(record.whole(t), kName);
  // Channels are numbered from 1 to jplt, so jplt must be set before this section is read.
  for (int v : p)
    if (v < 1 || v > outppp::jplt) fail(kName, 1, "Invalid plotted output channel: ", v);
  outppp::mplt = m;
  for (int k = 1; k <= m; ++k) outppp::mpgbi(k) = p[k - 1];
}

void korva_rdpgblist() {
  constexpr const char* kName = "RDPGBLIST";
  rdcmnt();
  if (fnames::section != "PGBList:" || !rdcmnt_data_waiting()) return;
  if (outppp::jplt <= 0) {
    // No channels to name: the line is passed over, so that the next call
    // moves on instead of meeting it again.
    std::string line;
    read_data_record(line);
    return;
  }
  if (outppp::jplt > size_of(outppp::pgbname))
    fail(kName, 1, "More output channels than channel names can be kept:", outppp::jplt);
  // The names are taken as they stand, comment characters included.
  for (int k = 1; k <= outppp::jplt; ++k) {
    // Exactly jplt records are taken straight from the unit, bypassing rdcmnt, so a blank line
    // counts as a name too.
    std::string name;
    switch (kv::units().read(fnames::iunit, name)) {
      case kv::Units::Read::ok:
        outppp::pgbname(k) = kv::pad(name, 200);
        break;
      case kv::Units::Read::end_of_file:
        fail(kName, 1, "Unexpected End_Of_File");
      case kv::Units::Read::error:
        fail(kName, 1, "Error while reading data");
    }
  }
}

namespace {
int radio_slots_read = -1;
}  // namespace

namespace kv::caseinput {
int radio_link_slots() { return radio_slots_read; }
void forget_radio_link_slots() { radio_slots_read = 0; }
}  // namespace kv::caseinput

// At least one record is required: its absence on entry ends the run, while after the first record
// it just ends the loop. Several records are appended to txrx in order.
void korva_setradio() {
  constexpr const char* kName = "SET_RADIO";
  constexpr const char* kReadError = "Error reading radio link information in map file";
  int used = 0;
  rdcmnt();
  if (fnames::section != "RADIOLINKS:" || !rdcmnt_data_waiting())
    fail(kName, 2, "Unexpected end of radio link mapping");
  do {
    CountedRecord record;
    int n = 0;
    check_read(record.head(&n), kName, 2, kReadError);
    // A count of 0 is accepted. The count is limited by the room left in txrx, whereas the values
    // below are indices into tx and are limited by its size.
    if (n < 0 || n > size_of(radiolinks::txrx) - used)
      fail(kName, 2, "Invalid # of wireless radio links: ", n);
    std::vector<int> slots(static_cast<std::size_t>(n), 0);
    std::vector<Target> t{&n};
    kv::caseinput::add_targets(t, slots);
    check_read(record.whole(t), kName, 2, kReadError);
    bool marked = false;
    // All bad indices of the record are printed before the run ends, so the user sees them
    // together.
    for (int v : slots)
      if (v < 1 || v > size_of(radiolinks::tx)) {
        write_free(std::cout, "Invalid wireless radio link index: ", v);
        marked = true;
      }
    if (marked) fail(kName, 2, "Errors occurred in RADIOLINKS section of mapfile");
    for (int k = 1; k <= n; ++k) radiolinks::txrx(used + k) = slots[k - 1];
    used += n;
    // Updated after each record, so it holds the running total over the section and not the last
    // count.
    radio_slots_read = used;
    rdcmnt();
  } while (fnames::section == "RADIOLINKS:" && rdcmnt_data_waiting());
}
