// engine/components/loads.h: passive loads, filter design and branch
// configuration, for the start of a run from data.
//
// The loads turn a three-phase rating into R, L or C per phase and write it
// into three branches through e_branch_cfg; the filter routines return the
// R, L and C of a filter to their caller. All of them act before the
// conductance matrices are assembled for the first solution (the start
// passes, or the time-zero step for korva_addgm). Powers and voltages in
// consistent units (MW or MVAr with kV, W or VAr with V); a delta load gets
// the star value times three (C divided by three).
#pragma once

#include <span>

void resload_cfg(int ss, int br_a, int br_b, int br_c, int delta, double p, double v);
void indload_cfg(int ss, int br_a, int br_b, int br_c, int delta, double q, double v, double f);
void capload_cfg(int ss, int br_a, int br_b, int br_c, int delta, double q, double v, double f);

// Branch br of subsystem ss (note the order) as a series R-L-C branch: R in
// ohms, L in henries, C in microfarads, each present when its flag is
// non-zero. Writes the trapezoidal companion model into the branch tables
// and, for a branch without the switch attribute, corrects the subsystem's
// conductance matrix by the change of conductance.
void e_branch_cfg(int br, int ss, int r_flag, int l_flag, int c_flag, double r, double l,
                  double c);

// Filter values from quality factor, fundamental frequency f0 (Hz), tuned
// frequency (Hz) or tuning order, and rating Q at voltage V; C in
// microfarads.
void tunedfilter1_cfg(double quality, double f0, double f_tuned, double q, double v, double& r,
                      double& l, double& c);
void bandpassfilter1_cfg(double quality, double f0, double f_tuned, double q, double v, double& r,
                         double& l, double& c);
void ctypefilter1_cfg(double quality, double f0, double h, double q, double v, double& r,
                      double& l, double& c2, double& c1);

// Adds an n-port's nodal admittance matrix, given as the packed lower
// triangle by rows (npacked = n(n+1)/2 values), between the port nodes
// (0 = the port is grounded) of subsystem ss; on the time-zero step only.
void korva_addgm(int npacked, int n, int ss, std::span<const int> nodes,
                 std::span<const double> packed);
