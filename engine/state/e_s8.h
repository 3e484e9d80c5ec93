// engine/state/e_s8.h: refactorisation bounds of the subsystem matrices.
#pragma once

#include "base/array.h"

namespace e_s8 {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 1> mxinv;  // lowest row of each subsystem's matrix whose factors must be recomputed (one more than the node count when none)
}  // namespace e_s8
