// engine/lines/fit_passivity.h: the set-up check that a line's data is
// passive as its terminals see it (fit_passivity.cpp), and the verdict the
// run keeps of it.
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

// A line's terminal admittance is judged not passive where the Hermitian
// part of its ends' admittance (both ends alike, or opposed; for MFDTD the
// series impedance per unit length) has an eigenvalue below -kPassiveTolerance
// times that matrix's size (its Frobenius norm).
constexpr double kPassiveTolerance = 3e-6;

// What the check found of one fit: the least of the eigenvalue over the
// size met (negative where not passive) and where; false `cleared` when the
// sweep's budget ran out, the range beyond the last point could not be
// bounded, or a violation far beyond the tolerance ended it early.
struct TerminalJudgement {
  double worst = 0.0;     // least eigenvalue / size met
  double at = 0.0;        // its angular frequency (rad/s)
  double value = 0.0;     // the eigenvalue there (S, or ohm/m for MFDTD)
  int block = 0;          // 1 both ends alike, 2 the ends opposed, 0 Yc (or Z) alone
  double admittance = 0;  // least eigenvalue / size of Yc's Hermitian part (1 for MFDTD)
  double admittance_at = 0.0;
  bool cleared = true;    // the whole range from DC up was covered
  double reached = 0.0;   // where the covered range ends when not cleared (rad/s)
  int points = 0;
  bool passive(double tolerance = kPassiveTolerance) const {
    return cleared && !(worst < -tolerance) && !(admittance < -tolerance);
  }
};

// FRE-DEP, one mode of travel time tau (s): its surge impedance and
// attenuation together.
TerminalJudgement judge_fre_dep_mode(double tau, const PoleSum& attenuation, const PoleSum& zc);

// FRE-PHASE: n conductors; Yc column j has the poles yc_a[j] and residues
// yc_r[j][k] (rows 1..n, packed), the constants yc_d (n x n, column-major);
// the propagation groups g with delay tau[g] (s), poles h_a[g], constant
// terms h_d[g] and residues h_r[g][k] (n x n as read: element (i, m) at
// (i - 1) n + m - 1). Poles of magnitude 1e15 or more count as constants, as
// the step takes them.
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
TerminalJudgement judge_phase_fit(const PhaseFit& fit);

// MFDTD: n conductors, R and L per unit length (n x n, column-major), the
// impedance fit's poles alpha (as they lie in the s-plane) and residue
// matrices (n x n, column-major).
struct MfdtdFit {
  int n = 0;
  std::vector<double> r, l;
  std::vector<cplx> alpha;
  std::vector<std::vector<cplx>> residues;
};
TerminalJudgement judge_mfdtd_fit(const MfdtdFit& fit);

// The same, each warning at set-up where the data is not passive (naming
// the line, the frequency and the value); true when warned.
bool check_fre_dep_mode(const std::string& line, int mode, double tau, const PoleSum& attenuation,
                        const PoleSum& zc);
bool check_phase_fit(const std::string& line, const PhaseFit& fit);
bool check_mfdtd_fit(const std::string& line, const MfdtdFit& fit);

// Set-up's verdict on the data of line entity e (1..e_s7::img): warned
// once any of its parts is; cleared when none is.
void note_fit_verdict(int e, bool warned);

// Whether set-up could not show line entity e passive at its terminals
// (its data was warned of): only such a line's held account runs.
bool fit_warned(int e);

}  // namespace kv::lines
