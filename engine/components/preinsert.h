// engine/components/preinsert.h: close commands of breakers with
// pre-insertion resistors, and the check of their resistances.
//
// Per phase a main contact and a resistor contact in parallel, each an
// ordinary breaker. From the open order (non-zero = open, 0 = closed) these
// routines give the contacts' close commands (1 = closed): on closing each
// contact closes after its own delay from the close order; on opening the
// main contacts are told to open at once, the resistor contact of a phase
// when that phase's crossing signal has changed sign (or, in the timed mode,
// when the opening delay has passed). State in the component stores: per
// call 4 integers and 4 reals (three-phase), 2 and 2 (single-phase).
#pragma once

#include <string>

void preinsert33(int order, int timed, double main_delay_a, double main_delay_b,
                 double main_delay_c, double res_delay_a, double res_delay_b, double res_delay_c,
                 double open_delay, double cross_a, double cross_b, double cross_c, int& main_a,
                 int& main_b, int& main_c, int& res_a, int& res_b, int& res_c);
// Crossings only, no timed opening.
void preinsert3(int order, double main_delay_a, double main_delay_b, double main_delay_c,
                double res_delay_a, double res_delay_b, double res_delay_c, double cross_a,
                double cross_b, double cross_c, int& main_a, int& main_b, int& main_c,
                int& res_a, int& res_b, int& res_c);
void preinsert11(int order, int timed, double main_delay, double res_delay, double open_delay,
                 double cross, int& main, int& res);
void preinsert1(int order, double main_delay, double res_delay, double cross, int& main,
                int& res);

// Three-phase real and reactive power through a breaker for display: the
// main branches A, B, C plus, when all three are non-zero, the resistor
// branches A2, B2, C2, measured at the to-nodes when the main branches'
// from-nodes are all ground, else at the from-nodes; smoothed with time
// constant t. flag is set to 1. One integer of the component store and 12
// model-store slots per call, whether the resistor branches exist or not.
void brk_power(int ss, int br_a, int br_b, int br_c, int br_a2, int br_b2, int br_c2, int& flag,
               double t, double& p, double& q);

// Start of run: the pre-insertion resistance must lie strictly between the
// ON and OFF resistances; otherwise the run stops under `name`.
void check_pir(double ron, double roff, double r, const std::string& name);
