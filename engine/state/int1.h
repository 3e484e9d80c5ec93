// engine/state/int1.h: switching conditions and event fractions per branch.
#pragma once

#include "base/array.h"

namespace int1 {
inline double solution_time = 0.0;  // time of the last accepted state of the present solution

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 2> iorv;  // switching-condition kind of each branch
inline Array<double, 2> xstor;  // fraction of the step at which the branch switches (1.5 when no event)
}  // namespace int1
