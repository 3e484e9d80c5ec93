// engine/state/telmav3.h: case-model interface: page stores, cursors, counters.
#pragma once

#include <complex>
#include <string>

#include "base/array.h"

namespace telmav3 {
inline bool guisoc = false;  // the host link is active
inline int nstol = 0, nstoi = 0, nstof = 0, nstoc = 0;  // page-store cursors
inline int nvar = 0, ncx = 0;
inline int nnode = 0, npgb = 0, nsubs = 0, ntxfr = 0, nxfmr = 0;
inline int ncall_no = 1;
inline int ncscs = 0, ncscr = 0;
// Node-map style of the page block read last: "OLD" (one subsystem per page),
// "NEW" (one subsystem per node), blanks before the first block.
inline std::string ss_ref_style = "   ";

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 1> nbrch;  // running branch counter of each subsystem (last branch taken)
inline Array<int, 1> node;  // node lookup blocks of the page instances
inline Array<int, 1> subs;  // local subsystem list of the "SUBS:" record
inline Array<int, 1> testss;  // subsystem of each page node in the per-node reference style
inline Array<int, 2> txfr;  // transfer table: per page instance the four page-store cursors at its entry in the dynamics pass
inline Array<bool, 1> stol;  // page store, logical
inline Array<int, 1> stoi;  // page store, integer
inline Array<double, 1> stof;  // page store, real
inline Array<std::complex<double>, 1> stoc;  // page store, complex
inline Array<double, 1> cx;  // values of TELMA's run-time controls (sliders, switches, dials, push buttons)
inline Array<int, 1> cxmap;  // counted lists of the "CXMAP:" section
inline Array<double, 1> dx_array;  // data array sent by TELMA at start-up (allocated with the group only on a start from a snapshot)
inline Array<double, 1> cscs;  // control signals carried by lines, send range
inline Array<double, 1> cscr;  // control signals carried by lines, receive range
}  // namespace telmav3
