// engine/lines/travel_time.h: a travel time in time steps and the buffer
// length it needs, shared by the line pre-scan and the line reader so that
// the buffers sized by one are the buffers filled by the other.
#pragma once

#include <cmath>

namespace kv::lines {

// Steps of a travel time tau_ms (milliseconds) at time step dt (seconds).
inline double travel_steps(double tau_ms, double dt) { return tau_ms * 0.001 / dt; }

// Buffer length of x steps: the integer part with interpolation, the nearest
// integer (halves away from zero) without; one step for a travel time below
// one step or an infinite line.
inline int buffer_steps(double x, bool noint, bool inflength) {
  if (!(x >= 1.0) || inflength) return 1;
  if (!(x < 2147483647.0)) return 2147483647;  // more than any buffer holds: the largest int
  return static_cast<int>(noint ? std::round(x) : std::floor(x));
}

// Once the last travel time shorter than one step has been read: the advice
// on the time step, then the stop when one was shorter than 0.8 step. The
// phase-domain reader words its first two lines slightly differently.
void short_travel_summary(bool phase_domain);

}  // namespace kv::lines
