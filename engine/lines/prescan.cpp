// engine/lines/prescan.cpp: the line pre-scan. Before the arrays exist, every
// line entry and line-constants file of the case is read far enough to count
// what the line tables need; the counts become the line dimensions.
#include <algorithm>
#include <array>
#include <climits>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "hostlink/messages.h"
#include "lines/fd_lines.h"
#include "lines/line_tables.h"
#include "lines/lines.h"
#include "lines/travel_time.h"
#include "lines/unit_lines.h"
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
namespace lr = kv::listread;

namespace {

bool line_section(const std::string& s) { return s == "TLINES:" || s == "GLOBAL_TLINES:"; }

struct Entry {
  std::string section;
  bool new_form = false;
  bool file_open = false;
  std::string page_file;
  std::string file_text;  // "TLINE-OUTPUT-DATA" text from column 19
  int ncond = 0, flag = 0;
  bool noint = false, inflength = false;
};

void name_line(const Entry& e) {
  if (e.new_form) write_free(std::cout, "TLine Name:", kv::rtrim(e.file_text));
}

[[noreturn]] void stop(const Entry& e, int n) {
  name_line(e);
  outmsg(n, 0, 0, 0, 0.0, 0.0, fnames::dumlin);
  korva_quit("SCTLINE", 0);  // not reached: the message ends the run
}

using kv::lines::UnitLines;

// One list-directed record into targets, read as the reader reads it (it
// may run on over several lines).
void values(const Entry& e, std::span<const lr::Target> targets) {
  UnitLines src;
  switch (lr::read_list(src, targets)) {
    case lr::Status::ok:
      return;
    case lr::Status::end_of_file:
      if (!src.failed) stop(e, 4);
      [[fallthrough]];
    case lr::Status::error:
      stop(e, 37);
  }
}

template <class... T>
void record(const Entry& e, T*... targets) {
  const std::array<lr::Target, sizeof...(T)> t{lr::Target(targets)...};
  values(e, t);
}

std::string text_record(const Entry& e) {
  std::string rec;
  switch (kv::units().read(fnames::iunit, rec)) {
    case kv::Units::Read::ok:
      fnames::dumlin = kv::pad(rec, 72);
      return rec;
    case kv::Units::Read::end_of_file:
      stop(e, 4);
    case kv::Units::Read::error:
      break;
  }
  stop(e, 37);
}

// Positions the unit on the entry's next significant record: in the page the
// entry ends at a section word, in the constants file at its end.
void peek(const Entry& e) {
  if (!e.file_open) {
    rdcmnt();
    if (fnames::section != e.section || !rdcmnt_data_waiting()) stop(e, 4);
    return;
  }
  for (;;) {
    const std::string rec = text_record(e);
    const std::string w = korva_firstwrd(rec);
    if (rec.starts_with('C') || rec.starts_with('c') || w.empty() || w[0] == '!' || w[0] == '/')
      continue;
    kv::units().backspace(fnames::iunit);
    return;
  }
}

void step_back() { kv::units().backspace(fnames::iunit); }

// Option lines. In a phase-domain file the first other line is a title,
// which the reader never takes for a comment, so none is skipped there.
void read_options(Entry& e, bool skip_comments = true) {
  for (;;) {
    if (skip_comments) peek(e);
    if (!kv::lines::take_option(text_record(e), e.noint, e.inflength)) {
      step_back();
      return;
    }
  }
}

std::string file_name() { return kv::rtrim(fnames::filename); }

void buffer_warning() {
  korva_warn(0, 0, 3, "Very large travelling wave buffer requested by " + file_name());
  korva_warn(0, 0, 0, ". This can lead to memory allocation problems and can be ");
  korva_warn(0, 0, -1, "mitigated by increasing the time step");
}

// Totals held at the largest int: a size no allocation grants, so the run
// ends as for any table too large instead of wrapping round.
void add_to(int& total, long long v) {
  total = static_cast<int>(std::min<long long>(static_cast<long long>(total) + v, INT_MAX));
}
void raise_to(int& total, long long v) { total = static_cast<int>(std::clamp<long long>(v, total, INT_MAX)); }

// Conductor counts beyond this are no line of a case: refused before they
// size a record or a loop.
constexpr int kMaxConductors = 10000;

// Counts of one travel time of x steps; its buffer length, as the reader
// converts it.
int buffer_of(const Entry& e, double x) {
  if (x > 1e6) buffer_warning();
  if (x < 1.0) {
    ++e_s7::ntldtwarn;
    if (x < 0.8) e_s7::tldterr = true;
  }
  return kv::lines::buffer_steps(x, e.noint, e.inflength);
}

// One list-directed record of n values, read and dropped.
void skip_values(const Entry& e, int n) {
  if (n <= 0) return;
  double sink = 0.0;
  const std::vector<lr::Target> t(static_cast<std::size_t>(n), lr::Target(&sink));
  values(e, t);
}

// One mode record of a modal model: its travel time (third value, ms); a
// Bergeron mode record also holds three reals and a transformation row.
int mode_buffer(const Entry& e, int model) {
  peek(e);
  int ka = 0, kb = 0;
  double tau = 0.0;
  if (model == 0) {
    double r[3];
    const int n = e.ncond;
    double sink = 0.0;
    std::vector<lr::Target> t{&ka, &kb, &tau, &r[0], &r[1], &r[2]};
    t.resize(static_cast<std::size_t>(6 + n), lr::Target(&sink));
    UnitLines src;
    const lr::Status s = lr::read_list(src, t);
    if (s == lr::Status::end_of_file && !src.failed) stop(e, 4);
    if (s != lr::Status::ok) stop(e, 37);
  } else {
    record(e, &ka, &kb, &tau);
  }
  if (tau >= 1000.0) korva_warn(0, 0, 1, "Very large travel time observed in " + file_name());
  return buffer_of(e, kv::lines::travel_steps(tau, e_s1::delt));
}

void check_ncond(const Entry& e) {
  if (e.ncond > kMaxConductors) stop(e, 37);
}

// Model 0: the header is the model line itself.
void model0(Entry& e) {
  ++e_s7::line;
  step_back();
  peek(e);
  if (e.new_form) {
    int ncond = 0, i[3];
    double r[5];
    record(e, &ncond, &i[0], &i[1], &i[2], &r[0], &r[1], &r[2], &r[3], &r[4]);
    if (ncond != e.ncond) return;  // the reader names the conductor mismatch
  } else {
    int ignored = 0, kss = 0, mss = 0;
    double r[5];
    record(e, &e.ncond, &ignored, &kss, &mss, &r[0], &r[1], &r[2], &r[3], &r[4]);
    check_ncond(e);
  }
  read_options(e);
  for (int g = 1; g <= e.ncond; ++g) {
    ++e_s7::nlmodeu;
    add_to(e_s7::ntwbufu, mode_buffer(e, 0));
    add_to(e_s7::ntermtu, e.ncond);
  }
}

// n values in records of up to six each.
void skip_six_per_record(const Entry& e, int n) {
  for (int done = 0; done < n; done += 6) skip_values(e, std::min(6, n - done));
}

// n complex values: per group of up to six, the real parts and then the
// imaginary parts.
void skip_complex_blocks(const Entry& e, int n) {
  for (int done = 0; done < n; done += 6) {
    skip_values(e, std::min(6, n - done));
    skip_values(e, std::min(6, n - done));
  }
}

// One fit of a FRE-DEP mode: its pole count, its value records skipped.
int fit(const Entry& e) {
  peek(e);
  int nz = 0, np = 0;
  double r = 0.0, r2 = 0.0;
  if (e.new_form) {
    record(e, &np, &r, &r2);
  } else {
    record(e, &nz, &np, &r);
  }
  nz = std::max(nz, 0);
  np = std::max(np, 0);
  e_sctline::npolemax = std::max(e_sctline::npolemax, np);
  if (e.new_form) {
    skip_complex_blocks(e, np);  // poles
    skip_complex_blocks(e, np);  // residues
  } else {
    skip_six_per_record(e, nz);
    skip_six_per_record(e, np);
  }
  return np;
}

void model1(Entry& e) {
  ++e_s7::line;
  step_back();
  peek(e);
  std::string keyword;
  if (e.new_form) {
    int ncond = 0, i[3];
    record(e, &keyword, &ncond, &i[0], &i[1], &i[2]);
    if (ncond != e.ncond) return;  // the reader names the conductor mismatch
  } else {
    int ignored = 0, kss = 0, mss = 0;
    record(e, &keyword, &e.ncond, &ignored, &kss, &mss);
    if (kss < 0) {
      outmsg(32, e_s7::line, 0, 0, 0.0, 0.0, fnames::dumlin);
      korva_quit("SCTLINE", 0);
    }
    if (mss < 0) {
      outmsg(33, e_s7::line, 0, 0, 0.0, 0.0, fnames::dumlin);
      korva_quit("SCTLINE", 0);
    }
    check_ncond(e);
  }
  read_options(e);
  for (int g = 1; g <= e.ncond; ++g) {
    ++e_s7::nlmodeu;
    add_to(e_s7::ntwbufu, mode_buffer(e, 1));
    add_to(e_s7::npolzu, fit(e));
    add_to(e_s7::npolau, fit(e));
    for (int k = 0; k < e.ncond; ++k) fit(e);
    add_to(e_s7::ntermtu, e.ncond);
  }
}

// Phase-domain and MFDTD files: one value per record, comments included.
template <class T>
T single(const Entry& e) {
  T v{};
  record(e, &v);
  return v;
}
void skip_titles(const Entry& e, long n) {
  for (long k = 0; k < n; ++k) (void)single<std::string>(e);
}
void skip_reals(const Entry& e, long n) {
  for (long k = 0; k < n; ++k) (void)single<double>(e);
}

void model2(Entry& e) {
  using namespace e_sctline;
  ++e_s7ph::lineph;
  read_options(e, false);
  skip_titles(e, 2);
  const int n = single<int>(e);
  if (n < 0 || n > kMaxConductors) stop(e, 37);
  ncphmax = std::max(ncphmax, n);
  add_to(ndde::e_ndim[42], n);
  if (e.new_form && n != e.ncond) return;  // the reader names the conductor mismatch
  skip_titles(e, 1);
  for (int c = 0; c < n; ++c) {
    const int p = std::max(single<int>(e), 0);
    npolephmax = std::max(npolephmax, p);
    for (int q = 0; q < p; ++q) {
      skip_reals(e, 2 + 2L * n);
      add_to(tell2, n);
    }
  }
  skip_reals(e, static_cast<long>(n) * n);
  skip_titles(e, 2);
  // The delay groups are sized like the conductors: the reader holds them
  // in tables of MAXMODES-PH.
  const int ng = single<int>(e);
  if (ng < 0 || ng > kMaxConductors) stop(e, 37);
  ncphmax = std::max(ncphmax, ng);
  skip_titles(e, 1);
  std::vector<double> tau(static_cast<std::size_t>(ng));
  for (double& t : tau) {
    t = single<double>(e);
    if (t >= 1.0) korva_warn(0, 0, 1, "Very large travel time observed in " + file_name());
  }
  skip_titles(e, 1);
  std::vector<int> poles(static_cast<std::size_t>(ng));
  for (int& p : poles) {
    p = std::max(single<int>(e), 0);
    npolephmax = std::max(npolephmax, p);
    skip_reals(e, 2L * p);
    add_to(tell3, static_cast<long long>(n) * p);
  }
  skip_titles(e, 1);
  for (int p : poles) {
    skip_reals(e, 2L * n * n * p);
    add_to(tell1, static_cast<long long>(n) * n * p);
  }
  int longest = 1;
  for (double t : tau) {
    longest = std::max(longest, buffer_of(e, t / e_s1::delt));
    add_to(tell4, static_cast<long long>(n) * n);
  }
  add_to(offs1, (static_cast<long long>(longest) + 1) * n);
}

// MFDTD: counts from the model line, then from the records the segment
// count and the fit's pole count, as the reader takes them.
void model3(Entry& e, const std::string& header) {
  ++e_s7mfd::linemfd;
  int n = 0, poles = 0;
  if (header.size() >= 8) lr::read_values(std::string_view(header).substr(6, 2), &n);
  if (header.size() >= 11) lr::read_values(std::string_view(header).substr(9, 2), &poles);
  raise_to(ndde::e_ndim[56], poles);
  e_sctline::ncmfdmax = std::max(e_sctline::ncmfdmax, n);
  add_to(ndde::e_ndim[54], n);
  read_options(e);
  if (n < 0 || n > kMaxConductors || n != e.ncond) return;  // the reader refuses the line
  peek(e);
  const double v = single<double>(e);
  const double len = single<double>(e);
  skip_reals(e, 4L * n * (n + 1) / 2);
  const int np = single<int>(e);
  raise_to(ndde::e_ndim[56], np);
  const double dx = v * e_s1::delt;
  if (dx > 0.0 && len > 0.0) {
    const int segments = mfdtd_segments(len, dx);
    if (segments >= 1) raise_to(ndde::e_ndim[57], static_cast<long long>(segments) + 1);
  }
}

void read_entry(Entry& e) {
  std::string first = text_record(e);
  if (first.starts_with("TELMA Line Constants")) {
    e.new_form = true;
    peek(e);
    record(e, &e.ncond, &e.flag);
    peek(e);
    text_record(e);  // k end
    if (e.flag == 0) {
      peek(e);
      text_record(e);  // m end
    }
    if (e.flag == 1) ++e_s7lnk::lnk_server;
    if (e.flag == 2) ++e_s7lnk::lnk_client;
    peek(e);
    text_record(e);  // TLINE-INPUT-DATA
    peek(e);
    const std::string output = text_record(e);
    std::string text;
    if (output.starts_with("TLINE-OUTPUT-DATA")) {
      e.file_text = output.size() > 18 ? output.substr(18, 182) : "";
      if (e.flag <= 1) {
        e.page_file = fnames::filename;
        fnames::filename = kv::pad(e.file_text.substr(0, 72), 72);
        korva_openfile1(1);
        e.file_open = true;
        peek(e);
        text = text_record(e);
      }
    }
    if (e.ncond < 0) {
      write_free(std::cout, "Line Name:", kv::rtrim(e.file_text));
      outmsg(31, ndde::nd[5], e_s7::line, 0, 0.0, 0.0, fnames::dumlin);
      korva_quit("SCTLINE", 0);
    }
    if (e.flag == 2 || !e.file_open) return;
    first = text;
  }
  if (kv::lines::starts_any(first, {"FRE-DEP", "Fre-Dep", "fre-dep"}))
    model1(e);
  else if (kv::lines::starts_any(first, {"FRE-PHASE", "Fre-Phase", "fre-phase"}))
    model2(e);
  else if (kv::lines::starts_any(first, {"MFDTD", "mfdtd"}))
    model3(e, first);
  else
    model0(e);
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
    Entry e;
    e.section = fnames::section;
    read_entry(e);
    if (e.file_open) {
      korva_closefile();
      fnames::filename = e.page_file;
    }
    e_sctline::ncmax = std::max(e_sctline::ncmax, e.ncond);
  }
  store_results();
}

void kv::lines::short_travel_summary(bool phase_domain) {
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
