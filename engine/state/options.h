// engine/state/options.h: solution options and print switches.
#pragma once

#include "base/array.h"

namespace options {
inline bool prndim = false;   // print the dimension table on the first step
inline bool prnparm = false;  // print the parameter block
inline bool echo = false;     // echo every line the data-line reader reads
inline Array<int, 1> rootmatch;  // (ND2) discretisation selector; 0 trapezoidal
inline Array<bool, 1> interpss;  // (ND2) switching interpolation on
inline Array<bool, 1> xterpsrc;  // (ND2) source extrapolation on
inline Array<bool, 1> rmchatter;  // (ND2) chatter removal on
inline Array<bool, 1> dtchatter;  // (ND2) chatter detection on
}  // namespace options
