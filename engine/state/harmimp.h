// engine/state/harmimp.h: harmonic-impedance component list (kept for snapshots)
// and per-branch element values.
#pragma once

#include <array>

#include "base/array.h"

namespace harmimp {
inline constexpr int maxharm = 10000;
inline int harm_num = 0;                                           // entries in use
inline std::array<int, maxharm + 1> harm_type{}, harm_ss{};        // (entry), 1-based
inline std::array<std::array<int, 7>, maxharm + 1> harm_node{};    // (entry, 1..6)
inline std::array<std::array<double, 6>, maxharm + 1> harm_var{};  // (entry, 1..5)

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 2> branch_r;  // resistance recorded for the branch
inline Array<double, 2> branch_l;  // inductance recorded for the branch
inline Array<double, 2> branch_c;  // capacitance recorded for the branch
}  // namespace harmimp
