// engine/lines/dslint.cpp: the line reader. Takes the entries of one
// "TLINES:" or "GLOBAL_TLINES:" section, reads their line-constants files
// through the walks of line_records.h, sets up each line in its model's
// tables and stamps its conductance matrix into the subsystems at its ends.
// Here are the parts every model shares (entry header, rows, travel times,
// stamping); each model's set-up, what it does with the values of its
// records, is in a file of its own (dslint_bergeron.cpp, dslint_fredep.cpp,
// dslint_frephase.cpp, dslint_mfdtd.cpp).
#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <limits>
#include <string>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/node_maps.h"
#include "hostlink/messages.h"
#include "lines/dslint_entry.h"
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
#include "state/e_warn.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/telmav3.h"

using kv::fmt::write_free;
namespace lr = kv::listread;

namespace kv::line_entry {

// Old-form entries print nothing here, so a caller can use it ahead of any message without testing
// the form first.
void name_line(const Entry& e, const char* label) {
  if (e.in.new_form) write_free(std::cout, label, e.quoted());
}

// Control does not come back to the caller. The korva_quit after the message keeps the
// [[noreturn]] promise, which the compiler cannot deduce from outmsg. What i1 to i3 mean depends
// on the message number.
[[noreturn]] void stop_outmsg(int n, int i1, int i2, int i3, const std::string& text) {
  outmsg(n, i1, i2, i3, 0.0, 0.0, text);
  korva_quit("DSLINT", 0);  // not reached: the message ends the run
}

// Reports fnames::dumlin, the record as last read, so call it before another record is read or the
// message will quote the wrong one.
void Entry::invalid() {
  name_line(*this);
  stop_outmsg(37, 0, 0, 0, fnames::dumlin);
}

void Entry::cut_short() {
  name_line(*this);
  stop_outmsg(4, 0, 0, 0, fnames::dumlin);
}

// `wanted` is the total that would be in use, not the excess. With 8 slots taken, 3 more asked for
// and nd(k) = 10, the message says 11 needed, 10 available.
[[noreturn]] void short_of(const Entry& e, const char* what, int k, int wanted) {
  write_free(std::cout, std::string("ERROR: DSLINT: ") + what + " (ND" + std::to_string(k) + "): " +
                            std::to_string(wanted) + " needed, " + std::to_string(nd(k)) +
                            " available, at line/cable " + e.quoted());
  korva_quit("DSLINT", 1);
}

std::string pole_text(cplx p) {
  // Appended, not prepended: GCC 12 warns falsely of overlap on "(" + string.
  std::string text = "(";
  text += kv::fmt::real_free(p.real());
  text += ',';
  text += kv::fmt::real_free(p.imag());
  text += ')';
  return text;
}

// A recursive convolution multiplies its state by exp(p*dt) on each step, a factor of magnitude
// exp(Re(p)*dt). That is below 1 only for a negative real part, so the message counts a real part
// of exactly 0 as unstable too.
[[noreturn]] void unstable_pole(const Entry& e, cplx p, const std::string& fit) {
  write_free(std::cout, "ERROR: DSLINT: pole " + pole_text(p) + " of the " + fit + " of line/cable " +
                            e.quoted() + " has a real part that is not negative:");
  write_free(std::cout, "its recursive convolution grows without bound. A fitted pole must lie in the "
                        "left half-plane.");
  korva_quit("DSLINT", 1);
}

// Reached when a new-form entry's NCOND differs from the count in its line-constants file. It
// prints the advice, then ends the run through invalid(), which adds the name and the current
// record.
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

// Passes n through when it lies in 0 to nd(k), so it can wrap a value where it is used. A negative
// count is treated as bad data, one above nd(k) as a dimension that is too small; 0 is accepted.
int count_of(Entry& e, int n, const char* what, int k) {
  if (n < 0) e.invalid();
  if (n > nd(k)) short_of(e, what, k, n);
  return n;
}

// Subsystem numbers start at 1 and must meet both upper limits. Test a number here before using it
// as an index, as with mbus in the node checks.
bool valid_ss(int ss) { return ss >= 1 && ss <= nd(2) && ss <= int2::nmat; }

// ---------------------------------------------------------------- header

namespace {

// `first` comes in as a long with the page's base already added. set_ranges later forms the same
// sum without widening, which is why a start above the int maximum is refused here.
void check_range(const Entry& e, const char* what, long first, int count, int limit, int k) {
  const long last = first + count - 1;
  // An empty range passes whatever the limit, but its start must still be at least 1. With first =
  // 11 and count = 5, last is 15, so a limit of 14 refuses it.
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
  // getline removes only the newline, so input with CRLF line ends would leave a carriage return
  // after the number.
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  long port = 0;
  // port starts at 0, so a read that reports ok without storing a value is refused by the lower
  // bound as well.
  if (lr::read_values(std::string_view(answer), &port) != lr::Status::ok || port < 1 ||
      port > 65535) {
    write_free(std::cout, "ERROR: DSLINT: port for LNK line/cable " + e.quoted() +
                              " must be a number 1 to 65535, not: " + kv::trim(answer));
    korva_quit("DSLINT", 0);
  }
  return static_cast<int>(port);
}

// Only prints the advice; the caller must stop the run itself, as both callers do with message 39.
// The two branches hold the same words and differ in where the lines break.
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

// Node checks of one end: the absolute node must lie in the end's subsystem.
int end_node(const Entry& e, const Bases& b, int local, int ss, const std::string& rec) {
  int g = 0;
  korva_node(b.node, local, g);
  // Only the upper bound is tested here. A node below 1 is returned to the caller, which answers
  // it with the grounding advice. ss must already have passed valid_ss, since it indexes mbus.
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
    // Role of the entry: 0 is a line with both ends stamped here, 1 an LNK server end, 2 an LNK
    // client end.
    if (h.flag < 0 || h.flag > 2) e.invalid();
  }
  // Needs no return value, because invalid() ends the run.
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
  // Layout of the eight values: the k end in 0 to 3 and the m end in 4 to 7, each as send start,
  // send count, receive start, receive count. check_range, set_ranges and the mismatch warning in
  // entity_row rely on this order.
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
    // The name is the file name up to its first dot, at most 182 characters: "east.tlo" gives
    // "east". Without a dot, find returns npos and the cap alone applies.
    e.name = e.file.substr(0, std::min<std::size_t>(e.file.find('.'), 182));
  } else if (e.flag != 2) {
    // Only a client end may leave out the file, because read_entry returns before opening one for
    // it.
    e.invalid();
  }

  // The counter is raised before the test, and its new value is then this end's own index into the
  // LNK tables.
  if (e.flag == 1 && ++e_s7lnk2::nserver > nd(69))
    short_of(e, "more LNK server ends than dimensioned", 69, e_s7lnk2::nserver);
  if (e.flag == 2 && ++e_s7lnk2::nclient > nd(70))
    short_of(e, "more LNK client ends than dimensioned", 70, e_s7lnk2::nclient);

  const char* ends[4] = {"k-end send", "k-end receive", "m-end send", "m-end receive"};
  // k picks a start and count pair. For k = 2 these are ranges[4] and ranges[5], the m-end send
  // range, tested with the send base against nd(14); receive ranges use the receive base and
  // nd(20).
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
  // Stored only now, after korva_dslintssn may have replaced kss with its mapped number and
  // valid_ss has accepted it.
  if (e.flag == 2) e_s7lnk::lnk_client_ss(e_s7lnk2::nclient) = e.kss;
  if (!valid_ss(e.mss)) {
    name_line(e);
    stop_outmsg(33, e_s7::line, 0, 0, e.rec4);
  }
  const auto n = static_cast<std::size_t>(e.ncond);
  for (std::size_t g = 0; g < n; ++g) {
    // The local node numbers are overwritten with absolute ones, which are what the row builders
    // copy into the tables. Running this twice on one entry would add the base twice.
    e.knodes[g] = end_node(e, b, e.knodes[g], e.kss, e.rec3);
    if (e.flag == 2) e_s7lnk::lnk_client_nodes(static_cast<int>(g) + 1, e_s7lnk2::nclient) = e.knodes[g];
    e.mnodes[g] = end_node(e, b, e.mnodes[g], e.mss, e.rec4);
    if (e.knodes[g] < 1 || e.mnodes[g] < 1) {
      name_line(e);
      reject_ground(false);
      // The line is not counted until its rows are made, so its number is line + 1. The record
      // shown is that of the end whose node failed, the k end if both did.
      stop_outmsg(39, e_s7::line + 1, 0, 0, e.knodes[g] < 1 ? e.rec3 : e.rec4);
    }
  }
}

}  // namespace

// ------------------------------------------------------------- rows

namespace {

void set_ranges(int r, const Entry& e, const Bases& b) {
  const int base[4] = {b.cscs, 0, b.cscr, 0};
  // Fills columns 6 to 13. Only the starts are shifted by a base; counts get 0. For k = 6, the
  // m-end receive start, k % 4 is 2, so column 12 gets ranges[6] + cscr.
  for (int k = 0; k < 8; ++k) e_s7::linemodel(r, 6 + k) = e.ranges[k] + base[k % 4];
}

int new_entity(const Entry& e) {
  // Tested before the increment, so a row number handed out is at least 1 and within nd(58).
  if (e_s7::img + 1 > nd(58)) short_of(e, "more line entities than TLINES-TOTAL", 58, e_s7::img + 1);
  return ++e_s7::img;
}

void client_row(const Entry& e, const Bases& b) {
  const int r = new_entity(e);
  // Columns 2 and 3, a line index and slot base in the other entities, stay 0, since a client end
  // takes no line tables here. Column 1 holds -1 in place of a model code.
  for (int c = 1; c <= 13; ++c) e_s7::linemodel(r, c) = 0;
  e_s7::linemodel(r, 1) = -1;
  e_s7::linemodel(r, 4) = 2;
  e_s7::linemodel(r, 5) = e.ncond;
  set_ranges(r, e, b);
  e_s7lnk::line_name(r) = e.name;
  if (!telmav3::guisoc) {
    // Client hosts are placed after the first lnk_server entries of the host list. With lnk_server
    // = 3, the second client takes entry 5.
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
  // These become columns 1 to 5: model code, line index, slot base, role and conductor count.
  // Column 3 is the base, so the line's own slots start one above it.
  const int row[5] = {code, l, s0, e.flag, e.ncond};
  for (int c = 1; c <= 5; ++c) e_s7::linemodel(r, c) = row[c - 1];
  set_ranges(r, e, b);
  e_s7lnk::line_name(r) = e.name;
  // What the k end sends, the m end must receive, and the reverse: ranges[1] pairs with [7] and
  // [3] with [5]. A mismatch only warns and the set-up goes on.
  if (e.flag == 0 && (e.ranges[1] != e.ranges[7] || e.ranges[3] != e.ranges[5]))
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "Control Signal Transfer Dimension mismatch in line/cable " + kv::rtrim(e.name));
  server_port(e);
  return r;
}

}  // namespace

// Rows of a line in the modal tables. The line count goes up here, but the mode total does not:
// the model's set-up raises it as it stores modes. With 7 modes in use and n = 3, s0 is 7 and the
// new slots are 8 to 10.
LineRows modal_rows(const Entry& e, const Bases& b, Totals& t, int model) {
  if (t.line + 1 > nd(6)) {
    name_line(e, "Line Name: ");
    stop_outmsg(30, nd(6));
  }
  const int n = e.ncond;
  if (t.nlmodeu + n > nd(36)) short_of(e, "more line modes than NUMMODES", 36, t.nlmodeu + n);
  // A line needs n * n transformation entries, 9 for three conductors. The sum is formed in long
  // so that it cannot wrap before the comparison.
  if (static_cast<long>(t.ntermtu) + static_cast<long>(n) * n > nd(32))
    short_of(e, "more transformation entries than TRANSFORMS", 32, t.ntermtu + n * n);
  LineRows rows;
  rows.l = ++t.line;
  e_s7::kss(rows.l) = e.kss;
  e_s7::mss(rows.l) = e.mss;
  e_s7::mode(rows.l) = n;
  e_s7::model(rows.l) = model;
  // A placeholder: the travelling-wave set-up replaces it in options_read, once the option records
  // have been read.
  e_s7::inflength(rows.l) = false;
  e_s7::tlname(rows.l) = e.input_name;
  rows.s0 = t.nlmodeu;
  rows.r = entity_row(e, b, model, rows.l, rows.s0);
  // Old-form entries carry their nodes in the mode records instead, and old_form_nodes stores them
  // later.
  if (e.in.new_form)
    for (int g = 1; g <= n; ++g) {
      e_s7::knode(rows.s0 + g) = e.knodes[static_cast<std::size_t>(g) - 1];
      e_s7::mnode(rows.s0 + g) = e.mnodes[static_cast<std::size_t>(g) - 1];
    }
  return rows;
}

// The counterpart of modal_rows for models with tables of their own; d tells which dimensions
// apply. `lines` is raised through its reference, while `slots` is a copy, so the caller must
// advance its own slot total.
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
  // The result is dereferenced at once, so model must be one that has a family.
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

void travel_time(const Entry& e, int s, int g, double tau, Totals& t) {
  const double dt = e_s1::delt;
  // u is the travel time in time steps, as a real number. The delay must be at least one step,
  // because the far end can only use values from earlier steps.
  double u = kl::travel_steps(tau, dt);
  // Written as a negation so that a NaN takes this branch too. x is the travel time in
  // microseconds: u = 0.5 with a step of 50 us gives 25.
  if (!(u >= 1.0)) {
    const double x = u * dt * 1e6;
    e_s7::tstepmin = std::min(e_s7::tstepmin, x);
    // Counts down the remaining warnings. `last` is true only for the mode that takes the counter
    // from 1 to 0; a counter already at 0 leaves it false.
    const bool last = e_s7::ntldtwarn > 0 && --e_s7::ntldtwarn == 0;
    // A travel time of 0 or below has no step to advise: the summary
    // refuses it.
    if (x > 0.0) {
      korva_warn(0, 0, 2, "Time step is too large for the tline/cable " + e.quoted() + ". ");
      korva_warn(0, 0, -1,
                 "Reduce the time step to " + kv::trim(kv::fmt::format_record("(G23.16)", x)) +
                     " [us] or less, or Use pi section models.");
    }
    if (last) kl::short_travel_summary(false);
    u = 1.0;
  }
  // With this option the computed delay is dropped and the mode is given a single step.
  if (e.in.inflength) u = 1.0;
  // More steps than any buffer can hold are reported, never converted.
  const double limit = static_cast<double>(nd(31)) + 1.0;
  int steps = 0;
  double fraction = 0.0;
  if (!(u < limit)) {
    // This count serves only message 36 below. It is capped first because converting a double too
    // large for int is undefined.
    steps = static_cast<int>(std::min(u, 99999.0));
  } else {
    steps = kl::buffer_steps(u, e.in.noint, e.in.inflength);
    // The part of the delay not covered by whole steps is kept for interpolation: if u is 4.3 and
    // steps is 4, it is 0.3. With noint it stays 0.
    if (!e.in.noint) fraction = u - steps;
  }
  e_s7::nt(s) = steps;
  e_s7::fnt(s) = fraction;
  // Two limits apply: the single delay, and the running total over the modes already placed,
  // because they all share one buffer of nd(31) entries.
  if (!(u < limit) || t.ntwbufu + steps > nd(31)) {
    name_line(e);
    stop_outmsg(36, steps, g, nd(31));
  }
  t.ntwbufu += steps;
}

// A true result means the numbers came from the model's own header and are still unchecked, so the
// caller must check the count and map the subsystems. For the new form read_new_header has done
// that, and only the conductor count is compared.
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

// kss and mss must have been validated before this call, as they index mbus. The travelling-wave
// set-up does so in options_read, ahead of its modes.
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

// Forms G = T * diag(a0y) * transpose(T), with T stored row by row after t0. For n = 2, rows (1,
// 1) and (1, -1) over sqrt(2) and modal admittances 0.002 and 0.004 give 0.003 on the diagonal and
// -0.001 off it. The result stays in the shared e_s7::dm, so finish_line must run before another
// line overwrites it.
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

namespace {

// Stamps G (e_s7::dm) at one end in branch form.
void stamp_end(int ss, const Array<int, 1>& node, int s0, int n, const Entry& e) {
  e_s0::RealView gm;
  e_s0::FlagView filled;
  e_s0::assign_gm_ptr(ss, gm);
  e_s0::assign_filled_ptr(ss, filled);
  // The nodes are all tested before the first write, so the matrix is not touched when one of them
  // is out of range.
  for (int g = 1; g <= n; ++g) {
    if (node(s0 + g) > gm.size()) {
      write_free(std::cout, "ERROR: DSLINT: node " + std::to_string(node(s0 + g)) + " of line/cable " +
                                e.quoted() + " lies outside the matrix of subsystem " + std::to_string(ss));
      korva_quit("DSLINT", 1);
    }
  }
  // Off the diagonal goes the branch conductance -G(k, g), and on the diagonal the sum of column
  // g, the part that goes to ground. With 0.003 and -0.001 in G, the branch between the two nodes
  // gains 0.001 and each diagonal gains 0.002.
  for (int g = 1; g <= n; ++g) {
    const int a = node(s0 + g);
    double u = 0.0;
    for (int k = 1; k <= n; ++k) {
      const double y = e_s7::dm(k, g);
      u += y;
      const int c = node(s0 + k);
      // Conductors tied to the same node have no branch between them, but their mutual term has
      // already been added to u. In the same example with both on one node, its diagonal gains
      // 0.002 twice, 0.004, the sum of the four entries of G.
      if (c == a) continue;
      gm(c, a) -= y;
      // Marked in both directions so that the pattern of filled entries stays symmetric.
      filled(c, a) = true;
      filled(a, c) = true;
    }
    gm(a, a) += u;
  }
}

}  // namespace

// Last step of a line's set-up, after e_s7::dm has been filled.
void finish_line(Entry& e, const LineRows& rows, int model) {
  e.in.close_file();
  const kl::LineFamily& f = *kl::line_family(model);
  const int n = e.ncond;
  stamp_end(f.kss(rows.l), f.knode, rows.s0, n, e);
  // A server end stamps its k end only; client ends never get here, since read_entry returns early
  // for them.
  if (e.flag != 1) stamp_end(f.mss(rows.l), f.mnode, rows.s0, n, e);
  // Keeps a copy under the entity row, because the next line reuses e_s7::dm.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) e_s7::globaldm(i, j, rows.r) = e_s7::dm(i, j);
}

// ----------------------------------------------------------- entries

namespace {

// One entry: its header (new form), then its line from the model line on.
void read_entry(Entry& e, const Bases& b, Totals& t) {
  const std::string first = e.in.first_line();
  if (e.in.new_form) {
    read_new_header(e, b);
    // A client end takes an entity row but no line tables, so no file is opened and nothing is
    // stamped.
    if (e.flag == 2) {
      client_row(e, b);
      return;
    }
  }
  // In the old form the first record is itself the model line. In the new form it is the first
  // line of the constants file, whose name is known only after the header has been read.
  const std::string model_line = e.in.new_form ? e.in.open_file(e.file) : first;
  const int model = kl::model_of(model_line);
  // Phase-domain and MFDTD lines come in files only.
  if (model >= 2 && !e.in.new_form) e.invalid();
  // Values other than 1 to 3 fall through to the travelling-wave set-up, which accepts both forms.
  if (model == 1)
    set_up_fre_dep(e, b, t);
  else if (model == 2)
    set_up_phase(e, b, t);
  else if (model == 3)
    set_up_mfdtd(e, b, t, model_line);
  else
    set_up_bergeron(e, b, t);
}

// End of a section: totals stored back, the new per-step values cleared.
void finish_section(const Totals& start, const Totals& t) {
  e_s7::line = t.line;
  e_s7ph::lineph = t.lineph;
  e_s7mfd::linemfd = t.linemfd;
  // Each clearing loop starts just past the total at the beginning of the section, so values
  // belonging to lines of earlier sections are left alone.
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

}  // namespace kv::line_entry

void korva_dslintssn(int ss_base, int& kss, int& mss) {
  // In a GLOBAL_TLINES section the numbers are used as they stand and are neither mapped nor
  // checked here.
  if (kv::rtrim(fnames::section).substr(0, 7) != "TLINES:") return;
  if (kss > 0 && mss > 0) {
    const int size = static_cast<int>(telmav3::subs.size());
    for (int* ss : {&kss, &mss}) {
      // Page numbers count from the page's base: base 4 and page subsystem 2 look up entry 6 of
      // the map. The caller's variable is replaced in place, so mapping it again would give a
      // wrong number.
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
  namespace le = kv::line_entry;
  const le::Bases bases{node_base, ss_base, cscs_base, cscr_base};
  // `start` stays as it was while `totals` grows with each entry; finish_section needs both to
  // tell the new table entries from the old.
  const le::Totals start = le::Totals::take();
  le::Totals totals = start;
  for (;;) {
    rdcmnt();
    // The loop ends when rdcmnt moves on to a different section.
    if (fnames::section != section) break;
    if (!rdcmnt_data_waiting()) continue;  // the same section word again
    // Built anew for each entry, so that options, nodes and ranges of one line do not carry over
    // to the next.
    le::Entry entry(section);
    le::read_entry(entry, bases, totals);
  }
  le::finish_section(start, totals);
}
