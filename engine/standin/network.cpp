// Stand-ins until the network solution lands.
#include "network/solution.h"
#include "state/branches.h"

void intsolvi() {}

// The present EMF and history current, without interpolation.
double korva_gete(int k, int ss, bool, bool, bool, bool, bool, double) {
  return branches::ebr(k, ss);
}
double korva_geti(int k, int ss, bool, bool, bool, double) { return branches::ccbr(k, ss); }
