// engine/caseinput/dimensions.h: the DIMENSIONS section.
#pragma once

#include <ostream>

// Reads the section at the head of a map file or snapshot into
// ndde::e_ndim; on the first run also pre-scans the line sections (start from
// the case files) and allocates the engine arrays. Returns with the section
// that follows in fnames::section.
void korva_rddim();

void korva_writedim(int unit);  // the dimension block, as in snapshots
void korva_writedim(std::ostream& out);

// Ends the run when an allocated dimension is below its required size.
void korva_ndcheck();
