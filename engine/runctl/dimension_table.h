// engine/runctl/dimension_table.h: allocated sizes from the required ones.
#pragma once

// ND1..ND70 from ndde::e_ndim: each at least 1, ND9 at least 10, ND13 the
// next multiple of ten above the channel count. The display sizes ND50 and
// ND65..ND68 are left as allocate_pf set them.
void put_nd();
