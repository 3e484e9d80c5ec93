// tests/support/machine_sweep.h: machine studies as users run them, each run
// in a forked child (a run ending by abnormal termination ends the child
// only), and judged against the same study at a small step.
//
// A permanent-magnet study at a step is also run with its interface watch
// cleared before every call (a cleared slot starts the counts afresh, so no
// chain forms): that run tells whether the study runs away at that step,
// the watched run whether the watch ends it, and when. One that reaches its
// finish while it grows is run on (to three times its finish, or 0.5 s
// more) before it is judged a runaway ending as success (run_on_pm_growth).
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "caseinput/data_lines.h"
#include "components/breakers.h"
#include "components/sources.h"
#include "machines/induction_machine.h"
#include "machines/interface_watch.h"
#include "machines/pm_machine.h"
#include "runctl/run.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/fnames.h"
#include "state/storage.h"
#include "support/probe_model.h"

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
};

// Torque of the equivalent circuit at a slip, 1 pu voltage.
inline double im_torque(const ImMachine& m, double slip) {
  const double ar = m.rr / slip, br = m.xlr, xm = m.xm;
  // Zp = (ar + j br) j xm / (ar + j (br + xm))
  const double nr = -br * xm, ni = ar * xm, dr = ar, di = br + xm;
  const double d2 = dr * dr + di * di;
  const double pr = (nr * dr + ni * di) / d2, pi = (ni * dr - nr * di) / d2;
  const double zr = m.rs + pr, zi = m.xls + pi;
  return pr / (zr * zr + zi * zi);
}
// The load a start is judged against: half the least torque the machine
// gives from rest up to its breakdown torque, at most 0.5 pu.
inline double im_start_load(const ImMachine& m) {
  double best = 0.0, best_slip = 1.0;
  for (double s = 1.0; s > 1e-4; s *= 0.99)
    if (im_torque(m, s) > best) best = im_torque(m, s), best_slip = s;
  double least = 1e300;
  for (double s = 1.0; s >= best_slip; s *= 0.99) least = std::min(least, im_torque(m, s));
  return std::min(0.5, 0.5 * least);
}

struct ImStudy {
  ImMachine mc;
  Profile tm = constant(0.5);  // load torque, pu (negative: a generator)
  Profile supply = constant(1.0);
  Window interruption;         // the supply's breakers open
  double supply_r = 0.0, supply_x = 0.0;  // pu on the machine's base
  bool data_file = false;                 // the data-file form (no interruption)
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
};

// What a run did, written by the child into memory it shares with the sweep.
struct Outcome {
  int status = -1;        // 0 ran to its end, 1 ended with a message, 2 crashed, 3 out of CPU time
  int completed = 0;
  double t_end = 0.0;
  double peak_v = 0.0, peak_te = 0.0, peak_w = 0.0, low_w = 0.0;
  double end_v = 0.0, end_te_lo = 1e300, end_te_hi = -1e300, end_w_lo = 1e300, end_w_hi = -1e300;
  double end_w = 0.0;
  // Over the third and the last quarter of the run: the largest
  // zero-sequence and terminal voltage, the torque's least and largest.
  double v0_mid = 0.0, v0_end = 0.0, v_mid = 0.0, v_last = 0.0;
  double te_mid_lo = 1e300, te_mid_hi = -1e300, te_last_lo = 1e300, te_last_hi = -1e300;
  double setup_cpu = -1.0, cpu = 0.0;
  int chain_zero = 0, chain_dq = 0;
  char message[320] = {};
};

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

// PM: branches 1-3 the load, 4-6 the R-C damping, 7-9 the interface of the
// configured forms, 10-12 the fault switches, 13-15 the rejected load.
inline void write_pm_case(const Study& s, double step) {
  const PmStudy& p = s.p;
  std::ostringstream o;
  o << "BRANCHES:\n";
  for (int k = 0; k < 3; ++k)
    o << " " << k + 1 << " " << (p.delta ? (k + 1) % 3 + 1 : 0) << " R  " << fmt(p.load[k]) << " 0 0" << kZeros;
  for (int k = 1; k <= 3; ++k) o << " " << k << " 0 RC 1 1 0" << kZeros;
  for (int k = 1; k <= 3; ++k) o << " " << k << " 0 D  0 0 0" << kZeros;
  for (int k = 1; k <= 3; ++k) o << " " << k << " 0 S  0 0 0" << kZeros;
  for (int k = 1; k <= 3; ++k) o << " " << k << " 0 S  0 0 0" << kZeros;
  o << "DATADSD:\n 11 0.5248638810814779 314.1592653589793\n 1.0 0.8 0.9 0.7 1.1 0.9 0.1\n"
       " 0.01 0.05 0.05\n 1.414213562373095\n 1.21\n 1000 1\nDATADSO:\nENDPAGE\n";
  write("case.dta", o.str());
  write("case.map", map_text(s, step, 3, 15));
}

// Induction (configured form): branches 1-3 the supply, 4-6 the machine's
// terminal branches, 7-9 its damping; with an interruption the supply
// feeds nodes 4-6 and switches 10-12 join them to the terminals.
inline void write_im_case(const Study& s, double step) {
  const ImStudy& m = s.m;
  if (m.data_file) {
    // Data-file form: the supply at the machine's nodes 1-3, its data groups in DATADSD.
    const ImMachine& c = m.mc;
    const double zb = c.v * c.v / c.s;
    const double r = std::max(1e-5, m.supply_r * zb), l = m.supply_x * zb / c.wb;
    std::ostringstream o;
    o << "BRANCHES:\n";
    for (int k = 1; k <= 3; ++k)
      o << " 0 " << k << (l > 0.0 ? " RLE " : " RE ") << fmt(r) << (l > 0.0 ? " " + fmt(l) : "") << " 0.0" << kZeros;
    o << "DATADSD:\n " << fmt(c.rs) << " " << fmt(c.rr) << " 0 0 0\n " << fmt(c.xm) << " " << fmt(c.xls) << " "
      << fmt(c.xlr) << " 0 0 0 0 0 0 0 0 0\n " << fmt(c.s) << " " << fmt(c.v) << " " << fmt(c.wb) << "\n " << fmt(c.m)
      << " " << fmt(c.d) << " 1.0\n";
    for (int k = 0; k < 2; ++k) o << " 0 0 1 1 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    o << "DATADSO:\nENDPAGE\n";
    write("case.dta", o.str());
    write("case.map", map_text(s, step, 3, 3));
    return;
  }
  const bool breakers = m.interruption.used();
  const double zb = m.mc.v * m.mc.v / m.mc.s;
  const double r = std::max(1e-5, m.supply_r * zb), l = m.supply_x * zb / m.mc.wb;
  std::ostringstream o;
  o << "BRANCHES:\n";
  for (int k = 1; k <= 3; ++k)
    o << " 0 " << (breakers ? k + 3 : k) << (l > 0.0 ? " RLE " : " RE ") << fmt(r) << (l > 0.0 ? " " + fmt(l) : "")
      << " 0.0" << kZeros;
  for (int k = 1; k <= 3; ++k) o << " " << k << " 0 D  0 0 0" << kZeros;
  for (int k = 1; k <= 3; ++k) o << " " << k << " 0 RC 1 1 0" << kZeros;
  if (breakers)
    for (int k = 1; k <= 3; ++k) o << " " << k + 3 << " " << k << " S  0 0 0" << kZeros;
  o << "DATADSD:\nDATADSO:\nENDPAGE\n";
  write("case.dta", o.str());
  write("case.map", map_text(s, step, breakers ? 6 : 3, breakers ? 12 : 9));
}

// ------------------------------------------------------------ one run

struct Recorder {
  Outcome* o;
  const Study* s;
  double start_cpu;
  void step(double v, double te, double w) {
    const double t = e_s1::time;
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

inline double terminal_crest() {
  double v = 0.0;
  for (int i = 1; i <= 3; ++i) v = std::max(v, std::abs(e_s0::vdc(i, 1)));
  return v;
}

inline void set_pm_hooks(const Study& s, bool watched, Recorder& rec) {
  const PmStudy& p = s.p;
  probe::hooks.dsdyn_begin = [&p] {
    const double m[] = {11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0};
    if (p.form == PmForm::pmmac1)
      pmmac1_cfg(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], 12.1 * p.rint_pu, 1000.0,
                 1.0);
    if (p.form == PmForm::pmmac2 || p.form == PmForm::pmmac2_shaft)
      pmmac2_cfg(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], p.rint_pu, 1000.0, 1.0,
                 0.0, p.inertia);
  };
  probe::hooks.dsdyn = [&p, &rec, watched] {
    const double t = e_s1::time;
    for (int k = 0; k < 3; ++k) {
      const bool faulted = p.fault.holds(t) && (p.fault_phases >> k & 1);
      korva_breaker(1, 10 + k, p.fault_r, 1e8, !faulted, faulted);
      const bool loaded = p.rejected >= 0.0 && t < p.rejected;
      korva_breaker(1, 13 + k, 12.1, 1e8, !loaded, loaded);
    }
    const double w = p.speed.at(t);
    double* block = storage::storf.data() + (storage::nstorf - 1);
    double* slot = block + (p.form == PmForm::data_file ? 27 : 9);
    if (!watched && !e_s1::timezero) *slot = 0.0;
    double te = 0.0, speed = w;
    switch (p.form) {
      case PmForm::data_file: {
        static const int nodes[3] = {1, 2, 3};
        if (e_s1::timezero) {
          fnames::filename = "case.dta";
          korva_openfile();
          fnames::section = "DATADSD:";
          korva_gotosection();
        }
        pmmachine(1, nodes, 4, 5, 6, w, te);
        if (e_s1::timezero) korva_closefile();
        break;
      }
      case PmForm::pmmac1: pmmac1_exe(1, 7, 8, 9, 4, 5, 6, w, te); break;
      case PmForm::pmmac2:
        pmmac2_exe(1, 7, 8, 9, 4, 5, 6, 1, w, 0.0);
        te = block[12];
        break;
      case PmForm::pmmac2_shaft:
        pmmac2_exe(1, 7, 8, 9, 4, 5, 6, 0, 0.0, p.tm);
        te = block[12];
        speed = block[10];
        break;
    }
    if (watched) {
      const kv::machines::InterfaceChains held = kv::machines::held_chains(*slot);
      rec.o->chain_zero = std::max(rec.o->chain_zero, held.zero);
      rec.o->chain_dq = std::max(rec.o->chain_dq, held.dq);
    }
    rec.step(terminal_crest(), te, speed);
  };
}

inline void set_im_hooks(const Study& s, Recorder& rec) {
  const ImStudy& m = s.m;
  probe::hooks.dsdyn_begin = [&m] {
    if (m.data_file) return;
    const double r[5] = {m.mc.rs, m.mc.rr, 0, 0, 0};
    const double x[12] = {m.mc.xm, m.mc.xls, m.mc.xlr, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const double lx[10] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0}, ly[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    inducmc1_cfg(0, m.mc.s, m.mc.v, m.mc.wb, m.mc.m, m.mc.d, 1.0, 20.0, 10.0, r, x, lx, ly, lx, ly);
  };
  probe::hooks.dsdyn = [&m, &rec] {
    const double t = e_s1::time;
    const double crest = m.mc.v * std::sqrt(2.0 / 3.0);
    korva_3phvsrc(1, 1, 2, 3, 0.0, 1, crest * m.supply.at(t), m.mc.wb, 0.0);
    if (m.data_file) {
      const int b = e_s2::nexc;
      if (e_s1::timezero) {
        fnames::filename = "case.dta";
        korva_openfile();
        fnames::section = "DATADSD:";
        korva_gotosection();
      }
      inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.0, 0, m.tm.at(t), 0);
      if (e_s1::timezero) korva_closefile();
      rec.step(terminal_crest(), e_s2::stor(b + 81), e_s2::stor(b + 137));
      return;
    }
    if (m.interruption.used())
      for (int k = 0; k < 3; ++k)
        korva_breaker(1, 10 + k, 1e-5, 1e8, m.interruption.holds(t), !m.interruption.holds(t));
    const int b = e_s2::nexc;
    inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, m.tm.at(t));
    rec.step(terminal_crest(), e_s2::stor(b + 61), e_s2::stor(b + 71));
  };
}

// Runs the study at `step` in this process (a child): standard output to
// `log`, the case files in the working folder `dir`; never returns.
[[noreturn]] inline void run_child(const Study& s, double step, bool watched, Outcome* o, const std::string& dir,
                                   double cpu_limit, const std::function<void()>& prepare) {
  rlimit lim{static_cast<rlim_t>(cpu_limit), static_cast<rlim_t>(cpu_limit + 5)};
  setrlimit(RLIMIT_CPU, &lim);
  std::filesystem::current_path(dir);
  const int fd = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
  if (prepare) prepare();
  *o = Outcome{};
  o->low_w = 1e300;
  Recorder rec{o, &s, cpu_now()};
  if (s.pm) {
    write_pm_case(s, step);
    set_pm_hooks(s, watched, rec);
  } else {
    write_im_case(s, step);
    set_im_hooks(s, rec);
  }
  static std::istringstream in;
  in.str("0\n0\ncase.map\n1\n0\n0\n");
  std::cin.rdbuf(in.rdbuf());
  korva(false, false);
  std::cout.flush();
  o->completed = 1;
  o->cpu = cpu_now() - rec.start_cpu;
  std::_Exit(0);
}

// The first error lines of a run's log (else its first lines naming an error).
inline std::string error_lines(const std::string& log) {
  std::ifstream f(log);
  std::string out, other;
  int n = 0, m = 0;
  for (std::string l; std::getline(f, l) && n < 2;)
    if (l.rfind(" ***ERROR** ", 0) == 0)
      out += (n++ ? " / " : "") + l.substr(12);
    else if (m < 2 && (l.find("rror") != std::string::npos || l.find("ERROR") != std::string::npos))
      other += (m++ ? " / " : "") + l;
  return out.empty() ? other : out;
}

struct Job {
  const Study* study;
  double step;
  bool watched;
};

// Runs the jobs in at most `parallel` children at once.
inline std::vector<Outcome> run_jobs(const std::vector<Job>& jobs, int parallel, double cpu_limit = 120.0,
                                     const std::function<void()>& prepare = {},
                                     const std::function<void(std::size_t)>& done = {}) {
  std::vector<Outcome> out(jobs.size());
  if (jobs.empty()) return out;
  const std::size_t bytes = jobs.size() * sizeof(Outcome);
  void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    std::perror("mmap");
    std::exit(2);
  }
  Outcome* shared = static_cast<Outcome*>(mem);
  std::string tmpl = (std::filesystem::temp_directory_path() / "korva_msweep_XXXXXX").string();
  const std::filesystem::path root = mkdtemp(tmpl.data());
  std::map<pid_t, std::size_t> running;
  std::size_t next = 0, finished = 0;
  std::cout.flush();
  while (finished < jobs.size()) {
    while (next < jobs.size() && static_cast<int>(running.size()) < parallel) {
      const std::filesystem::path dir = root / std::to_string(next);
      std::filesystem::create_directory(dir);
      new (shared + next) Outcome{};
      const pid_t pid = fork();
      if (pid == 0) run_child(*jobs[next].study, jobs[next].step, jobs[next].watched, shared + next, dir, cpu_limit,
                              prepare);
      running[pid] = next++;
    }
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid <= 0) break;
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    const std::size_t k = it->second;
    running.erase(it);
    Outcome o = shared[k];
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && o.completed) {
      o.status = 0;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
      o.status = 1;
    } else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
      o.status = 3;
    } else {
      o.status = 2;
    }
    const std::string msg = error_lines((root / std::to_string(k) / "log.txt").string());
    std::snprintf(o.message, sizeof o.message, "%s", msg.c_str());
    out[k] = o;
    ++finished;
    if (done) done(k);
  }
  munmap(mem, bytes);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return out;
}

// ------------------------------------------------------------ judging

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

// Tolerances, stated: a PM run is sound where its torque peak is within
// 25 % of the small-step run's and its end state (largest voltage and the
// torque's range over the last 40 ms) within 10 % of that run's voltage
// and torque peaks; its voltage peak is not judged (a switching's spike of
// one step moves with the step); it runs away as pm_grows() says. An induction run is sound where its
// speed ends within 0.02 pu of the small-step run's, its torque peaks
// within 1.5 times, and its speed over the last quarter of the run swings
// by at most 0.01 pu more than that run's; a run beyond 3 times the
// torque peak or 0.5 pu off the end speed has run away.
constexpr double kPmPeak = 0.25, kPmEnd = 0.10, kPmGrowth = 2.0;
inline double pm_crest() { return 11.0 * std::sqrt(2.0 / 3.0); }  // kV, rated phase crest
constexpr double kImSpeed = 0.02, kImTorque = 1.5, kImSwing = 0.01;


inline bool set_up_end(const Outcome& o, double step) { return o.status == 1 && o.t_end < 1.5 * step; }

// A PM run with its watch cleared departs by growth where it ends on a
// bound; where its end state (largest voltage or torque over the last
// 40 ms) is beyond twice the small-step run's while its voltage or its
// torque's swing still grows by a quarter from the third quarter of the run
// to the last; or where its zero-sequence voltage grows by 30 times
// from the third quarter to the last and 10 times more than the small-step
// run's does (a run-up drives it with the cube of the speed; a mode of the
// interface keeps doubling). A run apart from the small-step run that does
// not grow is inaccurate, not a runaway.
inline bool pm_grows(const Outcome& ref, const Outcome& bare) {
  if (bare.status != 0) return true;
  const double rv = std::max(ref.end_v, 1e-3 * pm_crest());
  const double rt = std::max({std::abs(ref.end_te_hi), std::abs(ref.end_te_lo), 0.01});
  const bool apart =
      bare.end_v > kPmGrowth * rv || std::max(std::abs(bare.end_te_hi), std::abs(bare.end_te_lo)) > kPmGrowth * rt;
  const bool growing = bare.v_last > 1.25 * bare.v_mid ||
                       bare.te_last_hi - bare.te_last_lo > 1.25 * (bare.te_mid_hi - bare.te_mid_lo) + 0.01;
  if (apart && growing) return true;
  const double g = bare.v0_end / std::max(bare.v0_mid, 1e-300);
  const double g_ref = ref.v0_end / std::max(ref.v0_mid, 1e-300);
  return bare.v0_end > 1e-200 && g > 30.0 && g > 10.0 * std::max(g_ref, 1.0);
}

inline Verdict judge_pm(const Study& s, double step, const Outcome& ref, const Outcome& watched,
                        const Outcome& bare) {
  // A zero sequence that keeps doubling at the small step too (no path to
  // ground but the damping) runs away at every step: not a reference.
  if (ref.status != 0 || (ref.v0_end > 1e-200 && ref.v0_end > 30.0 * ref.v0_mid)) return Verdict::reference;
  if (watched.status == 3 || bare.status == 3) return Verdict::timeout;
  if (watched.status == 2) return Verdict::crashed;
  if (set_up_end(watched, step)) return Verdict::refused;
  const double rv = std::max(ref.peak_v, 1e-6), rt = std::max(ref.peak_te, 1e-6);
  const bool grows = pm_grows(ref, bare);
  if (watched.status == 0) {
    if (grows) return Verdict::missed;
    const bool close = std::abs(bare.peak_te - rt) <= kPmPeak * rt &&
                       std::abs(bare.end_v - ref.end_v) <= kPmEnd * rv &&
                       std::abs(bare.end_te_hi - ref.end_te_hi) <= kPmEnd * rt &&
                       std::abs(bare.end_te_lo - ref.end_te_lo) <= kPmEnd * rt;
    return close ? Verdict::sound : Verdict::inaccurate;
  }
  if (!grows) return Verdict::false_end;
  const bool late_vs_earlier =
      s.earlier_end > 0.0 && std::abs(step - s.earlier_end_step) < 1e-9 && watched.t_end > s.earlier_end + 1.5 * step;
  // Beyond 10 times the crest, or twice the small-step run's own peak
  // where a switching drives that further.
  const bool beyond = watched.peak_v > std::max(10.0 * pm_crest(), 2.0 * ref.peak_v);
  return late_vs_earlier || beyond ? Verdict::late_end : Verdict::ended;
}

inline Verdict judge_im(const Outcome& ref, const Outcome& run, double step) {
  if (ref.status != 0) return Verdict::reference;
  if (run.status == 3) return Verdict::timeout;
  if (run.status == 2) return Verdict::crashed;
  if (set_up_end(run, step)) return Verdict::refused;
  if (run.status == 1) return Verdict::ended;
  const double dw = std::abs(run.end_w - ref.end_w);
  const double swing = run.end_w_hi - run.end_w_lo, ref_swing = ref.end_w_hi - ref.end_w_lo;
  if (run.peak_te > 3.0 * ref.peak_te) return Verdict::missed;
  // Where the small-step run is still coming up at the end, the two differ
  // in when they come up (larger steps start earlier), not in where they settle.
  const bool calm = run.end_te_hi - run.end_te_lo <= 1.5 * (ref.end_te_hi - ref.end_te_lo) + 0.1;
  if (ref_swing > kImSwing && calm && dw <= 0.5) return Verdict::inaccurate;
  if (dw > 0.5) return Verdict::missed;
  if (dw <= kImSpeed && run.peak_te <= kImTorque * ref.peak_te && swing <= ref_swing + kImSwing)
    return Verdict::sound;
  return Verdict::swing;
}

// ------------------------------------------------------------ populations

// The forms' steps, the small step first.
inline std::vector<double> pm_steps() {
  return {5e-6, 10e-6, 20e-6, 30e-6, 45e-6, 50e-6, 90e-6, 100e-6, 200e-6, 300e-6, 500e-6};
}
inline std::vector<double> im_steps() {
  return {10e-6, 25e-6, 50e-6, 100e-6, 200e-6, 300e-6, 500e-6, 1e-3};
}

inline void star(PmStudy& p, double a, double b, double c) {
  p.load[0] = a;
  p.load[1] = b;
  p.load[2] = c;
}

struct Load {
  const char* name;
  double a, b, c;
  bool delta;
};
inline const std::vector<Load>& pm_loads() {
  static const std::vector<Load> loads = {
      {"balanced", 12.1, 12.1, 12.1, false},  {"unbalanced", 12.1, 24.2, 48.4, false},
      {"heavy 2 pu", 6.05, 6.05, 6.05, false}, {"heavy 3 pu", 4.03, 4.03, 4.03, false},
      {"light", 121, 121, 121, false},         {"delta", 36.3, 36.3, 36.3, true}};
  return loads;
}

inline Study pm_study(const std::string& family, PmForm form, const Load& l, const std::string& what, double finish) {
  Study s;
  s.family = family;
  s.name = std::string(form_name(form)) + ", " + l.name + ", " + what;
  s.p.form = form;
  star(s.p, l.a, l.b, l.c);
  s.p.delta = l.delta;
  s.finish = finish;
  return s;
}

// The permanent-magnet population; `sample` keeps a handful.
inline std::vector<Study> pm_population(bool sample) {
  std::vector<Study> out;
  const PmForm forms[] = {PmForm::data_file, PmForm::pmmac1, PmForm::pmmac2};
  const auto& loads = pm_loads();
  const auto add = [&](Study s) {
    s.steps = pm_steps();
    out.push_back(std::move(s));
  };
  if (sample) {
    // Run-ups from rest into a heavy star and into a fault (studies the d/q
    // watch has ended), and the zero-sequence runaway of an unbalanced star
    // at 500 us, which must end.
    Study a = pm_study("PM run-up", PmForm::pmmac1, loads[2], "ramp 0.02 s", 0.05);
    a.p.speed = {{{0.0, 0.0}, {0.02, 1.0}}};
    a.steps = {5e-6, 50e-6};
    out.push_back(a);
    Study b = pm_study("PM run-up into fault", PmForm::data_file, loads[0], "ramp 0.1 s, 0.01 ohm 0-0.02 s", 0.1);
    b.p.speed = {{{0.0, 0.0}, {0.1, 1.0}}};
    b.p.fault = {0.0, 0.02};
    b.steps = {5e-6, 50e-6};
    out.push_back(b);
    Study c = pm_study("PM steady", PmForm::data_file, loads[1], "1 pu", 0.6);
    c.reference_step = 20e-6;
    c.steps = {500e-6};
    c.earlier_end = 0.4515;
    c.earlier_end_step = 500e-6;
    out.push_back(c);
    return out;
  }
  for (const PmForm f : forms) {
    for (const Load& l : loads) add(pm_study("PM steady", f, l, "1 pu", 0.3));
    for (int k : {0, 1, 2, 3, 4})
      for (const double ramp : {0.01, 0.03, 0.1, 0.6, 2.0}) {
        Study s = pm_study("PM run-up", f, loads[k], "ramp " + fmt(ramp) + " s", std::min(ramp + 0.1, 2.1));
        s.p.speed = {{{0.0, 0.0}, {ramp, 1.0}}};
        add(s);
      }
    for (const double r : {0.001, 0.01, 0.1})
      for (const double ramp : {0.05, 0.1, 0.3})
        for (const double until : {0.02, 0.1}) {
          Study s = pm_study("PM run-up into fault", f, loads[4],
                             "ramp " + fmt(ramp) + " s, " + fmt(r) + " ohm 0-" + fmt(until) + " s", until + 0.1);
          s.p.speed = {{{0.0, 0.0}, {ramp, 1.0}}};
          s.p.fault = {0.0, until};
          s.p.fault_r = r;
          add(s);
        }
    for (int k : {0, 1, 4})
      for (const double held : {0.02, 0.05}) {
        Study s = pm_study("PM run-down", f, loads[k], "to " + fmt(held) + " pu over 0.5 s, held", 1.3);
        s.p.speed = {{{0.1, 1.0}, {0.6, held}}};
        add(s);
      }
    {
      // A run-down with a phase-a fault as it reaches its floor.
      Study s = pm_study("PM run-down", f, loads[1], "to 0.02 pu, phase-a fault 0.6-0.7 s", 1.0);
      s.p.speed = {{{0.1, 1.0}, {0.6, 0.02}}};
      s.p.fault = {0.6, 0.7};
      s.p.fault_phases = 1;
      s.p.fault_r = 0.5;
      add(s);
    }
    for (int k : {0, 1}) {
      Study s = pm_study("PM reversal", f, loads[k], "1 to -1 pu over 0.4 s", 0.95);
      s.p.speed = {{{0.1, 1.0}, {0.5, -1.0}}};
      add(s);
      Study o = pm_study("PM over-speed", f, loads[k], "to 1.5 pu over 0.1 s", 0.4);
      o.p.speed = {{{0.1, 1.0}, {0.2, 1.5}}};
      add(o);
      Study j = pm_study("PM load rejection", f, loads[4], "1 pu star out at 0.1 s", 0.3);
      if (k) star(j.p, 24.2, 48.4, 121);
      j.name += k ? ", unbalanced rest" : "";
      j.p.rejected = 0.1;
      add(j);
      Study x = pm_study("PM fault", f, loads[k], k ? "three-phase 0.01 ohm 0.1-0.15 s" : "phase a 0.5 ohm 0.1-0.2 s",
                         0.4);
      x.p.fault = k ? Window{0.1, 0.15} : Window{0.1, 0.2};
      x.p.fault_phases = k ? 7 : 1;
      x.p.fault_r = k ? 0.01 : 0.5;
      add(x);
    }
  }
  // The second form run up by its shaft.
  for (const double rint : {1.0, 10.0}) {
    Study s = pm_study("PM shaft run-up", PmForm::pmmac2_shaft, loads[1], "interface " + fmt(rint) + " pu", 1.0);
    s.p.rint_pu = rint;
    s.p.tm = -0.3;
    s.p.inertia = 0.5;
    add(s);
  }
  // Where a runaway must have ended: the zero-sequence runaway of a
  // run-down at 500 us by 0.45 s (a1c7abb ended it at 0.41 s).
  for (Study& s : out)
    if (s.p.form == PmForm::data_file && s.family == "PM run-down" && s.name.find("unbalanced, to 0.02 pu over") !=
                                                                         std::string::npos) {
      s.earlier_end = 0.45;
      s.earlier_end_step = 500e-6;
    }
  return out;
}

inline std::vector<ImMachine> im_machines(bool sample) {
  if (sample) return {{"D", 0.008, 0.03, 2.2, 0.06, 0.06, 0.08}};
  std::vector<ImMachine> ms = {
      {"fixture", 0.01, 0.02, 3.0, 0.1, 0.12, 1.0},
  };
  const double w60 = 2 * kPi * 60;
  const std::vector<ImMachine> more = {
      {"low slip", 0.01, 0.005, 2.0, 0.15, 0.08, 0.2},
      {"3 hp", 0.0201, 0.0377, 1.208, 0.0349, 0.0349, 1.05, 0, 0.00224, 0.22, w60},
      {"50 hp", 0.01534, 0.0402, 2.306, 0.0532, 0.0532, 1.2, 0, 0.0373, 0.46, w60},
      {"500 hp", 0.01848, 0.01319, 3.81, 0.0851, 0.0851, 1.4, 0, 0.373, 2.3, w60},
      {"2250 hp", 0.0092, 0.00698, 4.137, 0.0717, 0.0717, 1.58, 0, 1.6785, 2.3, w60},
      {"A", 0.005, 0.05, 2.0, 0.05, 0.05, 0.06},
      {"B", 0.004, 0.08, 2.5, 0.045, 0.05, 0.1},
      {"C", 0.005, 0.06, 3.0, 0.04, 0.05, 0.1},
      {"D", 0.008, 0.03, 2.2, 0.06, 0.06, 0.08},
      {"E", 0.003, 0.06, 1.5, 0.04, 0.05, 0.05},
      {"F", 0.002, 0.04, 1.8, 0.035, 0.04, 0.07},
      {"G", 0.006, 0.1, 2.0, 0.06, 0.06, 0.05},
      {"20 MW", 0.003, 0.004, 4.2, 0.13, 0.14, 0.1, 0, 20.0, 0.69},
  };
  ms.insert(ms.end(), more.begin(), more.end());
  std::mt19937 gen(83);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < 10; ++k) {
    ImMachine m{"random " + std::to_string(k + 1), 0.005 + 0.035 * u(gen), 0.005 + 0.035 * u(gen),
                2.0 + 2.5 * u(gen),  0.05 + 0.1 * u(gen), 0.05 + 0.1 * u(gen),
                0.05 * std::pow(20.0, u(gen))};
    if (u(gen) < 0.3) m.wb = 2 * kPi * 60;
    ms.push_back(m);
  }
  return ms;
}

// The induction population; `sample` keeps a handful.
inline std::vector<Study> im_population(bool sample) {
  std::vector<Study> out;
  const auto add = [&](const ImMachine& mc, const std::string& family, const std::string& what,
                       const std::function<void(Study&)>& set) {
    Study s;
    s.pm = false;
    s.family = family;
    s.name = mc.name + ", " + what;
    s.m.mc = mc;
    s.m.tm = constant(im_start_load(mc));
    s.reference_step = 10e-6;
    s.steps = im_steps();
    s.finish = std::clamp(1.0 + 2.0 * mc.m, 1.0, 4.5);  // time to come up and settle
    s.window = 0.5;
    set(s);
    out.push_back(std::move(s));
  };
  for (const ImMachine& mc : im_machines(sample)) {
    const double t0 = std::clamp(1.0 + 2.0 * mc.m, 1.0, 4.5);
    add(mc, "IM start", "start against half its least torque", [sample](Study& s) {
      if (!sample) return;
      s.reference_step = 20e-6;
      s.steps = {20e-6, 200e-6};
    });
    if (sample) break;
    add(mc, "IM generator", "driven by 0.5 pu", [](Study& s) { s.m.tm = constant(-0.5); });
    add(mc, "IM load step", "load doubled", [t0](Study& s) {
      const double l = s.m.tm.at(0.0);
      s.m.tm = {{{t0, l}, {t0, 2.0 * l}}};
      s.finish = t0 + 1.5;
    });
    for (const double d : {0.05, 0.15, 0.5})
      add(mc, "IM supply fault", "supply at 0 for " + fmt(d) + " s", [t0, d](Study& s) {
        s.m.supply = {{{t0, 1.0}, {t0, 0.0}, {t0 + d, 0.0}, {t0 + d, 1.0}}};
        s.finish = t0 + d + 1.5;
      });
    for (const double d : {0.1, 0.3})
      add(mc, "IM interruption", "supply open for " + fmt(d) + " s", [t0, d](Study& s) {
        s.m.interruption = {t0, t0 + d};
        s.finish = t0 + d + 1.5;
      });
    add(mc, "IM dip", "dip to 0.5 pu for 0.1 s", [t0](Study& s) {
      s.m.supply = {{{t0, 1.0}, {t0, 0.5}, {t0 + 0.1, 0.5}, {t0 + 0.1, 1.0}}};
      s.finish = t0 + 1.5;
    });
    add(mc, "IM supply impedance", "start through 8 % R", [](Study& s) { s.m.supply_r = 0.08; });
    add(mc, "IM supply impedance", "start through 10 % X", [](Study& s) { s.m.supply_x = 0.10; });
  }
  if (sample) return out;
  // The fixture's machine with a damping that brings its torque within 1e-3
  // of the load before breakdown.
  ImMachine damped{"fixture, D 1.5127", 0.01, 0.02, 3.0, 0.1, 0.12, 1.0, 1.512653008334768};
  add(damped, "IM start", "start against half its least torque", [](Study&) {});
  // D through an 8 % inductive supply, C through 8 % resistive: item-style rows.
  for (const ImMachine& mc : im_machines(false))
    if (mc.name == "C" || mc.name == "D")
      add(mc, "IM supply impedance", "start through 8 % X", [](Study& s) { s.m.supply_x = 0.08; });
  // The data-file form: a start, through 8 % R, and a 0.15 s supply fault.
  for (const ImMachine& mc : im_machines(false)) {
    if (mc.name != "fixture" && mc.name != "2250 hp" && mc.name != "D" && mc.name != "F" && mc.name != "G") continue;
    const double t0 = std::clamp(1.0 + 2.0 * mc.m, 1.0, 4.5);
    add(mc, "IM data-file", "start against half its least torque", [](Study& s) { s.m.data_file = true; });
    add(mc, "IM data-file", "start through 8 % R", [](Study& s) {
      s.m.data_file = true;
      s.m.supply_r = 0.08;
    });
    add(mc, "IM data-file", "supply at 0 for 0.15 s", [t0](Study& s) {
      s.m.data_file = true;
      s.m.supply = {{{t0, 1.0}, {t0, 0.0}, {t0 + 0.15, 0.0}, {t0 + 0.15, 1.0}}};
      s.finish = t0 + 0.15 + 1.5;
    });
  }
  return out;
}

// ------------------------------------------------------------ the sweep

struct Row {
  const Study* study;
  double step;
  Verdict verdict;
  Outcome run, bare, ref;
};

// The rows `pick` takes run again, each study's finish moved by `finish`:
// their indices, and their outcomes in that order (with `reference`, each
// row's small-step run before it).
struct RunOn {
  std::vector<std::size_t> at;
  std::vector<Outcome> out;
};
template <class Pick, class Finish>
inline RunOn run_on(const std::vector<Row>& rows, Pick pick, Finish finish, bool reference, int parallel,
                    double cpu_limit, const std::function<void()>& prepare) {
  RunOn r;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (pick(rows[k])) r.at.push_back(k);
  std::vector<Study> longer;
  longer.reserve(r.at.size());
  std::vector<Job> jobs;
  for (const std::size_t k : r.at) {
    longer.push_back(*rows[k].study);
    longer.back().finish = finish(longer.back().finish);
    if (reference) jobs.push_back({&longer.back(), longer.back().reference_step, false});
    jobs.push_back({&longer.back(), rows[k].step, true});
  }
  r.out = run_jobs(jobs, parallel, cpu_limit, prepare);
  return r;
}

// A PM run that reaches its finish while it grows (missed) is run on,
// watched, to three times its finish or 0.5 s more, whichever is longer (at
// most 2 s more): its finish may come
// before its growth has shown. Ended there within the late bound (10 times
// the crest, or twice the small-step run's peak), it counts as ended, its
// row showing the longer run; ended beyond the bound, as a late end; still
// running, as missed.
inline void run_on_pm_growth(std::vector<Row>& rows, int parallel, double cpu_limit,
                             const std::function<void()>& prepare) {
  const RunOn on = run_on(
      rows, [](const Row& r) { return r.study->pm && r.verdict == Verdict::missed; },
      [](double f) { return std::min(std::max(3.0 * f, f + 0.5), f + 2.0); }, false, parallel, cpu_limit, prepare);
  for (std::size_t j = 0; j < on.at.size(); ++j) {
    Row& r = rows[on.at[j]];
    if (on.out[j].status != 1) continue;
    r.run = on.out[j];
    const bool beyond = r.run.peak_v > std::max(10.0 * pm_crest(), 2.0 * r.ref.peak_v);
    r.verdict = beyond ? Verdict::late_end : Verdict::ended;
  }
}

// An induction run still swinging at the end of its study, or judged a
// runaway though it ran to its end, is run on for kImLonger s more, with its
// small-step run: one that settles there only settles slowly (inaccurate);
// one that still swings keeps its swing.
//
// Run on, a run is also inaccurate where it ends within kImSpeed of the
// small-step run's speed and swings no more than that run does, whatever its
// torque peak: neither a lasting swing nor a runaway. Such a peak is that of
// a reclosing onto the machine's residual flux, which goes with the angle
// between that flux and the supply (a machine of M 0.09 s reclosed after
// 0.3 s, at 10 us: 1.1 to 5.3 pu as the reclosing moves over 18 ms). The
// step moves that angle through the speed over the open time (the open
// machine's interface brakes it by 0.008 pu at 300 us), or meets a machine
// still hunting after its start in another phase. Its row keeps the ratio.
constexpr double kImLonger = 4.0;
inline Verdict judge_im_run_on(const Outcome& ref, const Outcome& on, double step) {
  const Verdict v = judge_im(ref, on, step);
  if (v == Verdict::sound || v == Verdict::inaccurate) return Verdict::inaccurate;
  const bool settles = v != Verdict::reference && on.status == 0 && std::abs(on.end_w - ref.end_w) <= kImSpeed &&
                       on.end_w_hi - on.end_w_lo <= ref.end_w_hi - ref.end_w_lo + kImSwing;
  return settles ? Verdict::inaccurate : v;
}
inline void im_run_on(std::vector<Row>& rows, int parallel, double cpu_limit, const std::function<void()>& prepare) {
  const RunOn longer = run_on(
      rows,
      [](const Row& r) {
        return !r.study->pm && (r.verdict == Verdict::swing || (r.verdict == Verdict::missed && r.run.status == 0));
      },
      [](double f) { return f + kImLonger; }, true, parallel, cpu_limit, prepare);
  for (std::size_t j = 0; j < longer.at.size(); ++j) {
    Row& r = rows[longer.at[j]];
    const Outcome& ref = longer.out[2 * j];
    const Outcome& on = longer.out[2 * j + 1];
    const Verdict plain = judge_im(ref, on, r.step), v = judge_im_run_on(ref, on, r.step);
    if (v == Verdict::inaccurate) {
      r.verdict = v;
      if (plain != Verdict::sound && plain != Verdict::inaccurate)
        std::snprintf(r.run.message, sizeof r.run.message,
                      "run on: settles with its small-step run (w %.5g against %.5g), torque peak %.3g times that "
                      "run's",
                      on.end_w, ref.end_w, on.peak_te / std::max(ref.peak_te, 1e-6));
    } else if (!r.run.message[0]) {
      // What the swing comes to when run on.
      char head[120];
      if (on.status == 1)
        std::snprintf(head, sizeof head, "run on: ended at %.5g s: ", on.t_end);
      else
        std::snprintf(head, sizeof head, "run on: %s at %.5g s, w %.4g..%.4g at its end", verdict_name(v), on.t_end,
                      on.end_w_lo, on.end_w_hi);
      const std::string text = std::string(head) + (on.status == 1 ? on.message : "");
      std::snprintf(r.run.message, sizeof r.run.message, "%s", text.c_str());
    }
  }
}

// Runs the populations: the small-step run of every study, then every
// study at every step (PM: watched and cleared), and judges them.
inline std::vector<Row> sweep(const std::vector<Study>& studies, int parallel, double cpu_limit,
                              const std::function<void()>& prepare = {}, bool progress = false) {
  std::vector<Job> jobs;
  for (const Study& s : studies) {
    jobs.push_back({&s, s.reference_step, false});
    for (const double h : s.steps) {
      if (std::abs(h - s.reference_step) < 1e-12 && !s.pm) continue;
      jobs.push_back({&s, h, true});
      if (s.pm) jobs.push_back({&s, h, false});
    }
  }
  std::size_t n = 0;
  const auto done = [&](std::size_t) {
    if (progress && ++n % 50 == 0) std::fprintf(stderr, "  %zu of %zu runs\n", n, jobs.size());
  };
  const std::vector<Outcome> outcomes = run_jobs(jobs, parallel, cpu_limit, prepare, done);
  std::vector<Row> rows;
  std::size_t k = 0;
  for (const Study& s : studies) {
    const Outcome& ref = outcomes[k++];
    for (const double h : s.steps) {
      if (std::abs(h - s.reference_step) < 1e-12 && !s.pm) {
        rows.push_back({&s, h, judge_im(ref, ref, h), ref, ref, ref});
        continue;
      }
      const Outcome& run = outcomes[k++];
      if (s.pm) {
        const Outcome& bare = outcomes[k++];
        rows.push_back({&s, h, judge_pm(s, h, ref, run, bare), run, bare, ref});
      } else {
        rows.push_back({&s, h, judge_im(ref, run, h), run, run, ref});
      }
    }
  }
  run_on_pm_growth(rows, parallel, cpu_limit, prepare);
  im_run_on(rows, parallel, cpu_limit, prepare);
  return rows;
}

inline std::string describe(const Row& r) {
  char b[1200];
  std::snprintf(b, sizeof b,
                "%-10s %-22s %6.0f us  %s: status %d at %.5g s, V %.4g (end %.4g) kV, Te %.4g (end %.4g..%.4g), "
                "w %.4g..%.4g end %.4g (small step: V %.4g (end %.4g), Te %.4g (end %.4g..%.4g), w end %.4g)%s%s",
                verdict_name(r.verdict), r.study->family.c_str(), r.step * 1e6, r.study->name.c_str(), r.run.status,
                r.run.t_end, r.run.peak_v, r.run.end_v, r.run.peak_te, r.run.end_te_lo, r.run.end_te_hi, r.run.low_w,
                r.run.peak_w, r.run.end_w, r.ref.peak_v, r.ref.end_v, r.ref.peak_te, r.ref.end_te_lo, r.ref.end_te_hi,
                r.ref.end_w, r.run.message[0] ? " | " : "", r.run.message);
  return b;
}

}  // namespace machine_sweep
