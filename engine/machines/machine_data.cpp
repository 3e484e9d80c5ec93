#include "machines/machine_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/listread.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "controls/block_support.h"
#include "runctl/quit.h"
#include "state/e_s1.h"
#include "state/fnames.h"

namespace kv::machines {

void read_data_group(const std::string& name, std::span<double> values) {
  const std::string section = fnames::section;
  rdcmnt();
  // An INCLUDE directive opens the file the data goes on in.
  while (fnames::section == "INCLUDE:" && !rdcmnt_data_waiting()) {
    fnames::section = section;
    rdcmnt();
  }
  if (fnames::section != section || !rdcmnt_data_waiting()) {
    kv::fmt::write_free(std::cout, "Unexpected end of data encountered by " + name);
    korva_quit(name, 1);
  }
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

void config_out_of_range(const std::string& name, const std::string& quantity) {
  kv::component_error(name, {"Data out of range: " + quantity});
}

std::string limit_text(double x, bool smallest) {
  if (!(x > 0.0) || !std::isfinite(x)) return kv::fmt::real_free(x);
  const double scale = std::pow(10.0, 4 - static_cast<int>(std::floor(std::log10(x))));
  const double digits = x * scale;
  // A limit that is a short decimal but for the rounding of its product
  // (5e-5 * 50) is shown as that decimal.
  double shown = std::nearbyint(digits);
  if (std::abs(digits - shown) > 1e-9 * digits) shown = smallest ? std::ceil(digits) : std::floor(digits);
  return kv::fmt::real_free(shown / scale);
}

double torque_slope(double d, std::span<const double> rotor_r) {
  double slope = std::max(d, 0.0);
  for (const double r : rotor_r)
    if (r > 0.0) slope += 1.0 / r;
  return slope;
}

std::string inertia_below(double m, double slope) {
  return "Inertia " + kv::fmt::real_free(m) + " s below " + limit_text(e_s1::delt * slope, true) +
         " s, the stability limit of the speed equation at the time step " +
         kv::fmt::real_free(e_s1::delt) + " s";
}

namespace {

std::string run_time_value(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0.0 ? "+Inf" : "-Inf";
  return kv::fmt::message_real(x);
}

std::string at_present_time() { return ", at t = " + run_time_value(e_s1::time) + " s"; }

}  // namespace

void speed_beyond(const char* name, double w, const char* cause) {
  kv::component_error(name, {"Speed " + run_time_value(w) + " pu beyond " +
                                 kv::fmt::real_free(kSpeedBound) + " pu" + at_present_time(), cause});
}

void electrical_beyond(const char* name, double id, double iq, double i0, double te, double bound) {
  struct State {
    std::string_view what;
    double value;
  };
  const State states[] = {{"Stator d-axis current", id},
                          {"Stator q-axis current", iq},
                          {"Stator zero-sequence current", i0},
                          {"Electrical torque", te}};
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

namespace {

// |D| in pu; rounding leaves it below 1e-30.
constexpr int kZeroFloorExponent = -80;  // 8.3E-25
constexpr int kSteadyRises = 4, kRiseSteps = 8;

// The count of the zero-sequence watch, packed into one store slot as an
// integer below 2^51 (exact in a double and in a snapshot's 17 digits); a
// cleared slot is a count not yet begun.
struct Rises {
  int top = -1;     // the highest level reached, -1 below the floor
  int base = -1;    // the level at which the present rise began
  int since = 0;    // steps since it began
  int count = 0;    // rises in a row at a steady pace
  int first_levels = 0, first_steps = 0;  // the first of them
};
constexpr std::int64_t kLevels = 256, kSince = 1 << 16, kFirstSteps = 1 << 12, kFirstLevels = 16, kCounts = 8;
constexpr int kTopLevel = kLevels - 2;

Rises unpack(double slot) {
  if (!(slot >= 0.0 && slot < 0x1p51) || slot != std::floor(slot)) return {};
  auto u = static_cast<std::int64_t>(slot);
  const auto next = [&u](std::int64_t radix) {
    const int v = static_cast<int>(u % radix);
    u /= radix;
    return v;
  };
  Rises r;
  r.top = next(kLevels) - 1;
  r.base = next(kLevels) - 1;
  r.since = next(kSince);
  r.first_steps = next(kFirstSteps);
  r.first_levels = next(kFirstLevels);
  r.count = next(kCounts);
  return r;
}

double pack(const Rises& r) {
  std::int64_t u = r.count;
  u = u * kFirstLevels + r.first_levels;
  u = u * kFirstSteps + r.first_steps;
  u = u * kSince + r.since;
  u = u * kLevels + (r.base + 1);
  u = u * kLevels + (r.top + 1);
  return static_cast<double>(u);
}

[[noreturn]] void zero_sequence_runaway(const char* name, int levels, int steps) {
  kv::component_error(
      name, {"Zero-sequence current and voltage growing at a steady rate (" +
                 (levels == 1 ? "doubling every " + std::to_string(steps) + " steps"
                              : "doubling " + std::to_string(levels) + " times in the last " +
                                    std::to_string(steps) + " steps") +
                 ")" + at_present_time(),
             "The zero sequence of the machine and its network has run away: the time step is "
             "too long for the conductance to ground at the machine's terminals"});
}

}  // namespace

void watch_zero_sequence(const char* name, double& slot, double x_old, double x_new, double v_old,
                         double v_new) {
  const double d = std::abs(x_old * v_new - x_new * v_old);
  int level = -1;
  if (d >= std::ldexp(1.0, kZeroFloorExponent))
    level = std::isfinite(d) ? std::min((std::ilogb(d) - kZeroFloorExponent) / 2, kTopLevel) : kTopLevel;
  Rises r = unpack(slot);
  if (r.since < kSince - 1) ++r.since;
  if (level > r.top + 1 || (level > r.top && r.top < 0)) {
    // A jump (a switching) or the first level: the count starts here.
    r = Rises{level, level, 0, 0, 0, 0};
  } else if (level > r.top) {
    r.top = level;
    if (r.since >= kRiseSteps) {
      const int levels = r.top - r.base, steps = r.since;
      // Not slower than the first rise by more than 1/8 and a step.
      const bool steady = r.count > 0 && 8 * steps * r.first_levels <= (9 * r.first_steps + 8) * levels;
      if (steady) {
        ++r.count;
      } else if (levels < kFirstLevels && steps < kFirstSteps) {
        r.count = 1;
        r.first_levels = levels;
        r.first_steps = steps;
      } else {
        r.count = 0;
      }
      r.base = r.top;
      r.since = 0;
      if (r.count >= kSteadyRises) zero_sequence_runaway(name, levels, steps);
    }
  } else if (level <= r.top - 2) {
    r = Rises{level, level, 0, 0, 0, 0};
  }
  slot = pack(r);
}

}  // namespace kv::machines
