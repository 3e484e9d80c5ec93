// engine/state/options.h: print and echo switches and per-subsystem solution options.
#pragma once

#include "base/array.h"

namespace options {
inline bool echo = false;     // echo every line the data-line reader reads
inline bool prndim = false;   // print the dimension table on the first step
inline bool prnparm = false;  // print the parameter block

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 1> rootmatch;  // discretisation selector; 0 (trapezoidal)
inline Array<bool, 1> interpss;  // switching interpolation on
inline Array<bool, 1> xterpsrc;  // source extrapolation on
inline Array<bool, 1> rmchatter;  // chatter removal on
inline Array<bool, 1> dtchatter;  // chatter detection on
}  // namespace options
