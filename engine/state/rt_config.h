// engine/state/rt_config.h: configuration stores written by the _cfg routines.
#pragma once

#include <complex>

#include "base/array.h"

namespace rt_config {
inline int nrtcl = 1, nrtci = 1, nrtcf = 1, nrtcc = 1;

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<bool, 1> rtcl;  // logical configuration values of configured components
inline Array<int, 1> rtci;  // integer configuration values
inline Array<double, 1> rtcf;  // real configuration values
inline Array<std::complex<double>, 1> rtcc;  // complex configuration values
inline Array<double, 2> tfdata;  // winding R and L rows of a configured transformer, handed to the common matrix former
inline Array<double, 2> umecwdgdata;  // two values per winding of a configured magnetic-circuit transformer
}  // namespace rt_config
