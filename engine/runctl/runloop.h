// engine/runctl/runloop.h: the time-step loop, one step, and the storage rule.
#pragma once

#include <cmath>

namespace kv {

// Nearest whole number of steps: halves away from zero, then toward zero.
// Kept in double so that callers can test the range before converting.
inline double nearest_steps(double q) { return std::trunc(q > 0.0 ? q + 0.5 : q - 0.5); }

}  // namespace kv

// Runs one run from its first step to its last; abort is set to 1 when TELMA
// stopped the simulation, else 0.
void korva_runloop(bool gui, int& abort);

// One time step at the present ctrl::iii and e_s1::time.
void korva_timestep();

// Counts steps between print steps; recomputes the steps per print interval
// when the print interval has changed.
void korva_chkstep(double print, double& print_seen, int& counter, int& steps_per_print,
                   bool& poll, bool& print_step);

// The storage rule: cursors and counters before the dynamics pass and
// before the output pass.
void korva_resetdsd();
void korva_resetdso();
