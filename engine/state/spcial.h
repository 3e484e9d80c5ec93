// engine/state/spcial.h: new solution of the subsystem being solved.
#pragma once

#include "base/array.h"

namespace spcial {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 1> vdcnew;  // node voltages of the new solution of the subsystem being solved
inline Array<double, 1> cbrnew;  // branch currents of the new solution
}  // namespace spcial
