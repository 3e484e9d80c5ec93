// engine/state/e_s4.h: output values.
#pragma once

#include "base/array.h"

namespace e_s4 {
inline bool update_ag = false;  // the output routines send their animated values this step
inline Array<double, 1> var;  // (ND11) VAR values
inline Array<double, 1> pgb;  // (ND13) output channel values
}  // namespace e_s4
