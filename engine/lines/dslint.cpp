// engine/lines/dslint.cpp: the line reader. Takes the entries of one
// "TLINES:" or "GLOBAL_TLINES:" section, reads their line-constants files,
// sets up travelling-wave lines (model 0) and stamps every line's
// conductance matrix into the subsystems at its ends.
#include <cmath>
#include <complex>
#include <iostream>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/node_maps.h"
#include "caseinput/units.h"
#include "hostlink/messages.h"
#include "lines/fd_lines.h"
#include "lines/line_tables.h"
#include "lines/lines.h"
#include "lines/travel_time.h"
#include "lines/unit_lines.h"
#include "runctl/quit.h"
#include "runctl/ss_matrices.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7lnk2.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_tlint.h"
#include "state/e_warn.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/telmav3.h"

using kv::fmt::write_free;
namespace lr = kv::listread;

namespace {

int nd(int k) { return ndde::nd[k]; }

constexpr double kTwoPi = 6.283185307179586;

// The running totals of a section: taken at its start, stored back at its end.
struct Totals {
  int line, lineph, linemfd, nlmodeu, nlmodeuph, nlmodeumfd, ntwbufu, ntermtu, npoltu, npolau,
      npolzu;
  static Totals take() {
    return {e_s7::line,    e_s7ph::lineph,          e_s7mfd::linemfd, e_s7::nlmodeu,
            e_s7ph::nlmodeuph, e_s7mfd::nlmodeumfd, e_s7::ntwbufu,    e_s7::ntermtu,
            e_s7::npoltu,  e_s7::npolau,            e_s7::npolzu};
  }
};

struct Bases {
  int node, ss, cscs, cscr;
};

// One entry while it is read.
struct Entry {
  std::string section;  // the section word the entry belongs to
  bool new_form = false;
  bool file_open = false;  // its line-constants file is the top unit
  std::string name;        // display name: the file name up to its first "."
  std::string input_name, file;
  std::string page_file;  // fnames::filename while the line-constants file is open
  int ncond = 0, flag = 0, kss = 0, mss = 0;
  std::vector<int> knodes, mnodes;  // absolute once the header is checked
  // k-end send first, count, receive first, count; then the same of the m end.
  int ranges[8] = {1, 0, 1, 0, 1, 0, 1, 0};
  std::string rec2, rec3, rec4;  // the header records, for the messages
  // Model 0 header; the length has no default.
  double flow = 0.0, fhigh = -1.0, length = std::numeric_limits<double>::quiet_NaN();
  double tau1 = 0.0, tau2 = 0.0;
  bool noint = false, inflength = false;

  std::string quoted() const { return "'" + name + "'"; }
};

// "Line/Cable Name: " before a message of a new-form entry.
void name_line(const Entry& e, const char* label = "Line/Cable Name: ") {
  if (e.new_form) write_free(std::cout, label, e.quoted());
}

[[noreturn]] void stop_outmsg(int n, int i1 = 0, int i2 = 0, int i3 = 0,
                              const std::string& text = fnames::dumlin) {
  outmsg(n, i1, i2, i3, 0.0, 0.0, text);
  korva_quit("DSLINT", 0);  // not reached: the message ends the run
}

// Message A: the record just read is not valid.
[[noreturn]] void invalid(const Entry& e) {
  name_line(e);
  stop_outmsg(37, 0, 0, 0, fnames::dumlin);
}

// Message B: the entry ends before all its records were read.
[[noreturn]] void cut_short(const Entry& e) {
  name_line(e);
  stop_outmsg(4, 0, 0, 0, fnames::dumlin);
}

// A table of the run is too small for the line.
[[noreturn]] void short_of(const Entry& e, const char* what, int k, int wanted) {
  write_free(std::cout, std::string("ERROR: DSLINT: ") + what + " (ND" + std::to_string(k) + "): " +
                            std::to_string(wanted) + " needed, " + std::to_string(nd(k)) +
                            " available, at line/cable " + e.quoted());
  korva_quit("DSLINT", 1);
}

using kv::lines::UnitLines;

// One list-directed record into targets.
void values(const Entry& e, std::span<const lr::Target> targets) {
  UnitLines src;
  switch (lr::read_list(src, targets)) {
    case lr::Status::ok:
      return;
    case lr::Status::end_of_file:
      if (!src.failed) cut_short(e);
      [[fallthrough]];
    case lr::Status::error:
      invalid(e);
  }
}

template <class... T>
void record(const Entry& e, T*... targets) {
  const lr::Target t[] = {lr::Target(targets)...};
  values(e, t);
}

// One text record of 200 characters.
std::string text_record(const Entry& e) {
  std::string rec;
  switch (kv::units().read(fnames::iunit, rec)) {
    case kv::Units::Read::ok:
      fnames::dumlin = kv::pad(rec, 72);
      return kv::pad(rec, 200);
    case kv::Units::Read::end_of_file:
      cut_short(e);
    case kv::Units::Read::error:
      break;
  }
  invalid(e);
}

// Steps over comment lines up to the entry's next record. In the page data
// file a section word there cuts the entry short; in the line-constants file
// so does its end.
void peek(const Entry& e) {
  if (!e.file_open) {
    rdcmnt();
    if (fnames::section != e.section || !rdcmnt_data_waiting()) cut_short(e);
    return;
  }
  for (;;) {
    std::string rec;
    switch (kv::units().read(fnames::iunit, rec)) {
      case kv::Units::Read::ok:
        break;
      case kv::Units::Read::end_of_file:
        cut_short(e);
      case kv::Units::Read::error:
        invalid(e);
    }
    fnames::dumlin = kv::pad(rec, 72);
    const std::string w = korva_firstwrd(rec);
    if (rec.starts_with('C') || rec.starts_with('c') || w.empty() || w[0] == '!' || w[0] == '/')
      continue;
    kv::units().backspace(fnames::iunit);
    return;
  }
}

void step_back() { kv::units().backspace(fnames::iunit); }

// Model code named by a model line.
int model_of(const std::string& line) {
  if (kv::lines::starts_any(line, {"FRE-PHASE", "Fre-Phase", "fre-phase"})) return 2;
  if (kv::lines::starts_any(line, {"FRE-DEP", "Fre-Dep", "fre-dep"})) return 1;
  if (kv::lines::starts_any(line, {"MFDTD", "mfdtd"})) return 3;
  return 0;
}

// ---------------------------------------------------------------- header

void check_range(const Entry& e, const char* what, long first, int count, int limit, int k) {
  const long last = first + count - 1;
  if (first >= 1 && first <= std::numeric_limits<int>::max() && count >= 0 &&
      (count == 0 || last <= limit))
    return;
  write_free(std::cout, "ERROR: DSLINT: control signal range " + std::to_string(first) + " to " +
                            std::to_string(last) + " (" + what + ") of line/cable " + e.quoted() +
                            " lies outside 1 to ND" + std::to_string(k) + " = " + std::to_string(limit));
  korva_quit("DSLINT", 1);
}

void no_more_input() {
  std::cout << '\n';
  write_free(std::cout, "**** NO MORE INPUT: EXECUTION TERMINATING ****");
  korva_quit("DSLINT", 0);
}

// One port typed on the console for an LNK end.
int console_port(const Entry& e, const char* end) {
  write_free(std::cout, std::string("Enter port number for LNK ") + end + " " + kv::rtrim(e.name));
  std::string answer;
  if (!std::getline(std::cin, answer)) no_more_input();
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  long port = 0;
  if (lr::read_values(std::string_view(answer), &port) != lr::Status::ok || port < 1 ||
      port > 65535) {
    write_free(std::cout, "ERROR: DSLINT: port for LNK line/cable " + e.quoted() +
                              " must be a number 1 to 65535, not: " + kv::trim(answer));
    korva_quit("DSLINT", 0);
  }
  return static_cast<int>(port);
}

void reject_ground(bool old_form) {
  write_free(std::cout, "DSLINT: ERROR!");
  write_free(std::cout, "Invalid Node Numbers at terminations of a");
  write_free(std::cout, "Transmission Line or Cable!");
  write_free(std::cout, "If you want a line or cable connection to");
  if (old_form) {
    write_free(std::cout, "be grounded, use a small resistance (do");
    write_free(std::cout, "not connect a line/cable directly");
    write_free(std::cout, "to ground)!");
  } else {
    write_free(std::cout, "be grounded, use a small resistance (do not");
    write_free(std::cout, "connect a line/cable directly to ground)!");
  }
}

// A subsystem the line can end in: a number of this case's matrices.
bool valid_ss(int ss) { return ss >= 1 && ss <= nd(2) && ss <= int2::nmat; }

// Node checks of one end: the absolute node must lie in the end's subsystem.
int end_node(const Entry& e, const Bases& b, int local, int ss, const std::string& rec) {
  int g = 0;
  korva_node(b.node, local, g);
  if (g > e_s0::mbus(ss)) {
    name_line(e);
    stop_outmsg(38, g, ss, e_s0::mbus(ss), rec);
  }
  return g;
}

// Records 2 to 6 of a new-form entry, and their checks in order.
void read_new_header(Entry& e, const Bases& b) {
  peek(e);
  e.rec2 = fnames::dumlin;
  record(e, &e.ncond, &e.flag);
  if (e.ncond < 0 || e.ncond > nd(5)) {
    name_line(e);
    stop_outmsg(31, nd(5), e_s7::line, 0, e.rec2);
  }
  if (e.flag < 0 || e.flag > 2) invalid(e);
  const auto n = static_cast<std::size_t>(e.ncond);
  e.knodes.assign(n, 0);
  e.mnodes.assign(n, 0);

  auto read_end = [&](int& ss, std::vector<int>& nodes, int* r, std::string& text) {
    peek(e);
    text = fnames::dumlin;
    std::vector<lr::Target> t{&ss};
    for (int& v : nodes) t.emplace_back(&v);
    for (int k = 0; k < 4; ++k) t.emplace_back(&r[k]);
    values(e, t);
  };
  read_end(e.kss, e.knodes, &e.ranges[0], e.rec3);
  if (e.flag == 0) {
    read_end(e.mss, e.mnodes, &e.ranges[4], e.rec4);
  } else {
    e.mss = e.kss;
    e.mnodes = e.knodes;
    e.rec4 = e.rec3;
  }

  peek(e);
  const std::string input = text_record(e);
  if (input.starts_with("TLINE-INPUT-DATA")) e.input_name = kv::rtrim(input.substr(18));
  peek(e);
  const std::string output = text_record(e);
  if (output.starts_with("TLINE-OUTPUT-DATA")) {
    e.file = kv::rtrim(output.substr(18));
    e.name = e.file.substr(0, std::min<std::size_t>(e.file.find('.'), 182));
  } else if (e.flag != 2) {
    invalid(e);
  }

  if (e.flag == 1 && ++e_s7lnk2::nserver > nd(69))
    short_of(e, "more LNK server ends than dimensioned", 69, e_s7lnk2::nserver);
  if (e.flag == 2 && ++e_s7lnk2::nclient > nd(70))
    short_of(e, "more LNK client ends than dimensioned", 70, e_s7lnk2::nclient);

  const char* ends[4] = {"k-end send", "k-end receive", "m-end send", "m-end receive"};
  for (int k = 0; k < 4; ++k) {
    const bool send = k % 2 == 0;
    check_range(e, ends[k], static_cast<long>(e.ranges[2 * k]) + (send ? b.cscs : b.cscr), e.ranges[2 * k + 1],
                nd(send ? 14 : 20), send ? 14 : 20);
  }

  // Header checks, each message after the line's name.
  korva_dslintssn(b.ss, e.kss, e.mss);
  if (!valid_ss(e.kss)) {
    name_line(e);
    stop_outmsg(32, e_s7::line, 0, 0, e.rec3);
  }
  if (e.flag == 2) e_s7lnk::lnk_client_ss(e_s7lnk2::nclient) = e.kss;
  if (!valid_ss(e.mss)) {
    name_line(e);
    stop_outmsg(33, e_s7::line, 0, 0, e.rec4);
  }
  for (std::size_t g = 0; g < n; ++g) {
    e.knodes[g] = end_node(e, b, e.knodes[g], e.kss, e.rec3);
    if (e.flag == 2) e_s7lnk::lnk_client_nodes(static_cast<int>(g) + 1, e_s7lnk2::nclient) = e.knodes[g];
    e.mnodes[g] = end_node(e, b, e.mnodes[g], e.mss, e.rec4);
    if (e.knodes[g] < 1 || e.mnodes[g] < 1) {
      name_line(e);
      reject_ground(false);
      stop_outmsg(39, e_s7::line + 1, 0, 0, e.knodes[g] < 1 ? e.rec3 : e.rec4);
    }
  }
}

// ------------------------------------------------------------- rows

void set_ranges(int r, const Entry& e, const Bases& b) {
  const int base[4] = {b.cscs, 0, b.cscr, 0};
  for (int k = 0; k < 8; ++k) e_s7::linemodel(r, 6 + k) = e.ranges[k] + base[k % 4];
}

int new_entity(const Entry& e) {
  if (e_s7::img + 1 > nd(58)) short_of(e, "more line entities than TLINES-TOTAL", 58, e_s7::img + 1);
  return ++e_s7::img;
}

void client_row(const Entry& e, const Bases& b) {
  const int r = new_entity(e);
  for (int c = 1; c <= 13; ++c) e_s7::linemodel(r, c) = 0;
  e_s7::linemodel(r, 1) = -1;
  e_s7::linemodel(r, 4) = 2;
  e_s7::linemodel(r, 5) = e.ncond;
  set_ranges(r, e, b);
  e_s7lnk::line_name(r) = e.name;
  if (!telmav3::guisoc) {
    const int host = e_s7lnk::lnk_server + e_s7lnk2::nclient;
    if (host > static_cast<int>(e_s7lnk::lnk_host.size()))
      short_of(e, "more LNK ends than host names", 69, host);
    e_s7lnk::lnk_host(host) = kv::pad("localhost", 72);
    e_s7lnk::lnk_client_port(e_s7lnk2::nclient) = console_port(e, "client");
  }
}

// LNK server end of a line: its host and console port.
void server_port(const Entry& e) {
  if (e.flag == 1 && !telmav3::guisoc) {
    e_s7lnk::lnk_host(e_s7lnk2::nserver) = kv::pad("localhost", 72);
    e_s7lnk::lnk_server_port(e_s7lnk2::nserver) = console_port(e, "server");
  }
}

// Entity row of a line of model `code`, index l and slot base s0.
int entity_row(const Entry& e, const Bases& b, int code, int l, int s0) {
  const int r = new_entity(e);
  const int row[5] = {code, l, s0, e.flag, e.ncond};
  for (int c = 1; c <= 5; ++c) e_s7::linemodel(r, c) = row[c - 1];
  set_ranges(r, e, b);
  e_s7lnk::line_name(r) = e.name;
  if (e.flag == 0 && (e.ranges[1] != e.ranges[7] || e.ranges[3] != e.ranges[5]))
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "Control Signal Transfer Dimension mismatch in line/cable " + kv::rtrim(e.name));
  server_port(e);
  return r;
}

// Rows of a model 0 or 1 line; returns its entity.
int modal_rows(const Entry& e, const Bases& b, Totals& t, int model = 0) {
  if (t.line + 1 > nd(6)) {
    name_line(e, "Line Name: ");
    stop_outmsg(30, nd(6));
  }
  const int n = e.ncond;
  if (t.nlmodeu + n > nd(36)) short_of(e, "more line modes than NUMMODES", 36, t.nlmodeu + n);
  if (static_cast<long>(t.ntermtu) + static_cast<long>(n) * n > nd(32))
    short_of(e, "more transformation entries than TRANSFORMS", 32, t.ntermtu + n * n);
  const int l = ++t.line;
  e_s7::kss(l) = e.kss;
  e_s7::mss(l) = e.mss;
  e_s7::mode(l) = n;
  e_s7::model(l) = model;
  e_s7::inflength(l) = false;
  e_s7::tlname(l) = e.input_name;
  return entity_row(e, b, model, l, t.nlmodeu);
}

// ------------------------------------------------------- model 0 file

// Option lines after the header. In a model 2 file the first other line is a
// title, which is never taken for a comment, so no comment is skipped there.
void read_options(Entry& e, bool skip_comments = true) {
  for (;;) {
    if (skip_comments) peek(e);
    if (!kv::lines::take_option(text_record(e), e.noint, e.inflength)) {
      step_back();
      return;
    }
  }
}

// Travel time tau (ms) of mode g into the slot's steps and fraction.
void travel_time(const Entry& e, int s, int g, double tau, Totals& t) {
  const double dt = e_s1::delt;
  double u = kv::lines::travel_steps(tau, dt);
  if (!(u >= 1.0)) {
    const double x = u * dt * 1e6;
    e_s7::tstepmin = std::min(e_s7::tstepmin, x);
    const bool last = e_s7::ntldtwarn > 0 && --e_s7::ntldtwarn == 0;
    korva_warn(0, 0, 2, "Time step is too large for the tline/cable " + e.quoted() + ". ");
    korva_warn(0, 0, -1,
               "Reduce the time step to " + kv::trim(kv::fmt::format_record("(G23.16)", x)) +
                   " [us] or less, or Use pi section models.");
    if (last) kv::lines::short_travel_summary(false);
    u = 1.0;
  }
  if (e.inflength) u = 1.0;
  // More steps than any buffer can hold are reported, never converted.
  const double limit = static_cast<double>(nd(31)) + 1.0;
  int steps = 0;
  double fraction = 0.0;
  if (!(u < limit)) {
    steps = static_cast<int>(std::min(u, 99999.0));
  } else {
    steps = kv::lines::buffer_steps(u, e.noint, e.inflength);
    if (!e.noint) fraction = u - steps;
  }
  e_s7::nt(s) = steps;
  e_s7::fnt(s) = fraction;
  if (!(u < limit) || t.ntwbufu + steps > nd(31)) {
    name_line(e);
    stop_outmsg(36, steps, g, nd(31));
  }
  t.ntwbufu += steps;
}

// Old-form nodes of mode record g: absolute, in the line's subsystems.
void old_form_nodes(const Entry& e, const Bases& b, int s, int k, int m) {
  int a = 0, c = 0;
  korva_node(b.node, k, a);
  korva_node(b.node, m, c);
  if (a > e_s0::mbus(e.kss)) stop_outmsg(38, a, e.kss, e_s0::mbus(e.kss));
  if (c > e_s0::mbus(e.mss)) stop_outmsg(38, c, e.mss, e_s0::mbus(e.mss));
  if (a < 1 || c < 1) {
    reject_ground(true);
    stop_outmsg(39, e_s7::line);
  }
  e_s7::knode(s) = a;
  e_s7::mnode(s) = c;
}

// The built-in transformation: a constant mode and n - 1 difference modes,
// columns scaled to unit length.
void builtin_transformation(int t0, int n) {
  auto T = [t0, n](int i, int j) -> double& { return e_s7::ti(t0 + (i - 1) * n + j); };
  for (int i = 1; i <= n; ++i) T(i, 1) = 1.0;
  for (int j = 2; j <= n; ++j) {
    for (int i = 1; i < j - 1; ++i) T(i, j) = 0.0;
    T(j - 1, j) = 1.0;
    for (int i = j; i <= n; ++i) T(i, j) = -1.0 / (n - j + 1);
  }
  for (int j = 1; j <= n; ++j) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += T(i, j) * T(i, j);
    const double norm = std::sqrt(sum);
    const double scale = norm > 1e-30 ? 1.0 / norm : 1.0;
    for (int i = 1; i <= n; ++i) T(i, j) *= scale;
  }
}

// G = T diag(a0y) T-transposed into e_s7::dm.
void modal_conductance(int s0, int t0, int n) {
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= n; ++k)
      e_s7::dn(i, k) = e_s7::ti(t0 + (i - 1) * n + k) * e_s7::a0y(s0 + k);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double g = 0.0;
      for (int k = 1; k <= n; ++k) g += e_s7::dn(i, k) * e_s7::ti(t0 + (j - 1) * n + k);
      e_s7::dm(i, j) = g;
    }
}

// Set-up of a model 0 line from its header onwards (file or page records).
void setup_model0(Entry& e, const Bases& b, Totals& t, int l, int s0) {
  const double dt = e_s1::delt;
  const int n = e.ncond;
  if (e.flow >= e.fhigh) {
    e_s7::splitk(l) = 1.0;
  } else {
    const double flow = e.flow > 0.0 ? e.flow : 1.0;
    const double f = std::pow(10.0, (std::log10(flow) + std::log10(e.fhigh)) / 2.0);
    e_s7::splitk(l) = 1.0 - std::exp(-dt * kTwoPi * f);
  }
  const int t0 = t.ntermtu;
  bool builtin = false;
  std::vector<double> row(static_cast<std::size_t>(n));
  for (int g = 1; g <= n; ++g) {
    const int s = s0 + g;
    const int tg = t.ntermtu;
    peek(e);
    int ka = 0, kb = 0;
    double tau = 0.0, zc = 0.0, rk = 0.0, rm = 0.0;
    std::fill(row.begin(), row.end(), 0.0);
    std::vector<lr::Target> targets{&ka, &kb, &tau, &zc, &rk, &rm};
    for (double& v : row) targets.emplace_back(&v);
    values(e, targets);
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) {
      e_s7::ti(tg + j) = row[j - 1];
      sum += std::abs(row[j - 1]);
    }
    if (!e.new_form) old_form_nodes(e, b, s, ka, kb);
    // A mode whose surge impedance and lumped loss leave no admittance.
    const double rq = 0.25 * rk * e.length, rmq = 0.25 * rm * e.length;
    if (!(zc + rq > 0.0) || !(zc + rmq > 0.0)) invalid(e);
    travel_time(e, s, g, tau, t);
    e_s7::a0y(s) = 1.0 / (zc + rq);
    e_s7::a0a(s) = 0.0;
    for (int j = 1; j <= n; ++j) e_s7::npolet(tg + j) = 0;
    if (sum < 1e-6) builtin = true;
    const double hk = (zc - rq) / (zc + rq), hm = (zc - rmq) / (zc + rmq);
    e_s7::fk(s, 1) = (hk + 1.0) * 0.5;
    e_s7::fk(s, 2) = (1.0 - hk) * 0.5;
    e_s7::fm(s, 1) = (hm + 1.0) * 0.5;
    e_s7::fm(s, 2) = (1.0 - hm) * 0.5;
    if (g == 1)
      e_s7::shapek(1, l) = 1.0 - std::exp(e.tau1 > 1e-10 ? -dt * 1000.0 / e.tau1 : -dt * 1000.0);
    if (g == n && n > 1)
      e_s7::shapek(2, l) = e.tau2 > 1e-10 ? 1.0 - std::exp(-dt * 1000.0 / e.tau2) : 1.0;
    e_s7::npolea(s) = 0;
    e_s7::npolez(s) = 0;
    t.ntermtu += n;
    ++t.nlmodeu;
  }
  if (builtin) builtin_transformation(t0, n);
  modal_conductance(s0, t0, n);
}

// ------------------------------------------------------- common finish

// Stamps G (e_s7::dm) at one end in branch form.
void stamp_end(int ss, const Array<int, 1>& node, int s0, int n, const Entry& e) {
  e_s0::RealView gm;
  e_s0::FlagView filled;
  e_s0::assign_gm_ptr(ss, gm);
  e_s0::assign_filled_ptr(ss, filled);
  for (int g = 1; g <= n; ++g) {
    if (node(s0 + g) > gm.size()) {
      write_free(std::cout, "ERROR: DSLINT: node " + std::to_string(node(s0 + g)) + " of line/cable " +
                                e.quoted() + " lies outside the matrix of subsystem " + std::to_string(ss));
      korva_quit("DSLINT", 1);
    }
  }
  for (int g = 1; g <= n; ++g) {
    const int a = node(s0 + g);
    double u = 0.0;
    for (int k = 1; k <= n; ++k) {
      const double y = e_s7::dm(k, g);
      u += y;
      const int c = node(s0 + k);
      if (c == a) continue;
      gm(c, a) -= y;
      filled(c, a) = true;
      filled(a, c) = true;
    }
    gm(a, a) += u;
  }
}

void finish_line(Entry& e, int r, int kss, int mss, const Array<int, 1>& knode,
                 const Array<int, 1>& mnode, int s0) {
  if (e.file_open) {
    korva_closefile();
    e.file_open = false;
    fnames::filename = e.page_file;
  }
  const int n = e.ncond;
  stamp_end(kss, knode, s0, n, e);
  if (e.flag != 1) stamp_end(mss, mnode, s0, n, e);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) e_s7::globaldm(i, j, r) = e_s7::dm(i, j);
}

// The 28 lines of a conductor count that differs from the entry's.
void conductor_count_block(const Entry& e) {
  static constexpr const char* kLines[] = {
      "***********************************",
      "ERROR: DSLINT Transmission Line Data",
      "The number of electrical connections",
      "specified in the TELMA Circuit Data File",
      "does not match the number of conductors",
      "specified in the Line/Cable Constants Sub-Page!",
      "",
      "Overhead Line Notes:",
      "- Make sure you have the correct number of",
      "  tower components on the Tline sub-page.",
      "- Remember ground wires are eliminated and do",
      "  not have electrical connections.",
      "",
      "Underground Coax Cable Notes:",
      "- Make sure you have the correct number of",
      "  coax cable components on the Cable sub-page.",
      "- If the last layer in a cable is either a",
      "  sheath or an armour, this layer is eliminated",
      "  and does not have electrical connections.",
      "- If the last layer in a cable is either",
      "  insulator # 2 or 3, this layer is eliminated",
      "  only if you have selected the option entitled",
      "  Ground Last Metallic Layer.",
      "- If a layer is grounded, ensure the",
      "  corresponding connection to the electrical",
      "  circuit is also eliminated.",
  };
  for (const char* line : kLines) write_free(std::cout, line);
  write_free(std::cout, "Line/Cable Name: ", e.quoted());
  write_free(std::cout, "***********************************");
}

// A model 0 line from its model line (the file's first line, or the entry
// line of an old-form entry) to its stamps.
void read_model0(Entry& e, const Bases& b, Totals& t) {
  step_back();  // the model line is the header record
  if (e.new_form) {
    int ncond = 0, ignored[3] = {0, 0, 0};
    record(e, &ncond, &ignored[0], &ignored[1], &ignored[2], &e.flow, &e.fhigh, &e.length, &e.tau1,
           &e.tau2);
    if (ncond != e.ncond) {
      conductor_count_block(e);
      invalid(e);
    }
  } else {
    int ignored = 0;
    record(e, &e.ncond, &ignored, &e.kss, &e.mss, &e.flow, &e.fhigh, &e.length, &e.tau1, &e.tau2);
    if (e.ncond < 0 || e.ncond > nd(5)) stop_outmsg(31, nd(5), e_s7::line);
    korva_dslintssn(b.ss, e.kss, e.mss);
  }
  const std::string header = fnames::dumlin;
  if (e.fhigh < -0.5 || std::isnan(e.length)) invalid(e);

  const int r = modal_rows(e, b, t);
  const int l = t.line;
  const int s0 = e_s7::linemodel(r, 3);
  if (e.new_form)
    for (int g = 1; g <= e.ncond; ++g) {
      e_s7::knode(s0 + g) = e.knodes[static_cast<std::size_t>(g) - 1];
      e_s7::mnode(s0 + g) = e.mnodes[static_cast<std::size_t>(g) - 1];
    }

  read_options(e);
  e_s7::inflength(l) = e.inflength;
  if (!valid_ss(e.kss)) {
    name_line(e, "Line Name: ");
    stop_outmsg(32, e_s7::line, 0, 0, header);
  }
  if (!valid_ss(e.mss)) {
    name_line(e, "Line Name: ");
    stop_outmsg(33, e_s7::line, 0, 0, header);
  }
  if (e.flow > e.fhigh) {
    name_line(e, "Line Name: ");
    stop_outmsg(34, e_s7::line, 0, 0, header);
  }
  setup_model0(e, b, t, l, s0);
  finish_line(e, r, e_s7::kss(l), e_s7::mss(l), e_s7::knode, e_s7::mnode, s0);
}

// ------------------------------------------------------- model 1 file

using cplx = std::complex<double>;

// One rational fit: constant term, negated poles and residues.
struct Fit {
  double k0 = 0.0;
  std::vector<cplx> a, r;
  int n() const { return static_cast<int>(a.size()); }
};

// n REAL values in records of up to 6 each.
std::vector<double> six_per_record(const Entry& e, int n) {
  std::vector<double> v(static_cast<std::size_t>(std::max(n, 0)), 0.0);
  for (int done = 0; done < n; done += 6) {
    const int c = std::min(6, n - done);
    std::vector<lr::Target> t;
    for (int k = 0; k < c; ++k) t.emplace_back(&v[static_cast<std::size_t>(done + k)]);
    values(e, t);
  }
  return v;
}

// The too-many-poles warning of a fit; the count is cut to ND8.
int clip_to_nd8(const Entry& e, int n) {
  if (n <= nd(8)) return n;
  name_line(e, "Line/Cable Name :");
  outmsg(276, nd(8), 0, 0, 0.0, 0.0, fnames::dumlin);
  return nd(8);
}

// Complex values of a new-form fit: blocks of up to 6, real parts then
// imaginary parts.
std::vector<cplx> complex_blocks(const Entry& e, int n) {
  std::vector<cplx> v(static_cast<std::size_t>(n));
  for (int done = 0; done < n; done += 6) {
    const int c = std::min(6, n - done);
    const std::vector<double> re = six_per_record(e, c), im = six_per_record(e, c);
    for (int k = 0; k < c; ++k)
      v[static_cast<std::size_t>(done + k)] = {re[static_cast<std::size_t>(k)], im[static_cast<std::size_t>(k)]};
  }
  return v;
}

// Fit `kind` (1 surge impedance, 2 attenuation, 3 a transformation element)
// of a model 1 mode. A pole or zero at 0, or two equal old-form poles, is not
// a valid fit.
Fit read_fit(const Entry& e, int kind) {
  Fit f;
  peek(e);
  if (e.new_form) {
    int n = 0;
    double ignored = 0.0;
    record(e, &n, &f.k0, &ignored);
    n = clip_to_nd8(e, std::max(n, 0));
    for (const cplx& p : complex_blocks(e, n)) {
      if (p == 0.0) invalid(e);
      f.a.push_back(-p);
    }
    f.r = complex_blocks(e, n);
    return f;
  }
  int m = 0, n = 0;
  double gain = 0.0;
  record(e, &m, &n, &gain);
  m = std::max(m, 0);
  n = clip_to_nd8(e, std::max(n, 0));
  // Zeros beyond ND8 are read, to stay in step with the file, and dropped.
  std::vector<double> zeros = six_per_record(e, m);
  if (m > nd(8)) {
    name_line(e, "Line/Cable Name :");
    outmsg(276, nd(8), 0, 0, 0.0, 0.0, fnames::dumlin);
    m = nd(8);
  }
  const std::vector<double> poles = six_per_record(e, n);
  for (int i = 1; i <= m; ++i) e_s7::z(i) = zeros[static_cast<std::size_t>(i - 1)];
  for (int i = 1; i <= n; ++i) e_s7::p(i) = poles[static_cast<std::size_t>(i - 1)];
  // Corner values of 1e15 or more end the lists.
  m = std::min(m, n);
  for (int i = 1; i <= n; ++i) {
    bool cut = false;
    if (e_s7::p(i) >= 1e15) {
      n = i - 1;
      cut = true;
    } else if (i <= m && e_s7::z(i) >= 1e15) {
      n = i;
      cut = true;
    }
    if (cut) {
      if (kind == 2) {
        if (m >= n) m = n - 1;
      } else {
        m = std::min(m, n);
      }
      break;
    }
  }
  m = std::max(m, 0);
  n = std::max(n, 0);
  double k = gain, constant = 0.0;
  if (!frac(m, n, k, constant, 1)) invalid(e);
  f.k0 = constant;
  for (int i = 1; i <= n; ++i) {
    f.a.emplace_back(e_s7::p(i), 0.0);
    f.r.emplace_back(e_s7::a(i), 0.0);
  }
  return f;
}

// Set-up of a model 1 line from its first mode record on.
void setup_model1(Entry& e, const Bases& b, Totals& t, int s0) {
  const double dt = e_s1::delt;
  const int n = e.ncond;
  const int t0 = t.ntermtu;
  for (int g = 1; g <= n; ++g) {
    const int s = s0 + g;
    const int tg = t.ntermtu;
    e_s7::fk(s, 1) = e_s7::fk(s, 2) = e_s7::fm(s, 1) = e_s7::fm(s, 2) = 0.0;
    for (int j = 1; j <= n; ++j) e_s7::ti(tg + j) = 0.0;
    peek(e);
    int ka = 0, kb = 0;
    double tau = 0.0;
    record(e, &ka, &kb, &tau);
    if (!e.new_form) old_form_nodes(e, b, s, ka, kb);
    travel_time(e, s, g, tau, t);

    const Fit zc = read_fit(e, 1);
    if (t.npolzu + zc.n() > nd(35))
      short_of(e, "more surge-impedance poles than SURGEPOLES", 35, t.npolzu + zc.n());
    double z = zc.k0;
    e_s7::npolez(s) = zc.n();
    for (int i = 0; i < zc.n(); ++i) {
      const int q = ++t.npolzu;
      const cplx a = zc.a[static_cast<std::size_t>(i)];
      const cplx req = zc.r[static_cast<std::size_t>(i)] * (1.0 - std::exp(-a * dt)) / a;
      if (req == 0.0) invalid(e);  // a pole without residue leaves zgc undefined
      e_s7::zreq(q) = req;
      e_s7::zgc(q) = std::exp(-a * dt) / req;
      z += req.real();
    }
    if (z == 0.0 || !std::isfinite(z)) invalid(e);
    e_s7::a0y(s) = 1.0 / z;

    const Fit at = read_fit(e, 2);
    if (t.npolau + at.n() > nd(34))
      short_of(e, "more attenuation poles than ATTPOLES", 34, t.npolau + at.n());
    e_s7::npolea(s) = at.n();
    e_s7::a0a(s) = at.k0;
    for (int i = 0; i < at.n(); ++i) {
      const int q = ++t.npolau;
      const cplx a = at.a[static_cast<std::size_t>(i)], r = at.r[static_cast<std::size_t>(i)];
      const cplx x = a * dt, alpha = std::exp(-x);
      e_s7::alphaa(q) = alpha;
      e_s7::lamdaa(q) = (1.0 - (1.0 - alpha) / x) * r / a;
      e_s7::mua(q) = ((1.0 - alpha) / x - alpha) * r / a;
    }
    for (int j = 1; j <= n; ++j) {
      const Fit tf = read_fit(e, 3);
      e_s7::npolet(tg + j) = tf.n();
      e_s7::ti(tg + j) = tf.k0;
    }
    t.ntermtu += n;
    ++t.nlmodeu;
  }
  modal_conductance(s0, t0, n);
}

// A model 1 line from its model line to its stamps.
void read_model1(Entry& e, const Bases& b, Totals& t) {
  step_back();
  std::string keyword;
  if (e.new_form) {
    int ncond = 0, ignored[3] = {0, 0, 0};
    record(e, &keyword, &ncond, &ignored[0], &ignored[1], &ignored[2]);
    if (ncond != e.ncond) {
      conductor_count_block(e);
      invalid(e);
    }
  } else {
    int ignored = 0;
    record(e, &keyword, &e.ncond, &ignored, &e.kss, &e.mss);
    const std::string line = fnames::dumlin;
    korva_dslintssn(b.ss, e.kss, e.mss);
    if (e.ncond < 0 || e.ncond > nd(5)) stop_outmsg(31, nd(5), e_s7::line, 0, line);
    if (!valid_ss(e.kss)) stop_outmsg(32, e_s7::line, 0, 0, line);
    if (!valid_ss(e.mss)) stop_outmsg(33, e_s7::line, 0, 0, line);
  }
  const int r = modal_rows(e, b, t, 1);
  const int l = t.line;
  const int s0 = e_s7::linemodel(r, 3);
  if (e.new_form)
    for (int g = 1; g <= e.ncond; ++g) {
      e_s7::knode(s0 + g) = e.knodes[static_cast<std::size_t>(g) - 1];
      e_s7::mnode(s0 + g) = e.mnodes[static_cast<std::size_t>(g) - 1];
    }
  read_options(e);
  e_s7::inflength(l) = e.inflength;
  setup_model1(e, b, t, s0);
  finish_line(e, r, e_s7::kss(l), e_s7::mss(l), e_s7::knode, e_s7::mnode, s0);
}

// ------------------------------------------------------- models 2 and 3

// A record holding one value: its first value, the rest skipped.
template <class T>
T single(const Entry& e) {
  T v{};
  record(e, &v);
  return v;
}

void title(const Entry& e) { (void)single<std::string>(e); }

cplx complex_pair(const Entry& e) {
  const double re = single<double>(e);
  const double im = single<double>(e);
  return {re, im};
}

// A count read from the file, checked before it sizes anything.
int count_of(const Entry& e, const char* what, int k) {
  const int n = single<int>(e);
  if (n < 0) invalid(e);
  if (n > nd(k)) short_of(e, what, k, n);
  return n;
}

constexpr double kFoldedPole = 1e15;

// Delay of a model 2 group (seconds) in whole steps and fraction.
void group_delay(const Entry& e, double tau, int& steps, double& eps) {
  const double dt = e_s1::delt;
  double u = tau / dt;
  if (e.inflength) u = 1.0;
  if (!(u >= 1.0)) {
    const double x = u * dt * 1e6;
    e_s7::tstepmin = std::min(e_s7::tstepmin, x);
    if (e_s7::ntldtwarn > 0) --e_s7::ntldtwarn;
    korva_warn(0, 0, 2, "Time step is too large for the tline/cable " + e.quoted() + ". ");
    korva_warn(0, 0, -1,
               "Reduce the time step to " + kv::trim(kv::fmt::format_record("(G23.16)", x)) +
                   " [us] or less, or Use pi section models.");
    u = 1.0;
  }
  // A delay no ring of the run can hold is reported, never converted.
  if (!(u < static_cast<double>(nd(44)))) short_of(e, "a group delay longer than TRAVWAVES-PH", 44, nd(44) + 1);
  // The pre-scan sized the ring by the same conversion.
  steps = kv::lines::buffer_steps(u, e.noint, false);
  eps = e.noint ? 0.0 : u - steps;
}

// Ring positions and H states of the model 2 lines before line l.
void ph_totals(int l, long& rings, long& states) {
  rings = states = 0;
  for (int k = 1; k < l; ++k) {
    const int n = e_s7ph::modeph(k);
    rings += static_cast<long>(n) * (e_s7ph::maxtauj(k) + 1);
    for (int g = 1; g <= e_s7ph::ng(k); ++g) states += static_cast<long>(n) * e_s7ph::nh(g, k);
  }
}

// Recursive-convolution factors of a pole a over a step of length h.
void conv_factors(cplx a, double h, cplx& e, cplx& lam, cplx& mu) {
  const cplx x = a * h;
  e = std::exp(-x);
  lam = (1.0 - (1.0 - e) / x) / a;
  mu = ((1.0 - e) / x - e) / a;
}

// Ends, options, name and conductor nodes of line l of a family whose
// conductor slots begin after s0.
void store_line(const kv::lines::LineFamily& f, int l, int s0, const Entry& e) {
  f.kss(l) = e.kss;
  f.mss(l) = e.mss;
  f.mode(l) = e.ncond;
  f.inflength(l) = e.inflength;
  f.tlname(l) = e.input_name;
  for (int g = 1; g <= e.ncond; ++g) {
    f.knode(s0 + g) = e.knodes[static_cast<std::size_t>(g) - 1];
    f.mnode(s0 + g) = e.mnodes[static_cast<std::size_t>(g) - 1];
  }
}

void read_model2(Entry& e, const Bases& b, Totals& t) {
  read_options(e, false);
  const int n = e.ncond;
  if (t.lineph + 1 > nd(41)) {
    name_line(e, "Line Name: ");
    stop_outmsg(30, nd(41));
  }
  if (n > nd(43)) short_of(e, "more conductors than MAXMODES-PH", 43, n);
  if (t.nlmodeuph + n > nd(42)) short_of(e, "more conductors than NUMMODES-PH", 42, t.nlmodeuph + n);
  const int l = ++t.lineph;
  const int s0 = t.nlmodeuph;
  store_line(*kv::lines::line_family(2), l, s0, e);
  const int r = entity_row(e, b, 2, l, s0);

  title(e);
  title(e);
  if (single<int>(e) != n) {
    conductor_count_block(e);
    invalid(e);
  }
  title(e);

  // Characteristic admittance, column by column; poles of 1e15 or more fold
  // into the constant matrix wherever they stand.
  const double dt = e_s1::delt;
  struct Pole {
    cplx a;
    std::vector<cplx> r;  // per row
  };
  std::vector<std::vector<Pole>> columns(static_cast<std::size_t>(n));
  for (auto& col : columns) {
    const int np = count_of(e, "more characteristic-admittance poles than MAXPOLES-PH", 49);
    for (int k = 0; k < np; ++k) {
      Pole p{-complex_pair(e), {}};
      if (p.a == 0.0) invalid(e);
      for (int i = 0; i < n; ++i) p.r.push_back(complex_pair(e));
      col.push_back(std::move(p));
    }
  }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) e_tlint::ycserd(i, j) = single<double>(e);
  for (int j = 1; j <= n; ++j) {
    int kept = 0;
    for (const Pole& p : columns[static_cast<std::size_t>(j - 1)]) {
      if (std::abs(p.a) >= kFoldedPole) {
        for (int i = 1; i <= n; ++i) e_tlint::ycserd(i, j) += (p.r[static_cast<std::size_t>(i - 1)] / p.a).real();
        continue;
      }
      ++kept;
      e_tlint::ycsera(j, kept) = p.a;
      for (int i = 1; i <= n; ++i) e_tlint::yckladd(i, j, kept) = p.r[static_cast<std::size_t>(i - 1)];
    }
    e_s7ph::nyc(j, l) = kept;
    for (int k = 1; k <= kept; ++k) {
      cplx alpha, lam, mu;
      conv_factors(e_tlint::ycsera(j, k), dt, alpha, lam, mu);
      e_s7ph::alfayc(k, j, l) = alpha;
      e_tlint::lambyc(j, k) = lam;
      e_tlint::muyc(j, k) = mu;
    }
    for (int i = 1; i <= n; ++i) {
      double g = e_tlint::ycserd(i, j);
      for (int k = 1; k <= kept; ++k) g += (e_tlint::yckladd(i, j, k) * e_tlint::lambyc(j, k)).real();
      e_s7ph::gyc(i, j, l) = g;
      e_s7::dm(i, j) = g;
    }
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= kept; ++k) {
        if (e_s7ph::npnt2 + 1 > nd(47))
          short_of(e, "more characteristic-admittance coefficients than YCSERC-PH", 47, e_s7ph::npnt2 + 1);
        e_s7ph::ycserc(++e_s7ph::npnt2) =
            e_tlint::yckladd(i, j, k) * (e_s7ph::alfayc(k, j, l) * e_tlint::lambyc(j, k) + e_tlint::muyc(j, k));
      }
  }

  // Propagation: delay groups with their poles and residues.
  title(e);
  title(e);
  const int ng = count_of(e, "more delay groups than MAXMODES-PH", 43);
  e_s7ph::ng(l) = ng;
  title(e);
  for (int g = 1; g <= ng; ++g) e_tlint::tau(g) = single<double>(e);
  title(e);
  std::vector<std::vector<cplx>> groups(static_cast<std::size_t>(ng));
  for (auto& poles : groups) {
    const int np = count_of(e, "more propagation poles than MAXPOLES-PH", 49);
    for (int k = 0; k < np; ++k) {
      poles.push_back(-complex_pair(e));
      if (poles.back() == 0.0) invalid(e);
    }
  }
  title(e);
  e_s7ph::npnt1[1] = e_s7ph::npnt1[0];
  int elem = e_s7ph::npnt4;
  for (int g = 1; g <= ng; ++g) {
    const auto& poles = groups[static_cast<std::size_t>(g - 1)];
    for (int i = 1; i <= n; ++i)
      for (int m = 1; m <= n; ++m) {
        if (++elem > nd(45)) short_of(e, "more propagation constant terms than PROP-PH", 45, elem);
        e_s7ph::gh(elem) = 0.0;
        for (const cplx& a : poles) {
          const cplx res = complex_pair(e);
          if (std::abs(a) < kFoldedPole) {
            if (e_s7ph::npnt1[0] + 1 > nd(46))
              short_of(e, "more propagation residues than HSERC-PH", 46, e_s7ph::npnt1[0] + 1);
            e_s7ph::hserc(++e_s7ph::npnt1[0]) = res;
          } else {
            e_s7ph::gh(elem) += (res / a).real();
          }
        }
      }
    int kept = 0;
    for (const cplx& a : poles)
      if (std::abs(a) < kFoldedPole) e_tlint::hsera(g, ++kept) = a;
    e_s7ph::nh(g, l) = kept;
  }
  int maxtauj = 0;
  for (int g = 1; g <= ng; ++g) {
    int steps = 0;
    double eps = 0.0;
    group_delay(e, e_tlint::tau(g), steps, eps);
    e_s7ph::tauj(l, g) = steps;
    e_s7ph::epsarr(l, g) = eps;
    maxtauj = std::max(maxtauj, steps);
    e_s7ph::pek2(g, l) = 2;
  }
  e_s7ph::ppek(l) = 0;
  e_s7ph::maxtauj(l) = maxtauj;
  long rings = 0, states = 0;
  ph_totals(l, rings, states);
  rings += static_cast<long>(n) * (maxtauj + 1);
  for (int g = 1; g <= ng; ++g) states += static_cast<long>(n) * e_s7ph::nh(g, l);
  if (rings > nd(44)) short_of(e, "more history buffer entries than TRAVWAVES-PH", 44, static_cast<int>(std::min<long>(rings, 2147483647L)));
  if (states > nd(48)) short_of(e, "more propagation states than XHK-PH", 48, static_cast<int>(states));

  for (int g = 1; g <= ng; ++g) {
    const double eps = e_s7ph::epsarr(l, g);
    for (int i = 1; i <= n; ++i)
      for (int m = 1; m <= n; ++m) {
        const int el = ++e_s7ph::npnt4;
        for (int k = 1; k <= e_s7ph::nh(g, l); ++k) {
          const cplx res = e_s7ph::hserc(++e_s7ph::npnt1[1]);
          const cplx a = e_tlint::hsera(g, k);
          if (eps > 0.01 && eps < 0.99) {
            cplx e1, l1, m1, e2, l2, m2;
            conv_factors(a, eps * dt, e1, l1, m1);
            conv_factors(a, (1.0 - eps) * dt, e2, l2, m2);
            e_s7ph::alfah(k, g, l) = e1 * e2;
            e_s7ph::gh(el) += (res * l2).real();
            e_s7ph::betah(k, g, l) = e2 * l1 + m2;
            e_s7ph::gammah(k, g, l) = e1 * e2 * l2 + e2 * m1;
          } else {
            cplx e1, l1, m1;
            conv_factors(a, dt, e1, l1, m1);
            e_s7ph::alfah(k, g, l) = e1;
            e_s7ph::gh(el) += (res * l1).real();
            e_s7ph::betah(k, g, l) = 0.0;
            e_s7ph::gammah(k, g, l) = e1 * l1 + m1;
          }
        }
      }
  }
  t.nlmodeuph += n;
  finish_line(e, r, e.kss, e.mss, e_s7ph::knodeph, e_s7ph::mnodeph, s0);
}

// The name of an MFDTD line in its messages: 20 characters.
std::string mfd_name(const Entry& e) { return kv::pad(e.input_name, 20).substr(0, 20); }

[[noreturn]] void mfd_stop(const Entry& e, std::initializer_list<const char*> lines) {
  std::cout << "ERROR: MFDTD line: " << mfd_name(e) << '\n';
  for (const char* line : lines) write_free(std::cout, line);
  korva_quit("DSLINT", 0);
}

void read_model3(Entry& e, const Bases& b, Totals& t, const std::string& model_line) {
  int ncond = -1;
  if (lr::read_values(std::string_view(model_line).substr(6, 2), &ncond) != lr::Status::ok) invalid(e);
  const int n = e.ncond;
  if (ncond != n) {
    conductor_count_block(e);
    invalid(e);
  }
  read_options(e);
  if (t.linemfd + 1 > nd(53)) {
    name_line(e, "Line Name: ");
    stop_outmsg(30, nd(53));
  }
  if (n > nd(55)) short_of(e, "more conductors than MAXMODES-MFDTD", 55, n);
  if (t.nlmodeumfd + n > nd(54)) short_of(e, "more conductors than NUMMODES-MFDTD", 54, t.nlmodeumfd + n);
  const int l = ++t.linemfd;
  const int s0 = t.nlmodeumfd;
  store_line(*kv::lines::line_family(3), l, s0, e);
  const int r = entity_row(e, b, 3, l, s0);

  peek(e);
  const double v = single<double>(e);
  const double len = single<double>(e);
  for (Array<double, 2>* m : {&e_tlint::rmfd, &e_tlint::dlmfd, &e_tlint::gmfd, &e_tlint::cmfd})
    for (int i = 1; i <= n; ++i)
      for (int j = i; j <= n; ++j) (*m)(i, j) = (*m)(j, i) = single<double>(e);
  const int np = count_of(e, "more poles than MAXPOLES-MFDTD", 56);
  e_s7mfd::npolesmfd(l) = np;
  for (int p = 1; p <= np; ++p) {
    e_s7mfd::alphamfd(p, l) = single<cplx>(e);
    if (e_s7mfd::alphamfd(p, l) == 0.0) invalid(e);
    for (int i = 1; i <= n; ++i)
      for (int j = i; j <= n; ++j) e_s7mfd::aimfd(i, j, p, l) = e_s7mfd::aimfd(j, i, p, l) = single<cplx>(e);
  }

  const double dt = e_s1::delt;
  double dx = v * dt;
  if (!(dx > 0.0))
    mfd_stop(e, {"Value entered for maximum velocity is less than", "or equal to 0.0.  Please choose a positive",
                 "value (typically around 2.99E+08 m/s)."});
  if (!(len > 0.0)) mfd_stop(e, {"Line length must be greater than 0.0!"});
  const int segments = mfdtd_segments(len, dx);
  if (segments < 1)
    mfd_stop(e, {"Number of spacial segments is less than 1.", "Selected KORVA time step is not sufficiently",
                 "small for specified line length.  Please", "reduce KORVA time step."});
  dx = len / segments;
  e_s7mfd::nmfd(l) = segments;
  e_s7mfd::dxmfd(l) = dx;
  std::cout << "MFDTD line: " << mfd_name(e) << '\n';
  if (segments == 1) {
    write_free(std::cout, "Number of spacial segments is 1.  This line may");
    write_free(std::cout, "be replaced with a Coupled PI-Section");
    write_free(std::cout, "equivalent.");
    korva_warn(0, 0, 1, "Check Non-standard Messages for Tline/Cable Warnings");
  } else {
    kv::fmt::write_record(std::cout, "('Number of spacial segments = ',I6)", segments);
    kv::fmt::write_record(std::cout, "('Spacial segment length (dx) = ',G18.6)", dx);
  }
  if (segments >= nd(57))
    short_of(e, "more segment ends than MAXINC-MFDTD", 57, segments < 2147483647 ? segments + 1 : segments);

  mgama(np, n, l);
  mzeta1(np, n, dt, l);
  mxhi1(np, n, dt, l);
  mzeta2(np, dt, l);
  mxhi2(np, dt, l);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const double R = e_tlint::rmfd(i, j), L = e_tlint::dlmfd(i, j), G = e_tlint::gmfd(i, j),
                   C = e_tlint::cmfd(i, j), gm = e_tlint::gamamfd(i, j);
      const double z1 = e_s7mfd::zeta1mfd(i, j, l), x1 = e_s7mfd::xhi1mfd(i, j, l);
      e_s7mfd::zplusimfd(i, j, l) = (L / dt + R / 2.0 - gm / 2.0 - z1) * dx;
      e_s7mfd::zminusmfd(i, j, l) = (L / dt - R / 2.0 + gm / 2.0 - 2.0 * z1 - x1) * dx;
      e_s7mfd::yplusimfd(i, j, l) = e_s7mfd::yplusmfd(i, j, l) = (C / dt + G / 2.0) * dx;
      e_s7mfd::yminusmfd(i, j, l) = (C / dt - G / 2.0) * dx;
      e_s7mfd::yhmfd(i, j, l) = (G - C / dt) * dx;
      e_s7::dm(i, j) = (C / dt + G) * dx;
    }
  mmat_inv(e_s7mfd::zplusimfd, n, l);
  mmat_inv(e_s7mfd::yplusimfd, n, l);
  t.nlmodeumfd += n;
  finish_line(e, r, e.kss, e.mss, e_s7mfd::knodemfd, e_s7mfd::mnodemfd, s0);
}

void read_entry(Entry& e, const Bases& b, Totals& t) {
  const std::string first = text_record(e);
  if (first.starts_with("TELMA Line Constants")) {
    e.new_form = true;
    read_new_header(e, b);
    if (e.flag == 2) {
      client_row(e, b);
      return;
    }
    e.page_file = fnames::filename;
    fnames::filename = kv::pad(e.file, 72);
    korva_openfile1(1);
    e.file_open = true;
    peek(e);
  }
  const std::string model_line = e.new_form ? text_record(e) : first;
  const int model = model_of(model_line);
  switch (model) {
    case 1:
      read_model1(e, b, t);
      return;
    case 2:
    case 3:
      if (!e.new_form) invalid(e);  // phase-domain and MFDTD lines come in files only
      if (model == 2)
        read_model2(e, b, t);
      else
        read_model3(e, b, t, model_line);
      return;
    default:
      read_model0(e, b, t);
  }
}

// End of a section: totals stored back, the new per-step values cleared.
void finish_section(const Totals& start, const Totals& t) {
  e_s7::line = t.line;
  e_s7ph::lineph = t.lineph;
  e_s7mfd::linemfd = t.linemfd;
  for (int s = start.nlmodeu + 1; s <= t.nlmodeu; ++s) {
    e_s7::m1(s) = 1;
    e_s7::vdck(s) = e_s7::vdcm(s) = 0.0;
    e_s7::ck(s) = e_s7::cm(s) = e_s7::ckk(s) = e_s7::cmm(s) = 0.0;
  }
  for (int p = start.npolau + 1; p <= t.npolau; ++p) e_s7::ska(p) = e_s7::sma(p) = 0.0;
  for (int p = start.npolzu + 1; p <= t.npolzu; ++p) e_s7::cky(p) = e_s7::cmy(p) = 0.0;
  for (int p = start.ntwbufu + 1; p <= t.ntwbufu; ++p)
    e_s7::bk(p) = e_s7::bm(p) = e_s7::vk(p) = e_s7::vm(p) = 0.0;
  e_s7::ntwbufu = t.ntwbufu;
  e_s7::ntermtu = t.ntermtu;
  e_s7::npoltu = t.npoltu;
  e_s7::npolau = t.npolau;
  e_s7::npolzu = t.npolzu;
  e_s7::nlmodeu = t.nlmodeu;
  e_s7ph::nlmodeuph = t.nlmodeuph;
  e_s7mfd::nlmodeumfd = t.nlmodeumfd;
#ifdef KORVA_BOUNDS_CHECK
  kv::lines::check_line_tables();
  kv::lines::check_prescan_sizes();
#endif
}

}  // namespace

void korva_dslintssn(int ss_base, int& kss, int& mss) {
  if (kv::rtrim(fnames::section).substr(0, 7) != "TLINES:") return;
  if (kss > 0 && mss > 0) {
    const int size = static_cast<int>(telmav3::subs.size());
    for (int* ss : {&kss, &mss}) {
      const long k = static_cast<long>(ss_base) + *ss;
      if (k > size) {
        write_free(std::cout, "ERROR: DSLINT: page subsystem " + std::to_string(*ss) +
                                  " lies outside the SUBS: map of " + std::to_string(size) + " entries");
        korva_quit("DSLINTSSN", 1);
      }
      *ss = telmav3::subs(static_cast<int>(k));
    }
  } else if (kss == 0 || mss == 0) {
    write_free(std::cout, "ERROR: DSLINT: Zero subsystem number in TLine data");
    korva_quit("DSLINTSSN", 1);
  }
  korva_checkssn(kss);
  korva_checkssn(mss);
}

void dslint(int node_base, int ss_base, int cscs_base, int cscr_base) {
  e_warn::comp_id1 = 0;
  e_warn::comp_id2 = 0;
  fnames::dumlin = initstr72();
  const std::string section = fnames::section;
  if (section != "TLINES:" && section != "GLOBAL_TLINES:") return;
  const Bases bases{node_base, ss_base, cscs_base, cscr_base};
  const Totals start = Totals::take();
  Totals totals = start;
  for (;;) {
    rdcmnt();
    if (fnames::section != section) break;
    if (!rdcmnt_data_waiting()) continue;  // the same section word again
    Entry entry;
    entry.section = section;
    read_entry(entry, bases, totals);
  }
  finish_section(start, totals);
}
