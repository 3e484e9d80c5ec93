// engine/state/e_s8.h: re-factorisation bookkeeping.
#pragma once

#include "base/array.h"

namespace e_s8 {
inline Array<int, 1> mxinv;  // (ND2) lowest matrix row whose factors must be recomputed
}  // namespace e_s8
