// engine/machines/induction_step_check.h: the set-up judgement of an
// induction machine's time step by a start of the machine itself.
#pragma once

#include <cmath>
#include <functional>

#include "machines/induction_equations.h"

namespace kv::machines {

// The unsaturated data of an induction machine and its speed equation.
struct InductionConstants {
  double r[5] = {}, x[12] = {};
  double wb = 0.0, m = 0.0, d = 0.0;
  int n = 2;
};

// Gamma, the inverse of the machine's unsaturated inductance matrix.
Mat5 unsaturated_gamma(const InductionConstants& mc);

// Bisection, `halvings` times, for where a property that rises with x
// begins, between lo (where it does not hold) and hi (where it does): the
// last x found where it does not.
template <class Holds>
double boundary(double lo, double hi, Holds&& holds, int halvings = 48) {
  for (int k = 0; k < halvings; ++k) {
    const double mid = 0.5 * (lo + hi);
    (holds(mid) ? hi : lo) = mid;
  }
  return lo;
}

// Rated voltage's crest in the machine's per unit (its base is the rms
// phase voltage).
inline constexpr double kRatedCrest = 1.4142135623730951;

// Below this step a machine is taken as stepped finely enough: the
// judgement compares with what such a step gives.
inline constexpr double kFineStep = 20e-6;

// Where the machine settles on its own equations and how fast: the load
// it is started against, its speed there, a speed halfway to it from the
// breakdown torque's, the time a start takes at most to come up to that,
// and the time its swings then take to die out. A machine whose own swings
// die slowly (`slow`: by e in 0.5 to 10 s, at `rate`) is judged instead by
// how fast its swings die: over two windows of `window` s, `span` s apart.
struct StartPoint {
  bool found = false, slow = false;
  double load = 0.0, speed = 0.0, near = 0.0, reach = 0.0, settle = 0.0;
  double rate = 0.0, window = 0.0, span = 0.0;
};
StartPoint start_point(const InductionConstants& mc, const Mat5& gamma);

// The machine's steady electrical torque at the speed w on a stiff supply
// at rated voltage (its own equations; 0 where they are singular).
double steady_torque(const InductionConstants& mc, const Mat5& gamma, double w);

// The network at the machine's terminals, positive sequence, in per unit of
// its base: a series R-L behind the rated voltage. One of less than
// kStiffSupply is stiff, and the start is on a stiff supply.
inline constexpr double kStiffSupply = 1e-3;
struct TerminalSupply {
  double r = 0.0, x = 0.0;
  // X'': a run at the step h reaches its network through wb h / (2 X'').
  double x_subtransient = 0.0;
  bool stiff() const { return !(std::hypot(r, x) >= kStiffSupply); }
};
// The supply a run at the step h sees (the machine's damping goes with the
// step).
using SupplyAt = std::function<TerminalSupply(double h)>;

// A start at the step h, through the machine's own step: from rest at
// rated voltage on the supply against the load, then a supply
// interruption of 0.1 s and back. Where it ends and how much its speed
// and torque still swing, at the worse of the two settled ends. It takes
// at most `work` steps, and takes them off; `early` stops it at the first
// sign that it does not settle.
struct StartOutcome {
  enum End { settles, swings, stays_below, runs_away, out_of_work } end = settles;
  bool holds() const { return end == settles; }
  double speed_off = 0.0, torque_swing = 0.0;  // over the last part of each settled end
  // A slow machine's that swings: its speed's swing (pu, peak to peak) in
  // the later window, the part of the earlier one's it keeps, and the part
  // the machine's own swing keeps over that time.
  double swing = 0.0, kept = 0.0, own_kept = 0.0;
};
StartOutcome start_at_step(const InductionConstants& mc, const Mat5& gamma, const StartPoint& p,
                           double h, long& work, bool early, const TerminalSupply& supply = {});

// The steps one machine's check takes at most at its own step: beyond
// them its step is not judged (a warning says so). A refusal's search for
// the step it names, and the fine start that tells whose doing it is,
// take at most kSearchWork more.
inline constexpr long kStartWork = 200000;
inline constexpr long kSearchWork = 1500000;

// How far a settled start may stand off the machine's own settled speed
// (pu) and how much its torque may still swing (pu, peak to peak).
inline constexpr double kSpeedOff = 0.01;
inline constexpr double kTorqueSwing = 0.05;

// Mode 0, at set-up and on a restart's first step: a step at which the
// start does not settle where the machine does is refused (component
// error, routine `name`), naming the largest step at which it does, one
// tried and accepted. A start that does not settle at the fine step either,
// or that takes more work than `budget` at the step h, leaves the step not
// judged, with a warning that says why. Given `supply`, the start is
// through the supply at each step tried, and the refusal names the one at
// h; where that is stiff nothing is judged, and such a start follows the
// stiff one and warns of nothing. Returns the steps its start at h took.
long check_start(const char* name, const InductionConstants& mc, double h,
                 const SupplyAt& supply = {}, long budget = kStartWork);

}  // namespace kv::machines
