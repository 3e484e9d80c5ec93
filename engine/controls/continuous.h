// engine/controls/continuous.h: continuous-system functions on the model store.
//
// Each call takes a fixed number of slots after e_s2::nexc, on every path,
// sets its state up on the time-zero step and reads the run clock (e_s1):
//   delay k + 2, delayi k + 3 (k = max(1, min(N, nint(T / delt)))),
//   deriv1 1, difpl2 2, intgl3 3, limit 0, cmpxp5 5, realp2 2, ldlag2 2,
//   ramp3 3, timer3 3, ramp2st 0, pi3 3; rate_limiter 1 slot of storage::storf.
// T, N of delay and delayi fix the slot count and must not change in a run.
#pragma once

double delay(double t, int n, double x);   // X delayed by T, sampled
double delayi(double t, int n, double x);  // X delayed by T, interpolated
double deriv1(double g, double x);         // d(G X)/dt, backward difference
double difpl2(double t, double x);         // sT / (1 + sT)
double intgl3(double y0, double ymin, double ymax, double t, double x);  // limited integral of X/T
double limit(double lo, double hi, double x);
double cmpxp5(int itype, double g, double zeta, double w, double x);  // second order, w in rad/s
double realp2(double g, double t, double x);                           // G / (1 + sT)
double ldlag2(double t1, double t2, double g, double x);                // G (1 + sT1) / (1 + sT2)
double ramp3(double rup, double rdn, double x);                        // signed rates per second
double timer3(double td, double tw, double a, double b, double yoff, double yon);
double ramp2st(double x, double x1, double y1, double x2, double y2);
double pi3(double kp, double ti, double ymin, double ymax, double y0, double x);
void rate_limiter(double rup, double rdn, double x, double& y);  // rate magnitudes per second
