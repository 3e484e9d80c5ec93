// tests/support/machine_sweep_im.h: the induction studies: their case
// files, the case model that drives the machine, the population and the
// judgement against the small-step run.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "caseinput/data_lines.h"
#include "components/breakers.h"
#include "components/sources.h"
#include "machines/induction_block.h"
#include "machines/induction_machine.h"
#include "machines/machine_data.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/fnames.h"
#include "state/storage.h"
#include "support/machine_sweep_records.h"
#include "support/probe_model.h"
#include "support/spawn.h"

namespace machine_sweep {

// Torque of the equivalent circuit at a slip, 1 pu voltage behind a
// supply's impedance (pu on the machine's base): the air-gap power, the
// rotor circuits in parallel with the magnetising branch.
inline double im_torque_through(const ImMachine& m, double slip, double supply_r, double supply_x) {
  using C = std::complex<double>;
  C y = 1.0 / C(0.0, m.xm) + 1.0 / C(m.rr / slip, m.xlr);
  for (int k = 0; k < m.nrc; ++k) y += 1.0 / C(m.rc[k] / slip, m.xc[k]);
  const C zp = 1.0 / y, z = C(m.rs + supply_r, m.xls + supply_x) + zp;
  return zp.real() / std::norm(z);
}
// ... on a stiff supply.
inline double im_torque(const ImMachine& m, double slip) {
  if (m.nrc == 0) {
    // One rotor circuit, as the studies' loads were always set (to the bit).
    const double ar = m.rr / slip, br = m.xlr, xm = m.xm;
    // Zp = (ar + j br) j xm / (ar + j (br + xm))
    const double nr = -br * xm, ni = ar * xm, dr = ar, di = br + xm;
    const double d2 = dr * dr + di * di;
    const double pr = (nr * dr + ni * di) / d2, pi = (ni * dr - nr * di) / d2;
    const double zr = m.rs + pr, zi = m.xls + pi;
    return pr / (zr * zr + zi * zi);
  }
  return im_torque_through(m, slip, 0.0, 0.0);
}
// The slip of the machine's breakdown torque: at larger slips its torque
// rises with speed.
inline double im_breakdown_slip(const ImMachine& m) {
  double best = 0.0, best_slip = 1.0;
  for (double s = 1.0; s > 1e-4; s *= 0.99)
    if (im_torque(m, s) > best) best = im_torque(m, s), best_slip = s;
  return best_slip;
}

// The load a start is judged against: half the least torque the machine
// gives from rest up to its breakdown torque, at most 0.5 pu.
inline double im_start_load(const ImMachine& m) {
  const double breakdown = im_breakdown_slip(m);
  double least = 1e300;
  for (double s = 1.0; s >= breakdown; s *= 0.99) least = std::min(least, im_torque(m, s));
  return std::min(0.5, 0.5 * least);
}

// R(1..5) and X(1..12) of the machine's data.
inline std::array<double, 5> im_resistances(const ImMachine& c) {
  std::array<double, 5> r{c.rs, c.rr, 0, 0, 0};
  for (int k = 0; k < c.nrc; ++k) r[2 + k] = c.rc[k];
  return r;
}
inline std::array<double, 12> im_reactances(const ImMachine& c) {
  std::array<double, 12> x{c.xm, c.xls, c.xlr};
  for (int k = 0; k < c.nrc; ++k) x[3 + k] = c.xc[k];
  return x;
}

// Induction (configured form): branches 1-3 the supply, 4-6 the machine's
// terminal branches, 7-9 its damping; with an interruption the supply
// feeds nodes 4-6 and switches 10-12 join them to the terminals.
inline void write_im_case(const Study& s, double step) {
  const ImStudy& m = s.m;
  if (m.data_file) {
    // Data-file form: the supply at the machine's nodes 1-3, its data
    // groups in DATADSD; with an interruption the supply feeds nodes 4-6
    // and switches 4-6 join them to the machine's.
    const ImMachine& c = m.mc;
    const bool breakers = m.interruption.used();
    const double zb = c.v * c.v / c.s;
    const double r = std::max(1e-5, m.supply_r * zb), l = m.supply_x * zb / c.wb;
    std::ostringstream o;
    o << "BRANCHES:\n";
    for (int k = 1; k <= 3; ++k)
      o << " 0 " << (breakers ? k + 3 : k) << (l > 0.0 ? " RLE " : " RE ") << fmt(r) << (l > 0.0 ? " " + fmt(l) : "")
        << " 0.0" << kZeros;
    if (breakers)
      for (int k = 1; k <= 3; ++k) o << " " << k + 3 << " " << k << " S  0 0 0" << kZeros;
    o << "DATADSD:\n";
    for (const double v : im_resistances(c)) o << " " << fmt(v);
    o << "\n";
    for (const double v : im_reactances(c)) o << " " << fmt(v);
    o << "\n " << fmt(c.s) << " " << fmt(c.v) << " " << fmt(c.wb) << "\n " << fmt(c.m) << " " << fmt(c.d) << " 1.0\n";
    for (int k = 0; k < 2; ++k) o << " 0 0 1 1 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    o << "DATADSO:\nENDPAGE\n";
    write("case.dta", o.str());
    write("case.map", map_text(s, step, breakers ? 6 : 3, breakers ? 6 : 3));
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

// A current-source branch of another model at the machine's first
// terminal, injecting nothing: beyond what the start check reduces, so the
// machine is judged on a stiff supply. After write_im_case.
inline void add_idle_source_branch() {
  const auto edit = [](const std::string& name, const auto& change) {
    std::string text = testsupport::slurp(name);
    change(text);
    write(name, text);
  };
  edit("case.dta", [](std::string& t) {
    t.insert(t.find("DATADSD:"), std::string(" 1 0 D  0 0 0") + kZeros);
  });
  edit("case.map", [](std::string& t) {
    const std::size_t at = t.find("BRANCHES = ") + 11, end = t.find('\n', at);
    t.replace(at, end - at, std::to_string(std::stoi(t.substr(at, end - at)) + 1));
  });
}

// The space vector of the three voltages at nodes n .. n+2: angle, size.
inline std::pair<double, double> space_vector(int n) {
  const double a = e_s0::vdc(n, 1), b = e_s0::vdc(n + 1, 1), c = e_s0::vdc(n + 2, 1);
  const double al = (2.0 * a - b - c) / 3.0, be = (b - c) / std::sqrt(3.0);
  return {std::atan2(be, al), std::hypot(al, be)};
}
inline double wrapped(double a) { return std::remainder(a, 2.0 * kPi); }

// While the supply is open: where the machine's residual voltage stands
// against the supply's, kept from the last open step (the reclosing meets
// the residual flux at that angle, which sets its torque peak).
constexpr double kImOpenSettle = 0.02;  // s: a chop's spike has died into the damping by then
inline void record_open(Outcome& o, const ImStudy& m) {
  if (e_s1::time >= m.interruption.on + kImOpenSettle) o.peak_v_open = std::max(o.peak_v_open, terminal_crest());
  const auto [theta, v] = space_vector(1);
  const auto [supply, vs] = space_vector(4);
  const double h = e_s1::delt;
  if (o.open_steps > 0) o.reclose_rate = wrapped(theta - o.open_theta) / h - m.mc.wb;
  o.open_theta = theta;
  ++o.open_steps;
  o.reclose_phi = wrapped(theta - supply);
  o.reclose_v = vs > 0.0 ? v / vs : 0.0;
  o.reclosed = o.open_steps > 1 ? 1 : 0;
}
// Where the study's form keeps the machine's quantities in its block.
inline const kv::machines::induction::Layout& im_layout(const ImStudy& m) {
  return m.data_file ? kv::machines::induction::kDataFile : kv::machines::induction::kConfigured;
}
// ... and the open machine's stator current, after its step.
inline void record_open_current(Outcome& o, const ImStudy& m, int b) {
  if (!m.interruption.holds(e_s1::time) || e_s1::time < m.interruption.on + kImOpenSettle) return;
  const kv::machines::induction::Layout& at = im_layout(m);
  const double i = std::hypot(e_s2::stor(b + at.id), e_s2::stor(b + at.iq));
  if (e_s1::time < m.interruption.on + 2.0 * kImOpenSettle) o.peak_i_first = std::max(o.peak_i_first, i);
  if (e_s1::time >= m.interruption.off - kImOpenSettle) o.peak_i_last = std::max(o.peak_i_last, i);
}

// With `stop_after`, the run (one writing its snapshot then) stops at the
// step after it: what follows is the restart's.
// With `cleared`, the machine's running watches are cleared at every step
// (its interface counts, the slots beyond Gamma, 17 (14 below four
// windings) to 24 of its matrix area; the flux integration's growth or
// the lasting swings' account; the speed's swings): the same run with
// that judgement off.
inline void set_im_hooks(const Study& s, Recorder& rec, double stop_after = -1.0, bool cleared = false) {
  const ImStudy& m = s.m;
  probe::hooks.dsdyn_begin = [&m] {
    if (m.data_file) return;
    const std::array<double, 5> r = im_resistances(m.mc);
    const std::array<double, 12> x = im_reactances(m.mc);
    const double lx[10] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0}, ly[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    // 20 base ohms of damping, its capacitor's companion one base ohm at the step.
    const double ks = m.damping_step > 0.0 ? 10.0 * m.damping_step / e_s1::delt : 10.0;
    inducmc1_cfg(m.mc.nrc, m.mc.s, m.mc.v, m.mc.wb, m.mc.m, m.mc.d, 1.0, 20.0, ks, r.data(), x.data(), lx, ly, lx, ly);
  };
  probe::hooks.dsout = advance_cursors;
  const auto clear = [cleared, &m](int b) {
    if (!cleared || e_s1::timezero) return;
    const kv::machines::induction::Layout& at = im_layout(m);
    // Below four windings the zero sequence's second-difference counts and
    // its differences are in slots 14 to 16 too.
    for (int k = m.mc.nrc <= 1 ? 14 : 17; k <= 24; ++k) e_s2::stor(b + at.gamma + k) = 0.0;
    e_s2::stor(b + at.grown) = e_s2::stor(b + at.swing) = 0.0;
    // A five-winding machine's d/q counts: in the configured block's spare
    // slots; in the data-file form, with no rotor node, its rotor damping
    // histories.
    for (int k = 0; k < 3; ++k) {
      if (m.data_file)
        storage::storf(storage::nstorf + 8 + k) = 0.0;
      else
        e_s2::stor(b + at.five + k) = 0.0;
    }
  };
  // The supply's breakers, switches first .. first + 2, and where the open
  // machine's residual voltage stands.
  const auto open_supply = [&m, &rec](int first, double t) {
    if (!m.interruption.used()) return;
    for (int k = 0; k < 3; ++k)
      korva_breaker(1, first + k, 1e-5, 1e8, m.interruption.holds(t) && !m.at_current_zero, !m.interruption.holds(t));
    if (m.interruption.holds(t)) record_open(*rec.o, m);
  };
  probe::hooks.dsdyn = [&m, &rec, stop_after, clear, open_supply] {
    begin_step(rec, stop_after);
    const double t = e_s1::time;
    const double crest = im_crest(m.mc);
    korva_3phvsrc(1, 1, 2, 3, 0.0, 1, crest * m.supply.at(t), m.mc.wb, 0.0);
    if (m.data_file) {
      const int b = e_s2::nexc;
      if (e_s1::timezero) {
        fnames::filename = "case.dta";
        korva_openfile();
        fnames::section = "DATADSD:";
        korva_gotosection();
      }
      open_supply(4, t);
      clear(b);
      inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.0, 0, m.tm.at(t), m.mc.nrc);
      if (e_s1::timezero) korva_closefile();
      record_open_current(*rec.o, m, b);
      rec.step(terminal_crest(), e_s2::stor(b + 81), e_s2::stor(b + 137));
      return;
    }
    open_supply(10, t);
    const int b = e_s2::nexc;
    clear(b);
    inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, m.tm.at(t));
    record_open_current(*rec.o, m, b);
    rec.step(terminal_crest(), e_s2::stor(b + 61), e_s2::stor(b + 71));
  };
}

// Tolerances, stated: an induction run is sound where its speed ends
// within 0.02 pu of the small-step run's, its torque peaks within 1.5
// times, and its speed over the last quarter of the run swings by at most
// 0.01 pu more than that run's; a run beyond 3 times the torque peak or
// 0.5 pu off the end speed has run away.
constexpr double kImSpeed = 0.02, kImTorque = 1.5, kImSwing = 0.01;
constexpr double kImRunawayTorque = 3.0, kImRunawaySpeed = 0.5;

// The studies' supplies are balanced, and their small-step runs keep the
// terminals' zero sequence at rounding (below 1e-12 of the crest): one over
// the last quarter of a run beyond kImZero of the crest and twice the
// small-step run's is the interface's zero sequence grown from rounding at
// the step's own frequency and held by the stator leakage's saturation (a
// runaway that went on; the sweep's such runs keep 0.011 to 0.17 of it).
constexpr double kImZero = 0.001;
inline bool zero_sequence_left(const Outcome& ref, const Outcome& run) {
  return run.v0_end > std::max(kImZero * ref.end_v, 2.0 * ref.v0_end);
}

// The small-step run's terminals keep the crest while the supply is open
// (an interruption opened at current zero: 1.0 times); a run whose terminal
// voltage peaks beyond kImVoltage times that run's grew through the
// interface, a runaway however it ends (random 1 at 300 us: 2.9 times,
// grown while open and died with the residual flux, end state and torque
// sound).
// A supply opened at once chops the machine's currents: the small-step
// run's terminals spike (to 9.7 times the crest, random cage 1.5) and the
// spike dies into the damping within milliseconds. So the open machine is
// also judged from kImOpenSettle after the opening, against that run's
// residual or the crest, the larger (random cage 1.5 at 300 us: its
// stator current grew from 0.64 to 6.2 pu and its terminals to 5 times the
// crest while open, below that run's spike).
constexpr double kImVoltage = 2.0;
inline bool voltage_grown(const Outcome& ref, const Outcome& run) {
  return run.peak_v > kImVoltage * ref.peak_v ||
         run.peak_v_open > kImVoltage * std::max(ref.peak_v_open, ref.end_v);
}

// An open machine's stator current flows only through its terminals'
// damping and decays with the residual flux (the small-step runs': 2e-3 pu
// or below). One that the supply's return meets beyond kImVoltage times
// where it was once the opening's spike had died (peaks over kImOpenSettle
// each), and that run's, past a tenth of the rated current, was growing
// through the interface: a runaway however it ends (random 9.6 opened at
// current zero at 300 us: 0.16 pu, then 0.75 pu). One that stands where
// the opening left it (chopped at once), or grows for a while and dies
// with the residual flux (random cage 4 likewise at 500 us: 0.46 pu, 0.72
// pu 30 ms later, 0.11 pu at the return; random cage 4.5 at 300 us: 0.10,
// 0.22, 0.09 pu), did not run away.
constexpr double kImOpenCurrent = 0.1;  // pu
inline bool current_grown(const Outcome& ref, const Outcome& run) {
  const double ref_peak = std::max(ref.peak_i_first, ref.peak_i_last);
  return run.peak_i_last > kImVoltage * std::max({run.peak_i_first, ref_peak, kImOpenCurrent});
}

// The speed's swing (peak to peak) over the last quarter of a run.
inline double speed_swing(const Outcome& o) { return o.end_w_hi - o.end_w_lo; }
// A small-step run whose speed still moves by more than kImSwing at its
// end is on its way there (coming up, or hunting).
inline bool on_its_way(const Outcome& ref) { return speed_swing(ref) > kImSwing; }

// Where the small-step run is still coming up at the end and the run is
// calm there, the two differ in when they come up (larger steps start
// earlier), not in where they settle.
inline bool coming_up(const Outcome& ref, const Outcome& run) {
  const bool calm = run.end_te_hi - run.end_te_lo <= 1.5 * (ref.end_te_hi - ref.end_te_lo) + 0.1;
  return on_its_way(ref) && calm;
}

inline Verdict judge_im(const Outcome& ref, const Outcome& run, double step) {
  // A run still going where its small-step run was ended with a message
  // misses that end (run on, it shows whether it only comes later).
  if (ref.status != 0) return ref.status == 1 && run.status == 0 ? Verdict::missed : Verdict::reference;
  if (run.status == 3) return Verdict::timeout;
  if (run.status == 2) return Verdict::crashed;
  if (set_up_end(run, step)) return Verdict::refused;
  if (run.status == 1) return Verdict::ended;
  const double dw = std::abs(run.end_w - ref.end_w);
  if (run.peak_te > kImRunawayTorque * ref.peak_te) return Verdict::missed;
  if (zero_sequence_left(ref, run) || voltage_grown(ref, run) || current_grown(ref, run)) return Verdict::missed;
  if (coming_up(ref, run) && dw <= kImRunawaySpeed) return Verdict::inaccurate;
  if (dw > kImRunawaySpeed) return Verdict::missed;
  if (dw <= kImSpeed && run.peak_te <= kImTorque * ref.peak_te && speed_swing(run) <= speed_swing(ref) + kImSwing)
    return Verdict::sound;
  return Verdict::swing;
}

// A small-step run that rests where a constant load equals the machine's
// torque, at a slip beyond breakdown where that torque rises with speed,
// rests on an unstable balance: the least torque difference sends a run
// up or backwards (the 20 MW machine, held at standstill by its stator's
// DC flux until its doubled load equals its starting torque, leaves
// standstill at 200 to 400 us by -0.017, -0.044, +0.007 and +0.18 pu 10 s
// on, as its 10 us run stays within 0.002 pu). Such a study has no end
// state a step must keep, so its runs are inaccurate at most. Judged on
// the machine's steady torque at 1 pu supply, so only where the study's
// supply is stiff and at 1 pu, with no damping.
constexpr double kImBalance = 0.05;  // of the load
inline bool at_unstable_balance(const ImStudy& m, const Outcome& ref) {
  const double tl = m.tm.at(ref.t_end);
  if (ref.status != 0 || tl <= 0.0 || m.mc.d != 0.0 || m.supply_r != 0.0 || m.supply_x != 0.0 ||
      m.supply.at(ref.t_end) != 1.0)
    return false;
  const double slip = 1.0 - 0.5 * (ref.end_w_lo + ref.end_w_hi);
  return slip > im_breakdown_slip(m.mc) && std::abs(im_torque(m.mc, slip) - tl) <= kImBalance * tl;
}

// A small-step run may also pass such a balance on its way: a machine
// driven backwards by its constant load through a supply's fault or
// interruption comes back to its supply where its torque reversed meets
// the load (random 6.4 after 0.5 s at 0 V: its torque equals its load at
// -1.01 pu, and its 10 us run, at -1.05 pu when the supply returns, goes
// on backwards, its runs at 300 us to 1 ms turn at -1.2 pu and come up),
// or a start's load lies within kImBalance of its starting torque (random
// 4.5 through 10 % X: its load 3 % above it, its 1 ms run starts). A run
// that ends on the other side of the speed nearest the balance, within
// the speeds its small-step run passed where the steady torque on the
// study's supply rises with speed, parted from it there. The small-step
// run may end on the speed bound, driven backwards. The speed, NaN where
// they did not part so.
inline double passes_unstable_balance(const ImStudy& m, const Outcome& ref, const Outcome& run) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  const double tl = m.tm.at(ref.t_end);
  const bool whole = ref.status == 0 || (ref.status == 1 && std::abs(ref.end_w) >= 0.99 * kv::machines::kSpeedBound);
  if (!whole || run.status != 0 || tl <= 0.0 || m.mc.d != 0.0 || m.supply.at(ref.t_end) != 1.0) return kNone;
  const auto te = [&](double w) { return im_torque_through(m.mc, 1.0 - w, m.supply_r, m.supply_x); };
  constexpr double kDw = 0.005;
  double nearest = kImBalance * tl, at = 0.0;
  bool found = false;
  for (double w = ref.low_w; w <= ref.peak_w; w += kDw) {
    const double off = std::abs(te(w) - tl);
    if (off <= nearest && te(w + kDw) > te(w - kDw)) nearest = off, at = w, found = true;
  }
  return found && (run.end_w - at) * (ref.end_w - at) < 0.0 ? at : kNone;
}

// An induction run ended is run again with its running watches cleared
// at every step: where that run goes to its end sound or inaccurate
// against the small-step run (nothing grew, whatever its start time), the
// end was false; where it is ended too (a bound, another watch), keeps a
// swing or runs away, it was not.
inline Verdict judge_im_cleared(const Outcome& ref, const Outcome& cleared, double step) {
  if (cleared.status != 0) return Verdict::ended;
  const Verdict v = judge_im(ref, cleared, step);
  return v == Verdict::sound || v == Verdict::inaccurate ? Verdict::false_end : Verdict::ended;
}

// A runaway ended is ended late as a PM one is.
inline Verdict judge_im_end(const ImStudy& m, const Outcome& ref, const Outcome& run, double step) {
  const Verdict v = judge_im(ref, run, step);
  return v == Verdict::ended && beyond_late_bound(run, ref, im_crest(m.mc)) ? Verdict::late_end : v;
}

inline std::vector<double> im_steps() {
  return {10e-6, 25e-6, 50e-6, 100e-6, 200e-6, 300e-6, 500e-6, 1e-3};
}

// The random machines' seed: 0 for the sweep's own machines; another
// draws another population (`machine_sweep --seed`), named by it.
inline unsigned random_seed = 0;
inline std::string random_name(const char* kind, unsigned label, int k) {
  return std::string(kind) + " " + (label ? std::to_string(label) + "." : "") + std::to_string(k + 1);
}

// Random machines drawn from `seed`, named "random K", or "random L.K"
// with a label L: ten of one rotor circuit (some at 60 Hz), or, with
// `cages`, six of one to three further circuits ("random cage K").
inline std::vector<ImMachine> im_random_machines(unsigned seed, unsigned label, bool cages = false) {
  std::vector<ImMachine> ms;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto in = [&](double lo, double span) { return lo + span * u(gen); };
  for (int k = 0; k < (cages ? 6 : 10); ++k) {
    // Drawn in the order written (a braced list is evaluated in order).
    ImMachine m{random_name(cages ? "random cage" : "random", label, k),
                in(0.005, cages ? 0.02 : 0.035),
                cages ? in(0.03, 0.07) : in(0.005, 0.035),
                in(2.0, 2.5),
                in(0.05, 0.1),
                cages ? in(0.03, 0.05) : in(0.05, 0.1),
                0.05 * std::pow(20.0, u(gen))};
    if (!cages && u(gen) < 0.3) m.wb = 2 * kPi * 60;
    if (cages) {
      m.nrc = 1 + k % 3;
      for (int c = 0; c < m.nrc; ++c) m.rc[c] = in(0.004, 0.03), m.xc[c] = in(0.08, 0.15);
    }
    ms.push_back(m);
  }
  return ms;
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
  const std::vector<ImMachine> random = im_random_machines(random_seed ? random_seed : 83, random_seed);
  ms.insert(ms.end(), random.begin(), random.end());
  // Found by probes of other seeds: zero-sequence runaways through the
  // interface that ended late where the supply opened at current zero.
  for (const auto& [seed, k] : {std::pair{1u, 6}, {1u, 10}, {2u, 6}, {3u, 10}, {4u, 2}})
    ms.push_back(im_random_machines(seed, seed)[k - 1]);
  return ms;
}

// Machines with further rotor circuits: double and triple cages, and five
// windings (three further circuits), realistic and random.
inline std::vector<ImMachine> im_cage_machines() {
  const auto cages = [](ImMachine m, std::vector<std::pair<double, double>> rx) {
    m.nrc = static_cast<int>(rx.size());
    for (int k = 0; k < m.nrc; ++k) m.rc[k] = rx[k].first, m.xc[k] = rx[k].second;
    return m;
  };
  std::vector<ImMachine> ms = {
      cages({"double cage", 0.01, 0.06, 3.0, 0.08, 0.04, 0.5}, {{0.008, 0.15}}),
      cages({"double cage, light", 0.015, 0.08, 2.5, 0.1, 0.05, 0.1}, {{0.012, 0.12}}),
      cages({"double cage, 2 MW", 0.006, 0.05, 3.8, 0.1, 0.03, 0.6, 0, 2.0, 6.6}, {{0.006, 0.14}}),
      cages({"triple cage", 0.008, 0.05, 3.5, 0.09, 0.06, 0.3}, {{0.015, 0.1}, {0.006, 0.2}}),
      cages({"five windings", 0.01, 0.05, 3.0, 0.08, 0.05, 0.4}, {{0.02, 0.08}, {0.01, 0.12}, {0.005, 0.2}}),
  };
  const std::vector<ImMachine> random = im_random_machines(random_seed ? random_seed + 1 : 110, random_seed, true);
  ms.insert(ms.end(), random.begin(), random.end());
  // Found by probes: open at once at 300 us, their interface's modes grew
  // for 30 to 60 ms and died (ended, which the sweep took for false ends).
  for (const unsigned seed : {1u, 4u}) ms.push_back(im_random_machines(seed + 1, seed, true)[4]);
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
  // Each machine's studies (the sample: its start alone).
  const auto families = [&](const ImMachine& mc) {
    const double t0 = std::clamp(1.0 + 2.0 * mc.m, 1.0, 4.5);
    add(mc, "IM start", "start against half its least torque", [sample](Study& s) {
      if (!sample) return;
      s.reference_step = 20e-6;
      s.steps = {20e-6, 200e-6};
    });
    if (sample) return;
    add(mc, "IM generator", "driven by 0.5 pu", [](Study& s) { s.m.tm = constant(-0.5); });
    // Doubled, the load is the machine's least torque: the 20 MW machine,
    // not yet up, rests on an unstable balance; run at more steps.
    add(mc, "IM load step", "load doubled", [t0, &mc](Study& s) {
      const double l = s.m.tm.at(0.0);
      s.m.tm = {{{t0, l}, {t0, 2.0 * l}}};
      s.finish = t0 + 1.5;
      if (mc.name == "20 MW") s.steps = {10e-6, 25e-6, 50e-6, 100e-6, 200e-6, 250e-6, 300e-6, 400e-6, 500e-6, 1e-3};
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
    // The same with breakers that open where their currents pass zero, as
    // breakers do: no current is cut, so the small-step run keeps the crest.
    for (const double d : {0.1, 0.3})
      add(mc, "IM interruption", "supply opened at current zero for " + fmt(d) + " s", [t0, d](Study& s) {
        s.m.interruption = {t0, t0 + d};
        s.m.at_current_zero = true;
        s.finish = t0 + d + 1.5;
      });
    add(mc, "IM dip", "dip to 0.5 pu for 0.1 s", [t0](Study& s) {
      s.m.supply = {{{t0, 1.0}, {t0, 0.5}, {t0 + 0.1, 0.5}, {t0 + 0.1, 1.0}}};
      s.finish = t0 + 1.5;
    });
    add(mc, "IM supply impedance", "start through 8 % R", [](Study& s) { s.m.supply_r = 0.08; });
    add(mc, "IM supply impedance", "start through 10 % X", [](Study& s) { s.m.supply_x = 0.10; });
  };
  for (const ImMachine& mc : im_machines(sample)) {
    families(mc);
    if (sample) return out;
  }
  // The fixture's machine with a damping that brings its torque within 1e-3
  // of the load before breakdown.
  ImMachine damped{"fixture, D 1.5127", 0.01, 0.02, 3.0, 0.1, 0.12, 1.0, 1.512653008334768};
  add(damped, "IM start", "start against half its least torque", [](Study&) {});
  // A load it cannot start against turns each machine backwards, most on
  // to the speed bound at 10 us within 8 s (the 3 hp machine by 1.34 s; at
  // 1 ms its step's torque leaves the machine's beyond -1.51 pu, and would
  // hold it at -2.26 pu). A machine of low stator resistance is held near
  // standstill for seconds by the stator's DC flux, and reverses when that
  // has died away.
  const auto reversal = [&](const ImMachine& mc) {
    add(mc, "IM reversal", "load 1.2 times its starting torque", [&mc](Study& s) {
      s.m.tm = constant(1.2 * im_torque(mc, 1.0));
      s.finish = 8.0;
    });
  };
  for (const ImMachine& mc : im_machines(false)) reversal(mc);
  // D through an 8 % inductive supply, C through 8 % resistive: item-style rows.
  for (const ImMachine& mc : im_machines(false))
    if (mc.name == "C" || mc.name == "D")
      add(mc, "IM supply impedance", "start through 8 % X", [](Study& s) { s.m.supply_x = 0.08; });
  // Through 8 % R, run long enough for a lasting swing to be warned of:
  // random 2 hunts at any step, random 5's own swing dies slowly, and D
  // near its named step keeps a swing of the step.
  for (const ImMachine& mc : im_machines(false))
    if (mc.name == "random 2" || mc.name == "random 5" || mc.name == "D")
      add(mc, "IM supply impedance", "start through 8 % R, to 4.5 s", [&mc](Study& s) {
        s.m.supply_r = 0.08;
        s.finish = 4.5;
        if (mc.name == "D") s.steps = {25e-6, 573e-6, 630e-6};
      });
  // Found by probes of other seeds, judged wrong when found: through 8 % R
  // three hunt for good at 300 or 500 us by up to twice their 10 us runs'
  // swing, which hunt too (a fourth and a fifth at 50 us, the largest step
  // their start checks accept); one reclosed after 0.3 s at 200 and 300 us, and
  // two after a supply fault of 0.5 s at 300 us to 1 ms, come up where
  // their 10 us runs are driven backwards by their load past where its
  // torque meets it (an unstable balance); three come up through 10 % X at
  // 1 ms where their 10 us runs do not (one of them's zero sequence
  // running away too slowly for the steps' count); two machines near
  // standstill when their supply opens at 1 ms come up faster after; one
  // whose supply returns after 0.05 s, its short-circuit current rising
  // from near zero into the return's, was ended at 500 us as a d/q runaway
  // where nothing grows (a false end); one turned backwards by its load
  // was ended at 500 us where its flux integration runs away, its run with
  // the watches cleared reaching the speed bound 0.6 s later; and one
  // opened at current zero for 0.1 s at 300 us is ended by the d/q
  // envelope's count where its run with the watches cleared settles, its
  // open stator current grown from 0.16 to 0.75 pu by the return; and one
  // hunting for good at 10 us as at 100 us recloses after 0.1 s at 100 us
  // with 5.9 times its 10 us run's torque peak.
  const struct {
    unsigned seed;
    int k;
    const char* study;
  } found[] = {{2, 4, "start through 8 % R"},
               {3, 5, "start through 8 % R"},
               {4, 1, "start through 8 % R"},
               {4, 10, "supply opened at current zero for 0.3 s"},
               {4, 5, "start through 10 % X"},
               {5, 5, "start through 10 % X"},
               {5, 4, "supply open for 0.1 s"},
               {6, 4, "supply at 0 for 0.5 s"},
               {6, 10, "supply at 0 for 0.05 s"},
               {9, 4, "supply at 0 for 0.5 s"},
               {9, 5, "load 1.2 times its starting torque"},
               {9, 6, "supply opened at current zero for 0.1 s"},
               {9, 7, "start through 10 % X"},
               {11, 7, "supply open for 0.1 s"},
               {11, 10, "start through 8 % R"},
               {13, 7, "start through 8 % R"},
               {13, 10, "supply open for 0.1 s"}};
  for (const auto& f : found) {
    const std::size_t from = out.size();
    const ImMachine mc = im_random_machines(f.seed, f.seed)[f.k - 1];
    families(mc);
    reversal(mc);
    const std::string keep = mc.name + ", " + f.study;
    out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                             [&keep](const Study& s) { return s.name != keep; }),
              out.end());
  }
  // Machines with further rotor circuits: their start, a load step, a
  // supply fault, interruptions, a dip and a weak supply, in both forms.
  for (const ImMachine& mc : im_cage_machines()) {
    const double t0 = std::clamp(1.0 + 2.0 * mc.m, 1.0, 4.5);
    for (const bool data_file : {false, true}) {
      const std::string form = data_file ? ", data file" : "";
      const auto cage = [&](const std::string& what, const std::function<void(Study&)>& set) {
        add(mc, "IM cages", what + form, [&](Study& s) {
          s.m.data_file = data_file;
          set(s);
        });
      };
      cage("start against half its least torque", [](Study&) {});
      cage("load doubled", [t0](Study& s) {
        const double l = s.m.tm.at(0.0);
        s.m.tm = {{{t0, l}, {t0, 2.0 * l}}};
        s.finish = t0 + 1.5;
      });
      cage("supply at 0 for 0.15 s", [t0](Study& s) {
        s.m.supply = {{{t0, 1.0}, {t0, 0.0}, {t0 + 0.15, 0.0}, {t0 + 0.15, 1.0}}};
        s.finish = t0 + 0.15 + 1.5;
      });
      cage("dip to 0.5 pu for 0.1 s", [t0](Study& s) {
        s.m.supply = {{{t0, 1.0}, {t0, 0.5}, {t0 + 0.1, 0.5}, {t0 + 0.1, 1.0}}};
        s.finish = t0 + 1.5;
      });
      cage("start through 10 % X", [](Study& s) { s.m.supply_x = 0.10; });
      cage("supply open for 0.1 s", [t0](Study& s) {
        s.m.interruption = {t0, t0 + 0.1};
        s.finish = t0 + 0.1 + 1.5;
      });
      cage("supply opened at current zero for 0.3 s", [t0](Study& s) {
        s.m.interruption = {t0, t0 + 0.3};
        s.m.at_current_zero = true;
        s.finish = t0 + 0.3 + 1.5;
      });
    }
  }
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

}  // namespace machine_sweep
