// engine/state/int4.h: previous-step injections.
#pragma once

#include "base/array.h"

namespace int4 {
inline Array<double, 2> ccind, ggind, cclid;  // (ND1, ND2)
inline Array<bool, 1> gginchange;             // (ND1) subsystem being solved
}  // namespace int4
