// Stand-in until the restart from a snapshot lands.
#include "snapshot/snapshot.h"

void korva_readsnap() {}
