// engine/state/int2.h: subsystem counts, injection-node lists, factorisation counters.
#pragma once

#include "base/array.h"

namespace int2 {
inline int nmat = 0;             // number of subsystems
inline Array<int, 1> insb;       // (ND2) branches per subsystem
inline Array<int, 1> ntriang;    // (ND2) factorisations in the present run
inline Array<int, 1> nmb;        // (ND2) injection nodes per subsystem
inline Array<int, 2> ll;         // (ND1, ND2) injection-node list
inline Array<bool, 2> nilltr;    // (ND1, ND2) node found ill-conditioned
inline Array<double, 1> glvl;    // (ND2) chatter level
}  // namespace int2
