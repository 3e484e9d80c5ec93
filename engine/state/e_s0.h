// engine/state/e_s0.h: network state: node voltages and injections per node
// and subsystem, winding and line-end currents, and the subsystem matrices
// (reached only through the views of runctl/ss_matrices.h).
#pragma once

#include <memory>

#include "base/array.h"

namespace e_s0 {
// Matrix set of one subsystem in the per-subsystem layout, n x n each.
struct SsMatrices {
  Array<double, 2> rdc;    // triangular factors (1/pivot on the diagonal)
  Array<double, 2> gm;     // assembled conductance matrix
  Array<bool, 2> filled;   // structural non-zero pattern
  Array<bool, 2> temfil;   // work pattern of the factorisation
};

// Global layout: (ND1, ND1, ND2), subsystem last.
inline Array<double, 3> rdc, gm;
inline Array<bool, 3> filled, temfil;
// Per-subsystem layout: one record per subsystem; null when not allocated.
inline std::unique_ptr<SsMatrices[]> ss;
inline int ss_count = 0;     // records in ss
inline Array<int, 1> ssdim;  // matrix size of each subsystem in the per-subsystem layout

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 2> ccin;  // current injected into each node by the models, added to the right-hand side
inline Array<double, 2> vdc;  // node voltages of the latest (or interpolated) solution
inline Array<double, 2> ccgm;  // summed branch history currents per node, present step
inline Array<double, 2> ccgmd;  // the same, previous step
inline Array<double, 2> ccli;  // current injected into each node by lines and other history sources
inline Array<double, 2> ggin;  // conductance to ground added by the models at each node (added to the matrix diagonal)
inline Array<double, 1> ca;  // current-injection vector of the subsystem being solved
inline Array<int, 1> mbus;  // number of nodes of each subsystem
inline Array<bool, 1> idealss;  // the subsystem holds ideal (zero-impedance) branches
inline Array<bool, 2> enabccin;  // the node is always an injection node
inline Array<double, 2> cdctr;  // winding currents, present step
inline Array<double, 2> cdctro;  // winding currents, previous step
inline Array<double, 3> cdctl;  // line-end currents per mode, end (k, m) and line entity
}  // namespace e_s0
