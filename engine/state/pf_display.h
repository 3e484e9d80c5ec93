// engine/state/pf_display.h: power-flow display data sent to TELMA.
#pragma once

#include "base/array.h"

namespace pf_display {
inline int nbus = 0;   // display buses
inline int nwb = 0;    // display elements (buses that carry branch data)
inline int nb = 0;     // branches per element and phase
inline int ntwdg = 0;  // winding pairs per element and phase
inline int nc = 0;     // conductor pairs per element and phase
inline bool checked = false;  // the configuration has been checked against the case
inline int ibus = 0;    // buses received so far (message 18)
inline int ielem = 1;   // the element the next message 20 configures

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 1> pfdata;  // filtered voltage magnitude of each display bus
inline Array<int, 2> pfsubs;  // per display bus: its subsystem, and its node count
inline Array<int, 2> pfnodes;  // per display bus: its node of each phase
inline Array<int, 1> pfbus;  // per display element: its bus number
inline Array<int, 3> pfbranch;  // per element and phase: the branch numbers
inline Array<int, 4> pftwindings;  // per element and phase: the winding pairs
inline Array<int, 4> pfconductors;  // per element and phase: the conductor pairs
inline Array<double, 2> pfpqdata;  // P and Q of each display element
}  // namespace pf_display
