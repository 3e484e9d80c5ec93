// engine/network/solution.h: the network solution of one step.
#pragma once

#include <cstdint>
#include <string>

// Advances every subsystem one time step: lines, then each subsystem's
// sub-step loop up to the step end, then the line terminal currents.
void intsolvi();
// History currents of the subsystem's branches from the accepted state.
void history(int ss);
// Present values into their previous-step copies at the end of a step.
void finishup(int ss);

// Factorisation of one subsystem's matrix from the lowest changed row.
void itriang(int ss);
// Diagnostics of the factorisation: node > 0 a zero pivot at that row,
// node <= 0 the ill-conditioned nodes of the subsystem. Each engine build
// has its own (engine/build2017, build2018).
void itriang_errmsg(int node, int ss);
namespace kv {
// The diagnostics of either build, which differ only in the second line of
// the small-diagonal report.
void triang_report(int node, int ss, const std::string& small_diagonal_line2);
}  // namespace kv

namespace kv::network {
// A value `part` of the way from its previous to its present one; all the
// way, the present one itself, which the interpolation can miss by a
// rounding (to exactly 0 when the present value is tiny).
inline double part_way(double before, double now, double part) {
  return part == 1.0 ? now : before + part * (now - before);
}
}  // namespace kv::network

// Current vector, source EMF and history current at a sub-step instant, solve.
void buildca(int ss, double reached, bool substep, bool aftersw, bool atstart);
double korva_gete(int k, int ss, bool aftersw, bool src101, bool substep, bool evalsrc,
                  bool atstart, double reached);
double korva_geti(int k, int ss, bool aftersw, bool substep, bool atstart, double reached);
void slvnew(int ss, double reached, bool substep, bool aftersw, bool atstart);

// Ideal branches: row collapse, short-circuit test, current recovery.
void istnew(int ss);
void idlsrc(int ss);
void sctest(int ss);
void idlcur(int ss, double takefrac, int k, double& value, bool atend, bool aftersw);

// Chatter: kind 1 node voltages, 2 branch currents, 3 nothing, other
// branch currents without reports.
void chatdt(int ss, int kind);
// chatdt of kind 1 or 2 that also takes the new values over in the same
// pass: the node voltages into e_s0::vdc, the branch currents into
// branches::cbr (every branch, ideal ones included). Returns the finite
// marks of the values taken (network/finite_state.h).
std::uint64_t chatdt_taking(int ss, int kind);
void intchat(int ss, int a, int b);

// Switching instants. interpol: earliest event fraction of the considered
// switches (dtfrac) and the latest one within 0.0001 of it (dtsw), 1.5 when
// none. incalcvi: the state moved to takefrac of the way to the new solution;
// with atend it returns the finite marks (network/finite_state.h) of every
// node voltage and branch current of the state taken.
double korva_interpx(double old_value, double new_value, double level);
void interpol(int ss, double reached, double& dtfrac, double& dtsw, bool atstart, bool aftersw);
std::uint64_t incalcvi(int ss, double reached, double takefrac, bool atend, bool substep,
                       bool atstart, bool aftersw);
void inchck(double& frac, double gain, double a_old, double a_new, double b_old, double b_new,
            double level);

// Switch actions. A switch is watched next by the condition kind and level
// given (int1::iorv, branches::swlevl).
void korva_initswbr(int ss, int br, double ron, double roff, double eon, double eoff,
                    const std::string& name);
void korva_turnon(int ss, int br, int kind, double level);
void korva_turnoff(int ss, int br, int kind, double level);
// Lowers the first row to re-factorise to the lower non-ground end.
void setmxinv(int ss, int a, int b);
// Every considered switch whose event fraction is at most dtfrac acts.
void switchbr(int ss, double dtfrac);
