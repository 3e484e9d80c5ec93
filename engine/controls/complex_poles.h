// engine/controls/complex_poles.h: second-order blocks with a complex pole pair.
//
// G N(s) / (s^2 + 2 zeta w s + w^2), the numerator chosen by the type:
// 1 w^2 (low-pass), 2 w s (band-pass), 3 s^2 (high-pass), 4 w^2 + w s,
// 5 s^2 + w^2 (notch), 6 s^2 + w s, 7 w^2 - w s, 8 w^2 - s^2, 9 w s - s^2.
// A type outside 1..9 prints two lines on the time-zero step (the configured
// block: when configured) and gives 0.
// Model-store slots: o2d12 12, cmpx14 14 (w^2 and 2 zeta w frozen at time
// zero, then its o2d12's), cmpx2ord 12 (follows its arguments every step),
// e_socmplxpole_exe 12; e_socmplxpole_cfg writes 6 rtcf (a0, a1, h1, h2, G,
// c2) that the _exe reads back every step.
#pragma once

// Trapezoidal step of x' = A x + u (A column by column); mode 0 keeps the
// matrices of time zero, 1 recomputes them, -1 resets x to x0, 2 both.
void o2d12(double x[2], const double x0[2], const double a[4], const double u[2], int mode);

double cmpx14(int type, double g, double zeta, double w, double x);    // w in rad/s
double cmpx2ord(int type, double g, double zeta, double w, double x);  // w in rad/s
void e_socmplxpole_cfg(int type, double g, double zeta, double f);     // f in Hz
void e_socmplxpole_exe(double x, double& y);
