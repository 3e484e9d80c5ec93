// engine/network/branch_lists.h: the branches of the subsystem being solved
// sorted by kind, listed once per step so that the passes over history
// terms, internal voltages and current sources visit only those branches.
// Solver-internal.
#pragma once

#include <vector>

namespace kv::network {

// Branch numbers in increasing order. The kinds do not change during a run.
struct BranchKinds {
  std::vector<int> rlc;         // with an inductance or a capacitance, no current source
  std::vector<int> inductors;   // those of rlc with an inductance
  std::vector<int> capacitors;  // those of rlc with a capacitance
  std::vector<int> current_sources;
  // Current sources, branches with a source EMF and switches: the only
  // branches that can add to the current vector within the step (a switch
  // action may give a switch an EMF).
  std::vector<int> injecting;
};

// Lists the branches of ss for the step being solved.
void list_branch_kinds(int ss);
// Forgets the lists at the end of the subsystem's step.
void drop_branch_kinds();
// The lists of ss: those of the step when they were made for ss, else
// lists made now (for a caller outside the step).
const BranchKinds& branch_kinds(int ss);
// Its injecting list alone (which reads no R-L-C kinds when made now).
const std::vector<int>& injecting_branches(int ss);

// Whether switch br of the subsystem being solved acted at the instant of
// its accepted state (at the end of the previous step, for the first
// solutions of a step); false outside a subsystem's solution.
bool switched_at_reached(int br);

}  // namespace kv::network
