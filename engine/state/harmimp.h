// engine/state/harmimp.h: per-branch element values.
#pragma once

#include "base/array.h"

namespace harmimp {
inline int harm_num = 0;  // entries in the harmonic-impedance list

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 2> branch_r;  // resistance recorded for the branch
inline Array<double, 2> branch_l;  // inductance recorded for the branch
inline Array<double, 2> branch_c;  // capacitance recorded for the branch
}  // namespace harmimp
