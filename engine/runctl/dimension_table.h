// engine/runctl/dimension_table.h: allocated sizes from the required ones.
#pragma once

void put_nd();  // ND1..ND70 from ndde::e_ndim
