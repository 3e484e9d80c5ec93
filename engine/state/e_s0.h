// engine/state/e_s0.h: network state: node voltages and injections per node
// and subsystem, and the conductance matrices with their factors.
#pragma once

#include "base/array.h"

namespace e_s0 {
inline Array<double, 2> ccin;      // (ND1, ND2) model current injection
inline Array<double, 2> vdc;       // (ND1, ND2) node voltages
inline Array<double, 2> ccgm;      // (ND1, ND2) summed branch history currents
inline Array<double, 2> ccgmd;     // (ND1, ND2) the same, previous step
inline Array<double, 2> ccli;      // (ND1, ND2) line injections
inline Array<double, 2> ggin;      // (ND1, ND2) model conductance to ground
inline Array<double, 1> ca;        // (ND1) current vector of the subsystem being solved
inline Array<int, 1> mbus;         // (ND2) nodes per subsystem
inline Array<bool, 1> idealss;     // (ND2) the subsystem holds ideal branches
inline Array<bool, 2> enabccin;    // (ND1, ND2) always an injection node

// Matrices of the global layout, (ND1, ND1, ND2); 1-byte patterns.
inline Array<double, 3> rdc, gm;
inline Array<bool, 3> filled, temfil;
inline Array<int, 1> ssdim;  // (ND2) matrix size per subsystem (per-subsystem layout)
struct SsMatrices;

}  // namespace e_s0
