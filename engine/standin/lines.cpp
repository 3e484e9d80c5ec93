// Stand-ins until the line models land: a case without lines.
#include "lines/lines.h"

void lnk_init() {}
void sendlnknames() {}
void recvlnkports() {}
void dsldyn() {}
void dslout() {}
void sctline() {}
