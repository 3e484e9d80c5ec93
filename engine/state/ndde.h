// engine/state/ndde.h: the dimension table, the single source of every array size.
#pragma once

#include <array>

namespace ndde {
inline std::array<int, 71> e_ndim{};  // required sizes, k = 1..70 ("Used")
inline std::array<int, 71> nd{};      // allocated sizes ND1..ND70 ("Available")
inline bool use_subsysdim = false;    // one matrix set per subsystem instead of the global layout
}  // namespace ndde
