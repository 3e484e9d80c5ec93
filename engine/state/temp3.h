// engine/state/temp3.h: integer work vector and the collapse marks.
#pragma once

#include "base/array.h"

namespace temp3 {
inline Array<int, 1> itemp;     // (ND1)
inline Array<bool, 1> collap;   // (ND1) row replaced by an ideal-branch constraint
}  // namespace temp3
