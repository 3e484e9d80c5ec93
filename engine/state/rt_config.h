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

// A fixed-size real record, 1-based like the case-sized arrays.
template <int N>
struct RealRecord {
  double v[N] = {};
  double& operator()(int i) {
#ifdef KORVA_BOUNDS_CHECK
    if (i < 1 || i > N) kv::array_index_fault("record", 1, i, N);
#endif
    return v[i - 1];
  }
  static constexpr int size() { return N; }
};

// Core of a configured magnetic-circuit transformer: limb area and length,
// yoke area and length, outer-limb area and length, zero-sequence
// permeance, unsaturated slope.
inline RealRecord<8> umectfdata;
// Its magnetising curve: ten x values, then ten y values.
inline RealRecord<20> umecsatdata;
}  // namespace rt_config
