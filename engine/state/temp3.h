// engine/state/temp3.h: work arrays of the snapshots and the triangularisation.
#pragma once

#include "base/array.h"

namespace temp3 {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 1> itemp;  // integer work vector of the snapshot writer and reader
inline Array<bool, 1> collap;  // the node's row has been replaced by an ideal-branch constraint in the present triangularisation
}  // namespace temp3
