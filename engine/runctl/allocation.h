// engine/runctl/allocation.h: allocation and release of the engine arrays.
#pragma once

// Derives ND1..ND70 (put_nd) and allocates every case-sized array group by
// group. An array that cannot be had, or is already allocated, ends the run
// ("ALLOCATION").
void allocate_nd();
void deallocate_nd();  // release them; harmless when nothing is allocated
// The power-flow display arrays, sized from TELMA's counts (each at least 1).
void allocate_pf(int nbus, int nwb, int nb, int ntwdg, int nc);
void deallocate_pf();
// Output channel values, indices and names resized to n together (ND13 = n);
// kept entries keep their values, new names are "PGB".
void reallocate_pgb(int n);
