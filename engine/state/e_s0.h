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

// A 1-based square window on one subsystem's matrix, column-major with
// leading dimension ld; no copy.
template <class T>
struct MatrixView {
  T* base = nullptr;
  int ld = 0;  // distance between columns
  int n = 0;   // rows and columns of the window

  T& operator()(int i, int j) const {
#ifdef KORVA_BOUNDS_CHECK
    if (i < 1 || i > n) korva::array_index_fault("matrix view", 1, i, n);
    if (j < 1 || j > n) korva::array_index_fault("matrix view", 2, j, n);
#endif
    return base[(i - 1) + static_cast<long>(j - 1) * ld];
  }
  T* column(int j) const { return base + static_cast<long>(j - 1) * ld - 1; }  // column(j)[i]
};

void allocate_ssdim_array(int count, int& status);
void allocate_ss_matrices(int count, const Array<int, 1>& sizes, int& status);
void deallocate_ss_matrices(int& status);
void deallocate_ss(int& status);
void assign_rdc_ptr(int ss, MatrixView<double>& view);
void assign_gm_ptr(int ss, MatrixView<double>& view);
void assign_filled_ptr(int ss, MatrixView<bool>& view);
void assign_temfil_ptr(int ss, MatrixView<bool>& view);
}  // namespace e_s0
