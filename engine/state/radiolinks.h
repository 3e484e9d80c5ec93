// engine/state/radiolinks.h: wireless signal links.
#pragma once

#include "base/array.h"

namespace radiolinks {
inline int ntxrx = 0;  // running pointer into the radio-link slots

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 1> tx;  // values sent over the wireless links
inline Array<int, 1> txrx;  // per link slot, the index of its first value in `radiolinks::tx`
}  // namespace radiolinks
