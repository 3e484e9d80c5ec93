// engine/build2018/itriang_errmsg.cpp: diagnostics of the factorisation,
// current build.
#include "network/solution.h"

void itriang_errmsg(int node, int ss) {
  kv::triang_report(node, ss, "during the triangularization of the circuit ");
}
