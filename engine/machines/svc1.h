// engine/machines/svc1.h: the static var compensator, configured form.
//
// svc1_cfg (begin pass) computes the coil inductances from the ratings,
// checks the data, makes the damping branches dba..dbc series R-C branches
// (R = 7 ZB, RC = 10 delt) and the program-defined branches ba..bc
// current-source branches, and writes 131 reals and 4 integers into the
// configuration store. svc1_exe (every step) reads them back, advances the
// model (241 slots of e_s2::stor) and sets the source current of ba..bc.
// ba..bc run from ground to the terminals; ncap and nc0 come back limited
// (ncap to 10, nc0 to ncap). An nsub whose sub-steps cannot hold the
// model's modes in some state the valves and stages can reach
// (svc::reachable_stability) ends the run at set-up, naming the limiting
// state and the smallest nsub stable in every state; a stage switch that
// leaves such a state ends it then. A run whose states run away all the
// same (svc::stored_energy beyond svc::energy_limit: the rated bound and
// twice the energy taken in at the terminals, slot 212) ends.
#pragma once

void svc1_cfg(int ss, int ba, int bb, int bc, int dba, int dbb, int dbc, double srat, double v1,
              double v2, double im1, double im3, double im2, double frat, double x13, double x12,
              double x23, double qtcr, double qcap, double qmin, double rsn, double csn, double ron,
              double roff, double rdis, int& ncap, int& nc0, double kp, double ki, int nsub,
              int nref, double xs, double psik, double gsh, double tau, double scale);

void svc1_exe(int ss, int ba, int bb, int bc, double alpha, int& req, int enable, int& dir,
              int& ntarget, int fmode);
