// engine/state/rt_config.h: configuration stores written by the _cfg routines.
#pragma once

#include "base/array.h"

namespace rt_config {
inline int nrtcl = 1, nrtci = 1, nrtcf = 1, nrtcc = 1;
inline Array<bool, 1> rtcl;     // (ND61)
inline Array<int, 1> rtci;      // (ND62)
inline Array<double, 1> rtcf;   // (ND63)
}  // namespace rt_config
