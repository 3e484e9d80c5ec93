// engine/caseinput/dimensions.h: the DIMENSIONS section.
#pragma once

void korva_writedim(int unit);  // the dimension block, as in snapshots
