// cases/common/page_frame.h: what every page routine does the same way.
//
// A page routine opens a PageFrame for its pass. The constructor is the
// prologue: it takes the instance's transfer-table row (dynamics and output
// passes), subsystem, call number, page-store bases, radio-link base, node
// block and branch base, advancing the bookkeeping counters by the page's
// fixed counts; at time zero it opens "<Page>.dta" at "DATADSD:" or
// "DATADSO:". finish() closes the file at time zero; it is the routine's last
// action. Every range is taken through a checked taker: a case model that
// needs more than the map file provides ends the run with a clear report.
//
// The frame also marks where the walk enters and leaves the instance, which
// lets the state check name the page that owns a store slot.
//
// The page works on its store slots in place (f(j), i(j), radio(j)): the
// page keeps no state of its own between calls.
//
// The limits the ranges are checked against (store sizes, the map's node
// table and radio-link slots, the subsystems) are fixed for a run: they are
// taken once per run, when the run (from data or a snapshot) starts, and
// every frame checks its ranges against them.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>

#include "controls/block_support.h"
#include "runctl/state_check.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/radiolinks.h"
#include "state/telmav3.h"

namespace pages {

enum class Pass { dyn, out, dyn_begin, out_begin };

// How a droop page turns the measured powers into its references.
enum class DroopForm {
  q_to_frequency,   // case_a: frequency from Q, voltage from P, both filtered once
  filtered_terms,   // case_b, case_c: each of the four terms filtered
  p_to_frequency,   // case_d: nominal 50 Hz, frequency from P, voltage from Q
};

struct CaseVariant;
struct LoadPage;
struct BreakerPage;
using TopPage = void (*)(const CaseVariant&, Pass);

// Where the top page Main runs load_1's dynamics pass among its four
// percentages (each uses only links read before, so values never differ).
enum class Load1Place {
  after_percentages,   // case_a: the four percentages, then load_1, load, load_3
  before_first_ratio,  // case_b, case_d: load_1, R8 / R12, load, load_3, the other three
  after_first_ratio,   // case_c: R8 / R12, load_1, load, load_3, the other three
};

// The form of the top page Main; the store layout, channels and links are
// the same in every program.
struct MainForm {
  bool breakers = true;          // two three-phase pre-insertion breakers (15 local
                                 // nodes, 18 branches) or none (9 nodes, 6 branches)
  double signal_1 = 10.15;       // integer slots 1 and 2: 0, and 1 from these times;
  double signal_2 = 10.6;        // with breakers they are the breakers' open orders
  bool links_26_27_swapped = false;  // link 27 read where case_a reads 26, and the reverse
  Load1Place load_1 = Load1Place::after_percentages;
};

// What distinguishes one program's case model from another's; one constant
// per program.
struct CaseVariant {
  double guard_small = 1e-100;  // guarded division: |b| below this ...
  double guard_big = 1e100;     // ... gives a times this
  double lpf_hz = 6.0;          // cut-off of the filter page LPF
  bool dg2_loop1_on_15 = false; // DG2 sends its loop-1 impedance on slot 15, -Q on 14
  DroopForm droop = DroopForm::q_to_frequency;
  TopPage top = nullptr;        // Station's sub-page (Main); nullptr: none
  MainForm main{};              // the form of Main
  bool load_1_minus_q_first = true;  // load_1's real slots 121, 122: -Q, Q (else Q, -Q)
  // The three bus load pages with their switched loads (nullptr: case_a's
  // load_1, load and load_3, each over one normal page).
  const LoadPage* load_1 = nullptr;
  const LoadPage* load = nullptr;
  const LoadPage* load_3 = nullptr;
  const BreakerPage* brk_l2 = nullptr;  // Load4's sub-page (nullptr: BRK_L2 at 0.7 s)
};

// Fixed counts of one page (one instance).
struct PageCounts {
  const char* name;  // as written in the project: the data file's stem
  int stoi = 0, stof = 0, channels = 0, radio = 0, local_nodes = 0, branches = 0;
};

class PageFrame {
 public:
  PageFrame(Pass pass, const PageCounts& counts);
  ~PageFrame() { kv::walk::leave_page(); }
  PageFrame(const PageFrame&) = delete;
  PageFrame& operator=(const PageFrame&) = delete;

  // At time zero of a dynamics or output pass: closes the page's data file.
  void finish() const {
    if (step_pass() && e_s1::timezero) close_page_file();
  }

  Pass pass() const { return pass_; }
  bool step_pass() const { return pass_ == Pass::dyn || pass_ == Pass::out; }
  int ss() const { return ss_; }
  int call() const { return call_; }
  int branch(int j) const { return branch_base_ + j; }
  // Global node of local node k (0: ground).
  int node(int k) const { return telmav3::node(node_block_ + k); }

  // Real and integer page-store slot j: through the checked accessors in a
  // build that checks indices, else from the first address of the instance's
  // slots, which the page's code reads and writes most.
#ifdef KORVA_BOUNDS_CHECK
  double& f(int j) const { return telmav3::stof(stof_base_ + j); }
  int& i(int j) const { return telmav3::stoi(stoi_base_ + j); }
#else
  double& f(int j) const { return stof_[j - 1]; }
  int& i(int j) const { return stoi_[j - 1]; }
#endif
  double& channel(int j) const { return e_s4::pgb(pgb_base_ + j); }
  // Element e >= 1 of radio-link slot j (a vector signal's e-th value). The
  // slot's index comes from the map file or a snapshot: checked on every read.
  double& radio(int j, int e = 1) const {
    const int slot = radio_base_ + j;
    const int first = radiolinks::txrx(slot);
    const long last = long{first} + e - 1;
    if (first < 1 || last > static_cast<long>(radiolinks::tx.size())) [[unlikely]]
      radio_fault(slot, first, last);
    return radiolinks::tx(first + e - 1);
  }

 private:
  template <Pass P>
  void take();  // the ranges of pass P, taken through their checks
  static void close_page_file();
  [[noreturn]] static void radio_fault(int slot, int first, long last);

  Pass pass_;
  const PageCounts& counts_;
  int ss_ = 0, call_ = 0, node_block_ = 0, branch_base_ = 0;
  int stoi_base_ = 0, stof_base_ = 0, pgb_base_ = 0, radio_base_ = 0;
  double* stof_ = nullptr;  // the instance's slot 1 of the real page store
  int* stoi_ = nullptr;     // and of the integer one
};

// The walk of the case model against the map file: the node-table length
// that the walk may use, and the end of the run when they differ.
int node_table_limit();
[[noreturn]] void walk_mismatch(const std::string& line);

// Idioms of the generated signal code: guarded division, nearest integer.
inline double gdiv(double a, double b, const CaseVariant& v) {
  if (std::abs(b) >= v.guard_small) return a / b;
  return b < 0.0 ? -a * v.guard_big : a * v.guard_big;
}
inline int nint(double x) { return kv::nint(x); }

// A timed signal: its initial value at time zero; later the base value,
// replaced by v_k for each satisfied test time >= t_k in order.
struct TimedStep {
  double t, v;
};
inline double timed_signal(double initial, double base, std::initializer_list<TimedStep> steps) {
  if (e_s1::timezero) return initial;
  double y = base;
  for (const TimedStep& s : steps)
    if (e_s1::time >= s.t) y = s.v;
  return y;
}

// Breaker commands from a control signal (1 open, 0 closed).
inline int single_phase_command(double signal) { return nint(1.0 - signal); }
inline int three_phase_open_order(double signal) { return nint(signal); }

// A breaker state report to TELMA through its reserved stori slot: sent on
// the first step and on change; the slot always takes the value.
void report_state(int call, int id, int value, const char* name);
// The same through a slot the page reserved earlier.
void report_state(int& kept, int call, int id, int value, const char* name);
// Breaker power for TELMA: "P" then "Q", while display values are updated.
void report_power(int call, int id, double p, double q);

// Configuration constant of a page: written in a start pass, read back in
// a step pass, one cursor position each.
inline void put_constant(double value) { kv::rtcf_slots(1)[1] = value; }
inline double next_constant() { return kv::rtcf_slots(1)[1]; }

}  // namespace pages
