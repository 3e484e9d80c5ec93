// engine/state/lufact.h: packed copy of the factor values of each subsystem,
// kept beside e_s0::rdc at the positions of the sparse row lists so that the
// substitution and the elimination read contiguous memory. Derived data: the
// solver sizes it itself and rebuilds it from rdc whenever it is not valid.
#pragma once

#include "base/array.h"

namespace lufact {
inline Array<double, 2> lval;  // (ND19, ND2) L at sparse::lcol, divided by the row's pivot
inline Array<double, 2> uval;  // (ND19, ND2) U at sparse::ucol
inline Array<double, 2> dinv;        // (ND1, ND2) reciprocal pivots
inline Array<bool, 1> valid;         // (ND2) the packed copy matches rdc
inline Array<double, 1> work;        // (ND1) one matrix row during elimination
}  // namespace lufact
