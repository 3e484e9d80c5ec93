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
// An induction machine's flux integration unstable at the speed w (stable
// up to `stable` at the time step; `largest` the largest step stable at w).
[[noreturn]] void flux_integration_unstable(const char* name, double w, double stable, double largest);
[[noreturn]] void electrical_beyond(const char* name, double id, double iq, double i0, double te,
                                    double bound);

// The interface of a permanent-magnet machine and its network. The
// machine's currents follow the terminal voltages of the last solution, one
// step late, while the network holds the machine's conductance G (the
// interface branch, or the Norton conductance of the data-file form)
// against the voltage change of the step. That loop can give out energy
// that no source drives:
// - in the zero sequence, which the network's conductance to ground G0 at
//   the terminals has to take; with X0 the zero-sequence reactance, Rs the
//   stator resistance, all in per unit, it grows without bound where
//     wb dt (1 - Rs (G0 + 2 G)) > 2 X0 G0;
// - in the d and q axes, where the resistance the network presents at the
//   terminals is high against Xd'' / (wb dt) (a light load at a long step).
// The machine cannot know the network at set-up, so both are watched.
// D = x(n-1) y(n) - x(n) y(n-1), from two quantities x, y of two steps (the
// zero-sequence current and voltage; the d- and q-axis currents), is the
// area their state sweeps in a step: a single mode multiplies it by the
// same factor every step, whatever its phase, and a steady sinusoid (or a
// steady d/q current) keeps it constant. |D| is counted in levels of 4
// (twice the currents) above a floor far above rounding. A rise ends at
// the first new level reached at least `min_steps` steps (or 8 levels)
// after the last rise; a jump of two levels in a step (a switching; three
// where the count runs at a level a step or faster) or a fall of two levels
// starts the count again. Rises in a row whose paces (steps per level)
// agree within 1/8 of the one before (and the steps a crossing can fall
// either side) are a steady geometric growth that no source drives: a
// source's ramp, a start from rest, a switching's transient or a resonance
// building up change their pace from rise to rise. The zero sequence ends
// the run at 4 such rises (at least 8 steps each), however slowly it
// grows; the d/q currents at 5 (at least 4 steps each), where they double
// within 16 steps. Either ends the run (component error, routine `name`).
// The counts of both live in the one store slot `slot` (its 64 bits; a
// cleared slot, or one that an earlier build wrote, starts them afresh).
struct InterfaceStep {
  double x0_old, x0_new, v0_old, v0_new;  // zero-sequence current and voltage
  double id_old, id_new, iq_old, iq_new;  // d- and q-axis currents
};
void watch_interface(const char* name, double& slot, const InterfaceStep& s);
// The counting alone: a watch whose steady rises have reached its number
// gives the last rise (levels > 0; its steps as counted, exact below 256).
struct InterfaceCount {
  struct Rise {
    int levels = 0;
    double steps = 0.0;
  };
  Rise zero, dq;
};
InterfaceCount count_interface(double& slot, const InterfaceStep& s);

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
