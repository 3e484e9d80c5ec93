// engine/state/e_s2.h: model state store.
#pragma once

#include "base/array.h"

namespace e_s2 {
inline int nexc = 0;  // last used index of e_s2::stor

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 1> stor;  // model state store, taken in call order with `e_s2::nexc`
}  // namespace e_s2
