// engine/state/temp2.h: work arrays of the transformer routines.
#pragma once

#include "base/array.h"

namespace temp2 {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 1> av;  // winding voltage work vector of the per-step transformer routine
inline Array<double, 1> ac;  // winding current work vector of the per-step transformer routine
inline Array<double, 2> rm;  // work matrix of the winding-matrix forming
inline Array<double, 2> hs;  // work matrix of the winding-matrix forming
inline Array<double, 2> rli;  // work matrix of the winding-matrix forming
inline Array<double, 2> irli;  // work matrix of the winding-matrix forming (inverse)
}  // namespace temp2
