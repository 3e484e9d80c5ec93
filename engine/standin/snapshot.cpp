// Stand-ins until snapshots land.
#include "snapshot/snapshot.h"

void korva_readsnap() {}
void korva_writesnap() {}
void korva_snapfile(int) {}
void korva_writeparm(int) {}
