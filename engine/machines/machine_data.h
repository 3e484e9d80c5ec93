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

// ", at t = <time> s", for a run-time message.
std::string at_present_time();

[[noreturn]] void speed_beyond(const char* name, double w, const char* cause);
// An induction machine's flux integration unstable at the speed w (stable
// up to `stable` at the time step, or where `half`, keeping half the
// damping of its free response; `largest` the largest step doing so at w).
[[noreturn]] void flux_integration_unstable(const char* name, double w, double stable, double largest,
                                            bool half);
// An induction machine's step giving, at the speed w, a steady torque off
// the machine's by `departure` (a factor beyond kForcedOff) at rated voltage;
// `limit` the speed up to which it does not, `largest` the largest step at
// which it does not at w, wb the machine's base frequency.
[[noreturn]] void forced_torque_off(const char* name, double w, double limit, double departure,
                                    double largest, double wb);
[[noreturn]] void electrical_beyond(const char* name, double id, double iq, double i0, double te,
                                    double bound);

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
