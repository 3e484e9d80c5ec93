// engine/state/e_s4.h: output channel values.
#pragma once

#include "base/array.h"

namespace e_s4 {
inline Array<double, 1> pgb;     // (ND13) output channel values of the present step
inline bool update_ag = false;  // TELMA wants an animated graphics update this step
}  // namespace e_s4
