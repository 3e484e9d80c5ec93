// engine/state/monitorcode.h: the values TELMA watches, by monitor code, in
// the order they were added. Lives for the whole process.
#pragma once

#include <array>

namespace monitorcode {
inline constexpr int kMax = 2048;
inline int n = 0;                 // registered codes
inline std::array<int, kMax> x{};  // the codes, x[0] .. x[n - 1]
// A code or a peek naming no value, and a peek cut to kMax, are warned about once.
inline bool warned_code = false, warned_peek = false;
}  // namespace monitorcode
