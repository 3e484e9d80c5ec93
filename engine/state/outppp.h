// engine/state/outppp.h: output settings.
#pragma once

#include <string>

#include "base/array.h"

namespace outppp {
inline bool outfil = false;  // output files wanted
inline bool snpfil = false;  // timed snapshot wanted
inline bool pplot = false;   // console screen plot wanted
inline int jplt = 0;         // number of output channels
inline int jplt2 = 0;        // output channels recorded in the snapshot started from
inline int mplt = 0;         // channels plotted on runs other than the last
inline double pmin = -2.0, pmax = 2.0;  // limits of the console screen plot

// Console plot and progress line: state of the whole process (one case), set
// at program start and never again by the engine.
inline bool plot_header_due = true;       // the plot header is still to be written
inline bool plot_limits_refused = false;  // refused limits were reported
inline long progress_run = 0;             // run (run_loop::run_serial) the threshold was set for
inline long progress_threshold = 0;       // steps done at the next progress line

// The console plot and progress state as at program start.
inline void reset_console_progress() {
  plot_header_due = true;
  plot_limits_refused = false;
  progress_run = 0;
  progress_threshold = 0;
}

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 1> mpgbi;  // indices of the selected output channels
inline Array<std::string, 1> pgbname{200};  // output channel names
}  // namespace outppp
