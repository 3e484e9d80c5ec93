// engine/state/e_s8.h: pending re-factorisation per subsystem.
#pragma once

#include "base/array.h"

namespace e_s8 {
inline Array<int, 1> mxinv;  // (ND2) lowest row to re-factorise; nodes + 1 when none
}  // namespace e_s8
