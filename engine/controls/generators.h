// engine/controls/generators.h: signal generators and network EMF routines.
//
// Model-store slots after e_s2::nexc per call, on every path:
//   sgen11 11, esys1 1, ebr3p2 and ebr1p2 1 (then e_omegaref's 2 of
//   storage::storf), edph2 2, sampl2 2; e_omegaref 2 of storage::storf (time
//   of the previous call, angle).
// The EMF routines write branches::ebr and belong in the dynamics pass; they
// check their branch numbers (korva_testbrn) and end the run on a bad one.
// Angles in radians, angular frequencies in rad/s.
#pragma once

// KIND 1 sine, 2 three-level square wave, 3 and up a band of KIND harmonics
// of F from the N-th; NR periods (of 1/(F N)) of ramp-up, NC at full
// amplitude, from TSTART. Describes itself on the console at time zero.
double sgen11(int kind, double amp, double f, int n, int nr, int nc, double tstart);

// Three-phase EMF; SS < 0 selects delta, a negative branch reverses its EMF,
// W < 0 ramps the magnitude up over three periods.
void esys1(int ss, int br1, int br2, int br3, double vmag, double w, double phi);
// Three-phase and single-phase EMF with a linear magnitude ramp over TRAMP;
// DC not 0 writes VMAG itself.
void ebr3p2(int ss, int br1, int br2, int br3, double vmag, double w, double phi, double tramp);
void ebr1p2(int ss, int br, double vmag, double w, double phi, double tramp, int dc);
// Angle integrated from W, wrapped into 0 .. 2 pi.
double e_omegaref(double w);

// Three-phase set advanced by one step's angle at F Hz (F read at time zero).
void edph2(double va, double vb, double vc, double& oa, double& ob, double& oc, double f);
// Sample and hold every TS seconds.
double sampl2(double ts, double x);
