// engine/state/radiolinks.h: wireless signal links.
#pragma once

#include "base/array.h"

namespace radiolinks {
inline int ntxrx = 0;  // running pointer into the radio-link slots
inline Array<double, 1> tx;  // (ND37) values sent over the wireless links
}  // namespace radiolinks
