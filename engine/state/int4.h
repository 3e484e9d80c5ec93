// engine/state/int4.h: previous-step injections.
#pragma once

#include "base/array.h"

namespace int4 {
inline Array<double, 2> ccind;  // (ND1, ND2) e_s0::ccin of the previous step
inline Array<double, 2> ggind;  // (ND1, ND2) e_s0::ggin of the previous step
inline Array<double, 2> cclid;  // (ND1, ND2) e_s0::ccli of the previous step
inline Array<bool, 1> gginchange;  // (ND1) the ground conductance changed (subsystem being solved)
}  // namespace int4
