// engine/state/e_s4.h: VAR and CON values and the output channel values.
#pragma once

#include "base/array.h"

namespace e_s4 {
inline bool update_ag = false;  // the output routines send their animated values this step

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 1> var;  // VAR values (monitor code 7)
inline Array<double, 1> con;  // CON values (monitor code 8)
inline Array<double, 1> pgb;  // output channel values
}  // namespace e_s4
