// engine/state/int1.h: switching interpolation per branch; time of the present solution.
#pragma once

#include "base/array.h"

namespace int1 {
inline Array<int, 2> iorv;       // (ND15, ND2) switching-condition kind
inline Array<double, 2> xstor;   // (ND15, ND2) event fraction, 1.5 when none
inline double solution_time = 0.0;  // time of the state being produced (s)
}  // namespace int1
