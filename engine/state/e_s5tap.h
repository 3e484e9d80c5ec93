// engine/state/e_s5tap.h: transformer matrices as first read or configured.
#pragma once

#include "base/array.h"

namespace e_s5tap {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 3> lorig;  // inductance matrix of each transformer as first read or configured
inline Array<double, 3> rorig;  // resistance matrix of each transformer as first read or configured
inline Array<int, 1> tss;  // subsystem of each transformer, stored negative for the inverse-inductance data form
}  // namespace e_s5tap
