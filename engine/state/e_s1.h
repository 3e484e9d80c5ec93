// engine/state/e_s1.h: run clock, set by the run loop, the parameter reader and the dialogs.
#pragma once

namespace e_s1 {
inline double fintim = 0.0;  // finish time (s)
inline double delt = 0.0;    // time step (s)
inline double time = 0.0;    // time of the present step
inline double print = 0.0;   // plot (print) interval (s)
inline bool timezero = false, firststep = false, laststep = false, onstep = false;
}  // namespace e_s1
