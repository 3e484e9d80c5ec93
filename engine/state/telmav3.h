// engine/state/telmav3.h: case-model interface: page stores, cursors, counters.
#pragma once

#include "base/array.h"

namespace telmav3 {
inline bool guisoc = false;  // the host link is active
inline int nstol = 0, nstoi = 0, nstof = 0, nstoc = 0;  // page-store cursors
inline int nvar = 0, ncx = 0;
inline int nnode = 0, npgb = 0, nsubs = 0, ntxfr = 0, nxfmr = 0;
inline int ncall_no = 1;
inline int ncscs = 0, ncscr = 0;
inline Array<int, 1> nbrch;  // (ND2) running branch counter of each subsystem
}  // namespace telmav3
