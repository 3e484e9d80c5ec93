// engine/network/factor_cache.h: the packed copy of the factors (lufact).
#pragma once

// Sizes the packed copy from the dimension table when it does not fit.
void korva_ensure_factor_cache();
// Copies rows 1..rows of a subsystem's factors from rdc into the packed copy.
void korva_refresh_factor_cache(int ss, int rows);
