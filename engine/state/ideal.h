// engine/state/ideal.h: ideal (zero-impedance) branches.
#pragma once

#include "base/array.h"

namespace ideal {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 2> gms;  // matrix diagonal saved when the matrices are built at time zero
inline Array<double, 1> gonmax;  // largest conductance of the subsystem; a resistance below its inverse makes an ideal branch
inline Array<int, 2> nodev;  // per entry of the collapse list of the subsystem being solved: the node collapsed and the node it is merged into
inline Array<int, 2> clpslist;  // collapse list of each subsystem: ideal branches between two non-ground nodes first, then ideal branches to ground; +k when the from-node of branch k is collapsed, -k when its to-node is
inline Array<int, 1> gidlbr;  // number of entries of `ideal::clpslist` of each subsystem, those to ground included
inline Array<int, 1> nidlbr;  // number of entries of `ideal::clpslist` between two non-ground nodes
inline Array<int, 1> ibrlist;  // work list of the ideal branches of the subsystem while their currents are found
inline Array<bool, 1> vsrc;  // work list of the short-circuit test: the ideal branch has a source EMF
inline Array<int, 2> nodev1;  // work list of the short-circuit test: from-node and to-node of each remaining ideal branch
}  // namespace ideal
