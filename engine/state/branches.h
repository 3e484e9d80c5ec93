// engine/state/branches.h: branch tables.
#pragma once

#include "base/array.h"

namespace branches {
inline Array<int, 1> nsw;  // (ND2) number of switch branches of each subsystem
inline Array<double, 2> cbr;  // (ND15, ND2) branch current of the latest solution
inline Array<double, 2> ccbr;  // (ND15, ND2) branch history current source, present step
inline Array<double, 2> ccbrd;  // (ND15, ND2) branch history current source, previous step
}  // namespace branches
