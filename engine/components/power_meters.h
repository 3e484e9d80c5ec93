// engine/components/power_meters.h: three-phase power meters.
//
// The meters read the last solution (e_s0::vdc, branches::cbr), so a meter
// called in the output pass measures that step's solution. Each smooths its
// value with realp2 and takes a fixed number of model-store slots after
// e_s2::nexc on every call:
//   p3ph2, q3ph2, vm3ph2 2 (the realp2 slots);
//   p3ph3, q3ph3 3 (the realp2 slots, then this step's unsmoothed value);
//   rms3 3 (slot 1 the last output); rms3ph none;
//   pqvi1ph 13 (rms3 of V, rms3 of I, phd3, realp2 of the phase, realp2 of
//   the power) and 2 slots of storage::storf (P, then Q).
// Node 0 is ground and reads 0 V. The time-zero step checks the numbers.
#pragma once

// Real and reactive power into nodes na, nb, nc: through the branches from
// the far nodes fa, fb, fc, or, when any far node is 0, through each node's
// branch to ground. T is the smoothing time constant (s).
double p3ph2(int ss, int na, int nb, int nc, int fa, int fb, int fc, double t);
double q3ph2(int ss, int na, int nb, int nc, int fa, int fb, int fc, double t);

// Real and reactive power through branches ba, bb, bc at their from-nodes
// (end flag 0) or to-nodes (end flag non-zero); a negative ba measures at
// the other ends and negates the result.
double p3ph3(int ss, int ba, int bb, int bc, double t, int e);
double q3ph3(int ss, int ba, int bb, int bc, double t, int e);

// Three-phase voltage magnitude from the spread of the node voltages.
double vm3ph2(int ss, int na, int nb, int nc, double t);

// Real and reactive power of one branch b (signed) at node n (0 allowed):
// P to storage::storf(m), Q to storage::storf(m + 1), m = nstorf on entry.
void pqvi1ph(int ss, int n, int b, double t);

double rms3(double x, double t);  // running rms, a first-order lag of X²
double rms3ph(double a, double b, double c);
