// engine/state/int4.h: injections of the previous step.
#pragma once

#include "base/array.h"

namespace int4 {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 2> ccind;  // `e_s0::ccin` of the previous step
inline Array<double, 2> ggind;  // `e_s0::ggin` of the previous step
inline Array<double, 2> cclid;  // `e_s0::ccli` of the previous step
inline Array<bool, 1> gginchange;  // the node's ground conductance changed since the previous step (subsystem being solved)
}  // namespace int4
