// engine/state/umec.h: magnetic-circuit (UMEC) transformer cores.
#pragma once

#include "base/array.h"

namespace umec {
inline int coreinj = 0;  // core injection count

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 1> awlm;  // winding-limb cross-section area
inline Array<double, 1> lwlm;  // winding-limb length
inline Array<double, 1> ayok;  // yoke cross-section area
inline Array<double, 1> lyok;  // yoke length
inline Array<double, 1> aol;  // outer-limb cross-section area
inline Array<double, 1> lol;  // outer-limb length
inline Array<double, 2> nturn;  // turns of each winding
inline Array<double, 1> msl1;  // unsaturated slope of the B-H curve
inline Array<double, 2> ai;  // per-winding value read with the turns, used as the permeance of the winding's core branch
inline Array<double, 1> zes;  // zero-sequence (air path) permeance
inline Array<double, 2> dvolt;  // winding voltage, present step
inline Array<double, 2> dvoltd;  // winding voltage, previous step
inline Array<double, 2> dphi;  // flux of each core branch, present step
inline Array<double, 2> dphid;  // flux of each core branch, previous step
inline Array<double, 2> xt;  // B-H curve points, current values
inline Array<double, 2> yt;  // B-H curve points, flux values
inline Array<double, 2> fininjs;  // saturation injection current of each winding, present step
inline Array<double, 2> fininjsd;  // saturation injection current, previous step
inline Array<int, 1> satenab;  // 1 when core saturation is modelled
inline Array<int, 1> wn;  // number of windings
inline Array<int, 1> bn;  // number of core branches (at most 23)
inline Array<int, 1> cor;  // core layout code
inline Array<int, 2> satflag;  // piecewise-linear curve segment in use for each core branch
inline Array<int, 1> injcur;  // 1 while the saturation injection is active
inline Array<double, 1> ramp;  // enabling ramp of the saturation injection, 0 to 1
}  // namespace umec
