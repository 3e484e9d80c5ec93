// engine/state/telmav3.h: case-model interface: page stores, cursors, counters.
#pragma once

#include <complex>

#include "base/array.h"

namespace telmav3 {
inline bool guisoc = false;  // the host link is active
inline int nstol = 0, nstoi = 0, nstof = 0, nstoc = 0;  // page-store cursors
inline int nvar = 0, ncx = 0;
inline int nnode = 0, npgb = 0, nsubs = 0, ntxfr = 0, nxfmr = 0;
inline int ncall_no = 1;
inline int ncscs = 0, ncscr = 0;
inline Array<int, 1> nbrch;  // (ND2) running branch counter of each subsystem
inline Array<int, 1> node;  // (ND21) node lookup blocks of the page instances
inline Array<int, 1> subs;  // (ND7) local subsystem list
inline Array<bool, 1> stol;  // (ND23) page store, logical
inline Array<int, 1> stoi;  // (ND24) page store, integer
inline Array<double, 1> stof;  // (ND25) page store, real
inline Array<std::complex<double>, 1> stoc;  // (ND26) page store, complex
inline Array<double, 1> cx;  // (ND16) values of the run-time controls
inline Array<int, 1> cxmap;  // (ND17) counted lists of the CXMAP section
inline Array<double, 1> cscs;  // (ND14) control signals carried by lines, send range
inline Array<double, 1> cscr;  // (ND20) control signals carried by lines, receive range
}  // namespace telmav3
