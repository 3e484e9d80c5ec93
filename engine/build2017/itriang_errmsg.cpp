// engine/build2017/itriang_errmsg.cpp: diagnostics of the factorisation,
// earlier build: the small-diagonal report's second line has no trailing
// blank.
#include "network/solution.h"

void itriang_errmsg(int node, int ss) {
  kv::triang_report(node, ss, "during the triangularization of the circuit");
}
