// engine/state/ideal.h: ideal-branch collapse lists and work lists.
#pragma once

#include "base/array.h"

namespace ideal {
inline Array<double, 2> gms;      // (ND1, ND2) matrix diagonal saved at time zero
inline Array<double, 1> gonmax;   // (ND2) largest conductance
inline Array<int, 2> nodev;       // (ND15, 2) collapsed node, node merged into
inline Array<int, 2> clpslist;    // (ND15, ND2) collapse list: +k from-node, -k to-node collapsed
inline Array<int, 1> gidlbr;      // (ND2) entries of clpslist
inline Array<int, 1> nidlbr;      // (ND2) entries between two non-ground nodes
inline Array<int, 1> ibrlist;     // (ND15) work list of current recovery
inline Array<bool, 1> vsrc;       // (ND15) short-circuit test: has a source EMF
inline Array<int, 2> nodev1;      // (ND15, 2) short-circuit test: branch ends
}  // namespace ideal
