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

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 1> mpgbi;  // indices of the selected output channels
inline Array<std::string, 1> pgbname{200};  // output channel names
}  // namespace outppp
