// engine/state/run_loop.h: the run loop's shared scalars.
#pragma once

namespace run_loop {
inline int lasttsn = 0;  // number of the last step of the run; lowered by a stop request
// Number of the step at the finish time: lasttsn as the run starts. The
// progress counts the steps from the start (time zero, or the snapshot's
// step) to it.
inline int finish_step = 0;
inline bool print_step = false;  // the present step is a print step
// Counts the starts of runs (from data or a snapshot): what is kept for the
// length of one run compares it.
inline long run_serial = 0;
}  // namespace run_loop
