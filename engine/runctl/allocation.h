// engine/runctl/allocation.h: allocation and release of the engine arrays.
#pragma once

#include <cstdint>
#include <string>

// Derives ND1..ND70 (put_nd) and allocates every case-sized array group by
// group. Sizes that cannot be had (allocation_refusal), an array that cannot
// be had, or one already allocated end the run ("ALLOCATION").
void allocate_nd();
void deallocate_nd();  // release them; harmless when nothing is allocated
// The power-flow display arrays, sized from TELMA's counts (each at least 1).
void allocate_pf(int nbus, int nwb, int nb, int ntwdg, int nc);
void deallocate_pf();
// Output channel values, indices and names resized to n together (ND13 = n);
// kept entries keep their values, new names are "PGB".
void reallocate_pgb(int n);

namespace kv {

// The machine's physical memory in bytes (INT64_MAX when unknown): the
// ceiling of everything the engine arrays and matrices ask for.
std::int64_t physical_memory_bytes();
// Bytes held now by the allocated arrays of the array table.
std::int64_t allocated_bytes();
// Why allocate_nd cannot allocate at the present required sizes: the line it
// writes before it ends the run, naming the bytes asked for and the keys that
// ask most; empty when the arrays may be had. Refused are a size above
// kLargestSize, an array above 2^31 - 1 elements and a total above physical
// memory. Counted in 64 bits, before anything is allocated.
std::string allocation_refusal();
// The same question without the line: allocation_refusal().empty().
bool allocation_fits();
// "KEY = value" of dimension k, or "NDk = value" for those without key.
std::string dimension_text(int k, std::int64_t value);
// A 64-bit count as a number ("more than 9223372036854775806" when it overflowed).
std::string count_text(std::int64_t n);

}  // namespace kv
