// engine/state/branches.h: branch tables, by branch and subsystem.
#pragma once

#include "base/array.h"

namespace branches {
inline Array<double, 2> cbr;            // branch current of the latest solution
inline Array<double, 2> ccbr, ccbrd;    // history current source, present and previous step
inline Array<double, 2> ebr, ebrd;      // source EMF, present and previous step
inline Array<double, 2> ebron, ebrof;   // EMF while on / off
inline Array<double, 2> swlevl;         // switching level
inline Array<double, 2> geq, geqon, geqof, geqd;  // conductance present, on, off, previous
inline Array<bool, 2> flipidlbr;        // ideal branch: to-node collapsed
inline Array<bool, 1> geqchange;        // (ND15) conductance changed (subsystem being solved)
inline Array<int, 1> nsw;               // (ND2) switch branches per subsystem
inline Array<int, 2> brnsw;             // switch branch list
inline Array<int, 2> iet, ief;          // to-node and from-node (0 ground)
inline Array<int, 2> thisbr;            // owning component record in storage::stori, 0 none
inline Array<bool, 2> source;           // has a source EMF
inline Array<bool, 2> idealbr;          // ideal (zero impedance)
inline Array<bool, 2> openbr;           // switch open
inline Array<bool, 2> defrdbr;          // current-source branch
}  // namespace branches
