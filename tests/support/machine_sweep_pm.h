// tests/support/machine_sweep_pm.h: the permanent-magnet studies: their
// case files, the case model that drives the machine, the population and
// the judgement against the small-step run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "caseinput/data_lines.h"
#include "components/breakers.h"
#include "machines/interface_watch.h"
#include "machines/pm_machine.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/storage.h"
#include "support/machine_sweep_records.h"
#include "support/probe_model.h"

namespace machine_sweep {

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

// With `stop_after`, the run (one writing its snapshot then) stops at the
// step after it: what follows is the restart's.
inline void set_pm_hooks(const Study& s, bool watched, Recorder& rec, double stop_after = -1.0) {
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
  probe::hooks.dsout = advance_cursors;
  probe::hooks.dsdyn = [&p, &rec, watched, stop_after] {
    begin_step(rec, stop_after);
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
    if (!watched && !e_s1::timezero) {
      *slot = 0.0;
      // The data-file form's envelope count, in the two slots after it.
      if (p.form == PmForm::data_file) slot[1] = slot[2] = 0.0;
    }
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

// A PM study as one line of text, for a program of another build to run
// (an earlier engine writing the snapshot that this build restarts from).
inline std::string pm_study_text(const Study& s) {
  const PmStudy& p = s.p;
  std::ostringstream o;
  o.precision(17);
  o << static_cast<int>(p.form) << ' ' << p.load[0] << ' ' << p.load[1] << ' ' << p.load[2] << ' ' << p.delta << ' '
    << p.tm << ' ' << p.inertia << ' ' << p.rint_pu << ' ' << p.fault.on << ' ' << p.fault.off << ' '
    << p.fault_phases << ' ' << p.fault_r << ' ' << p.rejected << ' ' << s.finish << ' ' << s.window << ' '
    << p.speed.points.size();
  for (const auto& [t, y] : p.speed.points) o << ' ' << t << ' ' << y;
  o << '\n';
  return o.str();
}
inline bool pm_study_from_text(const std::string& text, Study& s) {
  std::istringstream in(text);
  PmStudy& p = s.p;
  int form = 0;
  std::size_t n = 0;
  in >> form >> p.load[0] >> p.load[1] >> p.load[2] >> p.delta >> p.tm >> p.inertia >> p.rint_pu >> p.fault.on >>
      p.fault.off >> p.fault_phases >> p.fault_r >> p.rejected >> s.finish >> s.window >> n;
  p.form = static_cast<PmForm>(form);
  p.speed.points.resize(n);
  for (auto& [t, y] : p.speed.points) in >> t >> y;
  s.pm = true;
  return static_cast<bool>(in);
}

// Tolerances, stated: a PM run is sound where its torque peak is within
// 25 % of the small-step run's and its end state (largest voltage and the
// torque's range over the last 40 ms) within 10 % of that run's voltage
// and torque peaks; its voltage peak is not judged (a switching's spike of
// one step moves with the step); it runs away as pm_grows() says.
constexpr double kPmPeak = 0.25, kPmEnd = 0.10, kPmGrowth = 2.0, kPmZeroApart = 10.0;
inline double pm_crest() { return 11.0 * std::sqrt(2.0 / 3.0); }  // kV, rated phase crest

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
  // A zero sequence ten times the small-step run's over the last quarter,
  // still growing by a half from the third, is a mode of the interface
  // that the study ends inside (a light rest after a load rejection at
  // 300 us: 45 times that run's, 1.3 times a cycle).
  if (bare.v0_end > kPmZeroApart * std::max(ref.v0_end, 1e-3 * pm_crest()) && bare.v0_end > 1.5 * bare.v0_mid)
    return true;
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
  return late_vs_earlier || beyond_late_bound(watched, ref, pm_crest()) ? Verdict::late_end : Verdict::ended;
}

// The forms' steps, the small step first.
inline std::vector<double> pm_steps() {
  return {5e-6, 10e-6, 20e-6, 30e-6, 45e-6, 50e-6, 90e-6, 100e-6, 200e-6, 250e-6, 300e-6, 500e-6};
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

}  // namespace machine_sweep
