// engine/lines/fd_lines.h: the fit and matrix routines of the
// frequency-dependent and MFDTD line models.
#pragma once

#include <complex>
#include <vector>

#include "base/array.h"
#include "base/complex_product.h"
#include "lines/fd_math.h"

// Partial fractions of K (s + z1)...(s + zm) / ((s + p1)...(s + pn)) with the
// zeros in e_s7::z, the poles in e_s7::p and m <= n: residues into e_s7::a,
// the constant term into `constant`. With flag 1 `gain` is the gain of the
// factored form k (1 + s/z1)... / ((1 + s/p1)...) and is overwritten by K.
// False, with nothing written, when a zero or pole is 0 or two poles are equal.
bool frac(int m, int n, double& gain, double& constant, int flag);

// Segments of an MFDTD line of length len cut into pieces of about dx: a
// length within 1e-9 (relative) of a whole number of segments counts as it.
int mfdtd_segments(double len, double dx);

// Smallest eigenvalue of L C for the per-unit-length matrices of the MFDTD
// line being read (e_tlint::dlmfd, e_tlint::cmfd, symmetric, n x n): one
// over the square of its fastest wave speed. 0 or less when L or C is not
// positive definite.
double mfdtd_smallest_lc(int n);

// Smallest eigenvalue of the symmetric matrix m(1..n, 1..n) (an MFDTD
// line's R or G per unit length, a line's end conductance).
double symmetric_smallest_eigenvalue(const Array<double, 2>& m, int n);

// MFDTD fit coefficients of line l (poles e_s7mfd::alphamfd, residue
// matrices e_s7mfd::aimfd).
void mgama(int npoles, int ncond, int l);
void mzeta1(int npoles, int ncond, double dt, int l);
void mxhi1(int npoles, int ncond, double dt, int l);
void mzeta2(int npoles, double dt, int l);
void mxhi2(int npoles, double dt, int l);
// In-place inverse of a(1..n, 1..n, l); a singular matrix ends the run.
void mmat_inv(Array<double, 3>& a, int ncond, int l);
// Convolution states of one segment: e_tldyn::psiimfd updated with the
// segment currents of one, two and three steps back (1-based vectors),
// e_tldyn::psisummfd formed.
void mpsi(int npoles, int ncond, const double* i1, const double* i2, const double* i3, double dt,
          int l);

namespace kv::lines {
// A frequency-dependent or MFDTD line whose ends have given out net more
// energy than this multiple of the most they have held net (plus, after a
// restart from a snapshot without its balance, what it could hold) ends
// the run: a passive line never gives out net more than it took in, and a
// discretised fit only a little more.
constexpr double kGivenOutMargin = 1.0;
// A frequency-dependent or MFDTD line that holds more than it held before
// and took in at its ends since, by more than this part of what it holds,
// ends the run: a passive line cannot grow inside.
constexpr double kGrownMargin = 0.85;
// Snapshots of this layout and later carry every line's balance.
constexpr int kLayoutWithBalance = 2;
// After a restart from a snapshot without the balance, the energy a line
// could hold is counted for this many of its longest travel times and time
// constants of its slowest convolution ...
constexpr double kRestartTravels = 4.0;
constexpr double kRestartDecays = 2.0;
// ... twice the energy its ends could deliver at most in that time: a
// matched end draws all of it, and a rounding must not end the run there.
constexpr double kRestartHeld = 2.0;

using kv::cmul;
inline double re_mul(std::complex<double> a, std::complex<double> b) {
  return a.real() * b.real() - a.imag() * b.imag();
}
}  // namespace kv::lines
