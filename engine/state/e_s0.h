// engine/state/e_s0.h: network state per node and subsystem.
#pragma once

#include "base/array.h"

namespace e_s0 {
inline Array<double, 2> ccin;  // (ND1, ND2) current injected into each node by the models
inline Array<double, 2> ggin;  // (ND1, ND2) conductance to ground added by the models
inline Array<int, 1> mbus;     // (ND2) number of nodes of each subsystem
}  // namespace e_s0
