// tests/support/machine_sweep_records.h: a machine study (its machine,
// network and events), what a run of it records, and the verdicts a run
// is judged to, shared by the PM and the induction populations.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/ndde.h"
#include "state/telmav3.h"
#include "support/checksum.h"

namespace machine_sweep {

constexpr double kPi = 3.141592653589793;

// A piecewise-linear function of time, held beyond its last point.
struct Profile {
  std::vector<std::pair<double, double>> points;
  double at(double t) const {
    if (points.empty()) return 0.0;
    if (t <= points.front().first) return points.front().second;
    for (std::size_t k = 1; k < points.size(); ++k)
      if (t <= points[k].first) {
        const auto& [t0, y0] = points[k - 1];
        const auto& [t1, y1] = points[k];
        return t1 > t0 ? y0 + (y1 - y0) * (t - t0) / (t1 - t0) : y1;
      }
    return points.back().second;
  }
};
inline Profile constant(double y) { return {{{0.0, y}}}; }

enum class PmForm { data_file, pmmac1, pmmac2, pmmac2_shaft };
inline const char* form_name(PmForm f) {
  switch (f) {
    case PmForm::data_file: return "pmmachine";
    case PmForm::pmmac1: return "pmmac1";
    case PmForm::pmmac2: return "pmmac2";
    case PmForm::pmmac2_shaft: return "pmmac2 (shaft)";
  }
  return "?";
}

// An interval [on, off) of a switch.
struct Window {
  double on = -1.0, off = -1.0;
  bool holds(double t) const { return on >= 0.0 && t >= on && t < off; }
  bool used() const { return on >= 0.0; }
};

struct PmStudy {
  PmForm form = PmForm::data_file;
  double load[3] = {12.1, 12.1, 12.1};  // ohm a phase
  bool delta = false;
  Profile speed = constant(1.0);        // pu, the forms driven by speed
  double tm = 0.0, inertia = 1.0;       // pmmac2 (shaft): load torque, M
  double rint_pu = 1.0;                 // pmmac2's interface
  Window fault;                         // to ground through fault_r
  int fault_phases = 7;                 // bits: a, b, c
  double fault_r = 0.01;
  double rejected = -1.0;               // a 1 pu star switched out at this time
};

struct ImMachine {
  std::string name;
  double rs, rr, xm, xls, xlr, m;
  double d = 0.0, s = 2.0, v = 0.69, wb = 2 * kPi * 50;
  // Further rotor circuits (cages), 0 to 3: their resistances and
  // leakage reactances, no mutual leakage.
  int nrc = 0;
  double rc[3] = {}, xc[3] = {};
};
// Its rated phase crest, kV.
inline double im_crest(const ImMachine& m) { return m.v * std::sqrt(2.0 / 3.0); }


struct ImStudy {
  ImMachine mc;
  Profile tm = constant(0.5);  // load torque, pu (negative: a generator)
  Profile supply = constant(1.0);
  Window interruption;         // the supply's breakers open
  bool at_current_zero = false;  // ... each where its current passes zero, as a breaker opens (else at once)
  double supply_r = 0.0, supply_x = 0.0;  // pu on the machine's base
  bool data_file = false;                 // the data-file form
  // Configured form: the stator damping's capacitor as at this step (0:
  // the run's own step). Its load at the supply's frequency grows with the
  // step, and an open machine's residual flux and speed feel it.
  double damping_step = 0.0;
};

struct Study {
  std::string family, name;
  bool pm = true;
  PmStudy p;
  ImStudy m;
  double finish = 0.3;
  double window = 0.04;        // the end state: the last `window` s
  double reference_step = 5e-6;
  std::vector<double> steps;
  double earlier_end = -1.0;   // where the earlier builds ended it (s), if known
  double earlier_end_step = 0.0;  // ... at this step
  std::function<void()> edit;     // changes the case files once written
};

// What a run did, written by the child into memory it shares with the sweep.
struct Outcome {
  int status = -1;        // 0 ran to its end, 1 ended with a message, 2 crashed, 3 out of CPU time
  int completed = 0;
  double t_end = 0.0;
  double t_begun = 0.0;  // the last step whose dynamics pass began (PM)
  double peak_v = 0.0, peak_te = 0.0, peak_w = 0.0, low_w = 0.0;
  double end_v = 0.0, end_te_lo = 1e300, end_te_hi = -1e300, end_w_lo = 1e300, end_w_hi = -1e300;
  double end_w = 0.0;
  // Over the third and the last quarter of the run: the largest
  // zero-sequence and terminal voltage, the torque's least and largest.
  double v0_mid = 0.0, v0_end = 0.0, v_mid = 0.0, v_last = 0.0;
  double te_mid_lo = 1e300, te_mid_hi = -1e300, te_last_lo = 1e300, te_last_hi = -1e300;
  double setup_cpu = -1.0, cpu = 0.0;
  int chain_zero = 0, chain_dq = 0;
  // After the time a restart starts from (Recorder::from): a checksum of
  // every step's node voltages, torque and speed, the steps, the peaks.
  std::uint64_t sum_after = 0;
  int steps_after = 0;
  double peak_v_after = 0.0, peak_te_after = 0.0;
  int first_ended = 0;  // a run in two halves whose first half ended before its snapshot
  // An induction run whose supply recloses: at its last open step, the
  // angle of the terminal voltage's space vector from the supply's
  // (rad), the rate at which it turns (rad/s), and the terminal voltage's
  // size over the supply's.
  int reclosed = 0;
  double reclose_phi = 0.0, reclose_rate = 0.0, reclose_v = 0.0;
  double open_theta = 0.0;  // the terminal voltage's angle at the last open step
  double peak_v_open = 0.0;  // the terminal crest's peak while open, from kImOpenSettle after opening
  int open_steps = 0;
  // The stator current's peak (pu) while open: over kImOpenSettle from
  // kImOpenSettle after the opening (-1: never open so long), and over the
  // last kImOpenSettle before the supply returns.
  double peak_i_first = -1.0, peak_i_last = 0.0;
  int warned = 0;       // an induction run that warned of a lasting swing
  double warned_at = -1.0;  // ... the time its first such warning names
  char message[320] = {};
  char warning[320] = {};   // ... and that warning's line
};

// A runaway's end beyond 10 times the machine's rated crest (kV), or
// twice the small-step run's own peak where a switching drives that
// further (a current cut at once), is late.
inline bool beyond_late_bound(const Outcome& run, const Outcome& ref, double crest) {
  return run.peak_v > std::max(10.0 * crest, 2.0 * ref.peak_v);
}

inline double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// ------------------------------------------------------------ case files

inline std::string fmt(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.10g", x);
  return b;
}

inline void write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

inline std::string map_text(const Study& s, double step, int nodes, int branches) {
  std::ostringstream o;
  o << "! sweep study\nDIMENSIONS:\n NODES = " << nodes << "\n SUBSYS = 1\n BRANCHES = " << branches
    << "\n NNODES = 10\n NPAGES = 1\n PGBS = 5\n";
  if (s.pm)
    o << " STORF = 30\n RTCF = 39\n";
  else if (s.m.data_file)
    o << " STOR = 140\n STORL = 3\n STORI = 18\n STORF = 11\n";
  else
    o << " STOR = 77\n STORL = 3\n STORI = 18\n STORF = 24\n RTCF = 67\n RTCI = 1\n";
  o << "PARAMETERS:\n TITLE = 'sweep'\n TIME_STEP = " << fmt(step) << "\n PRINT_STEP = " << fmt(s.finish / 4)
    << "\n FINISH_TIME = " << fmt(s.finish) << "\nMAP: case.dta\n1 " << nodes << " ";
  for (int k = 1; k <= nodes; ++k) o << k << (k < nodes ? " " : "\n");
  o << "0 0\nENDCASE\n";
  return o.str();
}

constexpr const char* kZeros = " 0 0 0 0 0 0 0 0 0\n";

// ------------------------------------------------------------ one run

struct Recorder {
  Outcome* o;
  const Study* s;
  double start_cpu;
  double from = 1e300;  // the snapshot's time of a run in two halves
  testsupport::Checksum sum{};
  void step(double v, double te, double w) {
    const double t = e_s1::time;
    if (t > from + 0.5 * e_s1::delt) {
      for (int i = 1; i <= 3; ++i) sum.num(e_s0::vdc(i, 1));
      sum.num(te);
      sum.num(w);
      o->sum_after = sum.h;
      ++o->steps_after;
      o->peak_v_after = std::max(o->peak_v_after, v);
      o->peak_te_after = std::max(o->peak_te_after, std::abs(te));
    }
    const double v0 = std::abs(e_s0::vdc(1, 1) + e_s0::vdc(2, 1) + e_s0::vdc(3, 1)) / 3.0;
    if (t >= 0.5 * s->finish && t < 0.75 * s->finish) {
      o->v0_mid = std::max(o->v0_mid, v0);
      o->v_mid = std::max(o->v_mid, v);
      o->te_mid_lo = std::min(o->te_mid_lo, te);
      o->te_mid_hi = std::max(o->te_mid_hi, te);
    }
    if (t >= 0.75 * s->finish) {
      o->v0_end = std::max(o->v0_end, v0);
      o->v_last = std::max(o->v_last, v);
      o->te_last_lo = std::min(o->te_last_lo, te);
      o->te_last_hi = std::max(o->te_last_hi, te);
    }
    if (!e_s1::timezero && o->setup_cpu < 0.0) o->setup_cpu = cpu_now() - start_cpu;
    o->t_end = t;
    o->peak_v = std::max(o->peak_v, v);
    o->peak_te = std::max(o->peak_te, std::abs(te));
    o->peak_w = std::max(o->peak_w, w);
    o->low_w = std::min(o->low_w, w);
    if (t >= s->finish - s->window - 1e-12) {
      o->end_v = std::max(o->end_v, v);
      o->end_te_lo = std::min(o->end_te_lo, te);
      o->end_te_hi = std::max(o->end_te_hi, te);
      o->end_w_lo = std::min(o->end_w_lo, w);
      o->end_w_hi = std::max(o->end_w_hi, w);
    }
    o->end_w = w;
  }
};

// A case model's output pass: the node-table and transfer cursors advance
// as a page walk would, so that a restart's storage check holds (the
// snapshot keeps them so).
inline void advance_cursors() {
  telmav3::nnode += ndde::nd[21];
  telmav3::ntxfr += ndde::nd[22];
}

// The start of a case model's step: a first half run to `stop_after` (0
// or more) ends its child once past it, its output flushed; otherwise the
// step is marked begun.
inline void begin_step(Recorder& rec, double stop_after) {
  const double t = e_s1::time;
  if (stop_after >= 0.0 && t > stop_after + 0.5 * e_s1::delt) {
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(0);
  }
  rec.o->t_begun = t;
}

inline double terminal_crest() {
  double v = 0.0;
  for (int i = 1; i <= 3; ++i) v = std::max(v, std::abs(e_s0::vdc(i, 1)));
  return v;
}

enum class Verdict {
  sound,       // agrees with the small-step run
  inaccurate,  // runs to its end apart from it, without growth (induction: the small-step run still coming up)
  refused,     // refused at set-up
  ended,       // a runaway ended in time
  false_end,   // a study that does not run away, ended
  late_end,    // a runaway ended later than the earlier builds, or beyond 10 times the crest
  missed,      // a runaway run to its end: a failure reported as success
  swing,       // an induction run at an accepted step keeping a swing (or off its speed)
  reference,   // the small-step run itself does not run to its end
  timeout,     // out of CPU time
  crashed,
  count
};
inline const char* verdict_name(Verdict v) {
  static const char* names[] = {"sound", "inaccurate", "refused", "ended", "false end", "late end",
                                "missed",  "swing",      "ref fails", "timeout", "crashed"};
  return names[static_cast<int>(v)];
}

inline bool set_up_end(const Outcome& o, double step) { return o.status == 1 && o.t_end < 1.5 * step; }

}  // namespace machine_sweep
