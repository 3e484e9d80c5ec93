// engine/runctl/dimension_table.h: allocated sizes from the required ones.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

// The largest allocated size of one dimension. Indexes into the engine
// arrays are 32-bit integers: with sizes up to half their range, the sum of
// two indexes of one array (a base plus an offset, twice the windings) and a
// loop's step past the last index still fit.
inline constexpr int kLargestSize = 1073741823;  // (2^31 - 1) / 2

// ND1..ND70 in 64 bits, so that a size derived from an extreme required size
// can be looked at before it is narrowed (entry 0 unused).
using WideSizes = std::array<std::int64_t, 71>;

// ND_k as put_nd derives it from the required size e (no overflow for any e).
std::int64_t derived_size(int k, int e);
// All seventy from ndde::e_ndim; the display sizes as allocate_pf set them.
WideSizes derived_sizes();

// The "DIMENSIONS:" key that sets e_ndim(k); null for the entries without
// key (18, 39, 40, 50, 65..68).
const char* dimension_key(int k);

}  // namespace kv

// ND1..ND70 from ndde::e_ndim: each at least 1, ND9 at least 10, ND13 the
// next multiple of ten above the channel count. The display sizes ND50 and
// ND65..ND68 are left as allocate_pf set them. A size beyond a 32-bit
// integer is stored as the largest one; allocate_nd refuses such sizes
// before it derives them.
void put_nd();
