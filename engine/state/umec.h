// engine/state/umec.h: magnetic-circuit (UMEC) transformer cores.
#pragma once

#include "base/array.h"

namespace umec {
inline int coreinj = 0;  // core injection count
inline Array<double, 1> awlm;  // (ND4) winding-limb cross-section area
inline Array<double, 1> lwlm;  // (ND4) winding-limb length
inline Array<double, 1> ayok;  // (ND4) yoke cross-section area
inline Array<double, 1> lyok;  // (ND4) yoke length
inline Array<double, 1> aol;  // (ND4) outer-limb cross-section area
inline Array<double, 1> lol;  // (ND4) outer-limb length
inline Array<double, 1> msl1;  // (ND4) unsaturated slope of the B-H curve
inline Array<double, 1> zes;  // (ND4) zero-sequence permeance
inline Array<double, 1> ramp;  // (ND4) enabling ramp of the saturation injection
inline Array<double, 2> nturn;  // (ND3, ND4) turns of each winding
inline Array<double, 2> ai;  // (ND3, ND4) permeance of the winding core branch
inline Array<double, 2> dvolt;  // (ND3, ND4) winding voltage, present step
inline Array<double, 2> dvoltd;  // (ND3, ND4) winding voltage, previous step
inline Array<double, 2> fininjs;  // (ND3, ND4) saturation injection current, present step
inline Array<double, 2> fininjsd;  // (ND3, ND4) saturation injection current, previous step
inline Array<double, 2> dphi;  // (23, ND4) flux of each core branch, present step
inline Array<double, 2> dphid;  // (23, ND4) flux of each core branch, previous step
inline Array<double, 2> xt;  // (10, ND4) B-H curve points, current values
inline Array<double, 2> yt;  // (10, ND4) B-H curve points, flux values
inline Array<int, 1> satenab;  // (ND4) 1 when core saturation is modelled
inline Array<int, 1> wn;  // (ND4) number of windings
inline Array<int, 1> bn;  // (ND4) number of core branches
inline Array<int, 1> cor;  // (ND4) core layout code
inline Array<int, 1> injcur;  // (ND4) 1 while the saturation injection is active
inline Array<int, 2> satflag;  // (23, ND4) curve segment in use for each core branch
}  // namespace umec
