// engine/state/options.h: solution options per subsystem.
#pragma once

#include "base/array.h"

namespace options {
inline bool prndim = false;         // print the dimension table on the first step
inline Array<int, 1> rootmatch;   // (ND2) discretisation selector, 0 trapezoidal
inline Array<bool, 1> interpss;   // (ND2) switching interpolation
inline Array<bool, 1> xterpsrc;   // (ND2) source extrapolation
inline Array<bool, 1> rmchatter;  // (ND2) chatter removal
inline Array<bool, 1> dtchatter;  // (ND2) chatter detection
}  // namespace options
