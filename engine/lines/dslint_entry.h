// engine/lines/dslint_entry.h: what the parts of the line reader share:
// one entry while it is read, the running totals of its section, the
// messages that end the run, a line's rows in its model's tables, its travel
// times and its stamps, and the set-up of each model's line.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "lines/line_records.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/fnames.h"
#include "state/ndde.h"

namespace kv::line_entry {

namespace kl = kv::lines;
using kl::cplx;

inline int nd(int k) { return ndde::nd[k]; }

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
void name_line(const Entry& e, const char* label = "Line/Cable Name: ");

[[noreturn]] void stop_outmsg(int n, int i1 = 0, int i2 = 0, int i3 = 0,
                              const std::string& text = fnames::dumlin);

// A table of the run is too small for the line.
[[noreturn]] void short_of(const Entry& e, const char* what, int k, int wanted);

// A pole as the files write a complex value: "(re,im)".
std::string pole_text(cplx p);

// A fitted pole p (where it lies in the s-plane) whose real part is not
// negative: the recursive convolution of its fit would grow without bound
// whatever the network does, so the line is refused before it runs.
inline bool unstable(cplx p) { return !(p.real() < 0.0); }

[[noreturn]] void unstable_pole(const Entry& e, cplx p, const std::string& fit);

// The 28 lines of a conductor count that differs from the entry's.
[[noreturn]] void conductor_count_differs(Entry& e);

// A count read from the file, checked before it sizes anything.
int count_of(Entry& e, int n, const char* what, int k);

// A subsystem the line can end in: a number of this case's matrices.
bool valid_ss(int ss);

// Where a line stands in its model's tables: its index, its entity row and
// the slot base of its conductors.
struct LineRows {
  int l = 0, r = 0, s0 = 0;
};

// Rows of a model 0 or 1 line; its new-form conductor nodes into its slots.
LineRows modal_rows(const Entry& e, const Bases& b, Totals& t, int model);

// The tables of the phase-domain and MFDTD families: lines (ND table), the
// conductors of one line (ND widest) and of all lines (ND all).
struct FamilyDims {
  int table, widest, all;
  const char* too_wide;
  const char* too_many;
};

// Rows of a model 2 or 3 line after its running line and slot counts; its
// ends, options, name and conductor nodes stored.
LineRows family_rows(const Entry& e, const Bases& b, int model, int& lines, int slots, const FamilyDims& d);

// Travel time tau (ms) of mode g of a model 0 or 1 line into the slot's
// steps and fraction.
void travel_time(const Entry& e, int s, int g, double tau, Totals& t);

// The header of a model 0 or 1 line: in the new form its NCOND must be the
// entry's; in the old form it gives the entry NCOND and its page-relative
// subsystems. True for the old form.
bool old_form_header(Entry& e, int ncond, int kss, int mss);

// Old-form nodes of the mode record of slot s: absolute, in the line's
// subsystems.
void old_form_nodes(const Entry& e, const Bases& b, int s, int k, int m);

// G = T diag(a0y) T-transposed into e_s7::dm.
void modal_conductance(int s0, int t0, int n);

// The end of every line: its file closed, G stamped at its ends (a server
// end only at its own) and kept in the entity's row.
void finish_line(Entry& e, const LineRows& rows, int model);

// The line of an entry of each model, read from its model line (or the
// header of an old-form entry) and set up in its model's tables.
void set_up_bergeron(Entry& e, const Bases& b, Totals& t);
void set_up_fre_dep(Entry& e, const Bases& b, Totals& t);
void set_up_phase(Entry& e, const Bases& b, Totals& t);
void set_up_mfdtd(Entry& e, const Bases& b, Totals& t, const std::string& model_line);

}  // namespace kv::line_entry
