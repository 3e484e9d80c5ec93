// engine/caseinput/branches.h: the BRANCHES section of a page.
//
// A branch line: node 1, node 2 (page-local), a type word of up to ten
// letters and ten values that the letters take in order (R ohms, L henries,
// C microfarads, E source EMF, i initial current, v unused; S switch,
// D current-source switch, A ideal branch). Branches are numbered per
// subsystem in reading order; fixed branches are stamped into the
// subsystem's matrix in branch form (the diagonal holds the conductance to
// ground until the matrices are built at time zero).
#pragma once

#include <string>

namespace kv::caseinput {
// A branch whose two ends are one node (both ground included) has no place
// in the matrix: the case reader refuses it, and so does a restart.
constexpr bool branch_is_shorted(long from, long to) { return from == to; }
}  // namespace kv::caseinput

// Reads the branch lines of the section; returns with the next section.
void korva_rdbrs(int node_base);

// The first two integers of the branch line.
void korva_brgetn(const std::string& line, int& n1, int& n2);

// Resets branch br of ss, blanks the type word out of `line` and sets the
// branch's flags from its letters; R, L, C, E, I0 and V0 get the values the
// letters took (0 when absent).
void korva_brparm(std::string& line, int ss, int br, int& n1, int& n2, double& r, double& l,
                  double& c, double& e, double& i0, double& v0);
