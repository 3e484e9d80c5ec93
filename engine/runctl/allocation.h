// engine/runctl/allocation.h: allocation and release of the engine arrays.
#pragma once

void allocate_nd();    // every case-sized array, from the dimension table
void deallocate_nd();  // release them; harmless when nothing is allocated
void allocate_pf();    // power-flow display arrays
void deallocate_pf();
void reallocate_pgb(int n);  // resize the output channels to n

namespace e_s0 {
void deallocate_ss(int& status);  // subsystem matrices and their sizes
}  // namespace e_s0
