// engine/caseinput/parameters.h: the PARAMETERS section (map file or snapshot).
#pragma once

// Reads "KEY = value" lines up to the next section word and checks time step,
// print step and finish time against each other. On entry fnames::section
// must be "PARAMETERS:"; on return it holds the section that ended the block.
void korva_rdparm();
