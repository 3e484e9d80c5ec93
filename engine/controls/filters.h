// engine/controls/filters.h: designed filters and transfer-function blocks.
//
// Coefficient arrays hold 11 reals, element k the coefficient of s^(k-1)
// (ascending); initial-state arrays 10. Orders 1 to 10.
//   filn15  Butterworth (1) or Chebyshev (2) low-pass (1), high-pass (2),
//           band-pass (3) or band-stop (4) of F Hz (mid-band for 3 and 4),
//           quality factor Q, ripple in dB; 25 model-store slots.
//   tfnn35  H(s/wc) = sum num(k) (s/wc)^(k-1) / sum den(k) (s/wc)^(k-1);
//           56 model-store slots.
//   Both redesign when a parameter moves by more than 1e-6 from the last
//   design, and step through tfdn10: N^2 + 2N + 2 slots of storage::storf,
//   state kept over redesigns. The first step of a run redesigns too: from
//   data, from the parameters; from a snapshot, from the stored design
//   unless a parameter moved (its step formed anew at this run's time
//   step). Input form 0 drives the step with the present input, 1 with the
//   mean of the previous and present input (the bilinear transform).
// Bad arguments stop the run at the design step with one line each.
#pragma once

#include <complex>

void filn15(int n, double f, double q, double ripple, int characteristic, int type, int form,
            double x, double& y);
void filn15_pre(double fl, double fh, double& f0, double& q);
void tfnn35(int n, const double* num, const double* den, const double* x0, int form, double wc,
            double x, double& y);

// Analog design for filn15 (w in rad/s): denominator and numerator, 11 each.
void chlpfn(int n, double ripple, double w, double q, int characteristic, int type, double* den,
            double* num);
// Real parts of the ascending coefficients of prod (s - roots[i]), i < n.
void polycn(const std::complex<double>* roots, int n, double* c);
// Real parts of the ascending coefficients of prod (a[i] s^2 + b[i] s + c[i]).
void polyqn(const std::complex<double>* a, const std::complex<double>* b,
            const std::complex<double>* c, int n, double* coef);
// s -> s / w (type 1) or s -> w / s (type 2) on n + 1 coefficients, in place.
void cscaln(int n, double w, int type, double* num, double* den);
// The state-space step of num / den; num and den (ascending) are reversed
// and normalised in place when redesign is 1. A leading denominator
// coefficient below 1e-20 stops the run only when it is negligible beside
// the other coefficients at the denominator's own frequency scale. The step
// is the companion form's (the state the output and its derivatives) where
// that follows the transfer function to 1e-6 of its gain, else a cascade
// form of the same slots, whose poles near z = 1 keep their digits. A
// redesign keeps the output and its first N - 1 derivatives (an initial
// state is taken in those terms), whichever form either design is stepped
// in. Called directly, tfdn10 keeps no earlier design: on the first step of
// a run from a snapshot it takes the stored step as formed at this run's
// step, the snapshot's own, and goes on as the run that wrote it would; a
// step in the cascade form that shows another step stops the run (the
// companion form's state goes to any step; filn15 and tfnn35 keep their
// design, and carry the state to any design and time step). A stored step
// of another form than the snapshot's layout mark says stops the run. A
// design that neither form holds stops the run, as do a pole at 2 / delt
// and coefficients beyond the doubles.
void tfdn10(int n, double* num, double* den, const double* x0, int form, int redesign, double x,
            double& y);
// Inverse of the leading n x n block of a (column-stored, leading dimension
// l) into ainv (leading dimension l); returns the determinant, 0 when singular.
double swminn(const double* a, int n, int l, double* ainv);
