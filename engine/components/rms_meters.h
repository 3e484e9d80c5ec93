// engine/components/rms_meters.h: rms, peak and phase meters.
//
// Each call takes a fixed number of model-store slots after e_s2::nexc on
// every path (the number that ends the name) and sets its state up on the
// time-zero step:
//   v1max4 4, d1ph10 10, phas3p 0, vmea35 35 (its three input band-stops are
//   passed over with OPT >= 1.75), vrms10, arms10, crms10 10, crms11 11.
// Node 0 is ground and reads 0 V.
#pragma once

// Last captured peak of abs(X); VN until the first capture.
double v1max4(double x, double vn);
// Phase difference (rad) of X against S sin(W t + PH), PH in degrees.
double d1ph10(double x, double ph, double w, double s);
// Angle (rad) of the first set relative to the second, positive when it
// leads; r1, r2 the rms of each set.
double phas3p(double a1, double b1, double c1, double a2, double b2, double c2, double& r1,
              double& r2);
// Filtered per-unit magnitude of the voltages of na, nb, nc against VR;
// OPT < 1.75 notches the inputs at 100 Hz first.
void vmea35(int na, int nb, int nc, int ss, double opt, double vr, double w0, double& out);
// Rms of the fundamental of F Hz by correlation with a unit sinusoid started
// at the zero crossings of the (TI-lagged) input; output lagged by TO.
double vrms10(int ss, int na, int nb, double to, double f, double ti);
double arms10(double x, double to, double f, double ti);
double crms10(int ss, int na, int nb, double to, double f, double ti);
double crms11(int ss, int br, double to, double f, double ti);
