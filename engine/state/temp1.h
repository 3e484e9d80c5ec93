// engine/state/temp1.h: solution work arrays.
#pragma once

#include "base/array.h"

namespace temp1 {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 1> caa;  // working copy of `e_s0::ca` for the ideal-branch collapse and the forward substitution
inline Array<double, 1> caai;  // per entry of the collapse list: the correction to its constraint voltage from earlier collapses
inline Array<int, 1> icnt;  // switching budget of each switch in the present step
inline Array<bool, 1> stabck;  // half-step request of each subsystem
inline Array<bool, 1> consid;  // the switch takes part in the interpolation of the present step
inline Array<double, 2> si;  // work matrix of the winding-matrix forming
}  // namespace temp1
