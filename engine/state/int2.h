// engine/state/int2.h: per-subsystem counts and injection-node lists.
#pragma once

#include "base/array.h"

namespace int2 {
inline int nmat = 0;  // number of subsystems

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 1> insb;  // number of branches of each subsystem
inline Array<int, 1> ntriang;  // number of triangularisations of each subsystem in the present run
inline Array<int, 1> nmb;  // number of injection nodes of each subsystem
inline Array<int, 2> ll;  // injection-node list of each subsystem
inline Array<bool, 2> nilltr;  // the node was found ill-conditioned by a factorisation
inline Array<double, 1> glvl;  // chatter detection level
}  // namespace int2
