// engine/lines/mfdtd_step_check.h: how one step of an MFDTD line's grid
// amplifies its waves, from the coefficients the set-up forms at that step.
#pragma once

#include <complex>
#include <vector>

namespace kv::lines {

// The update of one segment and one grid point of an MFDTD line with n
// conductors, as the step applies it: the inverse of Z+, Z-, the inverse of
// Y+, Y- (n x n, column-major), dx (xi1 + zeta1), and per pole p of the
// impedance fit exp(alpha_p dt), zeta2_p, xi2_p and dx A_p / alpha_p.
struct MfdtdScheme {
  int n = 0;
  std::vector<double> zplus_inv, zminus, yplus_inv, yminus, lagged;
  std::vector<std::complex<double>> e;
  std::vector<double> zeta2, xi2;
  std::vector<std::vector<std::complex<double>>> fit;
};

// The largest factor by which one step multiplies a wave along the grid
// (the spectral radius of the update of a segment and its point, over the
// wavenumbers from a uniform field to one that alternates from point to
// point; the last is the one an open line's grid holds at its ends too).
// It stops early, returning what it has found, once a factor above `stop`
// is met.
double mfdtd_amplification(const MfdtdScheme& s, double stop);

// The most a set-up lets the grid multiply a wave by in one travel time of
// the line (its length over its fastest wave). At the speed of its L and C
// a passive fit's lagged terms make the wave that alternates from point to
// point grow (by the square root of the fit's size, whatever the step) and
// only the line's ends damp it; measured on a 1 ms line fed through 400
// ohm and open at its far end, a growth of 1.2 per travel ran away within
// 0.1 s and one of 1.11 (with series resistance) did not. A grid whose
// segments are even slightly longer than a wave travels in a step holds it.
constexpr double kMfdtdGrowthPerTravel = 1.15;

// Below this growth in one travel time the set-up says nothing.
constexpr double kMfdtdQuietPerTravel = 1.01;

// Off only in measurements that run a grid the set-up would refuse, to show
// what it does.
inline bool step_judgement = true;

// Eigenvalues of the complex n x n matrix a (column-major, overwritten);
// false when the iteration does not settle.
bool complex_eigenvalues(std::vector<std::complex<double>>& a, int n, std::vector<std::complex<double>>& w);

}  // namespace kv::lines
