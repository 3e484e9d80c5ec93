// tests/support/machine_sweep.h: the machine sweep: machine studies as
// users run them, each run in a forked child, judged against the same study
// at a small step, and the runs judged wrong run on before they count.
//
// A permanent-magnet study at a step is also run with its interface watch
// cleared before every call (a cleared slot starts the counts afresh, so no
// chain forms): that run tells whether the study runs away at that step,
// the watched run whether the watch ends it, and when. One that reaches its
// finish while it grows is run on (to three times its finish, or 0.5 s
// more) before it is judged a runaway ending as success (run_on_pm_growth).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/machine_sweep_driver.h"
#include "support/machine_sweep_im.h"
#include "support/machine_sweep_pm.h"
#include "support/machine_sweep_records.h"
#include "support/snapshot_halves.h"

namespace machine_sweep {

// A run made in two halves against the uninterrupted (PM: watched) run.
enum class HalfCheck {
  none,         // not made, or out of CPU time
  same,         // restarted from this build's snapshot: the same records bit for bit, the same end;
                // from an earlier build's: within the sweep's tolerance
  differs,
  ended_first,  // both ended before the snapshot's time, alike
  no_snapshot,  // the earlier build ended before the snapshot's time
};

struct Row {
  const Study* study;
  double step;
  Verdict verdict;
  Outcome run, bare, ref;  // bare: the run with its watches cleared (PM; induction: of a run ended)
  Outcome restart{}, earlier{};  // the run in two halves from this build's snapshot, from an earlier build's
  Outcome whole{};               // the watched run they are checked against (`run` may be a run on)
  Outcome on{};                  // the run on past the study, where one was made (status -1 otherwise)
  HalfCheck restart_check = HalfCheck::none, earlier_check = HalfCheck::none;
  bool peak_apart = false;  // run on, settles with the small-step run, its torque peak beyond kImTorque times
  bool by_the_step = false;  // apart from the small-step run as the study moves with the step (induction)
  bool at_balance = false;   // the small-step run rests on or passes an unstable balance (induction)
  bool at_angle = false;     // its reclosing peak within kImTorque times the small-step run's at its angle
                             // (induction, beside peak_apart)
  bool at_damping = false;   // ... within them of the small-step run with the run's stator damping
};

// Runs are also made in two halves, restarted from this build's own
// snapshot (PM runs, with an earlier build's writer, from that build's too).
inline bool restarts = true;

// A run restarted half way from this build's snapshot gives the records of
// the uninterrupted run from the snapshot on bit for bit, and ends where it
// does, with the same message; it warns of a lasting swing where that run
// does after the snapshot's time, with the same line, and not again where
// that run warned before it. One that ended before the snapshot's time ends
// alike in its first half.
inline HalfCheck check_restart(const Outcome& run, const Outcome& rs, double half, double step) {
  if (run.status == 3 || rs.status == 3) return HalfCheck::none;
  const bool same_message = run.status != 1 || std::strcmp(run.message, rs.message) == 0;
  if (run.status == 1 && run.t_begun < half + 0.5 * step)
    return rs.first_ended && rs.status == 1 && same_message ? HalfCheck::ended_first : HalfCheck::differs;
  const bool same_warning =
      run.warned_at > half + 0.5 * step ? std::strcmp(run.warning, rs.warning) == 0 : !rs.warning[0];
  const bool same = !rs.first_ended && rs.status == run.status && rs.t_begun == run.t_begun &&
                    rs.steps_after == run.steps_after && rs.sum_after == run.sum_after && same_message &&
                    same_warning;
  return same ? HalfCheck::same : HalfCheck::differs;
}

// A run restarted from an earlier build's snapshot agrees with this
// build's uninterrupted run within the sweep's tolerance from the snapshot
// on: both run to their end, the torque peak within kPmPeak and the last
// quarter's voltage and torque within kPmEnd of that run's peaks; or both end, within a tenth of the
// second half of each other.
inline HalfCheck check_earlier(const Outcome& run, const Outcome& ea, double half, double step) {
  if (run.status == 3 || ea.status == 3) return HalfCheck::none;
  if (ea.first_ended) return HalfCheck::no_snapshot;
  if (run.status == 1 && run.t_begun < half + 0.5 * step) return HalfCheck::differs;
  if (run.status == 1 && ea.status == 1)
    return std::abs(run.t_begun - ea.t_begun) <= 0.1 * (run.t_begun - half) + 1.5 * step ? HalfCheck::same
                                                                                          : HalfCheck::differs;
  if (run.status != 0 || ea.status != 0) return HalfCheck::differs;
  const double rv = std::max(run.peak_v_after, 1e-6), rt = std::max(run.peak_te_after, 1e-6);
  const bool close = std::abs(ea.peak_te_after - run.peak_te_after) <= kPmPeak * rt &&
                     std::abs(ea.v_last - run.v_last) <= kPmEnd * rv &&
                     std::abs(ea.te_last_hi - run.te_last_hi) <= kPmEnd * rt &&
                     std::abs(ea.te_last_lo - run.te_last_lo) <= kPmEnd * rt;
  return close ? HalfCheck::same : HalfCheck::differs;
}

// The rows `pick` takes run again, each study's finish moved by `finish`:
// their indices, and their outcomes in that order (with `reference`, each
// row's small-step run before it; with `cleared`, the induction machine's
// running watches cleared at every step).
struct RunOn {
  std::vector<std::size_t> at;
  std::vector<Outcome> out;
};
template <class Pick, class Finish>
inline RunOn run_on(const std::vector<Row>& rows, Pick pick, Finish finish, bool reference, int parallel,
                    double cpu_limit, const std::function<void()>& prepare, bool cleared = false) {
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
    jobs.push_back({&longer.back(), rows[k].step, true, Halves::none, cleared});
  }
  r.out = run_jobs(jobs, parallel, cpu_limit, prepare);
  return r;
}

// Every induction run ended by a message, run again with its running
// watches cleared (the row's `bare`), is judged by judge_im_cleared.
inline void im_false_ends(std::vector<Row>& rows, int parallel, double cpu_limit,
                          const std::function<void()>& prepare) {
  const RunOn again = run_on(
      rows,
      [](const Row& r) {
        return !r.study->pm && (r.verdict == Verdict::ended || r.verdict == Verdict::late_end);
      },
      [](double f) { return f; }, false, parallel, cpu_limit, prepare, true);
  for (std::size_t j = 0; j < again.at.size(); ++j) {
    Row& r = rows[again.at[j]];
    r.bare = again.out[j];
    if (judge_im_cleared(r.ref, r.bare, r.step) == Verdict::false_end) r.verdict = Verdict::false_end;
  }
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
    r.verdict = beyond_late_bound(r.run, r.ref, pm_crest()) ? Verdict::late_end : Verdict::ended;
  }
}

// An induction run still swinging at the end of its study, or judged a
// runaway though it ran to its end, is run on for kImLonger s more, with its
// small-step run: one that settles there only settles slowly (inaccurate);
// one that still swings keeps its swing; one whose open machine's current
// grew through the interface on the way is a runaway, however it settles
// (a voltage standing beyond twice the crest after a chop is the
// trapezoidal rule's undamped ring, no growth).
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
// A run whose small-step run was still coming up at the finish (its speed
// swinging more than kImSwing there), inaccurate or swinging there, whose
// speed is more than kImSpeed from that run's or whose torque peak is
// beyond kImTorque times: it is judged where both have come up, run on
// kImApartLonger s, long enough for the slowest start of the sweep's
// machines (a random one coming up from near standstill after a supply
// fault, which at 1 ms still hunts 4 s on where its 10 us run is at 0.3
// pu, and settles with it by 10 s on). A run that comes up where the
// small-step run stalls for good (or the reverse) differs in where it
// settles, not in when.
constexpr double kImApartLonger = 10.0;
inline bool apart_while_coming_up(const Row& r) {
  return (r.verdict == Verdict::inaccurate || r.verdict == Verdict::swing) && r.run.status == 0 && on_its_way(r.ref) &&
         (std::abs(r.run.end_w - r.ref.end_w) > kImSpeed || r.run.peak_te > kImTorque * r.ref.peak_te);
}
inline Verdict judge_im_run_on(const Outcome& ref, const Outcome& on, double step) {
  const Verdict v = judge_im(ref, on, step);
  if (v == Verdict::sound || v == Verdict::inaccurate) return Verdict::inaccurate;
  const bool settles = ref.status == 0 && on.status == 0 && std::abs(on.end_w - ref.end_w) <= kImSpeed &&
                       speed_swing(on) <= speed_swing(ref) + kImSwing && !zero_sequence_left(ref, on) &&
                       !current_grown(ref, on);
  return settles ? Verdict::inaccurate : v;
}
// A run that was apart from its small-step run while that run came up,
// run on: still coming up there (the run calm), it differs in when, however
// far apart; not calm beside it, it keeps a swing (far apart only because
// that run is still on its way: no runaway unless its torque shows one);
// where the small-step run is ended there (driven beyond the speed bound)
// and the run is not, the run misses that end; otherwise it is judged as
// any run on.
inline Verdict judge_im_apart_run_on(const Outcome& ref, const Outcome& on, double step) {
  if (ref.status == 1 && on.status == 0) return Verdict::missed;
  if (on.status == 0 && coming_up(ref, on) && !zero_sequence_left(ref, on)) return Verdict::inaccurate;
  const Verdict v = judge_im_run_on(ref, on, step);
  const bool torque_runs_away = on.peak_te > kImRunawayTorque * ref.peak_te;
  return v == Verdict::missed && on_its_way(ref) && !torque_runs_away ? Verdict::swing : v;
}
inline void im_run_on(std::vector<Row>& rows, int parallel, double cpu_limit, const std::function<void()>& prepare) {
  // Both picked before either is judged: a row judged on one run on is not
  // picked again by the other.
  std::vector<char> swinging(rows.size()), apart(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    apart[k] = !r.study->pm && apart_while_coming_up(r);
    swinging[k] = !r.study->pm && !apart[k] &&
                  (r.verdict == Verdict::swing || (r.verdict == Verdict::missed && r.run.status == 0));
  }
  for (const bool was_apart : {false, true}) {
    const std::vector<char>& picked = was_apart ? apart : swinging;
    const RunOn longer = run_on(
        rows, [&](const Row& r) { return picked[static_cast<std::size_t>(&r - rows.data())] != 0; },
        [was_apart](double f) { return f + (was_apart ? kImApartLonger : kImLonger); }, true, parallel, cpu_limit,
        prepare);
    for (std::size_t j = 0; j < longer.at.size(); ++j) {
      Row& r = rows[longer.at[j]];
      const Outcome& ref = longer.out[2 * j];
      const Outcome& on = longer.out[2 * j + 1];
      const Verdict plain = judge_im(ref, on, r.step);
      const bool still_coming_up = was_apart && on.status == 0 && coming_up(ref, on);
      const Verdict v = was_apart ? judge_im_apart_run_on(ref, on, r.step) : judge_im_run_on(ref, on, r.step);
      r.run.warned = r.run.warned || on.warned;
      r.on = on;
      if (v == Verdict::inaccurate) {
        r.verdict = v;
        r.peak_apart = on.peak_te > kImTorque * ref.peak_te;
        if (plain == Verdict::inaccurate || still_coming_up)
          std::snprintf(r.run.message, sizeof r.run.message,
                        "run on: its small-step run still coming up at %.5g s (w %.5g against %.5g)", on.t_end,
                        on.end_w, ref.end_w);
        else if (plain != Verdict::sound)
          std::snprintf(r.run.message, sizeof r.run.message,
                        "run on: settles with its small-step run (w %.5g against %.5g), torque peak %.3g times "
                        "that run's",
                        on.end_w, ref.end_w, on.peak_te / std::max(ref.peak_te, 1e-6));
      } else if (was_apart || !r.run.message[0]) {
        // Ended where its small-step run is ended too: the study runs away at any step.
        if (was_apart || v == Verdict::reference) r.verdict = v;
        // What the swing comes to when run on.
        char head[160];
        if (on.status == 1)
          std::snprintf(head, sizeof head, "run on: ended at %.5g s: ", on.t_end);
        else if (ref.status == 1)
          std::snprintf(head, sizeof head,
                        "run on: %s at %.5g s, w %.4g..%.4g at its end (small step ended at %.5g s)",
                        verdict_name(v), on.t_end, on.end_w_lo, on.end_w_hi, ref.t_end);
        else
          std::snprintf(head, sizeof head, "run on: %s at %.5g s, w %.4g..%.4g at its end (small step %.4g..%.4g)",
                        verdict_name(v), on.t_end, on.end_w_lo, on.end_w_hi, ref.end_w_lo, ref.end_w_hi);
        const std::string text = std::string(head) + (on.status == 1 ? on.message : "");
        std::snprintf(r.run.message, sizeof r.run.message, "%s", text.c_str());
      }
    }
  }
}

// A cleared run that goes to its end with its small-step run may still be
// growing far below what shows: a zero sequence growing 1.007 a step from
// rounding (random 5.5 started through 10 % X at 1 ms) is 2e-10 of the
// crest at the study's end, 8 % of it held by saturation 10 s on. A false
// end is run on, cleared, as long as a run apart, and judged there again:
// a runaway there was ended rightly.
inline void im_cleared_run_on(std::vector<Row>& rows, int parallel, double cpu_limit,
                              const std::function<void()>& prepare) {
  const RunOn on = run_on(
      rows, [](const Row& r) { return !r.study->pm && r.verdict == Verdict::false_end; },
      [](double f) { return f + kImApartLonger; }, true, parallel, cpu_limit, prepare, true);
  for (std::size_t j = 0; j < on.at.size(); ++j) {
    Row& r = rows[on.at[j]];
    const Outcome& ref = on.out[2 * j];
    const Outcome& bare = on.out[2 * j + 1];
    if (judge_im_cleared(ref, bare, r.step) == Verdict::false_end) continue;
    r.verdict = Verdict::ended;
    const std::string was = r.run.message;
    std::snprintf(r.run.message, sizeof r.run.message,
                  "its running watches cleared, run on: status %d at %.5g s, w end %.4g, V0 %.3g, V %.4g kV "
                  "(small step: V0 %.3g, V %.4g) | %s",
                  bare.status, bare.t_end, bare.end_w, bare.v0_end, bare.peak_v, ref.v0_end, ref.peak_v, was.c_str());
  }
}

// An induction run off its small-step run's speed by a runaway's
// kImRunawaySpeed, with its torque peak within kImTorque times, may be a
// study that moves with the step at every step, the small-step run too: a
// machine held near standstill by its stator's decaying DC flux and then
// reversing, whose speed equation takes the torque of the step before
// (20 MW: at 8 s -0.18, -0.22, -0.28, -0.47 and -1.16 pu at 2, 5, 10, 25
// and 100 us). It is that, not a growth, where every run of the study at
// the steps between ran to its end off the small-step run's speed on the
// side that run is moving to, the further the larger its step, and the
// run's departure per unit of step is at most kImPace times that of the
// study's next step (itself within kImRunawaySpeed).
constexpr double kImPace = 2.0;
inline bool apart_by_the_step(const std::vector<Row>& rows, const Row& r) {
  const Outcome& ref = r.ref;
  const double h0 = r.study->reference_step;
  const double d = r.whole.end_w - ref.end_w;
  const bool moving_down = ref.end_w - ref.end_w_lo < ref.end_w_hi - ref.end_w;
  if (r.whole.status != 0 || ref.status != 0 || !on_its_way(ref) || std::abs(d) <= kImRunawaySpeed ||
      (d < 0.0) != moving_down || r.whole.peak_te > kImTorque * ref.peak_te || zero_sequence_left(ref, r.whole))
    return false;
  std::vector<const Row*> between;
  for (const Row& o : rows)
    if (o.study == r.study && o.step > h0 * (1 + 1e-9) && o.step < r.step * (1 - 1e-9)) between.push_back(&o);
  if (between.empty()) return false;
  std::sort(between.begin(), between.end(), [](const Row* a, const Row* b) { return a->step < b->step; });
  double last = 0.0;
  for (const Row* o : between) {
    const double dk = o->whole.end_w - ref.end_w;
    if (o->whole.status != 0 || (dk < 0.0) != (d < 0.0) || std::abs(dk) < last) return false;
    last = std::abs(dk);
  }
  if (std::abs(d) < last) return false;
  const Row& next = *between.front();
  const double d1 = std::abs(next.whole.end_w - ref.end_w);
  return d1 <= kImRunawaySpeed && std::abs(d) / (r.step - h0) <= kImPace * d1 / (next.step - h0);
}
inline void im_by_the_step(std::vector<Row>& rows) {
  std::vector<std::size_t> found;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (!rows[k].study->pm && rows[k].verdict == Verdict::missed && apart_by_the_step(rows, rows[k]))
      found.push_back(k);
  for (const std::size_t k : found) {
    Row& r = rows[k];
    r.verdict = Verdict::inaccurate;
    r.by_the_step = true;
    const std::string was = r.run.message;
    std::snprintf(r.run.message, sizeof r.run.message,
                  "apart as the study moves with the step: speed %.4g against %.4g at the finish%s%s", r.whole.end_w,
                  r.ref.end_w, was.empty() ? "" : " | ", was.c_str());
  }
}

// The row's run as last made: its run on past the study, where one was.
inline const Outcome& latest(const Row& r) { return r.on.status >= 0 ? r.on : r.whole; }

// A reclosing's torque peak goes with the angle at which it meets the
// machine's residual flux (a machine of inertia 0.09 s reclosed after 0.3
// s at 10 us: 1.1 to 5.3 pu of torque as the reclosing moves over 18 ms),
// and a run whose open machine turns at another speed meets another angle.
// A run that settles with its small-step run but peaks beyond kImTorque
// times it at the reclosing is shown beside the small-step run reclosed
// where its residual voltage stands at the run's angle from the supply
// (the reclosing moved by the least time that turns the one angle to the
// other). The row keeps its verdict: the angle is the run's error. Where
// that run's peak is within kImTorque times the run's, the move at most a
// quarter of the interruption and the angle met within kImAngle, the peak
// is the angle's (`at_angle`). Not made where either residual voltage is
// below kImResidual of the supply's: the angle says little there.
constexpr double kImResidual = 0.05, kImAngle = 0.3;
inline bool reclosing_movable(const Row& r) {
  const Outcome& a = r.whole;
  const Outcome& b = r.ref;
  return !r.study->pm && r.peak_apart && r.study->m.interruption.used() && a.reclosed && b.reclosed &&
         a.reclose_v >= kImResidual && b.reclose_v >= kImResidual && std::abs(b.reclose_rate) > 1.0;
}
// The angle each meets at its reclosing, a step after its last open one.
inline double reclosing_angle(const Outcome& o, double step) { return o.reclose_phi + o.reclose_rate * step; }
// How far a small-step run's reclosing angle lies from the run's.
inline double reclosing_from_run(const Row& r, const Outcome& small) {
  return wrapped(reclosing_angle(small, r.study->reference_step) - reclosing_angle(r.whole, r.step));
}
// How far the run's reclosing angle lies from the small-step run's.
inline double reclosing_apart(const Row& r) { return -reclosing_from_run(r, r.ref); }
// The time by which the small-step run's reclosing is moved: the angle
// turns at that run's rate; the least move either way.
inline double reclosing_move(const Row& r) {
  const double d = reclosing_apart(r);
  const double rate = r.ref.reclose_rate;
  double best = d / rate;
  for (const double k : {-1.0, 1.0})
    if (std::abs((d + 2.0 * kPi * k) / rate) < std::abs(best)) best = (d + 2.0 * kPi * k) / rate;
  return best;
}
inline void im_reclosing_at_angle(std::vector<Row>& rows, int parallel, double cpu_limit,
                                  const std::function<void()>& prepare) {
  std::vector<std::size_t> at;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (reclosing_movable(rows[k])) at.push_back(k);
  std::vector<Study> moved;
  moved.reserve(at.size());
  std::vector<Job> jobs;
  for (const std::size_t k : at) {
    const double dt = reclosing_move(rows[k]);
    moved.push_back(*rows[k].study);
    moved.back().m.interruption.off += dt;
    moved.back().finish += dt;
    jobs.push_back({&moved.back(), moved.back().reference_step, false});
  }
  const std::vector<Outcome> out = run_jobs(jobs, parallel, cpu_limit, prepare);
  for (std::size_t j = 0; j < at.size(); ++j) {
    Row& r = rows[at[j]];
    const Outcome& ref = out[j];
    const Window& open = r.study->m.interruption;
    const double peak = latest(r).peak_te;
    const double dt = moved[j].m.interruption.off - open.off;
    const double apart = reclosing_apart(r);
    const double met = reclosing_from_run(r, ref);
    r.at_angle = ref.status == 0 && peak <= kImTorque * ref.peak_te && std::abs(dt) <= 0.25 * (open.off - open.on) &&
                 std::abs(met) <= kImAngle;
    const std::string was = r.run.message;
    std::snprintf(r.run.message, sizeof r.run.message,
                  "reclosed %.3g rad from the small-step run's angle; that run reclosed %+.3g ms from its time, "
                  "%.3g rad from the run's angle: torque peak %.4g against the run's %.4g%s%s",
                  apart, dt * 1e3, met, ref.peak_te, peak, was.empty() ? "" : " | ", was.c_str());
  }
}

// The stator's damping (20 base ohms in series with a capacitor whose
// companion is one base ohm) draws 1/27 of the rated current at the
// supply's frequency at 300 us (1/530 at 10 us). Once the supply opens it
// is the open machine's only load: its residual flux decays and its rotor
// brakes faster, and the reclosing meets another angle. A reclosing peak
// beyond kImTorque times is also shown beside the small-step run of the
// study's configured form with the run's damping (its capacitor as at the
// run's step); within kImTorque times of it either way, the peak is the
// damping's (`at_damping`). The row keeps its verdict.
inline void im_reclosing_with_damping(std::vector<Row>& rows, int parallel, double cpu_limit,
                                      const std::function<void()>& prepare) {
  std::vector<std::size_t> at;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (!rows[k].study->pm && rows[k].peak_apart && rows[k].study->m.interruption.used()) at.push_back(k);
  std::vector<Study> damped;
  damped.reserve(at.size());
  std::vector<Job> jobs;
  for (const std::size_t k : at) {
    damped.push_back(*rows[k].study);
    damped.back().m.data_file = false;
    damped.back().m.damping_step = rows[k].step;
    jobs.push_back({&damped.back(), damped.back().reference_step, false});
  }
  const std::vector<Outcome> out = run_jobs(jobs, parallel, cpu_limit, prepare);
  for (std::size_t j = 0; j < at.size(); ++j) {
    Row& r = rows[at[j]];
    const double peak = latest(r).peak_te, with = out[j].peak_te;
    const double met = reclosing_from_run(r, out[j]);
    r.at_damping = out[j].status == 0 && peak <= kImTorque * with && with <= kImTorque * peak;
    const std::string was = r.run.message;
    std::snprintf(r.run.message, sizeof r.run.message,
                  "with the run's stator damping its small-step run peaks at %.4g, reclosed %.3g rad from the run's "
                  "angle%s%s%s",
                  with, met, out[j].status == 0 ? "" : " (it failed)", was.empty() ? "" : " | ", was.c_str());
  }
}

// A run that keeps a swing or leaves the small-step run's speed, without
// a runaway's torque, zero sequence or voltage, where that run rests on or
// passes an unstable balance, is inaccurate.
inline void im_at_balance(std::vector<Row>& rows) {
  for (Row& r : rows) {
    const Outcome& last = latest(r);
    const bool apart = r.verdict == Verdict::swing || (r.verdict == Verdict::missed && last.status == 0);
    if (r.study->pm || !apart || last.status != 0 || last.peak_te > kImRunawayTorque * r.ref.peak_te ||
        zero_sequence_left(r.ref, last) || voltage_grown(r.ref, last))
      continue;
    const bool rests = at_unstable_balance(r.study->m, r.ref);
    const double passed = rests ? 0.0 : passes_unstable_balance(r.study->m, r.ref, last);
    if (!rests && std::isnan(passed)) continue;
    r.verdict = Verdict::inaccurate;
    r.at_balance = true;
    const std::string was = r.run.message;
    std::snprintf(r.run.message, sizeof r.run.message,
                  "its small-step run %s an unstable balance (load %.4g pu at speed %.4g)%s%s",
                  rests ? "rests on" : "passes", r.study->m.tm.at(r.ref.t_end),
                  rests ? 0.5 * (r.ref.end_w_lo + r.ref.end_w_hi) : passed, was.empty() ? "" : " | ", was.c_str());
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
      const bool at_reference = std::abs(h - s.reference_step) < 1e-12 && !s.pm;
      if (!at_reference) jobs.push_back({&s, h, true});
      if (!s.pm) {
        if (restarts) jobs.push_back({&s, h, true, Halves::this_build});
        continue;
      }
      jobs.push_back({&s, h, false});
      if (restarts) jobs.push_back({&s, h, true, Halves::this_build});
      if (!earlier_writer.empty()) jobs.push_back({&s, h, true, Halves::earlier_build});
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
      const double half = snapshot_time(s.finish, h);
      const bool at_reference = std::abs(h - s.reference_step) < 1e-12 && !s.pm;
      const Outcome& run = at_reference ? ref : outcomes[k++];
      if (s.pm) {
        const Outcome& bare = outcomes[k++];
        Row r{&s, h, judge_pm(s, h, ref, run, bare), run, bare, ref};
        r.whole = run;
        if (restarts) {
          r.restart = outcomes[k++];
          r.restart_check = check_restart(run, r.restart, half, h);
        }
        if (!earlier_writer.empty()) {
          r.earlier = outcomes[k++];
          r.earlier_check = check_earlier(run, r.earlier, half, h);
        }
        rows.push_back(r);
      } else {
        Row r{&s, h, judge_im_end(s.m, ref, run, h), run, run, ref};
        r.whole = run;
        if (restarts) {
          r.restart = outcomes[k++];
          r.restart_check = check_restart(run, r.restart, half, h);
        }
        rows.push_back(r);
      }
    }
  }
  im_false_ends(rows, parallel, cpu_limit, prepare);
  im_cleared_run_on(rows, parallel, cpu_limit, prepare);
  run_on_pm_growth(rows, parallel, cpu_limit, prepare);
  im_run_on(rows, parallel, cpu_limit, prepare);
  im_reclosing_at_angle(rows, parallel, cpu_limit, prepare);
  im_reclosing_with_damping(rows, parallel, cpu_limit, prepare);
  im_at_balance(rows);
  im_by_the_step(rows);
  return rows;
}

// A row of a run in two halves (`earlier`: from the earlier build's
// snapshot) beside the uninterrupted run.
inline std::string describe_halves(const Row& r, bool earlier) {
  const Outcome& h = earlier ? r.earlier : r.restart;
  const HalfCheck c = earlier ? r.earlier_check : r.restart_check;
  const char* kind = c == HalfCheck::no_snapshot ? "no snapshot"
                     : earlier                   ? (c == HalfCheck::differs ? "earlier differs" : "earlier same")
                     : c == HalfCheck::differs   ? "restart differs"
                                                 : "restart same";
  char b[1400];
  std::snprintf(b, sizeof b,
                "%-15s %-22s %6.0f us  %s: from %.5g s: restarted status %d%s at %.5g s, %d steps, sum %016llx, Te "
                "%.4g (last quarter %.4g..%.4g), V last %.4g, V peak %.4g; uninterrupted status %d at %.5g s, %d "
                "steps, sum %016llx, Te %.4g (last quarter %.4g..%.4g), V last %.4g, V peak %.4g%s%s%s%s",
                kind, r.study->family.c_str(), r.step * 1e6, r.study->name.c_str(),
                snapshot_time(r.study->finish, r.step), h.status, h.first_ended ? " (first half)" : "",
                h.t_begun, h.steps_after, static_cast<unsigned long long>(h.sum_after), h.peak_te_after, h.te_last_lo,
                h.te_last_hi, h.v_last, h.peak_v_after, r.whole.status, r.whole.t_begun, r.whole.steps_after,
                static_cast<unsigned long long>(r.whole.sum_after), r.whole.peak_te_after, r.whole.te_last_lo,
                r.whole.te_last_hi, r.whole.v_last, r.whole.peak_v_after, h.message[0] ? " | restarted: " : "", h.message,
                r.whole.message[0] ? " | uninterrupted: " : "", r.whole.message);
  std::string out = b;
  if (h.warning[0]) out += std::string(" | restarted warned:") + h.warning;
  if (r.whole.warning[0]) out += std::string(" | uninterrupted warned:") + r.whole.warning;
  return out;
}

inline std::string describe(const Row& r) {
  char b[1200];
  std::snprintf(b, sizeof b,
                "%-10s %-22s %6.0f us  %s: status %d at %.5g s, V %.4g (end %.4g) kV, Te %.4g (end %.4g..%.4g), "
                "w %.4g..%.4g end %.4g, V0 %.3g (small step: V %.4g (end %.4g), Te %.4g (end %.4g..%.4g), w end "
                "%.4g)%s%s%s",
                verdict_name(r.verdict), r.study->family.c_str(), r.step * 1e6, r.study->name.c_str(), r.run.status,
                r.run.t_end, r.run.peak_v, r.run.end_v, r.run.peak_te, r.run.end_te_lo, r.run.end_te_hi, r.run.low_w,
                r.run.peak_w, r.run.end_w, r.run.v0_end, r.ref.peak_v, r.ref.end_v, r.ref.peak_te, r.ref.end_te_lo,
                r.ref.end_te_hi, r.ref.end_w, r.run.warned ? " | warned of a lasting swing" : "",
                r.run.message[0] ? " | " : "", r.run.message);
  std::string out = b;
  if (r.run.peak_i_first >= 0.0 || r.ref.peak_i_first >= 0.0) {
    char c[200];
    std::snprintf(c, sizeof c, " | stator current while open %.3g, then %.3g pu (small step %.3g, %.3g)", r.run.peak_i_first,
                  r.run.peak_i_last, r.ref.peak_i_first, r.ref.peak_i_last);
    out += c;
  }
  if (!r.study->pm && r.verdict == Verdict::false_end) {
    char c[200];
    std::snprintf(c, sizeof c, " | its running watches cleared: status %d at %.5g s, w end %.4g, Te %.4g, I open %.3g, then %.3g",
                  r.bare.status, r.bare.t_end, r.bare.end_w, r.bare.peak_te, r.bare.peak_i_first, r.bare.peak_i_last);
    out += c;
  }
  return out;
}

}  // namespace machine_sweep
