// engine/lines/fit_passivity.h: the set-up check that a frequency-dependent
// line's fit is passive (fit_passivity.cpp).
#pragma once

#include <complex>
#include <string>
#include <vector>

namespace kv::lines {

using cplx = std::complex<double>;

// A fitted function k0 + sum r / (s + a) (a: the negated poles).
struct PoleSum {
  double k0 = 0.0;
  std::vector<cplx> a, r;
  cplx at(double w) const;
};

// A fit beyond this part of 1 is not passive: an attenuation or
// propagation gain above 1 + kPassiveTolerance, or a characteristic
// admittance whose real part has an eigenvalue below -kPassiveTolerance
// times its size (its Frobenius norm; for one conductor, its magnitude).
constexpr double kPassiveTolerance = 1e-4;

// The frequencies (rad/s) a fit is judged at: DC, a logarithmic sweep
// from well below the slowest pole to well beyond the fastest, and each
// pole's own frequency and magnitude.
std::vector<double> passivity_frequencies(const std::vector<cplx>& poles);

// Warns at set-up that a fit is not passive: line name (quoted), what
// (e.g. "attenuation of mode 2"), the frequency (rad/s) and the value.
void warn_not_passive(const std::string& line, const std::string& what, double w, const std::string& value);

// FRE-DEP, one mode: warns when its attenuation's gain exceeds 1 or its
// surge impedance's real part goes below 0.
void check_fre_dep_mode(const std::string& line, int mode, const PoleSum& attenuation, const PoleSum& zc);

// FRE-PHASE: n conductors; Yc column j has the poles yc_a[j] and residues
// yc_r[j][k] (rows 1..n, packed), the constants yc_d (n x n, column-major);
// the propagation groups g with delay tau[g] (s), poles h_a[g], constant
// terms h_d[g] (n x n, row-major as read) and residues h_r[g][k] (n x n,
// row-major as read).
struct PhaseFit {
  int n = 0;
  std::vector<std::vector<cplx>> yc_a;
  std::vector<std::vector<std::vector<cplx>>> yc_r;
  std::vector<double> yc_d;
  std::vector<double> tau;
  std::vector<std::vector<cplx>> h_a;
  std::vector<std::vector<double>> h_d;
  std::vector<std::vector<std::vector<cplx>>> h_r;
};
void check_phase_fit(const std::string& line, const PhaseFit& fit);

// Whether set-up could not show line entity e passive at its terminals
// (its data was warned of): only such a line's held account runs.
bool fit_warned(int e);

}  // namespace kv::lines
