/*
 * Reads groups of numbers for machine models and words the messages with which a model refuses its
 * data or stops a run. At set-up, read_data_group fills the caller's span and the range refusals
 * end the run on a bad value. While the machine runs, the inline checks of the header call
 * speed_beyond and electrical_beyond once a state has failed its test. The messages take the step
 * and the time from e_s1, show limits through limit_text and running states through
 * run_time_value. read_data_group expects fnames::section to name the group's own section when it
 * is called.
 */
#include "machines/machine_data.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/listread.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "controls/block_support.h"
#include "machines/induction_forced.h"
#include "runctl/quit.h"
#include "state/e_s1.h"
#include "state/fnames.h"

namespace kv::machines {

// The section name is saved before the first rdcmnt, since that call can change fnames::section;
// the saved copy is what the group is checked against.
void read_data_group(const std::string& name, std::span<double> values) {
  const std::string section = fnames::section;
  rdcmnt();
  // An INCLUDE directive opens the file the data goes on in.
  while (fnames::section == "INCLUDE:" && !rdcmnt_data_waiting()) {
    // The directive has taken the place of the section name. Putting the name back lets the test
    // after the loop pass when the data simply goes on in the opened file.
    fnames::section = section;
    rdcmnt();
  }
  if (fnames::section != section || !rdcmnt_data_waiting()) {
    kv::fmt::write_free(std::cout, "Unexpected end of data encountered by " + name);
    korva_quit(name, 1);
  }
  // The targets point into the caller's span, so one list read stores straight into it and takes
  // as many numbers as the span is long.
  std::vector<listread::Target> targets(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) targets[k] = &values[k];
  if (listread::read_list(kv::units(), targets) != listread::Status::ok) {
    kv::fmt::write_free(std::cout, "Error while reading data");
    korva_quit(name, 1);
  }
}

void data_out_of_range(const std::string& name, const std::string& quantity) {
  kv::fmt::write_free(std::cout, name + ": data out of range: " + quantity);
  korva_quit(name, 1);
}

// Declared noreturn, so kv::component_error must not come back; the run-time refusals below rest
// on the same rule.
void config_out_of_range(const std::string& name, const std::string& quantity) {
  kv::component_error(name, {"Data out of range: " + quantity});
}

// Scales x to five digits before the point, rounds there and scales back. For 0.00123456 the scale
// is 1e7 and digits is 12345.6, shown as 0.0012346 for a smallest value and 0.0012345 for a
// largest. Zero, negative and non-finite values have no usable logarithm and are printed
// unrounded.
std::string limit_text(double x, bool smallest) {
  if (!(x > 0.0) || !std::isfinite(x)) return kv::fmt::real_free(x);
  const double scale = std::pow(10.0, 4 - static_cast<int>(std::floor(std::log10(x))));
  const double digits = x * scale;
  // A limit that is a short decimal but for the rounding of its product
  // (5e-5 * 50) is shown as that decimal.
  double shown = std::nearbyint(digits);
  // The tolerance is relative: a product that lands a hair above 25000 stays 25000, where
  // std::ceil would make it 25001.
  if (std::abs(digits - shown) > 1e-9 * digits) shown = smallest ? std::ceil(digits) : std::floor(digits);
  return kv::fmt::real_free(shown / scale);
}

// A negative D counts as zero, so it cannot lower the slope. With D = 2 and resistances 0.02 and 0
// the slope is 2 + 50 = 52.
double torque_slope(double d, std::span<const double> rotor_r) {
  double slope = std::max(d, 0.0);
  for (const double r : rotor_r)
    if (r > 0.0) slope += 1.0 / r;
  return slope;
}

// A slope of 52 at a step of 5e-5 s gives a limit of 0.0026 s. It is rounded up because it is a
// smallest accepted value.
std::string inertia_below(double m, double slope) {
  return "Inertia " + kv::fmt::real_free(m) + " s below " + limit_text(e_s1::delt * slope, true) +
         " s, the stability limit of the speed equation at the time step " +
         kv::fmt::real_free(e_s1::delt) + " s";
}

namespace {

// NaN and the infinities are spelled out here because the bound checks are written as negated
// comparisons, which a NaN fails, so such states do reach the messages.
std::string run_time_value(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0.0 ? "+Inf" : "-Inf";
  return kv::fmt::message_real(x);
}

}  // namespace

std::string at_present_time() { return ", at t = " + run_time_value(e_s1::time) + " s"; }

void speed_beyond(const char* name, double w, const char* cause) {
  kv::component_error(name, {"Speed " + run_time_value(w) + " pu beyond " +
                                 kv::fmt::real_free(kSpeedBound) + " pu" + at_present_time(), cause});
}

// Both `stable` and `largest` are upper limits and are rounded down. `half` switches the wording
// in both lines together, so they speak of the same criterion.
void flux_integration_unstable(const char* name, double w, double stable, double largest, bool half) {
  const std::string done = half ? " s keeps less than half the damping of the machine's free response, and "
                                  "has doubled it against that half"
                                : " s has doubled the machine's free response";
  kv::component_error(
      name, {"Flux integration unstable at the speed " + run_time_value(w) + " pu" + at_present_time() +
                 ": beyond " + limit_text(stable, false) + " pu its step of " +
                 kv::fmt::real_free(e_s1::delt) + done,
             std::string("The time step is too long for this speed: the largest step at which the flux "
                         "integration ") +
                 (half ? "keeps half that damping" : "is stable") + " at it is " + limit_text(largest, false) +
                 " s"});
}

// With wb = 314.159, w = 0.5 and a step of 1 ms, turn is 157.08 rad/s: the message shows 25.0 Hz
// and 40.0 steps a cycle. The limits are rounded down, the departure up, away from the factor it
// exceeds.
void forced_torque_off(const char* name, double w, double limit, double departure, double largest,
                       double wb) {
  // The rotor sees the supply at (1 - w) of its frequency.
  const double turn = std::abs(1.0 - w) * wb, h = e_s1::delt;
  const auto short_text = [](double x) { return kv::trim(kv::fmt::format_record("(F12.1)", x)); };
  kv::component_error(
      name, {"Flux integration off the machine's torque at the speed " + run_time_value(w) + " pu" +
                 at_present_time() + ": beyond " + limit_text(limit, false) + " pu its step of " +
                 kv::fmt::real_free(h) + " s gives a steady torque off the machine's by more than a factor " +
                 kv::fmt::real_free(kForcedOff) + " at rated voltage (" + limit_text(departure, true) +
                 " at this speed, where the rotor sees its supply at " + short_text(turn / 6.283185307179586) +
                 " Hz, " + short_text(6.283185307179586 / (turn * h)) + " steps a cycle)",
             "The time step is too long for this speed: the largest step at which the flux integration "
             "gives the machine's torque within that factor at it is " +
                 limit_text(largest, false) + " s"});
}

// Names the first state that fails, in the order d, q, zero sequence, torque. With a bound of 500,
// id = 12, iq NaN and i0 = 900, the q-axis current is named.
void electrical_beyond(const char* name, double id, double iq, double i0, double te, double bound) {
  struct State {
    std::string_view what;
    double value;
  };
  const State states[] = {{"Stator d-axis current", id},
                          {"Stator q-axis current", iq},
                          {"Stator zero-sequence current", i0},
                          {"Electrical torque", te}};
  // The torque is the default, so a message can be formed even if no entry fails the loop's test.
  State beyond = states[3];
  for (const State& s : states) {
    if (!(std::abs(s.value) <= bound)) {
      beyond = s;
      break;
    }
  }
  kv::component_error(
      name, {std::string(beyond.what) + " " + run_time_value(beyond.value) + " pu beyond " +
                 run_time_value(bound) + " pu" + at_present_time(),
             "The states of the machine have run away (bound: " +
                 kv::fmt::real_free(kShortCircuitBound) +
                 " times the short-circuit current at rated voltage)"});
}

}  // namespace kv::machines
