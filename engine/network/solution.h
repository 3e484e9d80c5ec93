// engine/network/solution.h: the network solution of one step.
#pragma once

void intsolvi();  // every subsystem of the present step

// Factorisation of one subsystem's matrix from the lowest changed row.
void itriang(int ss);
// Diagnostics of the factorisation: node > 0 a zero pivot at that row,
// node <= 0 the ill-conditioned nodes of the subsystem. One routine in its
// own file, so that an engine build can bring its own.
void itriang_errmsg(int node, int ss);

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
void intchat(int ss, int a, int b);

// Lowers the first row to re-factorise to the lower non-ground end.
void setmxinv(int ss, int a, int b);
