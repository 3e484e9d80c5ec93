// engine/lines/line_balance.cpp: the energy balance that ends a run whose
// frequency-dependent or MFDTD line has run away. Two accounts, run state
// in e_tldyn::linebal that the snapshot carries:
// - the net energy taken in at the line's ends against the most it has
//   held: a passive line never gives out net more than it took in;
// - for a line whose data set-up could not show passive at its terminals
//   only, what it holds now, judged at its ends, less that net intake: a
//   passive line cannot grow inside, whatever terminates it and however
//   much it dissipated before, so that a line isolated on (nearly) open
//   ends, or one that starts to grow after long lossy conduction, is seen.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "hostlink/messages.h"
#include "lines/fd_lines.h"
#include "lines/fit_passivity.h"
#include "lines/held_weights.h"
#include "lines/line_balance.h"
#include "lines/lines.h"
#include "runctl/quit.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_tldyn.h"
#include "state/e_tlint.h"
#include "state/fnames.h"
#include "state/snpdat.h"

using kv::fmt::message_real;

namespace kv::lines {
namespace {

// The account of what a line holds less its intake is filtered once more
// over this many travel times: what its ends show of a wave just sent
// into it runs ahead of what it holds for about a travel time.
constexpr double kSlowTravels = 4.0;
// What a line holds is judged only above this part of the most it has
// held: a line emptied by its breakers rings on at the rounding's level.
constexpr double kHeldFloor = 1e-3;
// The scale of the judgement, the most the line held lately, decays with
// this time constant (s): what an AC charge holds falls towards zero twice
// a cycle, what it held at its crests does not.
constexpr double kScaleDecay = 0.1;
// The scale is at least this part of what the line holds filtered once:
// a wave just sent into an empty line shows at its end as if it filled
// the line, and what the line took in is far less for about a travel
// time, when what the twice-filtered account and scale hold is that
// difference alone. A growth of up to about 1 / kLeadShare - 1 per four
// travel times still takes the judged rise past the margin.
constexpr double kLeadShare = 0.25;
// The growth watch. What a line holds, read at its ends, is taken at its
// most in windows of a travel time, in which every wave in it reaches an
// end. In kRiseWindows windows in a row or more, each kWindowRise times
// the one before, to kRiseFactor times the window before them and
// kRiseIntake times all the line has taken in at most, in a window in
// which that most rose by kWindowIntake times at most, it is a growth with
// no source: a passive line holds no more than it took in, and what its
// ends read over-reads that by a few times at most, for a wave no longer
// than the line, and then does not grow; a wave just sent into it reads
// as if it filled it, in the window in which it was taken in. It sees a
// growth of several times a travel time, which the filtered account does
// not: the scale's floor, kLeadShare of what it holds filtered once,
// outruns what it holds filtered twice.
constexpr double kWindowRise = 1.05;
constexpr int kRiseWindows = 2;
constexpr double kRiseFactor = 4.0;
constexpr double kRiseIntake = 6.0;
constexpr double kWindowIntake = 2.0;
// A scheme that runs away within a step grows faster at each step: a
// reading that rose kStepFactor times or more in each of two steps, faster
// in the second, to kStepIntake times all the line has taken in, is no wave:
// a wave's front rises ever more slowly as a power of time.
constexpr double kStepFactor = 3.0;
constexpr double kStepIntake = 8.0;


// Server index of entity e (a server end): the server ends up to it.
int server_index(int e) {
  int k = 0;
  for (int r = 1; r <= e; ++r)
    if (e_s7::linemodel(r, 4) == 1) ++k;
  return k;
}

// Slowest decay rate (1/s) of the recursive convolutions of line l of
// model code `code`, from their one-step factors exp(-a dt); infinite when
// the line has none.
double slowest_decay(int code, int l) {
  const double dt = e_s1::delt;
  double least = std::numeric_limits<double>::infinity();
  auto factor = [&](std::complex<double> e) {
    const double m = std::abs(e);
    if (m > 0.0) least = std::min(least, -std::log(m) / dt);
  };
  if (code == 1) {
    int ja = 0, jz = 0, s0 = 0;
    for (int k = 1; k < l; ++k) {
      for (int i = 1; i <= e_s7::mode(k); ++i) {
        ja += e_s7::npolea(s0 + i);
        jz += e_s7::npolez(s0 + i);
      }
      s0 += e_s7::mode(k);
    }
    for (int i = 1; i <= e_s7::mode(l); ++i) {
      const int s = s0 + i;
      for (int j = 1; j <= e_s7::npolea(s); ++j) factor(e_s7::alphaa(++ja));
      for (int j = 1; j <= e_s7::npolez(s); ++j, ++jz) factor(e_s7::zgc(jz + 1) * e_s7::zreq(jz + 1));
    }
  } else if (code == 2) {
    const int n = e_s7ph::modeph(l);
    for (int q = 1; q <= n; ++q)
      for (int a = 1; a <= e_s7ph::nyc(q, l); ++a) factor(e_s7ph::alfayc(a, q, l));
    for (int g = 1; g <= e_s7ph::ng(l); ++g)
      for (int a = 1; a <= e_s7ph::nh(g, l); ++a) factor(e_s7ph::alfah(a, g, l));
  } else if (code == 3) {
    for (int p = 1; p <= e_s7mfd::npolesmfd(l); ++p)
      least = std::min(least, -e_s7mfd::alphamfd(p, l).real());
  }
  return least;
}

// Longest travel time (s) of line l of model code `code`: its slowest mode
// or delay group; for an MFDTD line the fastest wave's crossing of the
// grid, nmfd steps.
double longest_travel(int code, int l) {
  const double dt = e_s1::delt;
  double t = 0.0;
  if (code == 1) {
    int s0 = 0;
    for (int k = 1; k < l; ++k) s0 += e_s7::mode(k);
    for (int i = 1; i <= e_s7::mode(l); ++i) t = std::max(t, (e_s7::nt(s0 + i) + e_s7::fnt(s0 + i)) * dt);
  } else if (code == 2) {
    for (int g = 1; g <= e_s7ph::ng(l); ++g) t = std::max(t, (e_s7ph::tauj(l, g) + e_s7ph::epsarr(l, g)) * dt);
  } else if (code == 3) {
    t = e_s7mfd::nmfd(l) * dt;
  }
  return t;
}

std::string line_text(int e) {
  const std::string name = kv::rtrim(e_s7lnk::line_name(e));
  return name.empty() ? "number " + std::to_string(e) : "'" + name + "'";
}

// A balance read from a snapshot: only the window's end may be infinite
// (a run from time zero has none); anything else would switch the
// judgement off, and the restart ends, naming the file and the value.
void check_read(int e) {
  const double* const b = &e_tldyn::linebal(1, e);
  for (int k = 0; k < kSlots; ++k) {
    if (k == kWindowEnd || std::isfinite(b[k])) continue;
    korva_message(0, 0, 2, 2,
                  "Snapshot file " + kv::trim(fnames::tnam) + ": the energy balance of line/cable " + line_text(e) +
                      " holds " + message_real(b[k]) + " in its value " + std::to_string(k + 1) +
                      ", which no run holds. The file is damaged.");
    korva_quit("DSLOUT", 1);
  }
}

// The balance of entity e at the first step of a run. From data every
// line starts empty. A snapshot of this layout carries the balance on. One
// of an earlier layout did not: the line may then hold energy that it
// gives out without having taken it in during this run. For a window of
// kRestartTravels travel times and kRestartDecays time constants of its
// slowest convolution, kRestartHeld times the energy its ends could deliver
// at most (a bound on the available power of their Norton equivalents,
// h' G^-1 h / 4, which no network can exceed) is added to what it may give
// out. Only a line whose data set-up could not show passive has its held
// account; the others are judged by their net intake alone.
void start_balance(int e, int code, int l, int n) {
  double* const b = &e_tldyn::linebal(1, e);
  const bool warned = fit_warned(e);
  if (warned) {
    form_held_weights(e, code, l, n);
    const double travel = longest_travel(code, l);
    b[kWeight] = travel > e_s1::delt ? e_s1::delt / travel : 1.0;
  }
  if (!e_s1::timezero && snpdat::layout >= kLayoutWithBalance) {
    check_read(e);
    // The held account goes on as the run that wrote the snapshot had it:
    // a file with the scales carries set-up's verdict (kStarted -1 for a
    // line it cleared). One without them holds no verdict, and its lines
    // are judged by their net intake alone, as a cleared line is: a held
    // account started at the restart would take what the line held then, a
    // wave in flight perhaps, for its reference.
    if (!warned || snpdat::line_scales == 0) b[kStarted] = -1.0;
    return;
  }
  b[kStarted] = warned ? 0.0 : -1.0;
  b[kNet] = b[kMost] = b[kAllowed] = b[kInvLeast] = 0.0;
  b[kWindowEnd] = -std::numeric_limits<double>::infinity();
  if (e_s1::timezero) return;
  // What the line held at the snapshot is not known: no reference for what
  // it holds now.
  b[kStarted] = -1.0;
  const double decay = slowest_decay(code, l);
  b[kWindowEnd] = e_s1::time + kRestartTravels * longest_travel(code, l) +
                  (std::isfinite(decay) && decay > 0.0 ? kRestartDecays / decay : 0.0);
  // h' G^-1 h is at most |h|^2 over the least eigenvalue of G's symmetric
  // part, which alone draws power; none that is positive: no judgement.
  Array<double, 2> g;
  g.allocate(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) g(i, j) = 0.5 * (e_s7::globaldm(i, j, e) + e_s7::globaldm(j, i, e));
  const double least = symmetric_smallest_eigenvalue(g, n);
  if (least > 0.0)
    b[kInvLeast] = 1.0 / least;
  else
    b[kWindowEnd] = std::numeric_limits<double>::infinity();
}

// A bound on the power the ends of entity e could deliver: the available
// power of their Norton equivalents, from their history currents (-h, the
// completed current less G v at the k and the m end; a server's m end is
// still its history part).
double arriving(int e, int n, int kss, int mss, int role) {
  double s = 0.0;
  for (int q = 1; q <= n; ++q) {
    double hk = e_s0::cdctl(q, 1, e), hm = e_s0::cdctl(q, 2, e);
    for (int j = 1; j <= n; ++j) {
      const double g = e_s7::globaldm(q, j, e);
      hk -= g * e_s0::vdc(e_tlint::knodet(j), kss);
      if (role == 0) hm -= g * e_s0::vdc(e_tlint::mnodet(j), mss);
    }
    s += hk * hk + hm * hm;
  }
  return 0.25 * s * e_tldyn::linebal(kInvLeast + 1, e);
}

// What entity e holds, judged at its ends: the mean of its two ends'
// |Fv v|^2 + |Fi i|^2 (held_weights.cpp), a line's stored energy when its
// voltage and current are the same along it. A server's far end counts
// with its voltages alone. `pk` is the power taken in at the k end. The
// stores are read through pointers: the sums run every step.
double held_at_ends(int e, int n, int kss, int mss, int role, double& pk) {
  const double* const far = role == 1 ? &e_s7lnk::lnk_server_vol(1, server_index(e)) - 1 : nullptr;
  const double* const vk = e_s0::vdc.slice(kss) - 1;
  const double* const vm = far ? nullptr : e_s0::vdc.slice(mss) - 1;
  const int* const kn = &e_tlint::knodet(1) - 1;
  const int* const mn = far ? nullptr : &e_tlint::mnodet(1) - 1;
  const double* const ik = &e_s0::cdctl(1, 1, e) - 1;
  const double* const im = &e_s0::cdctl(1, 2, e) - 1;
  // Row r of each factor at column r of heldw, of stride ws between columns.
  const double* const wv = &e_tldyn::heldw(1, 1, 1, e);
  const double* const wi = &e_tldyn::heldw(1, 1, 2, e);
  const long ws = n > 1 ? &e_tldyn::heldw(1, 2, 1, e) - wv : 0;
  double sum = 0.0, p = 0.0;
  for (int r = 1; r <= n; ++r) {
    p += vk[kn[r]] * ik[r];
    double a = 0.0, c = 0.0, d = 0.0, f = 0.0;
    const double* const rv = wv + (r - 1) * ws;
    const double* const ri = wi + (r - 1) * ws;
    for (int j = 1; j <= n; ++j) {
      a += rv[j - 1] * vk[kn[j]];
      c += ri[j - 1] * ik[j];
      d += rv[j - 1] * (far ? far[j] : vm[mn[j]]);
      if (!far) f += ri[j - 1] * im[j];
    }
    sum += a * a + c * c + d * d + f * f;
  }
  pk = p;
  return 0.5 * sum;
}

// The entity's end voltage of largest magnitude: its conductor and end
// (1 k, 2 m). The far end of a line held for a linked process is at the
// voltages that came over the link last.
struct EndVoltage {
  int q = 1, end = 1;
  double v = 0.0;
};
EndVoltage largest_end_voltage(int e, int n, int kss, int mss, int role) {
  const double* const far = role == 1 ? &e_s7lnk::lnk_server_vol(1, server_index(e)) - 1 : nullptr;
  EndVoltage w;
  for (int q = 1; q <= n; ++q) {
    const double vk = e_s0::vdc(e_tlint::knodet(q), kss);
    if (!(std::abs(vk) <= std::abs(w.v))) w = {q, 1, vk};
    if (role == 2) continue;
    const double vm = far ? far[q] : e_s0::vdc(e_tlint::mnodet(q), mss);
    if (!(std::abs(vm) <= std::abs(w.v))) w = {q, 2, vm};
  }
  return w;
}

std::string end_text(int e, int n, int kss, int mss, int role) {
  const EndVoltage w = largest_end_voltage(e, n, kss, mss, role);
  return "conductor " + std::to_string(w.q) + " at the " + (w.end == 1 ? "k" : "m") + " end is at " +
         message_real(w.v) + " kV";
}

// The run ends: the linked process is told, so that it ends too.
[[noreturn, gnu::cold]] void end_run(const std::string& what, const std::string& why) {
  korva_message(0, 0, 2, 2, what);
  korva_message(0, 0, 2, -1, why);
  kv::lnk_end_run();
  korva_quit("DSLOUT", 0);
}

// Entity e has given out more than the margin allows.
[[noreturn, gnu::cold]] void gave_out(int e, int n, int kss, int mss, int role, double time) {
  const double* const b = &e_tldyn::linebal(1, e);
  std::string held;
  if (b[kAllowed] > 0.0)
    held = " and the " + message_real(b[kAllowed]) + " MJ allowed for what it held at the restart";
  end_run("Line/cable " + line_text(e) + " has given out " + message_real(-b[kNet]) +
              " MJ more than it took in at its ends by t = " + message_real(time) + " s, beyond " +
              message_real(kGivenOutMargin) + " times the " + message_real(b[kMost]) + " MJ it held at most" +
              held + " (" + end_text(e, n, kss, mss, role) + ")",
          "A passive line cannot give out energy it never took in: its model has run away. "
          "Check its fitted poles and residues (an attenuation above 1), or its R, L, G and C "
          "and its fit against the time step.");
}

// The scale of the held judgement: the most the line held lately, what it
// held at the least of its account, and a floor.
inline double held_scale(const double* b) {
  return std::max({b[kPeak], kLeadShare * b[kHeld], b[kHeldAtLeast], kHeldFloor * b[kHeldMost]});
}

// Entity e holds more than it held before and took in since.
[[noreturn, gnu::cold]] void grew(int e, int n, int kss, int mss, int role, double time) {
  const double* const b = &e_tldyn::linebal(1, e);
  end_run("Line/cable " + line_text(e) + " has grown inside: at t = " + message_real(time) + " s it holds " +
              message_real(b[kSlowLess] - b[kLeast]) + " MJ more than it held at t = " +
              message_real(b[kTimeAtLeast]) + " s and took in at its ends since, beyond " +
              message_real(kGrownMargin) + " times the " + message_real(held_scale(b)) +
              " MJ it held at most lately (" + end_text(e, n, kss, mss, role) + ")",
          "A passive line cannot hold more than it held before and took in since: its model has run away. "
          "Check its fitted poles and residues (an attenuation above 1) against the set-up's warnings, "
          "or its R, L, G and C and its fit against the time step.");
}

// Entity e's reading has grown travel time after travel time with no
// intake to match.
[[noreturn, gnu::cold]] void rose(int e, int n, int kss, int mss, int role, double time) {
  const double* const b = &e_tldyn::linebal(1, e);
  end_run("Line/cable " + line_text(e) + " has grown inside: at t = " + message_real(time) + " s what it holds, read at "
              "its ends, has risen in each of its last " + std::to_string(static_cast<int>(b[kRises])) +
              " travel times to " + message_real(b[kWindowLast]) + " MJ, " +
              message_real(b[kWindowLast] / b[kRiseHeld]) + " times its most in the travel time before them and beyond " +
              message_real(kRiseIntake) + " times the " +
              message_real(b[kMost]) + " MJ it has taken in at most (" + end_text(e, n, kss, mss, role) + ")",
          "A passive line cannot grow with no source: its model has run away. Check its fitted poles and residues "
          "(an attenuation above 1) against the set-up's warnings, or its fit against the time step.");
}

// Entity e's reading has grown faster at each step.
[[noreturn, gnu::cold]] void burst(int e, int n, int kss, int mss, int role, double time, double rise, double held) {
  const double* const b = &e_tldyn::linebal(1, e);
  end_run("Line/cable " + line_text(e) + " has grown inside: at t = " + message_real(time) + " s what it holds, read at "
              "its ends, has risen " + message_real(b[kStepRise]) + " and then " + message_real(rise) +
              " times in a step, to " + message_real(held) + " MJ, beyond " + message_real(kStepIntake) + " times the " +
              message_real(b[kMost]) + " MJ it has taken in at most (" + end_text(e, n, kss, mss, role) + ")",
          "A passive line cannot grow with no source: its scheme has run away at this time step. Check its fit "
          "against the set-up's warnings, or run it at a smaller time step.");
}

// The growth watch of entity e (the constants above), on what it holds
// now, read at its ends, unfiltered. The held account's filters, over
// travel times, cannot see a growth within a few steps.
inline void watch_growth(int e, int n, int kss, int mss, int role, double time, double held) {
  double* const b = &e_tldyn::linebal(1, e);
  const double rise = b[kStepHeld] > 0.0 ? held / b[kStepHeld] : 0.0;
  if (rise >= kStepFactor && b[kStepRise] >= kStepFactor && rise >= b[kStepRise] && b[kMost] > 0.0 &&
      held > kStepIntake * b[kMost])
    burst(e, n, kss, mss, role, time, rise, held);
  b[kStepHeld] = held;
  b[kStepRise] = rise;
  b[kWindowMost] = std::max(b[kWindowMost], held);
  if (++b[kWindowSteps] * b[kWeight] < 1.0 - 1e-9) return;
  // A window ends: its most against the one before.
  if (b[kWindowLast] > 0.0 && b[kWindowMost] >= kWindowRise * b[kWindowLast]) {
    if (b[kRises] == 0.0) b[kRiseHeld] = b[kWindowLast];
    ++b[kRises];
  } else {
    b[kRises] = 0.0;
  }
  b[kWindowLast] = b[kWindowMost];
  b[kWindowMost] = 0.0;
  b[kWindowSteps] = 0.0;
  const double taken = b[kWindowTaken];
  b[kWindowTaken] = b[kMost];
  if (b[kRises] >= kRiseWindows && b[kWindowLast] >= kRiseFactor * b[kRiseHeld] &&
      b[kWindowLast] > kRiseIntake * b[kMost] && b[kMost] <= kWindowIntake * taken)
    rose(e, n, kss, mss, role, time);
}

// The held account of entity e: what it holds now less its net intake
// cannot grow in a passive line. Both are filtered over a travel time and
// again over kSlowTravels, as what arrives at the ends lags the intake
// that sent it; the scale goes through the same filters, so that it lags
// a fast growth as much as the growth judged does, and holds what the line
// held lately, so that it does not fall with an AC charge twice a cycle.
inline void judge_held(int e, int n, int kss, int mss, int role, double time, double held) {
  double* const b = &e_tldyn::linebal(1, e);
  if (b[kStarted] == 0.0) {
    b[kHeld] = b[kSlowHeld] = b[kPeak] = b[kHeldAtLeast] = b[kHeldMost] = held;
    b[kHeldLess] = b[kSlowLess] = b[kLeast] = held - b[kNet];
    b[kTimeAtLeast] = time;
    b[kStarted] = 1.0;
    b[kWindowMost] = b[kStepHeld] = held;
    b[kWindowLast] = b[kWindowSteps] = b[kRises] = b[kRiseHeld] = b[kStepRise] = 0.0;
    b[kWindowTaken] = b[kMost];
    return;
  }
  const double w = b[kWeight], slow = w * (1.0 / kSlowTravels);
  b[kHeld] += w * (held - b[kHeld]);
  b[kSlowHeld] += slow * (b[kHeld] - b[kSlowHeld]);
  b[kHeldLess] += w * (held - b[kNet] - b[kHeldLess]);
  b[kSlowLess] += slow * (b[kHeldLess] - b[kSlowLess]);
  b[kPeak] = std::max(b[kSlowHeld], b[kPeak] * (1.0 - e_s1::delt * (1.0 / kScaleDecay)));
  b[kHeldMost] = std::max(b[kHeldMost], b[kSlowHeld]);
  if (b[kSlowLess] < b[kLeast]) {
    b[kLeast] = b[kSlowLess];
    b[kHeldAtLeast] = b[kHeld];
    b[kTimeAtLeast] = time;
  }
  if (!(b[kSlowLess] - b[kLeast] <= kGrownMargin * held_scale(b))) grew(e, n, kss, mss, role, time);
  watch_growth(e, n, kss, mss, role, time, held);
}

}  // namespace

void first_balance(int e, int code, int l, int n) { start_balance(e, code, l, n); }

void net_given_out(int e, int n, int kss, int mss, int role, double time) { gave_out(e, n, kss, mss, role, time); }

void restart_allowance(int e, int n, int kss, int mss, int role) {
  e_tldyn::linebal(kAllowed + 1, e) += kRestartHeld * arriving(e, n, kss, mss, role) * e_s1::delt;
}

void held_balance(int e, int n, int kss, int mss, int role) {
  double* const b = &e_tldyn::linebal(1, e);
  const double time = e_s1::time, dt = e_s1::delt;
  const double avail = time <= b[kWindowEnd] ? arriving(e, n, kss, mss, role) : 0.0;
  // Energy taken in at the ends in this step (kV kA s = MJ); the far end
  // of a linked line's comes with the next step's voltages: its balance is
  // judged up to the last step before this step's k end goes in.
  double p = 0.0;
  const double held = held_at_ends(e, n, kss, mss, role, p);
  if (role == 0) {
    const double* const vm = e_s0::vdc.slice(mss) - 1;
    const int* const mn = &e_tlint::mnodet(1) - 1;
    const double* const im = &e_s0::cdctl(1, 2, e) - 1;
    for (int q = 1; q <= n; ++q) p += vm[mn[q]] * im[q];
  } else {
    judge_net(e, n, kss, mss, role, time - dt);
    judge_held(e, n, kss, mss, role, time - dt, held);
  }
  b[kNet] += p * dt;
  b[kAllowed] += kRestartHeld * avail * dt;
  if (role == 0) {
    judge_net(e, n, kss, mss, role, time);
    judge_held(e, n, kss, mss, role, time, held);
  }
}

void far_end_energy() {
  if (e_s1::firststep && (e_s1::timezero || snpdat::layout < kLayoutWithBalance)) return;
  const double dt = e_s1::delt;
  int server = 0;
  for (int e = 1; e <= e_s7::img; ++e) {
    if (e_s7::linemodel(e, 4) != 1) continue;
    ++server;
    if (!judged_line(e_s7::linemodel(e, 1), e_s7::linemodel(e, 2))) continue;
    const int n = e_s7::linemodel(e, 5);
    const double* const vm = &e_s7lnk::lnk_server_vol(1, server) - 1;
    double p = 0.0;
    for (int q = 1; q <= n; ++q) {
      double i = e_s0::cdctl(q, 2, e);
      for (int j = 1; j <= n; ++j) i += e_s7::globaldm(q, j, e) * vm[j];
      p += vm[q] * i;
    }
    e_tldyn::linebal(1, e) += p * dt;
  }
}

}  // namespace kv::lines
