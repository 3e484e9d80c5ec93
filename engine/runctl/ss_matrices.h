// engine/runctl/ss_matrices.h: storage of the subsystem matrices in either
// layout (global (ND1, ND1, ND2) or one n x n set per subsystem), reached
// only through 1-based views that hide which layout is in use.
#pragma once

#include "base/array.h"
#include "base/matrix_view.h"
#include "state/e_s0.h"

namespace e_s0 {

using RealView = kv::MatrixView<double>;
using FlagView = kv::MatrixView<bool>;

// ssdim with `count` elements (none when count <= 0), all 0.
void allocate_ssdim_array(int count, int& status);
// Allocates the matrices of the layout chosen by ndde::use_subsysdim on the
// first call and clears them on every call: rdc, gm 0, temfil false, filled
// true on the diagonal only. count and sizes are used by the per-subsystem
// layout. An allocation failure ends the run ("ALLOCATION").
void allocate_ss_matrices(int count, const Array<int, 1>& sizes, int& status);
void deallocate_ss_matrices(int& status);
void deallocate_ss(int& status);  // ssdim, then the matrices

void assign_rdc_ptr(int subsystem, RealView& view);
void assign_gm_ptr(int subsystem, RealView& view);
void assign_filled_ptr(int subsystem, FlagView& view);
void assign_temfil_ptr(int subsystem, FlagView& view);
// The subsystem's record in the per-subsystem layout; null in the global one.
void assign_ss_ptr(int subsystem, SsMatrices*& record);

}  // namespace e_s0
