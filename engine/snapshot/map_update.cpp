// The map-update record of a snapshot: on a restart the case's map file may
// bring other output channels, names, selection and output step, but not a
// changed network.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "hostlink/messages.h"
#include "runctl/allocation.h"
#include "runctl/quit.h"
#include "snapshot/restart.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/fnames.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/outppp.h"

namespace {

constexpr const char* kName = "UPDATE_MAP";

[[noreturn]] void fail(const char* text, const std::string& detail = {}) {
  kv::snap::refusal_message(text, detail);
  korva_quit(kName, 1);
}
[[noreturn]] void read_error(const std::string& detail = {}) {
  fail("Error while reading data from line:", detail);
}
[[noreturn]] void end_of_file(const std::string& detail = {}) {
  fail("Unexpected End_Of_File", detail);
}

// end_of_file and read_error do not return, so no case falls through and a returned string is a
// record that was really read.
std::string map_line() {
  std::string line;
  switch (read_data_record(line)) {
    case RecordRead::ok: return line;
    case RecordRead::end_of_file: end_of_file();
    case RecordRead::error: break;
  }
  read_error();
}

// The key only serves the message, which shows the line as key and value.
template <class T>
T value_of(const std::string& key, const std::string& text) {
  T v{};
  switch (kv::listread::read_values(std::string_view(text), &v)) {
    case kv::listread::Status::ok: return v;
    case kv::listread::Status::end_of_file: end_of_file(key + " =" + kv::rtrim(text));
    case kv::listread::Status::error: break;
  }
  read_error(key + " =" + kv::rtrim(text));
}

struct Compared {
  const char* key;
  int k;
};
// k is the position in e_ndim of the size that came from the snapshot. These sizes must be equal
// in the map, since the restored state is laid out by them.
constexpr Compared kCompared[] = {{"NODES", 1},  {"SUBSYS", 2}, {"BRANCHES", 15}, {"NNODES", 21},
                                  {"STOL", 23},  {"STOI", 24},  {"STOF", 25},     {"STOC", 26}};

// An array not yet allocated counts as 0, so a positive channel count is refused instead of being
// written into it.
int capacity(const kv::ArrayBase& a) { return a.allocated() ? a.extent(1) : 0; }

// Keys that are neither compared nor PGBS are passed over. PGBS is the one size that may differ,
// because it counts output channels and not parts of the network.
void dimension_line(const std::string& line) {
  const std::string key = korva_firstwrd(line);
  const std::string text = korva_rhs72str(line);
  const Compared* c = nullptr;
  for (const Compared& x : kCompared)
    if (key == x.key) c = &x;
  if (c == nullptr && key != "PGBS") return;
  // A known key without a value is refused here, whereas parameter_line lets a blank PRINT_STEP
  // keep the snapshot's.
  if (kv::trim(text).empty()) end_of_file(key);
  const int n = value_of<int>(key, text);
  if (c != nullptr) {
    if (n == ndde::e_ndim[static_cast<std::size_t>(c->k)]) return;
    korva_message(0, 0, 2, 2, "Snapshot file is incompatible. ");
    korva_message(0, 0, 2, 0,
                  "This may be due to modifications done to the project or the definition");
    korva_message(0, 0, 2, -1, " of a component in the project after the Snapshot file created.");
    korva_quit(kName, 0);
  }
  if (n < 0) read_error("PGBS = " + std::to_string(n));
  outppp::jplt = n;
  // The arrays are resized only while ctrl::mmm is 1. In other runs the new count has to fit what
  // is already allocated, which the test at the end checks.
  if (ctrl::mmm == 1 && n != ndde::e_ndim[13]) {
    ndde::e_ndim[13] = n;
    // Every later run reads the snapshot's own channels again: the values,
    // names and selection hold the larger of the two counts.
    const int m = std::max({n, outppp::jplt2, 1});
    // Rounds up to a multiple of ten strictly above m: with 12 channels in the snapshot and 25 in
    // the map, m is 25 and the size 30; for m of 30 it is 40.
    reallocate_pgb((m / 10 + 1) * 10);
    for (int k = 1; k <= n; ++k) {
      e_s4::pgb(k) = 0.0;
      outppp::pgbname(k) = kv::pad("PGB", 200);
    }
  }
  if (n > capacity(outppp::pgbname) || n > capacity(e_s4::pgb))
    read_error("PGBS = " + std::to_string(n) + " is above the channel count of the first run");
}

void parameter_line(const std::string& line) {
  const std::string key = korva_firstwrd(line);
  const std::string text = korva_rhs72str(line);
  if (key == "PRINT_STEP") {
    if (kv::trim(text).empty()) return;
    const double p = value_of<double>(key, text);
    // The output step is never shorter than the time step: with delt 50e-6, a PRINT_STEP of 20e-6
    // becomes 50e-6.
    e_s1::print = p < e_s1::delt ? e_s1::delt : p;
  } else if (key == "PRINT_DIMENSIONS") {
    // YES switches the option on; any other word leaves it as it was and does not switch it off.
    if (korva_firstwrd(text) == "YES") options::prndim = true;
  }
}

// Reads the count alone first, to check it and size the list, then steps back and reads count and
// channels in one list read. With jplt 8, the record "3 2 5 8" gives m = 3 and channels 2, 5 and
// 8. Without data the snapshot's selection stays.
void selection() {
  if (!rdcmnt_data_waiting()) return;
  const std::string first = map_line();
  long m = 0;
  switch (kv::listread::read_values(std::string_view(first), &m)) {
    case kv::listread::Status::ok: break;
    case kv::listread::Status::end_of_file: end_of_file("MPGBS:");
    case kv::listread::Status::error: read_error("MPGBS: " + kv::rtrim(first));
  }
  // This has to come before the vector is made: a negative m cast to size_t would ask for a huge
  // one. m is a long, so it is compared before it is narrowed to int.
  if (m < 0 || m > outppp::jplt || m > capacity(outppp::mpgbi))
    read_error("MPGBS: " + std::to_string(m) + " channels selected of " + std::to_string(outppp::jplt));
  // The record must be read again from its start, so count takes the number already held in m and
  // is not used further.
  kv::units().backspace(fnames::iunit);
  std::vector<int> p(static_cast<std::size_t>(m), 0);
  int count = 0;
  std::vector<kv::listread::Target> t{&count};
  // The targets point into p, which must not be resized until read_list is done.
  for (int& v : p) t.emplace_back(&v);
  switch (kv::listread::read_list(kv::units(), t)) {
    case kv::listread::Status::ok: break;
    case kv::listread::Status::end_of_file: end_of_file("MPGBS:");
    case kv::listread::Status::error: read_error("MPGBS:");
  }
  for (int v : p)
    if (v < 1 || v > outppp::jplt) read_error("MPGBS: channel " + std::to_string(v));
  outppp::mplt = static_cast<int>(m);
  for (int k = 1; k <= outppp::mplt; ++k) outppp::mpgbi(k) = p[static_cast<std::size_t>(k - 1)];
}

// Needs jplt from the DIMENSIONS block: exactly that many lines are read, and a map with fewer is
// refused as ending early.
void names() {
  for (int k = 1; k <= outppp::jplt; ++k) {
    std::string name;
    switch (kv::units().read(fnames::iunit, name)) {
      case kv::Units::Read::ok: break;
      case kv::Units::Read::end_of_file: end_of_file("PGBList:");
      case kv::Units::Read::error: read_error("PGBList:");
    }
    fnames::dumlin = kv::pad(name, 72);
    outppp::pgbname(k) = kv::pad(name, 200);
  }
}

}  // namespace

// The snapshot's own section is read first, even if the map file turns out to be absent, because
// the reads that follow in korva_readsnap go on from behind it.
void update_from_map() {
  kv::snap::walk_for_read("mapupdate", kv::snap::ReadFailure{kName, "Unexpected End_Of_File",
                                                             "Unexpected End_Of_File"});
  const std::string name = kv::rtrim(fnames::mapname);
  // One above the snapshot's unit, so both files are open together; read_failed closes units down
  // to the snapshot's and so covers this one too.
  const int unit = fnames::iunit + 1;
  // A missing map is no refusal: iunit and filename are still the snapshot's here, and the restart
  // goes on with its values.
  if (!kv::units().open(unit, name, kv::Units::Mode::old_file)) {
    korva_message(0, 0, 1, 2, "Specified Mapfile not found: " + name);
    korva_message(0, 0, 1, -1, ". Continuing with original parameters.");
    return;
  }
  fnames::iunit = unit;
  const std::string snapshot_name = fnames::filename;
  fnames::filename = name;

  fnames::section = "DIMENSIONS:";
  korva_gotosection();
  for (;;) {
    rdcmnt();
    // rdcmnt may have moved on to another section, so this is tested before a line is taken as a
    // dimension.
    if (fnames::section != "DIMENSIONS:") break;
    if (rdcmnt_data_waiting()) dimension_line(map_line());
  }
  for (;;) {
    rdcmnt();
    if (fnames::section != "PARAMETERS:") break;
    if (rdcmnt_data_waiting()) parameter_line(map_line());
  }
  if (outppp::jplt > 0) {
    // A map without channel names keeps the snapshot's: its end stops the
    // search.
    while (fnames::section != "ENDCASE:") {
      rdcmnt();
      if (fnames::section == "MPGBS:") {
        selection();
      } else if (fnames::section == "PGBList:") {
        // Every line after the keyword is a name, whatever it begins with.
        names();
        break;
      } else if (rdcmnt_data_waiting()) {
        korva_nextkey();
      }
    }
  }
  korva_closefile();
  // Later messages and reads concern the snapshot again, so its name is put back once the map is
  // closed.
  fnames::filename = snapshot_name;
}
