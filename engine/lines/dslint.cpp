// engine/lines/dslint.cpp: the line reader. Takes the entries of one
// "TLINES:" or "GLOBAL_TLINES:" section, reads their line-constants files
// through the walks of line_records.h, sets up each line in its model's
// tables and stamps its conductance matrix into the subsystems at its ends.
// After the parts every model shares (entry header, rows, travel times,
// stamping) come the four models, each in one section: what it does with
// the values of its records, record by record.
#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/node_maps.h"
#include "hostlink/messages.h"
#include "lines/fd_lines.h"
#include "lines/fit_passivity.h"
#include "lines/line_records.h"
#include "lines/line_tables.h"
#include "lines/lines.h"
#include "lines/travel_time.h"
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

using kv::fmt::message_real;
using kv::fmt::write_free;
namespace lr = kv::listread;
namespace kl = kv::lines;
using kl::cplx;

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
struct Entry final : kl::ReadFailure {
  explicit Entry(const std::string& section) : in(section, *this) {}
  kl::EntryInput in;
  std::string name;  // display name: the file name up to its first "."
  std::string input_name, file;
  int ncond = 0, flag = 0, kss = 0, mss = 0;
  std::vector<int> knodes, mnodes;  // absolute once the header is checked
  // k-end send first, count, receive first, count; then the same of the m end.
  int ranges[8] = {1, 0, 1, 0, 1, 0, 1, 0};
  std::string rec2, rec3, rec4;  // the header records, for the messages

  std::string quoted() const { return "'" + name + "'"; }
  // The record just read is not valid.
  [[noreturn]] void invalid() override;
  // The entry ends before all its records were read.
  [[noreturn]] void cut_short() override;
};

// "Line/Cable Name: " before a message of a new-form entry.
void name_line(const Entry& e, const char* label = "Line/Cable Name: ") {
  if (e.in.new_form) write_free(std::cout, label, e.quoted());
}

[[noreturn]] void stop_outmsg(int n, int i1 = 0, int i2 = 0, int i3 = 0,
                              const std::string& text = fnames::dumlin) {
  outmsg(n, i1, i2, i3, 0.0, 0.0, text);
  korva_quit("DSLINT", 0);  // not reached: the message ends the run
}

void Entry::invalid() {
  name_line(*this);
  stop_outmsg(37, 0, 0, 0, fnames::dumlin);
}

void Entry::cut_short() {
  name_line(*this);
  stop_outmsg(4, 0, 0, 0, fnames::dumlin);
}

// A table of the run is too small for the line.
[[noreturn]] void short_of(const Entry& e, const char* what, int k, int wanted) {
  write_free(std::cout, std::string("ERROR: DSLINT: ") + what + " (ND" + std::to_string(k) + "): " +
                            std::to_string(wanted) + " needed, " + std::to_string(nd(k)) +
                            " available, at line/cable " + e.quoted());
  korva_quit("DSLINT", 1);
}

// A pole as the files write a complex value: "(re,im)".
std::string pole_text(cplx p) {
  return "(" + kv::fmt::real_free(p.real()) + "," + kv::fmt::real_free(p.imag()) + ")";
}

// A fitted pole p (where it lies in the s-plane) whose real part is not
// negative: the recursive convolution of its fit would grow without bound
// whatever the network does, so the line is refused before it runs.
bool unstable(cplx p) { return !(p.real() < 0.0); }

[[noreturn]] void unstable_pole(const Entry& e, cplx p, const std::string& fit) {
  write_free(std::cout, "ERROR: DSLINT: pole " + pole_text(p) + " of the " + fit + " of line/cable " +
                            e.quoted() + " has a real part that is not negative:");
  write_free(std::cout, "its recursive convolution grows without bound. A fitted pole must lie in the "
                        "left half-plane.");
  korva_quit("DSLINT", 1);
}

// The 28 lines of a conductor count that differs from the entry's.
[[noreturn]] void conductor_count_differs(Entry& e) {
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
  e.invalid();
}

// A count read from the file, checked before it sizes anything.
int count_of(Entry& e, int n, const char* what, int k) {
  if (n < 0) e.invalid();
  if (n > nd(k)) short_of(e, what, k, n);
  return n;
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

// Records 2 to 6 of a new-form entry: NCOND and the LNK role refused at
// once, an end record that cannot be read refused.
struct HeaderChecks final : kl::HeaderHandler {
  explicit HeaderChecks(Entry& entry) : e(entry) {}
  Entry& e;
  void counts(const kl::EntryHeader& h) override {
    if (h.ncond < 0 || h.ncond > nd(5)) {
      name_line(e);
      stop_outmsg(31, nd(5), e_s7::line, 0, h.counts_text);
    }
    if (h.flag < 0 || h.flag > 2) e.invalid();
  }
  bool end_unreadable() override { e.invalid(); }
};

// Records 2 to 6 of a new-form entry, and their checks in order.
void read_new_header(Entry& e, const Bases& b) {
  kl::EntryHeader h;
  HeaderChecks checks(e);
  kl::read_entry_header(e.in, checks, h);
  e.ncond = h.ncond;
  e.flag = h.flag;
  e.kss = h.k.ss;
  e.mss = h.m.ss;
  e.knodes = h.k.nodes;
  e.mnodes = h.m.nodes;
  for (int k = 0; k < 4; ++k) {
    e.ranges[k] = h.k.ranges[k];
    e.ranges[4 + k] = h.m.ranges[k];
  }
  e.rec2 = h.counts_text;
  e.rec3 = h.k.text;
  e.rec4 = h.m.text;
  e.input_name = h.input_name;
  if (h.named_file) {
    e.file = h.file;
    e.name = e.file.substr(0, std::min<std::size_t>(e.file.find('.'), 182));
  } else if (e.flag != 2) {
    e.invalid();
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
  const auto n = static_cast<std::size_t>(e.ncond);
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

// Where a line stands in its model's tables: its index, its entity row and
// the slot base of its conductors.
struct LineRows {
  int l = 0, r = 0, s0 = 0;
};

// Rows of a model 0 or 1 line; its new-form conductor nodes into its slots.
LineRows modal_rows(const Entry& e, const Bases& b, Totals& t, int model) {
  if (t.line + 1 > nd(6)) {
    name_line(e, "Line Name: ");
    stop_outmsg(30, nd(6));
  }
  const int n = e.ncond;
  if (t.nlmodeu + n > nd(36)) short_of(e, "more line modes than NUMMODES", 36, t.nlmodeu + n);
  if (static_cast<long>(t.ntermtu) + static_cast<long>(n) * n > nd(32))
    short_of(e, "more transformation entries than TRANSFORMS", 32, t.ntermtu + n * n);
  LineRows rows;
  rows.l = ++t.line;
  e_s7::kss(rows.l) = e.kss;
  e_s7::mss(rows.l) = e.mss;
  e_s7::mode(rows.l) = n;
  e_s7::model(rows.l) = model;
  e_s7::inflength(rows.l) = false;
  e_s7::tlname(rows.l) = e.input_name;
  rows.s0 = t.nlmodeu;
  rows.r = entity_row(e, b, model, rows.l, rows.s0);
  if (e.in.new_form)
    for (int g = 1; g <= n; ++g) {
      e_s7::knode(rows.s0 + g) = e.knodes[static_cast<std::size_t>(g) - 1];
      e_s7::mnode(rows.s0 + g) = e.mnodes[static_cast<std::size_t>(g) - 1];
    }
  return rows;
}

// The tables of the phase-domain and MFDTD families: lines (ND table), the
// conductors of one line (ND widest) and of all lines (ND all).
struct FamilyDims {
  int table, widest, all;
  const char* too_wide;
  const char* too_many;
};
constexpr FamilyDims kPhaseDims{41, 43, 42, "more conductors than MAXMODES-PH", "more conductors than NUMMODES-PH"};
constexpr FamilyDims kMfdtdDims{53, 55, 54, "more conductors than MAXMODES-MFDTD",
                                "more conductors than NUMMODES-MFDTD"};

// Rows of a model 2 or 3 line after its running line and slot counts; its
// ends, options, name and conductor nodes stored.
LineRows family_rows(const Entry& e, const Bases& b, int model, int& lines, int slots, const FamilyDims& d) {
  const int n = e.ncond;
  if (lines + 1 > nd(d.table)) {
    name_line(e, "Line Name: ");
    stop_outmsg(30, nd(d.table));
  }
  if (n > nd(d.widest)) short_of(e, d.too_wide, d.widest, n);
  if (slots + n > nd(d.all)) short_of(e, d.too_many, d.all, slots + n);
  LineRows rows;
  rows.l = ++lines;
  rows.s0 = slots;
  const kl::LineFamily& f = *kl::line_family(model);
  f.kss(rows.l) = e.kss;
  f.mss(rows.l) = e.mss;
  f.mode(rows.l) = n;
  f.inflength(rows.l) = e.in.inflength;
  f.tlname(rows.l) = e.input_name;
  for (int g = 1; g <= n; ++g) {
    f.knode(rows.s0 + g) = e.knodes[static_cast<std::size_t>(g) - 1];
    f.mnode(rows.s0 + g) = e.mnodes[static_cast<std::size_t>(g) - 1];
  }
  rows.r = entity_row(e, b, model, rows.l, rows.s0);
  return rows;
}

// ------------------------------------------------ travel times, stamps

// Travel time tau (ms) of mode g of a model 0 or 1 line into the slot's
// steps and fraction.
void travel_time(const Entry& e, int s, int g, double tau, Totals& t) {
  const double dt = e_s1::delt;
  double u = kl::travel_steps(tau, dt);
  if (!(u >= 1.0)) {
    const double x = u * dt * 1e6;
    e_s7::tstepmin = std::min(e_s7::tstepmin, x);
    const bool last = e_s7::ntldtwarn > 0 && --e_s7::ntldtwarn == 0;
    korva_warn(0, 0, 2, "Time step is too large for the tline/cable " + e.quoted() + ". ");
    korva_warn(0, 0, -1,
               "Reduce the time step to " + kv::trim(kv::fmt::format_record("(G23.16)", x)) +
                   " [us] or less, or Use pi section models.");
    if (last) kl::short_travel_summary(false);
    u = 1.0;
  }
  if (e.in.inflength) u = 1.0;
  // More steps than any buffer can hold are reported, never converted.
  const double limit = static_cast<double>(nd(31)) + 1.0;
  int steps = 0;
  double fraction = 0.0;
  if (!(u < limit)) {
    steps = static_cast<int>(std::min(u, 99999.0));
  } else {
    steps = kl::buffer_steps(u, e.in.noint, e.in.inflength);
    if (!e.in.noint) fraction = u - steps;
  }
  e_s7::nt(s) = steps;
  e_s7::fnt(s) = fraction;
  if (!(u < limit) || t.ntwbufu + steps > nd(31)) {
    name_line(e);
    stop_outmsg(36, steps, g, nd(31));
  }
  t.ntwbufu += steps;
}

// The header of a model 0 or 1 line: in the new form its NCOND must be the
// entry's; in the old form it gives the entry NCOND and its page-relative
// subsystems. True for the old form.
bool old_form_header(Entry& e, int ncond, int kss, int mss) {
  if (e.in.new_form) {
    if (ncond != e.ncond) conductor_count_differs(e);
    return false;
  }
  e.ncond = ncond;
  e.kss = kss;
  e.mss = mss;
  return true;
}

// Old-form nodes of the mode record of slot s: absolute, in the line's
// subsystems.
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

// The end of every line: its file closed, G stamped at its ends (a server
// end only at its own) and kept in the entity's row.
void finish_line(Entry& e, const LineRows& rows, int model) {
  e.in.close_file();
  const kl::LineFamily& f = *kl::line_family(model);
  const int n = e.ncond;
  stamp_end(f.kss(rows.l), f.knode, rows.s0, n, e);
  if (e.flag != 1) stamp_end(f.mss(rows.l), f.mnode, rows.s0, n, e);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) e_s7::globaldm(i, j, rows.r) = e_s7::dm(i, j);
}

// ------------------------------------------------- model 0: Bergeron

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

// A travelling-wave line with lumped losses, from its header to its stamps.
class BergeronSetup final : public kl::BergeronHandler {
 public:
  BergeronSetup(Entry& e, const Bases& b, Totals& t) : e_(e), b_(b), t_(t) {}

  bool header(const kl::BergeronHeader& h) override {
    h_ = h;
    if (old_form_header(e_, h.ncond, h.kss, h.mss)) {
      if (e_.ncond < 0 || e_.ncond > nd(5)) stop_outmsg(31, nd(5), e_s7::line);
      korva_dslintssn(b_.ss, e_.kss, e_.mss);
    }
    header_text_ = fnames::dumlin;
    if (h.fhigh < -0.5 || std::isnan(h.length)) e_.invalid();
    rows_ = modal_rows(e_, b_, t_, 0);
    return true;
  }

  void options_read() override {
    e_s7::inflength(rows_.l) = e_.in.inflength;
    if (!valid_ss(e_.kss)) {
      name_line(e_, "Line Name: ");
      stop_outmsg(32, e_s7::line, 0, 0, header_text_);
    }
    if (!valid_ss(e_.mss)) {
      name_line(e_, "Line Name: ");
      stop_outmsg(33, e_s7::line, 0, 0, header_text_);
    }
    if (h_.flow > h_.fhigh) {
      name_line(e_, "Line Name: ");
      stop_outmsg(34, e_s7::line, 0, 0, header_text_);
    }
    if (h_.flow >= h_.fhigh) {
      e_s7::splitk(rows_.l) = 1.0;
    } else {
      const double flow = h_.flow > 0.0 ? h_.flow : 1.0;
      const double f = std::pow(10.0, (std::log10(flow) + std::log10(h_.fhigh)) / 2.0);
      e_s7::splitk(rows_.l) = 1.0 - std::exp(-e_s1::delt * kTwoPi * f);
    }
    t0_ = t_.ntermtu;
  }

  void mode(int g, const kl::BergeronMode& m) override {
    const double dt = e_s1::delt;
    const int n = e_.ncond;
    const int s = rows_.s0 + g;
    const int tg = t_.ntermtu;
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) {
      e_s7::ti(tg + j) = m.t[static_cast<std::size_t>(j) - 1];
      sum += std::abs(m.t[static_cast<std::size_t>(j) - 1]);
    }
    if (!e_.in.new_form) old_form_nodes(e_, b_, s, m.k, m.m);
    // A negative lumped resistance feeds the waves energy on every pass:
    // they grow without bound, whatever terminates the line.
    for (const double r : {m.rk, m.rm})
      if (r < 0.0) {
        std::cout << "ERROR: Travelling-wave line " << e_.quoted() << '\n';
        write_free(std::cout, "Mode " + std::to_string(g) + ": its series resistance is " + message_real(r));
        write_free(std::cout, "ohm per unit length, below 0.");
        write_free(std::cout, "A negative R gives the waves energy on every");
        write_free(std::cout, "pass, and they grow without bound.");
        write_free(std::cout, "Please enter R of at least 0.");
        korva_quit("DSLINT", 0);
      }
    // A mode whose surge impedance and lumped loss leave no admittance.
    const double rq = 0.25 * m.rk * h_.length, rmq = 0.25 * m.rm * h_.length;
    if (!(m.zc + rq > 0.0) || !(m.zc + rmq > 0.0)) e_.invalid();
    travel_time(e_, s, g, m.tau, t_);
    e_s7::a0y(s) = 1.0 / (m.zc + rq);
    e_s7::a0a(s) = 0.0;
    for (int j = 1; j <= n; ++j) e_s7::npolet(tg + j) = 0;
    if (sum < 1e-6) builtin_ = true;
    const double hk = (m.zc - rq) / (m.zc + rq), hm = (m.zc - rmq) / (m.zc + rmq);
    e_s7::fk(s, 1) = (hk + 1.0) * 0.5;
    e_s7::fk(s, 2) = (1.0 - hk) * 0.5;
    e_s7::fm(s, 1) = (hm + 1.0) * 0.5;
    e_s7::fm(s, 2) = (1.0 - hm) * 0.5;
    if (g == 1)
      e_s7::shapek(1, rows_.l) = 1.0 - std::exp(h_.tau1 > 1e-10 ? -dt * 1000.0 / h_.tau1 : -dt * 1000.0);
    if (g == n && n > 1)
      e_s7::shapek(2, rows_.l) = h_.tau2 > 1e-10 ? 1.0 - std::exp(-dt * 1000.0 / h_.tau2) : 1.0;
    e_s7::npolea(s) = 0;
    e_s7::npolez(s) = 0;
    t_.ntermtu += n;
    ++t_.nlmodeu;
  }

  void finish() {
    if (builtin_) builtin_transformation(t0_, e_.ncond);
    modal_conductance(rows_.s0, t0_, e_.ncond);
    finish_line(e_, rows_, 0);
  }

 private:
  Entry& e_;
  const Bases& b_;
  Totals& t_;
  kl::BergeronHeader h_;
  std::string header_text_;  // the header record, for its messages
  LineRows rows_;
  int t0_ = 0;  // transformation entries before the line's
  bool builtin_ = false;
};

// -------------------------------------------------- model 1: FRE-DEP

// One rational fit: constant term, negated poles and residues.
struct Rational {
  double k0 = 0.0;
  std::vector<cplx> a, r;
  int n() const { return static_cast<int>(a.size()); }
};

// The too-many-poles warning of a fit.
void too_many_poles(const Entry& e) {
  name_line(e, "Line/Cable Name :");
  outmsg(276, nd(8), 0, 0, 0.0, 0.0, fnames::dumlin);
}

// An old-form fit (the zeros and poles of its factored form, already cut to
// ND8) in partial fractions. Corner values of 1e15 or more end the lists; the
// attenuation fit keeps fewer zeros than poles. A pole or zero at 0, or two
// equal poles, is not a valid fit.
Rational partial_fractions(Entry& e, const kl::Fit& f, int index) {
  int m = f.zeros, n = f.poles;
  for (int i = 1; i <= m; ++i) e_s7::z(i) = f.z[static_cast<std::size_t>(i - 1)];
  for (int i = 1; i <= n; ++i) e_s7::p(i) = f.p[static_cast<std::size_t>(i - 1)].real();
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
      if (index == kl::kAttenuationFit) {
        if (m >= n) m = n - 1;
      } else {
        m = std::min(m, n);
      }
      break;
    }
  }
  m = std::max(m, 0);
  n = std::max(n, 0);
  double k = f.k, constant = 0.0;
  if (!frac(m, n, k, constant, 1)) e.invalid();
  Rational r;
  r.k0 = constant;
  for (int i = 1; i <= n; ++i) {
    r.a.emplace_back(e_s7::p(i), 0.0);
    r.r.emplace_back(e_s7::a(i), 0.0);
  }
  return r;
}

// A modal frequency-dependent line, from its model line to its stamps.
class FreDepSetup final : public kl::FreDepHandler {
 public:
  FreDepSetup(Entry& e, const Bases& b, Totals& t) : e_(e), b_(b), t_(t) {}

  bool header(const kl::FreDepHeader& h) override {
    if (old_form_header(e_, h.ncond, h.kss, h.mss)) {
      const std::string line = fnames::dumlin;
      korva_dslintssn(b_.ss, e_.kss, e_.mss);
      if (e_.ncond < 0 || e_.ncond > nd(5)) stop_outmsg(31, nd(5), e_s7::line, 0, line);
      if (!valid_ss(e_.kss)) stop_outmsg(32, e_s7::line, 0, 0, line);
      if (!valid_ss(e_.mss)) stop_outmsg(33, e_s7::line, 0, 0, line);
    }
    rows_ = modal_rows(e_, b_, t_, 1);
    return true;
  }

  void options_read() override {
    e_s7::inflength(rows_.l) = e_.in.inflength;
    t0_ = t_.ntermtu;
  }

  void mode(int g, const kl::TravelRecord& r) override {
    g_ = g;
    next_fit_ = kl::kSurgeFit;
    s_ = rows_.s0 + g;
    tg_ = t_.ntermtu;
    e_s7::fk(s_, 1) = e_s7::fk(s_, 2) = e_s7::fm(s_, 1) = e_s7::fm(s_, 2) = 0.0;
    for (int j = 1; j <= e_.ncond; ++j) e_s7::ti(tg_ + j) = 0.0;
    if (!e_.in.new_form) old_form_nodes(e_, b_, s_, r.k, r.m);
    travel_time(e_, s_, g, r.tau, t_);
  }

  // Poles beyond ND8 are dropped with a warning; old-form zeros are read to
  // stay in step with the file, and those beyond ND8 dropped.
  void fit_counts(kl::Fit& f) override {
    fit_ = next_fit_++;
    if (f.poles > nd(8)) {
      too_many_poles(e_);
      f.poles = nd(8);
    }
    f.keep = nd(8);
  }
  void fit_zeros(kl::Fit& f) override {
    if (f.zeros > nd(8)) {
      too_many_poles(e_);
      f.zeros = nd(8);
    }
  }
  void fit_poles(const kl::Fit& f) override {
    for (const cplx& p : f.p)
      if (p == 0.0) e_.invalid();
    // The poles of the transformation fits take no part in the step.
    if (fit_ < kl::kFirstTransformFit)
      for (const cplx& p : f.p)
        if (unstable(p)) unstable_pole(e_, p, fit_name());
  }

  void fit(int, int index, kl::Fit& f) override {
    Rational fit;
    if (e_.in.new_form) {
      fit.k0 = f.k;
      for (const cplx& p : f.p) fit.a.push_back(-p);
      fit.r = f.r;
    } else {
      fit = partial_fractions(e_, f, index);
      // A corner value p of the factored form puts its pole at s = -p.
      if (index < kl::kFirstTransformFit)
        for (const cplx& a : fit.a)
          if (unstable(-a))
            unstable_pole(e_, {-a.real(), 0.0},
                          fit_name() + " (corner value " + kv::fmt::real_free(a.real()) + ")");
    }
    if (index == kl::kSurgeFit) {
      surge_impedance(fit);
      zc_ = {fit.k0, fit.a, fit.r};
    } else if (index == kl::kAttenuationFit) {
      attenuation(fit);
      kv::lines::check_fre_dep_mode(e_.quoted(), g_, {fit.k0, fit.a, fit.r}, zc_);
    } else {
      const int j = index - kl::kFirstTransformFit + 1;
      e_s7::npolet(tg_ + j) = fit.n();
      e_s7::ti(tg_ + j) = fit.k0;
      if (j == e_.ncond) {
        t_.ntermtu += e_.ncond;
        ++t_.nlmodeu;
      }
    }
  }

  void finish() {
    modal_conductance(rows_.s0, t0_, e_.ncond);
    finish_line(e_, rows_, 1);
  }

 private:
  std::string fit_name() const {
    return std::string(fit_ == kl::kSurgeFit ? "surge-impedance" : "attenuation") + " fit of mode " +
           std::to_string(g_);
  }

  void surge_impedance(const Rational& zc) {
    const double dt = e_s1::delt;
    if (t_.npolzu + zc.n() > nd(35))
      short_of(e_, "more surge-impedance poles than SURGEPOLES", 35, t_.npolzu + zc.n());
    double z = zc.k0;
    e_s7::npolez(s_) = zc.n();
    for (int i = 0; i < zc.n(); ++i) {
      const int q = ++t_.npolzu;
      const cplx a = zc.a[static_cast<std::size_t>(i)];
      const cplx req = zc.r[static_cast<std::size_t>(i)] * (1.0 - std::exp(-a * dt)) / a;
      if (req == 0.0) e_.invalid();  // a pole without residue leaves zgc undefined
      e_s7::zreq(q) = req;
      e_s7::zgc(q) = std::exp(-a * dt) / req;
      z += req.real();
    }
    if (z == 0.0 || !std::isfinite(z)) e_.invalid();
    e_s7::a0y(s_) = 1.0 / z;
  }

  void attenuation(const Rational& at) {
    const double dt = e_s1::delt;
    if (t_.npolau + at.n() > nd(34))
      short_of(e_, "more attenuation poles than ATTPOLES", 34, t_.npolau + at.n());
    e_s7::npolea(s_) = at.n();
    e_s7::a0a(s_) = at.k0;
    for (int i = 0; i < at.n(); ++i) {
      const int q = ++t_.npolau;
      const cplx a = at.a[static_cast<std::size_t>(i)], r = at.r[static_cast<std::size_t>(i)];
      const cplx x = a * dt, alpha = std::exp(-x);
      e_s7::alphaa(q) = alpha;
      e_s7::lamdaa(q) = (1.0 - (1.0 - alpha) / x) * r / a;
      e_s7::mua(q) = ((1.0 - alpha) / x - alpha) * r / a;
    }
  }

  Entry& e_;
  const Bases& b_;
  Totals& t_;
  LineRows rows_;
  int t0_ = 0;        // transformation entries before the line's
  int s_ = 0, tg_ = 0;  // the present mode's slot and transformation entries before its row
  int g_ = 0;                    // the present mode
  int fit_ = 0, next_fit_ = 0;  // the fit being read (kl::FitIndex order), the next one
  kv::lines::PoleSum zc_;       // the present mode's surge impedance, for its passivity
};

// ------------------------------------------------ model 2: FRE-PHASE

constexpr double kFoldedPole = 1e15;

// Delay of a model 2 group (seconds) in whole steps and fraction.
void delay_steps(const Entry& e, double tau, int& steps, double& eps) {
  const double dt = e_s1::delt;
  double u = tau / dt;
  if (e.in.inflength) u = 1.0;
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
  steps = kl::buffer_steps(u, e.in.noint, false);
  eps = e.in.noint ? 0.0 : u - steps;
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

// A phase-domain frequency-dependent line or cable, from its options to its
// stamps. Poles of 1e15 or more fold into the constant terms wherever they
// stand.
class PhaseSetup final : public kl::PhaseHandler {
 public:
  PhaseSetup(Entry& e, const Bases& b, Totals& t) : e_(e), b_(b), t_(t) {}

  void options_read() override {
    rows_ = family_rows(e_, b_, 2, t_.lineph, t_.nlmodeuph, kPhaseDims);
  }

  bool conductors(int n) override {
    if (n != e_.ncond) conductor_count_differs(e_);
    columns_.resize(static_cast<std::size_t>(n));
    return true;
  }

  // Characteristic admittance, column by column.
  int yc_poles(int, int count) override {
    return count_of(e_, count, "more characteristic-admittance poles than MAXPOLES-PH", 49);
  }
  void yc_pole(int j, int, cplx pole) override {
    const cplx a = -pole;
    if (a == 0.0) e_.invalid();
    // A pole folded into the constant term has no convolution.
    if (std::abs(a) < kFoldedPole && unstable(pole))
      unstable_pole(e_, pole, "characteristic-admittance fit of column " + std::to_string(j));
    columns_[static_cast<std::size_t>(j - 1)].push_back({a, {}});
  }
  void yc_residue(int j, int, int, cplx r) override { columns_[static_cast<std::size_t>(j - 1)].back().r.push_back(r); }
  void yc_constant(int i, int j, double d) override { e_tlint::ycserd(i, j) = d; }

  void yc_read() override {
    const int n = e_.ncond, l = rows_.l;
    const double dt = e_s1::delt;
    fit_.n = n;
    fit_.yc_d.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i)
        fit_.yc_d[static_cast<std::size_t>((j - 1) * n + i - 1)] = e_tlint::ycserd(i, j);
      fit_.yc_a.emplace_back();
      fit_.yc_r.emplace_back();
      for (const Pole& p : columns_[static_cast<std::size_t>(j - 1)]) {
        fit_.yc_a.back().push_back(p.a);
        fit_.yc_r.back().push_back(p.r);
      }
    }
    for (int j = 1; j <= n; ++j) {
      int kept = 0;
      for (const Pole& p : columns_[static_cast<std::size_t>(j - 1)]) {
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
            short_of(e_, "more characteristic-admittance coefficients than YCSERC-PH", 47, e_s7ph::npnt2 + 1);
          e_s7ph::ycserc(++e_s7ph::npnt2) =
              e_tlint::yckladd(i, j, k) * (e_s7ph::alfayc(k, j, l) * e_tlint::lambyc(j, k) + e_tlint::muyc(j, k));
        }
    }
  }

  // Propagation: delay groups with their poles and residues.
  int groups(int count) override {
    const int ng = count_of(e_, count, "more delay groups than MAXMODES-PH", 43);
    e_s7ph::ng(rows_.l) = ng;
    groups_.resize(static_cast<std::size_t>(ng));
    e_s7ph::npnt1[1] = e_s7ph::npnt1[0];
    elem_ = e_s7ph::npnt4;
    return ng;
  }
  void group_delay(int g, double tau) override {
    e_tlint::tau(g) = tau;
    fit_.tau.push_back(tau);
  }
  int group_poles(int, int count) override {
    return count_of(e_, count, "more propagation poles than MAXPOLES-PH", 49);
  }
  void group_pole(int g, int, cplx pole) override {
    const cplx a = -pole;
    if (a == 0.0) e_.invalid();
    if (std::abs(a) < kFoldedPole && unstable(pole))
      unstable_pole(e_, pole, "propagation fit of delay group " + std::to_string(g));
    groups_[static_cast<std::size_t>(g - 1)].push_back(a);
    const auto nn = static_cast<std::size_t>(e_.ncond) * static_cast<std::size_t>(e_.ncond);
    fit_.h_a.resize(groups_.size());
    fit_.h_d.resize(groups_.size(), std::vector<double>(nn, 0.0));
    fit_.h_r.resize(groups_.size());
    fit_.h_a[static_cast<std::size_t>(g - 1)].push_back(a);
    fit_.h_r[static_cast<std::size_t>(g - 1)].emplace_back(nn, 0.0);
  }
  void term(int, int, int) override {
    if (++elem_ > nd(45)) short_of(e_, "more propagation constant terms than PROP-PH", 45, elem_);
    e_s7ph::gh(elem_) = 0.0;
  }
  void term_residue(int g, int i, int m, int k, cplx res) override {
    fit_.h_r[static_cast<std::size_t>(g - 1)][static_cast<std::size_t>(k - 1)]
            [static_cast<std::size_t>((i - 1) * e_.ncond + m - 1)] = res;
    const cplx a = groups_[static_cast<std::size_t>(g - 1)][static_cast<std::size_t>(k - 1)];
    if (std::abs(a) < kFoldedPole) {
      if (e_s7ph::npnt1[0] + 1 > nd(46))
        short_of(e_, "more propagation residues than HSERC-PH", 46, e_s7ph::npnt1[0] + 1);
      e_s7ph::hserc(++e_s7ph::npnt1[0]) = res;
    } else {
      e_s7ph::gh(elem_) += (res / a).real();
    }
  }

  void finish() {
    const int n = e_.ncond, l = rows_.l, ng = static_cast<int>(groups_.size());
    const double dt = e_s1::delt;
    for (int g = 1; g <= ng; ++g) {
      int kept = 0;
      for (const cplx& a : groups_[static_cast<std::size_t>(g - 1)])
        if (std::abs(a) < kFoldedPole) e_tlint::hsera(g, ++kept) = a;
      e_s7ph::nh(g, l) = kept;
    }
    int maxtauj = 0;
    for (int g = 1; g <= ng; ++g) {
      int steps = 0;
      double eps = 0.0;
      delay_steps(e_, e_tlint::tau(g), steps, eps);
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
    if (rings > nd(44)) short_of(e_, "more history buffer entries than TRAVWAVES-PH", 44, static_cast<int>(std::min<long>(rings, 2147483647L)));
    if (states > nd(48)) short_of(e_, "more propagation states than XHK-PH", 48, static_cast<int>(states));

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
    fit_.h_a.resize(groups_.size());
    fit_.h_d.resize(groups_.size(), std::vector<double>(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0));
    fit_.h_r.resize(groups_.size());
    kv::lines::check_phase_fit(e_.quoted(), fit_);
    t_.nlmodeuph += n;
    finish_line(e_, rows_, 2);
  }

 private:
  struct Pole {
    cplx a;
    std::vector<cplx> r;  // per row
  };
  Entry& e_;
  const Bases& b_;
  Totals& t_;
  LineRows rows_;
  std::vector<std::vector<Pole>> columns_;  // characteristic-admittance poles, per column
  std::vector<std::vector<cplx>> groups_;   // propagation poles, negated, per delay group
  int elem_ = 0;                            // the propagation term being read
  kv::lines::PhaseFit fit_;                 // the fit as read, for its passivity
};

// ---------------------------------------------------- model 3: MFDTD

// The name of an MFDTD line in its messages: 20 characters.
std::string mfd_name(const Entry& e) { return kv::pad(e.input_name, 20).substr(0, 20); }

[[noreturn]] void mfd_stop(const Entry& e, std::initializer_list<const char*> lines) {
  std::cout << "ERROR: MFDTD line: " << mfd_name(e) << '\n';
  for (const char* line : lines) write_free(std::cout, line);
  korva_quit("DSLINT", 0);
}

// A space-discretised line, from its model line to its stamps.
class MfdtdSetup final : public kl::MfdtdHandler {
 public:
  MfdtdSetup(Entry& e, const Bases& b, Totals& t) : e_(e), b_(b), t_(t) {}

  void model_line(const kl::MfdtdLine& line) override {
    if (line.ncond_read != lr::Status::ok) e_.invalid();
    if (line.ncond != e_.ncond) conductor_count_differs(e_);
  }
  bool options_read() override {
    rows_ = family_rows(e_, b_, 3, t_.linemfd, t_.nlmodeumfd, kMfdtdDims);
    return true;
  }
  void propagation(double v, double length) override {
    v_ = v;
    length_ = length;
  }
  void matrix(int which, int i, int j, double value) override {
    Array<double, 2>* const m[] = {&e_tlint::rmfd, &e_tlint::dlmfd, &e_tlint::gmfd, &e_tlint::cmfd};
    (*m[which])(i, j) = (*m[which])(j, i) = value;
  }
  bool poles(int count) override {
    e_s7mfd::npolesmfd(rows_.l) = count_of(e_, count, "more poles than MAXPOLES-MFDTD", 56);
    return true;
  }
  void pole(int p, cplx a) override {
    e_s7mfd::alphamfd(p, rows_.l) = a;
    if (a == 0.0) e_.invalid();
    if (unstable(a)) {
      std::cout << "ERROR: MFDTD line: " << mfd_name(e_) << '\n';
      write_free(std::cout, "Pole " + std::to_string(p) + " of the impedance fit, " + pole_text(a) +
                                ", has a real part that is");
      write_free(std::cout, "not negative: its recursive convolution grows");
      write_free(std::cout, "without bound. A fitted pole must lie in the");
      write_free(std::cout, "left half-plane.");
      korva_quit("DSLINT", 1);
    }
  }
  void residue(int p, int i, int j, cplx r) override {
    e_s7mfd::aimfd(i, j, p, rows_.l) = e_s7mfd::aimfd(j, i, p, rows_.l) = r;
  }

  void finish() {
    const int n = e_.ncond, l = rows_.l, np = e_s7mfd::npolesmfd(l);
    const double dt = e_s1::delt;
    check_losses(n);
    double dx = v_ * dt;
    if (!(dx > 0.0))
      mfd_stop(e_, {"Value entered for maximum velocity is less than", "or equal to 0.0.  Please choose a positive",
                    "value (typically around 2.99E+08 m/s)."});
    if (!(length_ > 0.0)) mfd_stop(e_, {"Line length must be greater than 0.0!"});
    const int segments = mfdtd_segments(length_, dx);
    if (segments < 1)
      mfd_stop(e_, {"Number of spacial segments is less than 1.", "Selected KORVA time step is not sufficiently",
                    "small for specified line length.  Please", "reduce KORVA time step."});
    dx = length_ / segments;
    e_s7mfd::nmfd(l) = segments;
    e_s7mfd::dxmfd(l) = dx;
    std::cout << "MFDTD line: " << mfd_name(e_) << '\n';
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
      short_of(e_, "more segment ends than MAXINC-MFDTD", 57, segments < 2147483647 ? segments + 1 : segments);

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
    check_courant(n, dt, dx);
    t_.nlmodeumfd += n;
    finish_line(e_, rows_, 3);
  }

 private:
  // A negative series resistance or shunt conductance feeds the waves
  // energy on every segment: the grid's values grow without bound whatever
  // the step. An element of the diagonal below 0 is named; a coupled
  // matrix with a negative eigenvalue is refused alike.
  void check_losses(int n) const {
    const struct {
      const Array<double, 2>& m;
      const char* what;
      const char* symbol;
      const char* unit;
    } kinds[] = {{e_tlint::rmfd, "series resistance", "R", "ohm/m"},
                 {e_tlint::gmfd, "shunt conductance", "G", "S/m"}};
    for (const auto& k : kinds) {
      std::string value;
      for (int i = 1; i <= n && value.empty(); ++i)
        if (!(k.m(i, i) >= 0.0))
          value = std::string(k.symbol) + "(" + std::to_string(i) + "," + std::to_string(i) + ") is " +
                  message_real(k.m(i, i)) + " " + k.unit;
      if (value.empty() && n > 1) {
        const double least = symmetric_smallest_eigenvalue(k.m, n);
        if (!(least >= 0.0)) value = std::string(k.symbol) + " has the eigenvalue " + message_real(least) + " " + k.unit;
      }
      if (value.empty()) continue;
      std::cout << "ERROR: MFDTD line: " << mfd_name(e_) << '\n';
      write_free(std::cout, std::string("Its ") + k.what + " per unit length:");
      write_free(std::cout, value + ", below 0.");
      write_free(std::cout, "A negative R or G gives the waves energy on");
      write_free(std::cout, "every segment, and they grow without bound.");
      write_free(std::cout, "Please enter R and G of at least 0.");
      korva_quit("DSLINT", 0);
    }
  }

  // The explicit grid is stable only while no wave crosses a segment in
  // less than one step: the fastest wave of the entered L and C (the
  // smallest eigenvalue of L C) must not outrun dx / dt. The entered
  // velocity sets dx, so one below that wave's speed is refused.
  void check_courant(int n, double dt, double dx) const {
    const double speed = fastest_wave(n);
    if (speed * dt <= dx * (1.0 + 1e-9)) return;
    std::cout << "ERROR: MFDTD line: " << mfd_name(e_) << '\n';
    if (!std::isfinite(speed)) {
      write_free(std::cout, "Its per-unit-length L and C give no finite wave");
      write_free(std::cout, "speed (L C has an eigenvalue that is not a");
      write_free(std::cout, "positive real number). Please check L and C.");
    } else {
      write_free(std::cout,
                 "The fastest wave of its L and C travels " + message_real(speed) + " m/s");
      write_free(std::cout, "and crosses a segment of " + message_real(dx) + " m in less than");
      write_free(std::cout, "one time step, where the line's scheme is unstable.");
      write_free(std::cout,
                 "Please enter a maximum velocity of at least " + message_real(speed) + " m/s.");
    }
    korva_quit("DSLINT", 0);
  }

  // 1 / sqrt of the smallest eigenvalue of L C (e_tlint::dlmfd, cmfd);
  // infinite when L and C are not both positive definite.
  static double fastest_wave(int n) {
    const double smallest = mfdtd_smallest_lc(n);
    return smallest > 0.0 ? 1.0 / std::sqrt(smallest) : kInfinity;
  }
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();

  Entry& e_;
  const Bases& b_;
  Totals& t_;
  LineRows rows_;
  double v_ = 0.0, length_ = 0.0;  // largest propagation velocity (m/s), line length (m)
};

// ----------------------------------------------------------- entries

// One entry: its header (new form), then its line from the model line on.
void read_entry(Entry& e, const Bases& b, Totals& t) {
  const std::string first = e.in.first_line();
  if (e.in.new_form) {
    read_new_header(e, b);
    if (e.flag == 2) {
      client_row(e, b);
      return;
    }
  }
  const std::string model_line = e.in.new_form ? e.in.open_file(e.file) : first;
  const int model = kl::model_of(model_line);
  // Phase-domain and MFDTD lines come in files only.
  if (model >= 2 && !e.in.new_form) e.invalid();
  if (model == 1) {
    FreDepSetup line(e, b, t);
    kl::read_fre_dep(e.in, line);
    line.finish();
  } else if (model == 2) {
    PhaseSetup line(e, b, t);
    kl::read_phase(e.in, line);
    line.finish();
  } else if (model == 3) {
    MfdtdSetup line(e, b, t);
    kl::read_mfdtd(e.in, model_line, line);
    line.finish();
  } else {
    BergeronSetup line(e, b, t);
    kl::read_bergeron(e.in, line);
    line.finish();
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
    Entry entry(section);
    read_entry(entry, bases, totals);
  }
  finish_section(start, totals);
}
