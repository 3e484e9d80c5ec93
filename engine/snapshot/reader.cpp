// Restart from a snapshot: the file is read back with the statements it was
// written with (schema_text.cpp), through a sink that sets every value
// position instead of writing it. Nothing in the file is trusted: every
// record must have the shape the writer gave it, every index is checked by
// the walk against the array it addresses, and the values that later address
// arrays in the run (nodes, subsystems, branches, component records, line,
// transformer and entity tables) are checked against the case by the checks
// section of the layout once the file has been read, before anything uses
// them. A refusal ends the process through korva_quit: the half-restored
// state is never stepped, and nothing has been written by then (the map
// update only reads the map file).
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <complex>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/dimensions.h"
#include "caseinput/initialz.h"
#include "caseinput/parameters.h"
#include "caseinput/units.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "runctl/ss_matrices.h"
#include "snapshot/restart.h"
#include "snapshot/schema.h"
#include "snapshot/snapshot.h"
#include "state/clvi.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s5.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/outppp.h"
#include "state/storage.h"
#include "state/rt_config.h"
#include "state/snpdat.h"
#include "state/telmav3.h"
#include "state/temp1.h"

using kv::fmt::write_free;

namespace kv::snap {
namespace {

const ReadFailure kSnapFailure{"READSNP", "KORVA: Error while reading snap file",
                               "KORVA: Unexpected end of file while reading snapfile"};
const ReadFailure kStoresFailure{"READSTORS", "Error while reading data from line:",
                                 "Unexpected End_Of_File"};
const ReadFailure kMapFailure{"READMAP", "Error while reading map info from line:",
                              "Unexpected End_Of_File"};
constexpr const char* kOwnStep = "KORVA: A snapshot continues at the time step it was written at";
const ReadFailure kStepFailure{"READSNP", kOwnStep, kOwnStep};
const ReadFailure kUpdateFailure{"UPDATE_MAP", "Unexpected End_Of_File", "Unexpected End_Of_File"};

// The unit of the snapshot being read; 0 when none.
int& snapshot_unit() {
  static int unit = 0;
  return unit;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A real of a snapshot record: a finite number, or, in the records whose
// values a run can hold infinite (an open contact's resistance in a store, a
// clamped block's input), an infinity in the writer's own spelling. An
// infinity anywhere else (a node voltage, the conductance matrix) would run
// on to wrong results; every other file refuses infinities; NaN is never
// written.
bool snapshot_real(std::string_view t, bool infinite, double& x) {
  if (t == "Infinity" || t == "-Infinity") {
    x = t.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    return infinite;
  }
  return kv::listread::read_values(t, &x) == kv::listread::Status::ok;
}

// A complex value "(re,im)", each part as snapshot_real takes it.
bool snapshot_complex(std::string_view t, bool infinite, std::complex<double>& c) {
  if (t.find("Infinity") == std::string_view::npos)
    return kv::listread::read_values(t, &c) == kv::listread::Status::ok;
  if (t.size() < 2 || t.front() != '(' || t.back() != ')') return false;
  const std::string_view in = t.substr(1, t.size() - 2);
  const std::size_t comma = in.find(',');
  if (comma == std::string_view::npos) return false;
  double re = 0.0, im = 0.0;
  if (!snapshot_real(kv::trim(in.substr(0, comma)), infinite, re) ||
      !snapshot_real(kv::trim(in.substr(comma + 1)), infinite, im))
    return false;
  c = {re, im};
  return true;
}

// Reads the snapshot section by section; each statement of the layout is one
// read of whole records.
class ReadSink final : public Sink {
 public:
  ReadSink(int unit, const ReadFailure& failure) : unit_(unit), failure_(failure) {}

  bool one_by_one() const override { return true; }

  void text(const Statement& st) override {
    const std::string line = next_line(st.text.empty() ? "an empty line" : st.text);
    const bool ok = st.op == Op::text ? kv::rtrim(line) == kv::rtrim(st.text)
                                      : kv::trim(line) == kv::trim(st.text);
    if (!ok) mismatch(st.text, line);
  }

  void count(const Statement& st, const Cell& cell) override {
    start_record();
    take(cell, st);
    if (!slash_) {
      skip_separators();
      if (pos_ < line_.size() && line_[pos_] != '/') leftover();
    }
    have_line_ = false;
  }

  void write(const Statement&, const std::vector<Cell>&) override {}

  bool present(const Statement& st) override {
    start_record();
    std::string line;
    if (kv::units().read(unit_, line) != Units::Read::ok) return false;
    if (kv::trim(line) == kv::trim(st.text)) {
      fnames::dumlin = kv::pad(line, 72);
      return true;
    }
    kv::units().backspace(unit_);
    return false;
  }

  void begin(const Statement& st) override {
    start_record();
    cells_.clear();
    label_ = st.form == Form::free && !st.items.empty() && !st.items.front().expr;
    if (label_) {
      const std::string want = kv::trim(st.items.front().text);
      const std::string line = next_line(want);
      if (kv::trim(line).rfind(want, 0) != 0) mismatch(want, line);
    }
  }

  void value(const Statement& st, const Cell& cell) override {
    if (label_ || slash_) return;
    if (st.form == Form::explicit_format) {
      cells_.push_back(cell);
      return;
    }
    const CellValue now = get(cell);
    if (st.form == Form::name || st.form == Form::text_line || now.kind == Elem::text) {
      // A name is its whole record: from column 2 (column 1 for a line of
      // text), trailing blanks cut, whatever characters it holds.
      const std::string line = next_line(describe(cell));
      CellValue v;
      v.kind = Elem::text;
      v.s = kv::rtrim(st.form == Form::text_line ? line : line.substr(std::min<std::size_t>(1, line.size())));
      set(cell, v);
      have_line_ = false;
      return;
    }
    if (st.form == Form::sparsity) {
      if (!have_line_ || pos_ >= 255) {
        line_ = next_line(describe(cell));
        have_line_ = true;
        pos_ = 0;
      }
      const char c = pos_ < line_.size() ? line_[pos_] : ' ';
      if (c != '0' && c != '1') bad(describe(cell), std::string(1, c));
      ++pos_;
      CellValue v;
      v.kind = Elem::logical;
      v.l = c == '1';
      set(cell, v);
      return;
    }
    take(cell, st);
  }

  void end(const Statement& st) override {
    if (label_) {
      have_line_ = false;
      return;
    }
    if (st.form == Form::explicit_format) {
      // A label record with values the walk knows: it must read as written.
      std::ostringstream out;
      fmt::Items items;
      for (const Cell& c : cells_) {
        const CellValue v = get(c);
        if (c.where == Cell::Where::text) items.emplace_back(c.text);
        else if (v.kind == Elem::real) items.emplace_back(v.r);
        else items.emplace_back(static_cast<long long>(v.i));
      }
      fmt::write_items(out, st.text, items);
      std::istringstream want(out.str());
      for (std::string w; std::getline(want, w);) {
        const std::string line = next_line(w);
        if (kv::rtrim(line) != kv::rtrim(w)) mismatch(w, line);
      }
      have_line_ = false;
      return;
    }
    if (!used_line_) {
      // A record without items is an empty line.
      const std::string line = next_line("an empty record");
      if (!kv::trim(line).empty()) mismatch("an empty record", line);
    } else if (st.form != Form::sparsity && !slash_ && have_line_) {
      skip_separators();
      if (pos_ < line_.size()) leftover();
    }
    have_line_ = false;
  }

  void done(const Statement&) override {}

  void fault(const Statement&, const std::string& detail) override {
    read_failed(failure_, false, detail);
  }

 private:
  void start_record() {
    have_line_ = false;
    used_line_ = false;
    slash_ = false;
    pos_ = 0;
  }

  std::string next_line(const std::string& what) {
    std::string line;
    switch (kv::units().read(unit_, line)) {
      case Units::Read::ok: break;
      case Units::Read::end_of_file: read_failed(failure_, true, "Expected: " + what);
      case Units::Read::error: read_failed(failure_, false, "Expected: " + what);
    }
    fnames::dumlin = kv::pad(line, 72);
    used_line_ = true;
    return line;
  }

  void skip_separators() {
    while (pos_ < line_.size() && (is_blank(line_[pos_]) || line_[pos_] == ',')) ++pos_;
  }

  // The next item of the record, from the following lines when this one is
  // used up; empty after a "/".
  std::string token(const std::string& what) {
    for (;;) {
      if (have_line_) {
        skip_separators();
        if (pos_ < line_.size()) break;
      }
      line_ = next_line(what);
      have_line_ = true;
      pos_ = 0;
    }
    if (line_[pos_] == '/') {
      slash_ = true;
      return {};
    }
    const std::size_t start = pos_;
    if (line_[pos_] == '(') {
      const std::size_t close = line_.find(')', pos_);
      pos_ = close == std::string::npos ? line_.size() : close + 1;
    } else {
      while (pos_ < line_.size() && !is_blank(line_[pos_]) && line_[pos_] != ',' &&
             line_[pos_] != '/')
        ++pos_;
    }
    return line_.substr(start, pos_ - start);
  }

  void take(const Cell& cell, const Statement& st) {
    const std::string what = describe(cell);
    const std::string tok = token(what);
    if (slash_) return;
    const CellValue now = get(cell);
    CellValue v;
    v.kind = now.kind;
    using kv::listread::read_values;
    using kv::listread::Status;
    Status s = Status::error;
    switch (now.kind) {
      case Elem::integer: s = read_values(std::string_view(tok), &v.i); break;
      case Elem::real: s = snapshot_real(tok, st.infinite, v.r) ? Status::ok : Status::error; break;
      case Elem::logical: s = read_values(std::string_view(tok), &v.l); break;
      case Elem::complex:
        s = snapshot_complex(tok, st.infinite, v.c) ? Status::ok : Status::error;
        break;
      case Elem::text: s = Status::error; break;
    }
    if (s != Status::ok) bad(what, tok);
    // Every integer cell is an int in the run: a value beyond that range is
    // named as the file gives it, never as what it would wrap to.
    if (now.kind == Elem::integer && (v.i < INT32_MIN || v.i > INT32_MAX))
      read_failed(failure_, false, what + " " + tok + " is beyond the integer range");
    if (cell.where == Cell::Where::extra &&
        (std::string_view(describe(cell)).starts_with("ndde::"))) {
      // A size the DIMENSIONS block has given: the record must agree.
      if (v.i != now.i)
        read_failed(failure_, false,
                    what + " " + tok + " differs from the DIMENSIONS block: " + std::to_string(now.i));
      return;
    }
    set(cell, v);
  }

  [[noreturn]] void bad(const std::string& what, const std::string& text) {
    read_failed(failure_, false, what + " " + text);
  }
  [[noreturn]] void mismatch(const std::string& want, const std::string& line) {
    read_failed(failure_, false, "Expected \"" + kv::trim(want) + "\", found \"" + kv::rtrim(line) + "\"");
  }
  [[noreturn]] void leftover() {
    read_failed(failure_, false, "More values in the record than written: " + line_.substr(pos_));
  }

  int unit_;
  const ReadFailure& failure_;
  std::string line_;
  std::size_t pos_ = 0;
  bool have_line_ = false;  // line_ is the record's current line
  bool used_line_ = false;  // the statement has read a line
  bool slash_ = false;      // a "/" ended the read
  bool label_ = false;      // a label record: its values are not read
  std::vector<Cell> cells_;
};

void walk(std::string_view section, const ReadFailure& failure) {
  read_section(snapshot_unit(), section, failure);
}

// One whole line of the snapshot, for the lines read outside the walk.
std::string line_of_snapshot(const ReadFailure& failure, const std::string& what) {
  std::string line;
  switch (kv::units().read(snapshot_unit(), line)) {
    case Units::Read::ok: break;
    case Units::Read::end_of_file: read_failed(failure, true, "Expected: " + what);
    case Units::Read::error: read_failed(failure, false, "Expected: " + what);
  }
  fnames::dumlin = kv::pad(line, 72);
  return line;
}

void expect_line(const ReadFailure& failure, const std::string& want) {
  const std::string line = line_of_snapshot(failure, want.empty() ? "an empty line" : want);
  if (kv::trim(line) != kv::trim(want))
    read_failed(failure, false, "Expected \"" + want + "\", found \"" + kv::rtrim(line) + "\"");
}

[[noreturn]] void out_of_range(const std::string& item, long value) {
  read_failed(kSnapFailure, false, item + " " + std::to_string(value) + " is out of range");
}

void check_in(const std::string& item, long value, long lo, long hi) {
  if (value < lo || value > hi) out_of_range(item, value);
}

// Walks a section of checks: nothing is read, a value out of its range
// refuses the snapshot.
class CheckSink final : public Sink {
 public:
  void text(const Statement&) override {}
  void count(const Statement&, const Cell&) override {}
  void write(const Statement&, const std::vector<Cell>&) override {}
  void done(const Statement&) override {}
  void fault(const Statement&, const std::string& detail) override {
    read_failed(kSnapFailure, false, detail);
  }
};

// Every restored value that the run will use as an index (nodes,
// subsystems, branches, component records, line, transformer and entity
// tables), checked against the case as the snapshot gives it, before
// anything uses one.
void check_restored_state() {
  CheckSink sink;
  walk_section(snapshot_schema(), "restored", sink);
}

// The port of an LNK line end, asked on the console.
int ask_port(const char* role, const std::string& name) {
  write_free(std::cout, std::string("Enter port number for LNK ") + role + kv::rtrim(name));
  std::cout.flush();
  std::string answer;
  if (!std::getline(std::cin, answer))
    read_failed(kSnapFailure, true, std::string("LNK ") + role + "port of " + kv::rtrim(name));
  long port = 0;
  if (kv::listread::read_values(std::string_view(answer), &port) != kv::listread::Status::ok ||
      port < 1 || port > 65535)
    read_failed(kSnapFailure, false,
                std::string("LNK ") + role + "port of " + kv::rtrim(name) + ": " + kv::rtrim(answer));
  return static_cast<int>(port);
}

}  // namespace

void ask_lnk_ports() {
  if (telmav3::guisoc || ndde::e_ndim[58] <= 0) return;
  const int hosts = e_s7lnk::lnk_host.allocated() ? e_s7lnk::lnk_host.extent(1) : 0;
  int s = 0, q = 0;
  for (int e = 1; e <= ndde::nd[58]; ++e) {
    const int role = e_s7::linemodel(e, 4);
    if (role == 1) {
      ++s;
      if (s > hosts) out_of_range("LNK server end", s);
      e_s7lnk::lnk_host(s) = kv::pad("localhost", 72);
      e_s7lnk::lnk_server_port(s) = ask_port("server ", e_s7lnk::line_name(e));
    } else if (role == 2) {
      ++q;
      if (e_s7lnk::lnk_server + q > hosts) out_of_range("LNK client end", q);
      e_s7lnk::lnk_host(e_s7lnk::lnk_server + q) = kv::pad("localhost", 72);
      e_s7lnk::lnk_client_port(q) = ask_port("client ", e_s7lnk::line_name(e));
    }
  }
}

void refusal_message(const std::string& text, const std::string& detail) {
  if (detail.empty()) {
    korva_message(0, 0, 2, 1, text);
  } else if (telmav3::guisoc) {
    korva_message(0, 0, 2, 2, text);
    korva_message(0, 0, 2, -1, detail);
  } else {
    korva_message(0, 0, 2, 1, text);
    write_free(std::cout, detail);
  }
}

void read_failed(const ReadFailure& failure, bool end_of_file, const std::string& detail) {
  refusal_message(end_of_file ? failure.eof_text : failure.error_text, detail);
  // The snapshot and a map file opened for its update are given back.
  while (snapshot_unit() > 0 && fnames::iunit >= snapshot_unit()) korva_closefile();
  snapshot_unit() = 0;
  korva_quit(failure.routine, 1);
}

int restart_unit() { return snapshot_unit(); }

namespace {

// Equal but for the rounding of the records. This build's 17 digits read
// back to the same double, and SNAP_TIME is written as SNAP_IIISNP times
// TIME_STEP in one product, as the run loop forms each step's time: the two
// agree exactly. Files of 16 digits (earlier builds) round each value by up
// to 5e-16 of itself, which moves them apart by up to 4 ulps; 16 allow for
// that. Any other step differs by far more.
bool same_to_rounding(double a, double b) {
  return std::fabs(a - b) <= 16.0 * DBL_EPSILON * std::max(std::fabs(a), std::fabs(b));
}

std::string seconds(double x) { return kv::fmt::real_free(x) + " s"; }

}  // namespace

std::string other_step(const SnapClock& c) {
  const std::string given = "TIME_STEP " + seconds(c.time_step);
  const char* const advice = ": run the case from time zero to take another step";
  if (c.header_has_step && !same_to_rounding(c.header_step, c.time_step))
    return given + ", written at " + seconds(c.header_step) + " (the header's step)" + advice;
  const double clock = c.snap_step * c.time_step;
  if (same_to_rounding(c.snap_time, clock)) return {};
  const std::string at = "SNAP_TIME " + seconds(c.snap_time) + " at SNAP_IIISNP " +
                         std::to_string(c.snap_step);
  if (c.snap_step > 0)
    return given + ", written at " + seconds(c.snap_time / c.snap_step) + " (" + at + ")" + advice;
  return at + " is not a step of " + given + advice;
}

void walk_for_read(std::string_view section, const ReadFailure& failure) { walk(section, failure); }

void read_section(int unit, std::string_view section, const ReadFailure& failure) {
  read_section(snapshot_schema(), unit, section, failure);
}

void read_section(const Schema& schema, int unit, std::string_view section,
                  const ReadFailure& failure) {
  ReadSink sink(unit, failure);
  walk_section(schema, section, sink);
}

}  // namespace kv::snap

using kv::snap::kMapFailure;
using kv::snap::kSnapFailure;
using kv::snap::kStepFailure;
using kv::snap::kStoresFailure;

void korva_readstors() {
  kv::snap::walk("stores", kStoresFailure);
  // The component, configuration and transfer cursors name the next free
  // element, as at the end of a step.
  for (int* c : {&storage::nstorl, &storage::nstori, &storage::nstorf, &storage::nstorc,
                 &rt_config::nrtcl, &rt_config::nrtci, &rt_config::nrtcf, &rt_config::nrtcc,
                 &storage::nstxfrl, &storage::nstxfri, &storage::nstxfrf, &storage::nstxfrc})
    *c += 1;
  telmav3::ntxfr = ndde::e_ndim[22];
}

void korva_readmap() {
  kv::snap::walk("map", kMapFailure);
  if (outppp::mplt < 0 || outppp::mplt > outppp::jplt)
    kv::snap::read_failed(kMapFailure, false, "outppp::mplt " + std::to_string(outppp::mplt));
  for (int k = 1; k <= outppp::mplt; ++k)
    if (outppp::mpgbi(k) < 1 || outppp::mpgbi(k) > outppp::jplt)
      kv::snap::read_failed(kMapFailure, false,
                            "outppp::mpgbi(" + std::to_string(k) + ") " + std::to_string(outppp::mpgbi(k)));
}

void korva_readsnap() {
  using namespace kv::snap;
  if (ctrl::firstrun) write_free(std::cout, "Reading data for snap file: ", kv::pad(fnames::inam, 34));
  korva_snapfile(1);
  snapshot_unit() = fnames::iunit;
  // The file the DIMENSIONS block's messages name.
  fnames::tnam = kv::rtrim(fnames::filename);

  // The header: its label line and the version of the reals record.
  const std::string head = line_of_snapshot(kSnapFailure, "the header line");
  if (kv::trim(head).rfind('!', 0) != 0)
    read_failed(kSnapFailure, false, "Expected the header line, found \"" + kv::rtrim(head) + "\"");
  const std::string reals = line_of_snapshot(kSnapFailure, "the header values");
  double version = 0.0, header_time = 0.0;
  SnapClock clock;
  // The version, then the time and the step it was written at; a header
  // without a step (a null, a "/", a short line) is judged by its
  // PARAMETERS block alone. SNAP_TIME is the time taken.
  clock.header_has_step =
      kv::listread::read_values(std::string_view(reals), &version, &header_time,
                                &clock.header_step) == kv::listread::Status::ok &&
      clock.header_step > 0.0;
  switch (kv::listread::read_values(std::string_view(reals), &version)) {
    case kv::listread::Status::ok: break;
    case kv::listread::Status::end_of_file:
      read_failed(kSnapFailure, true, "Version: " + kv::rtrim(reals));
    case kv::listread::Status::error:
      read_failed(kSnapFailure, false, "Version: " + kv::rtrim(reals));
  }

  korva_rddim();
  korva_initialz();
  korva_rdparm();
  // A snapshot continues at its own step only: its stores, line histories
  // and cores hold that step's values, and its clock counts that step.
  clock.time_step = e_s1::delt;
  clock.snap_time = e_s1::time;
  clock.snap_step = snpdat::iiisnp;
  if (const std::string why = other_step(clock); !why.empty())
    read_failed(kStepFailure, false, why);
  e_s5::jset = ndde::e_ndim[4];
  e_s7::line = ndde::e_ndim[6];
  if (fnames::section != "END:")
    read_failed(kSnapFailure, false, "Expected \"END:\" after the PARAMETERS block");
  expect_line(kSnapFailure, "");  // after END:
  walk("subsysdim", kSnapFailure);
  for (int k = 1; k <= ndde::nd[2]; ++k)
    check_in("e_s0::ssdim(" + std::to_string(k) + ")", e_s0::ssdim(k), 0, ndde::nd[1]);

  int status = 0;
  e_s0::allocate_ss_matrices(ndde::nd[2], e_s0::ssdim, status);
  korva_readstors();
  korva_readmap();
  // No page advances these between steps: they are 0 at the end of a step.
  telmav3::nsubs = 0;
  telmav3::nvar = 0;
  outppp::jplt2 = outppp::jplt;
  update_from_map();
  // A file without the layout mark was written before it existed; a later
  // mark means slots this build would misread.
  snpdat::layout = 0;
  walk("layout", kSnapFailure);
  if (snpdat::layout < 0 || snpdat::layout > snpdat::layout_now)
    read_failed(kSnapFailure, false,
                "Snapshot layout " + std::to_string(snpdat::layout) +
                    " is not one this build reads (0 to " + std::to_string(snpdat::layout_now) +
                    "): restart it with the build that wrote it");

  if (int2::nmat > 0) {
    // A snapshot written before it carried the half-step request, the
    // chatter counters and the ill-conditioned rows starts them afresh.
    temp1::stabck.fill(false);
    clvi::icntv.fill(0);
    clvi::icntbr.fill(0);
    clvi::nchat_rep.fill(true);
    clvi::brchat_rep.fill(true);
    int2::nilltr.fill(false);
    walk("network", kSnapFailure);
    walk("models", kSnapFailure);
    // The line-entity rows are all written; the LNK ends and the signals
    // carried by lines are found by walking them.
    if (ndde::e_ndim[58] > 0) e_s7::img = std::min(ndde::e_ndim[58], ndde::nd[58]);
  }
  check_restored_state();
  if (int2::nmat > 0) ask_lnk_ports();
  // The end of the file: a snapshot cut short is refused.
  expect_line(kSnapFailure, "!" + std::string(55, '='));
  expect_line(kSnapFailure, "! End of Snap-shot");
  while (fnames::iunit >= snapshot_unit()) korva_closefile();
  snapshot_unit() = 0;
}
