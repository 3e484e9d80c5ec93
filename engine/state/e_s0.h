// engine/state/e_s0.h: network state per node and subsystem.
#pragma once

#include "base/array.h"

namespace e_s0 {
inline Array<double, 2> ccin;  // (ND1, ND2) current injected into each node by the models
inline Array<double, 2> ggin;  // (ND1, ND2) conductance to ground added by the models
inline Array<int, 1> mbus;     // (ND2) number of nodes of each subsystem
inline Array<double, 2> vdc;  // (ND1, ND2) node voltages of the latest (or interpolated) solution
inline Array<double, 2> ccgm;  // (ND1, ND2) summed branch history currents per node, present step
inline Array<double, 2> ccgmd;  // (ND1, ND2) the same, previous step
inline Array<double, 2> ccli;  // (ND1, ND2) current injected into each node by lines and other history sources
inline Array<bool, 1> idealss;  // (ND2) the subsystem holds ideal branches
inline Array<bool, 2> enabccin;  // (ND1, ND2) the node is always an injection node
inline Array<double, 2> cdctr;  // (ND3, ND4) winding currents, present step
inline Array<double, 2> cdctro;  // (ND3, ND4) winding currents, previous step
}  // namespace e_s0
