// tests/support/line_sweep.h: the line sweep's population (fits, study
// families, steps) and one study run in a child process, shared by the
// bench tool line_sweep and its sample in the tests. Free of the test
// framework. A study runs twice: with the run-time line judgements and with
// them off; the second tells whether the study is sound (bounded, no
// growth) or runs away.
#pragma once

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "lines/line_balance.h"
#include "network/solution.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_tldyn.h"
#include "state/ndde.h"
#include "state/telmav3.h"
#include "support/checksum.h"
#include "support/probe_model.h"
#include "support/snapshot_halves.h"

namespace line_sweep {

constexpr double kPi = 3.141592653589793;
constexpr double kW = 2.0 * kPi * 50.0;

// A fit of a line: its output file (a path, or the text itself when
// `text` is set), its conductors, which of them are phases (the rest are
// screens, bonded to earth at both ends) and the sources' crest (kV).
struct Fit {
  std::string name, tlo;
  int conductors = 1, phases = 1;
  double crest = 100.0;
  bool text = false;     // tlo holds the file's text
  bool runaway = false;  // made to run away (a gain above 1, a grid too coarse)
};

inline std::string real(double x) {
  char t[32];
  std::snprintf(t, sizeof t, "%.17G", x);
  return t;
}

// Fits made to run away (or to stay just sound), as the runaway tests
// write them: FRE-DEP of Zc 400 ohm and attenuation k / (1 + s / 1e5);
// FRE-PHASE of two conductors, propagation k / (1 + s / 1e5); FRE-PHASE
// of three conductors, ground mode kg beside aerial modes ka; MFDTD of 200
// ohm with a series impedance pole at -1000 of residue r.
inline Fit fre_dep(double k) {
  return {"FD gain " + real(k), "FRE-DEP 1 0 0 0\n 0 0  0.53333333333333\n 0 400.0 0.0\n 1 0.0 0.0\n -1.0E5\n 0.0\n " +
                                    real(k * 1e5) + "\n 0.0\n 0 1.0 0.0\n",
          1, 1, 100.0, true, true};
}
inline Fit fre_phase(double k) {
  const std::string r = real(k * 1e5);
  return {"FP2 gain " + real(k),
          "FRE-PHASE\nYc\nof the line\n2\nYc poles and residues\n0\n0\n"
          "0.0026666666666667\n-0.00066666666666667\n-0.00066666666666667\n0.0026666666666667\n"
          "Propagation\ndelay groups\n1\ngroup delays\n5.3333333333333E-4\ngroup poles\n1\n-1.0E5\n0.0\nresidues\n" +
              r + "\n0.0\n0.0\n0.0\n0.0\n0.0\n" + r + "\n0.0\n",
          2, 2, 100.0, true, true};
}
inline Fit fre_phase3(double kg, double ka) {
  const std::string d = real((kg + 2.0 * ka) / 3.0 * 1e5), o = real((kg - ka) / 3.0 * 1e5);
  std::string h, yc;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      h += (i == j ? d : o) + "\n0.0\n";
      yc += i == j ? "0.0026666666666667\n" : "-0.00066666666666667\n";
    }
  return {"FP3 ground " + real(kg),
          "FRE-PHASE\nYc\nof the line\n3\nYc poles and residues\n0\n0\n0\n" + yc +
              "Propagation\ndelay groups\n1\ngroup delays\n5.3333333333333E-4\ngroup poles\n1\n-1.0E5\n0.0\n"
              "residues\n" + h,
          3, 3, 100.0, true, true};
}
// Yc passive up to about 36 kHz only (an eigenvalue of -1.3e-3 S above).
inline Fit fre_phase_indefinite() {
  std::string yc;
  for (int j = 0; j < 2; ++j) yc += "1\n-2.0E5\n0.0\n300.0\n0.0\n300.0\n0.0\n";
  return {"FP2 Yc indefinite",
          "FRE-PHASE\nYc\nof the line\n2\nYc poles and residues\n" + yc +
              "0.0026666666666667\n-0.004\n-0.004\n0.0026666666666667\n"
              "Propagation\ndelay groups\n1\ngroup delays\n5.3333333333333E-4\ngroup poles\n1\n-1.0E5\n0.0\n"
              "residues\n97000.0\n0.0\n0.0\n0.0\n0.0\n0.0\n97000.0\n0.0\n",
          2, 2, 100.0, true, true};
}
inline Fit mfdtd(double r) {
  return {"MFDTD residue " + real(r),
          "MFDTD  1  0\n2.0E8\n106666.66666667\n0.0\n1.0E-6\n0.0\n2.5E-11\n1\n(-1000.0,0.0)\n(" + real(r) + ",0.0)\n",
          1, 1, 100.0, true, true};
}
// A 1 ms MFDTD line whose impedance pole is passive as a function but too
// large for the explicit convolution at coarse steps.
inline Fit mfdtd_grid() {
  return {"MFDTD grid residue 1",
          "MFDTD  1  0\n2.0E8\n200000\n0.0\n1.0E-6\n0.0\n2.5E-11\n1\n(-1000.0,0.0)\n(1.0,0.0)\n", 1, 1, 100.0, true,
          true};
}

// What a study does. Breakers (1 ohm closed, `roff` open) close at each
// phase's `close`, open at their current's first zero after `open` and
// close again at `reclose`; a fault of 0.01 ohm from phase 1 to earth at
// the near (1) or far (2) end closes at `fault`; the far ends are on `far`
// ohm, or on a reactor of `reactor` H, or on a load of `load` ohm through
// breakers that open at `unload`. Times past the run: never.
struct Family {
  const char* name;
  bool dc = false;
  double close[3] = {0.0, 0.0, 0.0};
  double open = 1e9, reclose = 1e9, fault = 1e9;
  int fault_at = 0;
  double far = 1e7, reactor = 0.0, load = 0.0, unload = 1e9;
  double roff = 1e8;
  double src_r = 1.0, src_l = 0.05;        // each phase's source impedance (ohm, H)
  double dc_share[3] = {1.0, 1.0, 1.0};    // of the crest, each phase's DC source
  const char* only_fit = nullptr;          // run on this fit alone
  std::vector<double> steps{};             // its own steps (s), in place of the sweep's
  double finish = 0.1;
  double min_step = 0.0;  // run only at steps from this one up
  bool restart = false;   // from a snapshot written half way
  bool previous = false;  // by the earlier build's probe program (breakers fixed closed, E in the data)
};

// The earlier build's probe program, for the family that restarts from its
// snapshots (empty: that family is left out).
inline std::string previous_probe;
// Leave each study's folder (its case files and console) for a look.
inline bool keep_folders = false;

inline std::vector<Family> sound_families() {
  std::vector<Family> f;
  auto add = [&f](Family x) { f.push_back(x); };
  { Family x{"charge from DC"}; x.dc = true; add(x); }
  { Family x{"energise at a crest"}; x.close[0] = x.close[1] = x.close[2] = 0.005; add(x); }
  { Family x{"energise at a zero"}; x.close[0] = x.close[1] = x.close[2] = 0.01; add(x); }
  { Family x{"energise pole by pole"}; x.close[0] = 0.005; x.close[1] = 0.0117; x.close[2] = 0.0183; add(x); }
  { Family x{"energise from t = 0"}; add(x); }
  { Family x{"open breaker leaking"}; x.close[0] = x.close[1] = x.close[2] = 0.06; x.roff = 1e6; add(x); }
  { Family x{"reclose onto trapped charge"}; x.open = 0.04; x.reclose = 0.075; x.finish = 0.12; add(x); }
  { Family x{"fault at the near end"}; x.fault = 0.0305; x.fault_at = 1; x.finish = 0.08; add(x); }
  { Family x{"fault at the far end"}; x.fault = 0.0305; x.fault_at = 2; x.finish = 0.08; add(x); }
  { Family x{"floating for seconds"}; x.open = 0.02; x.far = 1e12; x.finish = 2.0; x.min_step = 20e-6; add(x); }
  { Family x{"shunt reactor ringing"}; x.open = 0.04; x.reactor = 3.0; x.far = 0.0; x.finish = 0.5; x.min_step = 5e-6; add(x); }
  { Family x{"restart from a snapshot"}; x.open = 0.04; x.reclose = 0.075; x.finish = 0.12; x.restart = true; add(x); }
  if (!previous_probe.empty()) {
    Family x{"restart, earlier build's snapshot"};
    x.dc = x.restart = x.previous = true;
    x.finish = 0.2;
    add(x);
  }
  return f;
}

// The runaway families, run on the fits made to run away: isolated 1 ms
// after energising (far end on 1e12 ohm), fed with the far end open, and
// unloaded late after 0.3 s of 333 ohm loads.
inline std::vector<Family> runaway_families() {
  std::vector<Family> f;
  { Family x{"isolated at 1 ms"}; x.open = 0.001; x.far = 1e12; x.finish = 0.5; f.push_back(x); }
  { Family x{"fed, far end open"}; x.finish = 0.2; f.push_back(x); }
  { Family x{"unloaded after 0.3 s"}; x.load = 333.0; x.unload = 0.3; x.finish = 0.8; x.min_step = 5e-6; f.push_back(x); }
  {
    // 100 and -50 kV behind 400 ohm, the far end on 1 Mohm: the admittance
    // that is not passive at high frequency grows a step's wave at coarse
    // steps.
    Family x{"fed from DC behind 400 ohm"};
    x.dc = true;
    x.dc_share[1] = -0.5;
    x.src_r = 400.0;
    x.src_l = 0.0;
    x.far = 1e6;
    x.finish = 0.05;
    x.only_fit = "FP2 Yc indefinite";
    x.steps = {5e-6, 10e-6, 20e-6, 50e-6};
    f.push_back(x);
  }
  return f;
}

// The real fits: the shared ones (folder `shared`, skipped when empty or
// missing) and the tests' own (folder `tests`, the tests' lines fixtures).
inline std::vector<Fit> real_fits(const std::string& tests, const std::string& shared) {
  std::vector<Fit> f;
  auto add = [&f](const std::string& dir, const char* file, int n, int p, double crest) {
    const std::string path = dir + "/" + file;
    if (std::filesystem::exists(path)) f.push_back({file, path, n, p, crest});
  };
  std::string s = shared;
  if (s.empty() || !std::filesystem::exists(s + "/fp_c3mT_10.tlo")) s = tests + "/real";
  add(s, "oh400_fredep_8.tlo", 3, 3, 326.6);
  add(s, "oh400_frephase_8.tlo", 3, 3, 326.6);
  add(s, "oh400_nog_frephase_8.tlo", 3, 3, 326.6);
  add(s, "cable220_fredep_8.tlo", 2, 1, 179.6);
  add(s, "cable220_frephase_12.tlo", 2, 1, 179.6);
  add(s, "fp_c3mT_10.tlo", 6, 3, 179.6);
  add(tests + "/studies", "line160.tlo", 1, 1, 100.0);
  add(tests + "/studies", "dist.tlo", 1, 1, 100.0);
  add(tests + "/studies", "cable.tlo", 1, 1, 100.0);
  add(tests + "/fredep", "line1.tlo", 1, 1, 100.0);
  add(tests + "/frephase", "line1.tlo", 1, 1, 100.0);
  add(tests + "/mfdtd", "line1.tlo", 1, 1, 100.0);
  add(tests + "/three_phase", "line3.tlo", 3, 3, 100.0);
  for (Fit& x : f)
    if (x.name == "line1.tlo" || x.name == "line3.tlo")
      x.name = std::filesystem::path(x.tlo).parent_path().filename().string() + "/" + x.name;
  return f;
}

inline std::vector<Fit> runaway_fits() {
  return {fre_dep(1.003), fre_dep(1.01), fre_dep(1.05), fre_dep(1.2), fre_dep(2.0),
          fre_phase(1.003), fre_phase(1.03), fre_phase(1.2), fre_phase(2.0), fre_phase3(1.05, 0.97),
          fre_phase3(1.2, 0.97), fre_phase_indefinite(), mfdtd(-1.0), mfdtd(-2.0), mfdtd(-20.0), mfdtd_grid()};
}

// What a run in its child gives back: written as the run goes, so that a
// run that ends abnormally leaves it too.
struct Outcome {
  int started = 0, finished = 0;  // the first output step; the last
  double time = 0.0;              // of the last output step
  double peak = 0.0, mid = 0.0, late = 0.0;  // largest node voltage: all, middle, last fifth (kV)
  double held = 0.0;                         // largest held ratio (held less intake over scale)
  int judged_held = 0;                       // the held account ran
  double setup = 0.0;                        // s of wall time to the first output step
  unsigned long long sum = 0;                // of every output step's node voltages
  // Filled by the parent.
  int status = -1;   // exit status, or 128 + signal
  char message[400] = {};
};

struct Study {
  const Fit* fit;
  const Family* family;
  double step;
  bool judged;
};

// The case files of a study in the working folder (line.map, line.dta,
// the fit as fit.tlo). Nodes: phase q's source q, conductor c's k end
// p + c and m end p + n + c.
inline void write_case(const Study& s) {
  const Fit& f = *s.fit;
  const Family& fam = *s.family;
  const int n = f.conductors, p = f.phases;
  const auto k = [p](int c) { return std::to_string(p + c); };
  const auto m = [p, n](int c) { return std::to_string(p + n + c); };
  const std::string zeros = " 0 0 0 0 0 0 0\n";
  std::string dta = "TLINES:\nTELMA Line Constants\n " + std::to_string(n) + "  0\n 1";
  for (int c = 1; c <= n; ++c) dta += " " + k(c);
  dta += "  1 0 1 0\n 1";
  for (int c = 1; c <= n; ++c) dta += " " + m(c);
  dta += "  1 0 1 0\nTLINE-INPUT-DATA  l1\nTLINE-OUTPUT-DATA fit.tlo\nBRANCHES:\n";
  int branches = 0;
  const auto branch = [&](const std::string& text) {
    dta += text + zeros;
    ++branches;
  };
  for (int q = 1; q <= p; ++q) {
    const std::string e = real(fam.dc ? fam.dc_share[q - 1] * f.crest : 0.0);
    branch(" 0 " + std::to_string(q) + (fam.src_l > 0.0 ? " RLE " + real(fam.src_r) + " " + real(fam.src_l) + " " + e
                                                         : " RE " + real(fam.src_r) + " " + e + " 0"));
  }
  for (int q = 1; q <= p; ++q) branch(" " + std::to_string(q) + " " + k(q) + (fam.previous ? " R 1.0 0 0" : " RS 1.0 0 0"));
  for (int q = 1; q <= p; ++q) {
    if (fam.load > 0.0) branch(" " + m(q) + " 0 RS " + real(fam.load) + " 0 0");
    else if (fam.reactor > 0.0) branch(" " + m(q) + " 0 RL 1.0 " + real(fam.reactor) + " 0");
    else branch(" " + m(q) + " 0 R " + real(fam.far) + " 0 0");
  }
  for (int c = p + 1; c <= n; ++c) {
    branch(" " + k(c) + " 0 R 0.1 0 0");
    branch(" " + m(c) + " 0 R 0.1 0 0");
  }
  if (fam.fault_at > 0) branch(" " + (fam.fault_at == 1 ? k(1) : m(1)) + " 0 RS 0.01 0 0");
  std::ofstream("line.dta") << dta << "ENDPAGE\n";
  const int nodes = p + 2 * n;
  std::string list;
  for (int i = 1; i <= nodes; ++i) list += " " + std::to_string(i);
  const int switches = 2 * p + 1;
  const auto count = [](const char* key, int v) { return std::string(" ") + key + " = " + std::to_string(v) + "\n"; };
  std::ofstream("line.map")
      << "DIMENSIONS:\n" << count("NODES", nodes) << " SUBSYS = 1\n SUBSYSPAGE = 1\n" << count("BRANCHES", branches)
      << " NNODES = 80\n NPAGES = 1\n" << count("PGBS", nodes) << count("STORL", switches)
      << count("STORI", 6 * switches) << count("STORF", 8 * switches)
      << " CSCS = 10\n CSCR = 10\n MAXMODES = 6\n TLINES = 2\n TRAVWAVES = 80000\n TRANSFORMS = 60\n"
         " MAXPOLES = 24\n TRANSPOLES = 200\n ATTPOLES = 300\n SURGEPOLES = 300\n NUMMODES = 24\n"
         " TLINES-TOTAL = 2\n TLINES-PH = 2\n NUMMODES-PH = 24\n MAXMODES-PH = 6\n TRAVWAVES-PH = 80000\n"
         " PROP-PH = 4000\n HSERC-PH = 8000\n YCSERC-PH = 8000\n XHK-PH = 8000\n MAXPOLES-PH = 24\n"
         " TLINES-MFDTD = 1\n NUMMODES-MFDTD = 2\n MAXMODES-MFDTD = 2\n MAXPOLES-MFDTD = 3\n"
         " MAXINC-MFDTD = 1200\n"
      << "PARAMETERS:\n REMOVE_CHATTER = NO\n TITLE = 'line sweep'\n TIME_STEP = " << real(s.step)
      << "\n PRINT_STEP = " << real(s.step) << "\n FINISH_TIME = " << real(fam.finish)
      << "\nSUBS:\n 1 1\nMAP: line.dta\n1 " << nodes << list << "\n0 0\nENDCASE\n";
  if (f.text) std::ofstream("fit.tlo") << f.tlo;
  else std::filesystem::copy_file(f.tlo, "fit.tlo", std::filesystem::copy_options::overwrite_existing);
}

// The sources, breakers, fault and loads of a study in each dynamics pass,
// and what each output step adds to `out`. With `cursors` the node-table
// and transfer cursors advance as a page walk would (a restart checks them).
inline void set_hooks(const Study& s, Outcome* out, bool cursors) {
  const Fit& f = *s.fit;
  const Family fam = *s.family;
  const int n = f.conductors, p = f.phases;
  const int far = 2 * p + 1, fault = 3 * p + 2 * (n - p) + 1;
  probe::hooks.dsdyn = [=, sign = std::vector<int>(6, 0)]() mutable {
    const double t = e_s1::time, half = 0.5 * e_s1::delt;
    for (int q = 1; q <= p; ++q)
      branches::ebr(q, 1) =
          fam.dc ? fam.dc_share[q - 1] * f.crest : f.crest * std::sin(kW * t - (q - 1) * 2.0 * kPi / 3.0);
    if (fam.previous) return;
    if (e_s1::timezero) {
      for (int q = 1; q <= p; ++q) {
        korva_initswbr(1, p + q, 1.0, fam.roff, 0.0, 0.0, "BREAKER");
        if (fam.load > 0.0) {
          korva_initswbr(1, far - 1 + q, fam.load, 1e12, 0.0, 0.0, "BREAKER");
          korva_turnon(1, far - 1 + q, 6, 0.0);
        }
      }
      if (fam.fault_at > 0) korva_initswbr(1, fault, 0.01, 1e8, 0.0, 0.0, "BREAKER");
    }
    const auto opening = [&](int br, int& sg, double when) {
      const double i = branches::cbr(br, 1);
      if (std::abs(t - when) < half) sg = i > 0.0 ? 1 : -1;
      if (sg != 0 && !branches::openbr(br, 1) && i * sg < 0.0) {
        korva_turnoff(1, br, 6, 0.0);
        sg = 0;
      }
    };
    for (int q = 1; q <= p; ++q) {
      const int br = p + q;
      if (std::abs(t - fam.close[q - 1]) < half || std::abs(t - fam.reclose) < half) korva_turnon(1, br, 6, 0.0);
      if (t < fam.reclose - half) opening(br, sign[static_cast<std::size_t>(q - 1)], fam.open);
      if (fam.load > 0.0) opening(far - 1 + q, sign[static_cast<std::size_t>(2 + q)], fam.unload);
    }
    if (fam.fault_at > 0 && std::abs(t - fam.fault) < half) korva_turnon(1, fault, 6, 0.0);
  };
  const auto t0 = std::chrono::steady_clock::now();
  probe::hooks.dsout = [=, sum = testsupport::Checksum{}]() mutable {
    // As the probe program does, so that a restart's storage check holds.
    if (cursors) {
      telmav3::nnode += ndde::nd[21];
      telmav3::ntxfr += ndde::nd[22];
    }
    const double t = e_s1::time;
    if (!out->started) {
      out->started = 1;
      out->setup = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    for (int i = 1; i <= e_s0::mbus(1); ++i) {
      const double v = e_s0::vdc(i, 1), a = std::abs(v);
      sum.num(v);
      if (!(a <= out->peak)) out->peak = std::isfinite(a) ? a : 1e300;
      if (t >= 0.2 * fam.finish && t < 0.8 * fam.finish) out->mid = std::max(out->mid, std::isfinite(a) ? a : 1e300);
      if (t >= 0.8 * fam.finish) out->late = std::max(out->late, std::isfinite(a) ? a : 1e300);
    }
    out->sum = sum.h;
    out->time = t;
    if (t >= fam.finish - 0.5 * e_s1::delt) out->finished = 1;
    const auto b = [](int k) { return e_tldyn::linebal(k, 1); };
    if (b(13) > 0.0) {
      out->judged_held = 1;
      const double scale = std::max({b(15), 0.25 * b(8), b(10), 1e-3 * b(12)});
      if (scale > 0.0) out->held = std::max(out->held, (b(7) - b(9)) / scale);
    }
  };
}

// Runs the study in the working folder (the child's): its console goes to
// console.txt; a restart study runs to half way writing a snapshot in a
// grandchild, then restarts from it here.
inline void run_here(const Study& s, Outcome* out) {
  write_case(s);
  kv::lines::run_time_judgement = s.judged;
  std::fflush(stdout);
  const std::string map = "line.map";
  if (s.family->restart) {
    const double half = snapshot_halves::half_way(s.family->finish, s.step);
    const bool written = snapshot_halves::run_first_half(
        s.family->previous ? previous_probe : "", {"-startup:alone"}, snapshot_halves::first_answers(map, half),
        "first.txt", [&] {
          Outcome first;
          set_hooks(s, &first, true);
          static std::ofstream log("first.txt");
          std::cout.rdbuf(log.rdbuf());
          static std::istringstream in;
          in.str(snapshot_halves::first_answers(map, half));
          std::cin.rdbuf(in.rdbuf());
          korva(false, false);
          std::cout.flush();
        });
    if (!written) {
      // What ended the first half ends the study.
      {
        std::ofstream console("console.txt");
        std::ifstream first("first.txt");
        for (std::string l; std::getline(first, l);) console << l << "\n";
        console << " ***ERROR** the run that writes the snapshot ended\n";
      }
      _exit(3);
    }
    set_hooks(s, out, true);
    static std::ofstream log("console.txt");
    std::cout.rdbuf(log.rdbuf());
    static std::istringstream in;
    in.str(snapshot_halves::restart_answers(s.family->finish - half));
    std::cin.rdbuf(in.rdbuf());
    korva(false, false);
    std::cout.flush();
    _exit(0);
  }
  set_hooks(s, out, false);
  static std::ofstream log("console.txt");
  std::cout.rdbuf(log.rdbuf());
  static std::istringstream in;
  in.str("0\n0\n" + map + "\n1\n0\n0\n");
  std::cin.rdbuf(in.rdbuf());
  korva(false, false);
  std::cout.flush();
  _exit(0);
}

// A child running a study in a folder of its own.
struct Child {
  pid_t pid = 0;
  std::string dir;
  Outcome* out = nullptr;
};

inline Child start(const Study& s) {
  Child c;
  c.out = static_cast<Outcome*>(
      mmap(nullptr, sizeof(Outcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  *c.out = Outcome{};
  std::string tmpl = (std::filesystem::temp_directory_path() / "korva_sweep_XXXXXX").string();
  c.dir = mkdtemp(tmpl.data());
  std::cout.flush();
  c.pid = fork();
  if (c.pid == 0) {
    if (chdir(c.dir.c_str()) != 0) _exit(4);
    // The child's own output never mixes with the parent's table.
    if (!std::freopen("stdout.txt", "w", stdout)) _exit(4);
    run_here(s, c.out);
  }
  return c;
}

// The child's outcome once it has ended with `status` (from waitpid): its
// status and its first error line; the folder is removed.
inline Outcome finish(Child& c, int status) {
  Outcome o = *c.out;
  munmap(c.out, sizeof(Outcome));
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  std::ifstream log(c.dir + "/console.txt");
  for (std::string l; std::getline(log, l);)
    if (l.find("***ERROR**") != std::string::npos || l.find("Abnormal termination") != std::string::npos) {
      std::snprintf(o.message, sizeof o.message, "%s", l.c_str());
      break;
    }
  if (keep_folders) return o;
  std::error_code ec;
  std::filesystem::remove_all(c.dir, ec);
  return o;
}

// Runs `studies` at most `jobs` at a time; outcomes in the same order.
// `done` (if set) is told of each as it ends.
template <class Done>
std::vector<Outcome> run_all(const std::vector<Study>& studies, int jobs, Done done) {
  std::vector<Outcome> out(studies.size());
  std::vector<std::pair<Child, std::size_t>> running;
  std::size_t next = 0;
  while (next < studies.size() || !running.empty()) {
    while (next < studies.size() && static_cast<int>(running.size()) < std::max(1, jobs)) {
      running.push_back({start(studies[next]), next});
      ++next;
    }
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid <= 0) break;
    for (std::size_t r = 0; r < running.size(); ++r)
      if (running[r].first.pid == pid) {
        out[running[r].second] = finish(running[r].first, status);
        done(running[r].second, out[running[r].second]);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(r));
        break;
      }
  }
  return out;
}

// The sweep's population: every real fit through every sound family and
// every runaway fit through every runaway family, at each step (a family
// only from its least step up), each study with and without judgements
// (judged at even, reference at odd places). `sample` keeps a few of each.
// The studies point into fits and families: move a population, never copy it.
struct Population {
  std::vector<Fit> fits;
  std::vector<Family> families;
  std::vector<Study> studies;
};

inline Population population(const std::string& tests, const std::string& shared, const std::vector<double>& steps,
                             bool sample) {
  Population pop;
  pop.fits = real_fits(tests, shared);
  const std::size_t nreal = pop.fits.size();
  for (const Fit& f : runaway_fits()) pop.fits.push_back(f);
  pop.families = sound_families();
  const std::size_t nsound = pop.families.size();
  for (const Family& f : runaway_families()) pop.families.push_back(f);
  pop.studies.reserve(pop.fits.size() * pop.families.size() * steps.size() * 2);
  const auto keep = [&](const Fit& f, const Family& fam) {
    if (!sample) return true;
    const std::string a = f.name, b = fam.name;
    return (a == "oh400_nog_frephase_8.tlo" && (b == "charge from DC" || b == "energise at a crest")) ||
           (a == "cable220_fredep_8.tlo" && (b == "energise from t = 0" || b == "reclose onto trapped charge")) ||
           ((a == "FD gain 1.05" || a == "FP2 gain 1.2" || a == "MFDTD residue -2") && b == "isolated at 1 ms");
  };
  for (std::size_t i = 0; i < pop.fits.size(); ++i)
    for (std::size_t j = 0; j < pop.families.size(); ++j) {
      if ((i < nreal) != (j < nsound)) continue;
      const Fit& f = pop.fits[i];
      const Family& fam = pop.families[j];
      if (!keep(f, fam) || (fam.only_fit && f.name != fam.only_fit)) continue;
      for (double dt : fam.steps.empty() ? steps : fam.steps) {
        if (dt < fam.min_step - 1e-12) continue;
        pop.studies.push_back({&f, &fam, dt, true});
        pop.studies.push_back({&f, &fam, dt, false});
      }
    }
  return pop;
}

// A reference run (judgements off) that shows the study sound: it ran to
// its end, its largest node voltage within kSoundBound times the sources' crest
// and its last fifth no larger than 1.5 times its middle.
constexpr double kSoundBound = 6.0;
inline bool sound(const Outcome& ref, double crest) {
  return ref.status == 0 && ref.finished && ref.peak <= kSoundBound * crest && ref.late <= 1.5 * ref.mid + 1e-9 * crest;
}

// A reference run that shows a runaway: beyond the bound, or growing.
inline bool runaway(const Outcome& ref, double crest) {
  return ref.started && (!(ref.peak <= kSoundBound * crest) || (ref.finished && ref.late > 1.5 * ref.mid + 1e-9 * crest));
}

// The judged run ended by a line's account.
inline bool ended_by_line(const Outcome& o) {
  return o.status != 0 && std::string(o.message).find("Line/cable") != std::string::npos;
}

}  // namespace line_sweep
