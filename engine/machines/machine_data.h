// engine/machines/machine_data.h: data lines of the data-file machine models,
// the range checks of the machine models and the bounds of their running
// states.
#pragma once

#include <cmath>
#include <span>
#include <string>

namespace kv::machines {
// One free-format group of values.size() reals from the current data file,
// after rdcmnt has skipped to its first line (the values may continue over
// several lines). A group missing from the section (rdcmnt met another
// section or a directive) prints "Unexpected end of data encountered by
// <name>", a value that is not a number "Error while reading data"; both end
// the run (name, code 1).
void read_data_group(const std::string& name, std::span<double> values);

// Data-file models: "<NAME>: data out of range: <quantity>", then the run
// ends (name, code 1).
[[noreturn]] void data_out_of_range(const std::string& name, const std::string& quantity);
// Configured models: the component error "Data out of range: <quantity>",
// then the run ends (name, code 0).
[[noreturn]] void config_out_of_range(const std::string& name, const std::string& quantity);

// A limit that the data and the time step set, as a refusal shows it:
// rounded to five significant digits on its accepted side (a smallest value
// up, a largest value down), so that the value shown is itself accepted.
std::string limit_text(double x, bool smallest);

// The speed equation takes the torque of the last step. Near synchronous
// speed the torque falls by the sum of 1/R of the rotor circuits per unit of
// speed (at rated voltage), D adds its own, and the speed moves by delt / M
// times that slope per step: beyond one the speed swings without limit.
// The slope, per unit, from D and the rotor resistances (those not above 0
// take no part).
double torque_slope(double d, std::span<const double> rotor_r);
// "Inertia M s below L s, the stability limit of the speed equation at the
// time step T s", L the smallest inertia for the slope.
std::string inertia_below(double m, double slope);

// Bounds of a running machine, per unit. A speed integrated from the
// torques stays within kSpeedBound; the stator currents (d, q, zero
// sequence) and the electrical torque within kShortCircuitBound / x, x the
// machine's smallest short-circuit reactance: a hundred times the current
// of a short circuit at rated voltage. Nothing a machine does within its
// ratings comes near them; a state beyond one (or not a number) ends the
// run (component error, routine `name`) naming it, the time and what may
// have carried it there.
constexpr double kSpeedBound = 3.0;
constexpr double kShortCircuitBound = 100.0;

[[noreturn]] void speed_beyond(const char* name, double w, const char* cause);
[[noreturn]] void electrical_beyond(const char* name, double id, double iq, double i0, double te,
                                    double bound);

// The zero sequence of a permanent-magnet machine and its network. The
// machine's zero-sequence current follows the terminal voltage of the last
// solution, one step late, while the network holds the machine's
// conductance G (the interface branch, or the Norton conductance of the
// data-file form) against the voltage change of the step. That loop gives
// out energy which the network's conductance to ground G0 at the terminals
// has to take; with X0 the zero-sequence reactance, Rs the stator
// resistance, all in per unit, it grows without bound where
//   wb dt (1 - Rs (G0 + 2 G)) > 2 X0 G0,
// and the machine cannot know G0 at set-up. So its growth is watched.
// D = x(n-1) v(n-1) - x(n) v(n-2), from the zero-sequence current x and
// voltage v of two steps, is the area the loop's state sweeps in a step:
// a single mode multiplies it by the same factor every step, whatever its
// phase, and a steady sinusoid keeps it constant. |D| is counted in levels
// of 4 (twice the current and voltage) above a floor far above rounding.
// A rise ends at the first new level reached at least 8 steps after the
// last rise; a jump of two levels in a step (a switching) or a fall of two
// levels starts the count again. Four rises in a row, none slower per
// level than 9/8 of the first (and a step for where a crossing falls), are
// a steady geometric growth that no source drives: a source's ramp, a
// start from rest or a resonance building up take more steps for each
// level than for the last. Such a growth ends the run (component error,
// routine `name`). Its state: six counts packed into one store slot.
void watch_zero_sequence(const char* name, double& slot, double x_old, double x_new, double v_old,
                         double v_new);

// `cause`: what the model knows to carry a speed there, the second line.
inline void check_speed(const char* name, double w, const char* cause) {
  if (!(std::abs(w) <= kSpeedBound)) speed_beyond(name, w, cause);
}
inline void check_electrical(const char* name, double id, double iq, double i0, double te,
                             double bound) {
  if (!(std::abs(id) <= bound && std::abs(iq) <= bound && std::abs(i0) <= bound &&
        std::abs(te) <= bound))
    electrical_beyond(name, id, iq, i0, te, bound);
}
}  // namespace kv::machines
