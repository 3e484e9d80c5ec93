// engine/network/branch_lists.h: the R-L-C branches of the subsystem being
// solved, listed once per step so that the passes over history terms and
// internal voltages visit only them. Solver-internal.
#pragma once

#include <vector>

namespace kv::network {

// Lists the branches of ss with an inductance or a capacitance that are not
// current sources (their kinds do not change during a run).
void list_rlc_branches(int ss);
// Forgets the list at the end of the subsystem's step.
void drop_rlc_branches();
// The list when it was made for ss, else null (the callers then scan every
// branch).
const std::vector<int>* rlc_branches(int ss);

}  // namespace kv::network
