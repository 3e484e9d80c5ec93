// engine/state/int2.h: subsystem counts, injection-node lists, factorisation counters.
#pragma once

#include "base/array.h"

namespace int2 {
inline int nmat = 0;             // number of subsystems
inline Array<int, 1> insb;       // (ND2) number of branches of each subsystem
inline Array<int, 1> ntriang;    // (ND2) triangularisations of each subsystem in the present run
inline Array<int, 1> nmb;        // (ND2) number of injection nodes of each subsystem
inline Array<int, 2> ll;         // (ND1, ND2) injection-node list of each subsystem
}  // namespace int2
