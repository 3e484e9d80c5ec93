// engine/lines/lines.h: what the run loop and the solution call of the line models.
#pragma once

void lnk_init();
void sendlnknames();
void recvlnkports();
void dsldyn();
void dslout();
void sctline();
// Reads one "TLINES:" or "GLOBAL_TLINES:" section of the page being read,
// with the page's node, subsystem, CSCS and CSCR bases (all 0 for
// "GLOBAL_TLINES:"); returns with the next section.
void dslint(int node_base, int ss_base, int cscs_base, int cscr_base);
