// Stand-in until the network solution lands.
#include "network/solution.h"

void intsolvi() {}
