// engine/lines/lines.h: what the run loop and the solution call of the line models.
#pragma once

void lnk_init();
void sendlnknames();
void recvlnkports();
void dsldyn();
void dslout();
void sctline();
