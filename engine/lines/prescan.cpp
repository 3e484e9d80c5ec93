// engine/lines/prescan.cpp: the line pre-scan. Before the arrays exist, every
// line entry and line-constants file of the case is read far enough to count
// what the line tables need; the counts become the line dimensions. The
// records are read by the walks of line_records.h, as the reader reads them.
#include <algorithm>
#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "hostlink/messages.h"
#include "lines/fd_lines.h"
#include "lines/line_records.h"
#include "lines/line_tables.h"
#include "lines/lines.h"
#include "lines/travel_time.h"
#include "runctl/quit.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7lnk2.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_sctline.h"
#include "state/fnames.h"
#include "state/ndde.h"

using kv::fmt::write_free;
namespace kl = kv::lines;

namespace {

bool line_section(const std::string& s) { return s == "TLINES:" || s == "GLOBAL_TLINES:"; }

// One entry while it is counted; a record that stops the count ends the run
// with the pre-scan's own messages.
struct Entry final : kl::ReadFailure {
  explicit Entry(const std::string& section) : in(section, *this) {}
  kl::EntryInput in;
  std::string file;  // the TLINE-OUTPUT-DATA text
  int ncond = 0;

  [[noreturn]] void stop(int n) {
    if (in.new_form) write_free(std::cout, "TLine Name:", file);
    outmsg(n, 0, 0, 0, 0.0, 0.0, fnames::dumlin);
    korva_quit("SCTLINE", 0);  // not reached: the message ends the run
  }
  [[noreturn]] void cut_short() override { stop(4); }
  [[noreturn]] void invalid() override { stop(37); }
};

// Totals held at the largest int: a size no allocation grants, so the run
// ends as for any table too large instead of wrapping round.
void add_to(int& total, long long v) {
  total = static_cast<int>(std::min<long long>(static_cast<long long>(total) + v, INT_MAX));
}
void raise_to(int& total, long long v) { total = static_cast<int>(std::clamp<long long>(v, total, INT_MAX)); }

std::string file_name() { return kv::rtrim(fnames::filename); }

void long_travel_warning() {
  korva_warn(0, 0, 1, "Very large travel time observed in " + file_name());
}

// Counts of one travel time of x steps; its buffer length, as the reader
// converts it.
int buffer_of(const Entry& e, double x) {
  if (x > 1e6) {
    korva_warn(0, 0, 3, "Very large travelling wave buffer requested by " + file_name());
    korva_warn(0, 0, 0, ". This can lead to memory allocation problems and can be ");
    korva_warn(0, 0, -1, "mitigated by increasing the time step");
  }
  if (x < 1.0) {
    ++e_s7::ntldtwarn;
    if (x < 0.8) e_s7::tldterr = true;
  }
  return kl::buffer_steps(x, e.in.noint, e.in.inflength);
}

// Buffer length of a mode of a modal model (travel time in ms).
int mode_buffer(const Entry& e, double tau) {
  if (tau >= 1000.0) long_travel_warning();
  return buffer_of(e, kl::travel_steps(tau, e_s1::delt));
}

// An old-form conductor count, taken from the model line.
void take_ncond(Entry& e, int ncond) {
  e.ncond = ncond;
  if (ncond > kl::kMaxConductors) e.invalid();
}

// Records 2 to 6: only NCOND is interpreted. The reader refuses an end
// record it cannot read, with its own message: nothing after it is counted.
struct HeaderCounts final : kl::HeaderHandler {
  explicit HeaderCounts(Entry& entry) : e(entry) {}
  Entry& e;
  void counts(const kl::EntryHeader& h) override {
    if (h.ncond > kl::kMaxConductors) e.invalid();
  }
  bool end_unreadable() override { return false; }
};

struct BergeronCounts final : kl::BergeronHandler {
  explicit BergeronCounts(Entry& entry) : e(entry) {}
  Entry& e;
  bool header(const kl::BergeronHeader& h) override {
    if (e.in.new_form) return h.ncond == e.ncond;  // the reader names the conductor mismatch
    take_ncond(e, h.ncond);
    return true;
  }
  void mode(int, const kl::BergeronMode& m) override {
    ++e_s7::nlmodeu;
    add_to(e_s7::ntwbufu, mode_buffer(e, m.tau));
    add_to(e_s7::ntermtu, e.ncond);
  }
};

struct FreDepCounts final : kl::FreDepHandler {
  explicit FreDepCounts(Entry& entry) : e(entry) {}
  Entry& e;
  bool header(const kl::FreDepHeader& h) override {
    if (e.in.new_form) return h.ncond == e.ncond;  // the reader names the conductor mismatch
    if (h.kss < 0 || h.mss < 0) {
      outmsg(h.kss < 0 ? 32 : 33, e_s7::line, 0, 0, 0.0, 0.0, fnames::dumlin);
      korva_quit("SCTLINE", 0);
    }
    take_ncond(e, h.ncond);
    return true;
  }
  void mode(int, const kl::TravelRecord& r) override {
    ++e_s7::nlmodeu;
    add_to(e_s7::ntwbufu, mode_buffer(e, r.tau));
  }
  void fit_counts(kl::Fit& f) override { e_sctline::npolemax = std::max(e_sctline::npolemax, f.poles); }
  void fit(int, int index, kl::Fit& f) override {
    if (index == kl::kSurgeFit) add_to(e_s7::npolzu, f.poles);
    if (index == kl::kAttenuationFit) add_to(e_s7::npolau, f.poles);
    if (index == kl::kFirstTransformFit + e.ncond - 1) add_to(e_s7::ntermtu, e.ncond);
  }
};

struct PhaseCounts final : kl::PhaseHandler {
  explicit PhaseCounts(Entry& entry) : e(entry) {}
  Entry& e;
  int n = 0;
  std::vector<double> delays;  // seconds, per group

  static int poles(int count) {
    const int p = std::max(count, 0);
    e_sctline::npolephmax = std::max(e_sctline::npolephmax, p);
    return p;
  }
  bool conductors(int count) override {
    if (count < 0 || count > kl::kMaxConductors) e.invalid();
    n = count;
    e_sctline::ncphmax = std::max(e_sctline::ncphmax, n);
    add_to(ndde::e_ndim[42], n);
    return !e.in.new_form || n == e.ncond;  // the reader names the conductor mismatch
  }
  int yc_poles(int, int count) override { return poles(count); }
  void yc_pole(int, int, kl::cplx) override { add_to(e_sctline::tell2, n); }
  // The delay groups are sized like the conductors: the reader holds them
  // in tables of MAXMODES-PH.
  int groups(int count) override {
    if (count < 0 || count > kl::kMaxConductors) e.invalid();
    e_sctline::ncphmax = std::max(e_sctline::ncphmax, count);
    return count;
  }
  void group_delay(int, double tau) override {
    if (tau >= 1.0) long_travel_warning();
    delays.push_back(tau);
  }
  int group_poles(int, int count) override { return poles(count); }
  void group_pole(int, int, kl::cplx) override { add_to(e_sctline::tell3, n); }
  void term_residue(int, int, int, int, kl::cplx) override { add_to(e_sctline::tell1, 1); }

  // The ring of the line holds its longest delay.
  void buffers() {
    int longest = 1;
    for (double tau : delays) {
      longest = std::max(longest, buffer_of(e, tau / e_s1::delt));
      add_to(e_sctline::tell4, static_cast<long long>(n) * n);
    }
    add_to(e_sctline::offs1, (static_cast<long long>(longest) + 1) * n);
  }
};

// MFDTD: counts from the model line, then from the records the segment
// count and the fit's pole count, as the reader takes them.
struct MfdtdCounts final : kl::MfdtdHandler {
  explicit MfdtdCounts(Entry& entry) : e(entry) {}
  Entry& e;
  int n = 0;
  double v = 0.0, length = 0.0;
  void model_line(const kl::MfdtdLine& line) override {
    n = line.ncond;
    raise_to(ndde::e_ndim[56], line.poles);
    e_sctline::ncmfdmax = std::max(e_sctline::ncmfdmax, n);
    add_to(ndde::e_ndim[54], n);
  }
  bool options_read() override {
    return n >= 0 && n <= kl::kMaxConductors && n == e.ncond;  // else the reader refuses the line
  }
  void propagation(double speed, double len) override {
    v = speed;
    length = len;
  }
  bool poles(int count) override {
    raise_to(ndde::e_ndim[56], count);
    const double dx = v * e_s1::delt;
    if (dx > 0.0 && length > 0.0) {
      const int segments = mfdtd_segments(length, dx);
      if (segments >= 1) raise_to(ndde::e_ndim[57], static_cast<long long>(segments) + 1);
    }
    return false;  // the fit's values size nothing
  }
};

// Counts one entry; false when the reader will stop at it.
bool read_entry(Entry& e) {
  std::string model_line = e.in.first_line();
  if (e.in.new_form) {
    kl::EntryHeader h;
    HeaderCounts counts(e);
    const bool whole = kl::read_entry_header(e.in, counts, h);
    e.ncond = h.ncond;  // the reader tests it before the ends
    if (!whole) return false;
    if (h.flag == 1) ++e_s7lnk::lnk_server;
    if (h.flag == 2) ++e_s7lnk::lnk_client;
    bool open = false;
    if (h.named_file) {
      e.file = h.file;
      if (h.flag <= 1) {
        model_line = e.in.open_file(h.file);
        open = true;
      }
    }
    if (e.ncond < 0) {
      write_free(std::cout, "Line Name:", e.file);
      outmsg(31, ndde::nd[5], e_s7::line, 0, 0.0, 0.0, fnames::dumlin);
      korva_quit("SCTLINE", 0);
    }
    if (!open) return true;  // an LNK client end, or no file: nothing to count
  }
  switch (kl::model_of(model_line)) {
    case 1: {
      ++e_s7::line;
      FreDepCounts c(e);
      kl::read_fre_dep(e.in, c);
      break;
    }
    case 2: {
      ++e_s7ph::lineph;
      PhaseCounts c(e);
      if (kl::read_phase(e.in, c)) c.buffers();
      break;
    }
    case 3: {
      ++e_s7mfd::linemfd;
      MfdtdCounts c(e);
      kl::read_mfdtd(e.in, model_line, c);
      break;
    }
    default: {
      ++e_s7::line;
      BergeronCounts c(e);
      kl::read_bergeron(e.in, c);
    }
  }
  return true;
}

// The rest of a section, passed over.
void pass_over_section() {
  for (;;) {
    rdcmnt();
    if (!line_section(fnames::section)) return;
    std::string rec;
    if (rdcmnt_data_waiting() && kv::units().read(fnames::iunit, rec) != kv::Units::Read::ok) return;
  }
}

void store_results() {
  using namespace e_sctline;
  auto& d = ndde::e_ndim;
  d[5] = ncmax;
  d[6] = e_s7::line;
  d[8] = npolemax;
  d[31] = e_s7::ntwbufu;
  d[32] = e_s7::ntermtu;
  d[33] = e_s7::npoltu;
  d[34] = e_s7::npolau;
  d[35] = e_s7::npolzu;
  d[36] = e_s7::nlmodeu;
  d[41] = e_s7ph::lineph;
  d[43] = ncphmax;
  d[44] = offs1;
  d[45] = tell4;
  d[46] = tell1;
  d[47] = tell2;
  d[48] = tell3;
  d[49] = npolephmax;
  d[53] = e_s7mfd::linemfd;
  d[55] = ncmfdmax;
  d[58] = e_s7::line + e_s7ph::lineph + e_s7mfd::linemfd + e_s7lnk::lnk_client;
  d[69] = e_s7lnk::lnk_server;
  d[70] = e_s7lnk::lnk_client;
}

}  // namespace

void sctline() {
  fnames::dumlin = initstr72();
  // The first call of the pre-scan starts every total from zero (the module
  // counters may still hold an earlier case's read of this process).
  if (e_s7::line == 0 && e_s7ph::lineph == 0 && e_s7mfd::linemfd == 0 && e_s7lnk::lnk_server == 0 &&
      e_s7lnk::lnk_client == 0) {
    e_s7::nlmodeu = e_s7::ntwbufu = e_s7::ntermtu = e_s7::npolzu = e_s7::npolau = e_s7::npoltu = 0;
    e_sctline::ncmax = e_sctline::npolemax = e_sctline::ncphmax = e_sctline::npolephmax =
        e_sctline::offs1 = e_sctline::tell1 = e_sctline::tell2 = e_sctline::tell3 =
            e_sctline::tell4 = e_sctline::ncmfdmax = 0;
  }
  if (e_s7::line == 0 && e_s7ph::lineph == 0) {
    e_s7::ntldtwarn = 0;
    e_s7::tldterr = false;
  }
  for (;;) {
    rdcmnt();
    if (!line_section(fnames::section)) break;
    if (!rdcmnt_data_waiting()) continue;  // another line section word
    Entry e(fnames::section);
    const bool counted = read_entry(e);
    e.in.close_file();
    e_sctline::ncmax = std::max(e_sctline::ncmax, e.ncond);
    if (!counted) {
      pass_over_section();
      break;
    }
  }
  store_results();
}

void kv::lines::short_travel_summary(bool phase_domain) {
  // A travel time of 0 or below has no step to advise.
  if (!(e_s7::tstepmin > 0.0)) {
    korva_message(0, 0, 2, 1, " Aborting: a travel time of 0 or below was read; a line must take time to cross.");
    korva_quit("DSLINT", 0);
  }
  const int level = e_s7::tldterr ? 2 : 1;
  const std::string x = kv::trim(kv::fmt::format_record("(G23.16)", e_s7::tstepmin));
  korva_message(0, 0, level, 3,
                phase_domain ? "For better accuracy, make time step less than "
                             : "For better accuracy, make time step less than");
  korva_message(0, 0, level, 0,
                std::string(phase_domain ? "1/10th of the shortest travel time which is "
                                         : " 1/10th of the shortest travel time which is ") +
                    x + " [us].");
  if (e_s7::tldterr) {
    korva_message(0, 0, level, -1, " Aborting due to time step being too large.");
    korva_quit("DSLINT", 0);
  }
  korva_message(0, 0, level, -1, " Continuing with travel time(s) adjusted to one time step.");
}

void kv::lines::check_prescan_sizes() {
  if (ctrl::mmm != 1 || assorc::input != "DATA") return;
  long long most[71] = {};
  auto raise = [&most](int k, long long v) { most[k] = std::max(most[k], v); };
  for (int r = 1; r <= e_s7::img; ++r) raise(5, e_s7::linemodel(r, 5));
  for (int s = 1; s <= e_s7::nlmodeu; ++s) {
    raise(8, e_s7::npolez(s));
    raise(8, e_s7::npolea(s));
  }
  for (int p = 1; p <= e_s7::ntermtu; ++p) raise(8, e_s7::npolet(p));
  long long rings = 0, states = 0;
  for (int l = 1; l <= e_s7ph::lineph; ++l) {
    const int n = e_s7ph::modeph(l);
    raise(43, n);
    raise(43, e_s7ph::ng(l));
    rings += static_cast<long long>(n) * (e_s7ph::maxtauj(l) + 1);
    for (int j = 1; j <= n; ++j) raise(49, e_s7ph::nyc(j, l));
    for (int g = 1; g <= e_s7ph::ng(l); ++g) {
      raise(49, e_s7ph::nh(g, l));
      states += static_cast<long long>(n) * e_s7ph::nh(g, l);
    }
  }
  for (int l = 1; l <= e_s7mfd::linemfd; ++l) {
    raise(55, e_s7mfd::modemfd(l));
    raise(56, e_s7mfd::npolesmfd(l));
    raise(57, static_cast<long long>(e_s7mfd::nmfd(l)) + 1);
  }
  const std::pair<int, long long> totals[] = {
      {6, e_s7::line},        {31, e_s7::ntwbufu},      {32, e_s7::ntermtu},
      {34, e_s7::npolau},     {35, e_s7::npolzu},       {36, e_s7::nlmodeu},
      {41, e_s7ph::lineph},   {42, e_s7ph::nlmodeuph},  {44, rings},
      {45, e_s7ph::npnt4},    {46, e_s7ph::npnt1[0]},   {47, e_s7ph::npnt2},
      {48, states},           {53, e_s7mfd::linemfd},   {54, e_s7mfd::nlmodeumfd},
      {58, e_s7::img},        {69, e_s7lnk2::nserver},  {70, e_s7lnk2::nclient}};
  for (const auto& [k, v] : totals) raise(k, v);
  for (int k = 1; k <= 70; ++k)
    if (most[k] > ndde::e_ndim[k]) {
      write_free(std::cout, "DSLINT: line pre-scan sized ND" + std::to_string(k) + " = " +
                                std::to_string(ndde::e_ndim[k]) + ", the lines read need " +
                                std::to_string(most[k]));
      korva_quit("DSLINT", 0);
    }
}
