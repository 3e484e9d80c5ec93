// engine/state/ideal.h: ideal (zero-impedance) branches.
#pragma once

#include "base/array.h"

namespace ideal {
inline Array<double, 2> gms;  // (ND1, ND2) matrix diagonal saved at time zero
inline Array<double, 1> gonmax;  // (ND2) largest conductance of the subsystem
inline Array<int, 1> gidlbr;  // (ND2) entries of the collapse list
inline Array<int, 1> nidlbr;  // (ND2) entries of the collapse list between two non-ground nodes
}  // namespace ideal
