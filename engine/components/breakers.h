// engine/components/breakers.h: breakers, timed breaker and fault logic, and
// three-phase faults.
//
// A breaker is a switched branch whose ON and OFF resistances the page
// gives. Called once per step in the dynamics pass, before the solution: a
// close command of 1 closes it at the start of the step; an open order opens
// it at once when its current is within the chop level, else leaves a
// request (int1::iorv -13 or +13 with the level in branches::swlevl) for the
// solution to open it where the current passes the level inside the step.
// Such a request lives on in int1::iorv to the next step; a close command
// withdraws it while the current has not yet passed the level.
#pragma once

// ss, br (its magnitude indexes the tables), resistances in ohms; the open
// now flag opens at once; only a close command of 1 closes.
void korva_breaker(int ss, int br, double ron, double roff, int open_now, int close_cmd);
void korva_breaker1(int ss, int br, double ron, double roff, double chop, int open_now,
                    int close_cmd);
// Configured single-phase breaker: the chop level is kept in the
// configuration store, one value per instance, in call order.
void e1pbrkr1_cfg(double ron, double roff, double chop);
void e1pbrkr1_exe(int ss, int br, double ron, double roff, int open_now, int close_cmd);

// Timed close command: out 1 (on) or 0. Mode 1 repeats the pattern
// cyclically; one model-store slot per call.
void korva_tbreak(double a, double b, int mode, int& out);
void tbreak1(double a, double b, int mode, int& out);
// Fault on command: 1 - the korva_tbreak output.
void korva_tfault(double a, double b, int mode, int& out);

// Three-phase faults: six breakers (A-B, B-C, C-A, A-ground, B-ground,
// C-ground) closed by the fault type while the fault-on input is 1.
void korva_3phfault(int ss, int br_ab, int br_bc, int br_ca, int br_ag, int br_bg, int br_cg,
                    double ron, double roff, int open_now, int fault_on, int type);
void korva_3phfault1(int ss, int br_ab, int br_bc, int br_ca, int br_ag, int br_bg, int br_cg,
                     int open_now, int fault_on, int type, double chop, double ron, double roff);
void e3phflt1_cfg(double roff, double chop);
void e3phflt1_exe(int ss, int br_ab, int br_bc, int br_ca, int br_ag, int br_bg, int br_cg,
                  int open_now, int fault_on, int type, double ron);
