// engine/state/temp1.h: solution work arrays.
#pragma once

#include "base/array.h"

namespace temp1 {
inline Array<double, 1> caa;     // (ND1) working copy of e_s0::ca
inline Array<double, 1> caai;    // (ND15) constraint corrections per collapse entry
inline Array<int, 1> icnt;       // (ND15) switching budget
inline Array<bool, 1> stabck;    // (ND2) half-step request
inline Array<bool, 1> consid;    // (ND15) considered by the interpolation
}  // namespace temp1
