// engine/state/e_s4.h: output values.
#pragma once

#include "base/array.h"

namespace e_s4 {
inline Array<double, 1> pgb;    // (ND13) output channel values of the present step
inline bool update_ag = false;  // the output routines send their animated values this step
}  // namespace e_s4
