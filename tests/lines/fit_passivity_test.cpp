// A line's data judged passive as its terminals see it at set-up: the
// verdict the run keeps for each line entity, read through the real reader.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "lines/fit_passivity.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

using fixture_runs::replace_in;

class FitVerdict : public fixture_runs::LineRuns {};

// What the balance asks of line entity 1 on the run's first step.
TEST_F(FitVerdict, ClearedAndWarnedLinesThroughTheReader) {
  struct Row {
    const char* what;
    const char* fixture;
    const char* from;
    const char* to;
    bool warned;
  };
  const Row rows[] = {
      {"Bergeron, lossless", "lossless", "", "", false},
      {"FRE-DEP, lossless", "fredep", "", "", false},
      {"FRE-DEP, attenuation of gain 0.99 at DC", "fredep", " 0 400.0 0.0\n 0 1.0 0.0\n",
       " 0 400.0 0.0\n 1 0.0 0.0\n -1.0E5\n 0.0\n 0.99E5\n 0.0\n", false},
      {"FRE-DEP, attenuation of gain 1.003 at DC", "fredep", " 0 400.0 0.0\n 0 1.0 0.0\n",
       " 0 400.0 0.0\n 1 0.0 0.0\n -1.0E5\n 0.0\n 1.003E5\n 0.0\n", true},
      {"FRE-PHASE, lossless", "frephase", "", "", false},
      {"FRE-PHASE, propagation of gain 1.05", "frephase", "residues\n1.0E15\n", "residues\n1.05E15\n", true},
      {"MFDTD, constant R, L, G, C", "mfdtd", "", "", false},
      {"MFDTD, impedance pole -1000 of residue 0.01", "mfdtd", "2.5E-11\n0\n",
       "2.5E-11\n1\n(-1000.0,0.0)\n(0.01,0.0)\n", false},
      {"MFDTD, impedance pole -1000 of residue -2", "mfdtd", "2.5E-11\n0\n",
       "2.5E-11\n1\n(-1000.0,0.0)\n(-2.0,0.0)\n", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int warned = -1;
    run(r.fixture, 100.0, [&] {
      if (*r.from) replace_in("line1.tlo", r.from, r.to);
      probe::hooks.dsdyn_begin = [&] { warned = kv::lines::fit_warned(1) ? 1 : 0; };
    });
    EXPECT_EQ(warned, r.warned ? 1 : 0) << log;
  }
}

// A restart from a snapshot reads no line data: set-up's verdict is not
// found again, and a frequency-dependent line counts as warned of there
// (its held account runs), however its data was judged from time zero.
TEST_F(FitVerdict, ARestartCountsAFrequencyDependentLineAsWarned) {
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("lines", "fredep"));
  std::vector<int> seen;
  // As a page walk would: the restart checks the node-table and transfer
  // cursors.
  probe::hooks.dsdyn = [&] {
    telmav3::nnode += 10;
    telmav3::ntxfr += 1;
    branches::ebr(1, 1) = 100.0;
    if (seen.empty() || seen.back() < 0) seen.push_back(kv::lines::fit_warned(1) ? 1 : 0);
  };
  probe::hooks.dsout = [] {
    telmav3::nnode += 10;
    telmav3::ntxfr += 1;
  };
  {
    testio::Console console("0\n-2\n0.5E-3\nsnapF\nline.map\n1\n0\n0\n");
    korva(false, false);
  }
  seen.push_back(-1);
  {
    testio::Console console("1\n0\n0\n1\n0\n0\nsnapF_01\n1E-3\n");
    korva(false, false);
    log = console.out();
  }
  EXPECT_EQ(seen, (std::vector<int>{0, -1, 1})) << log;
}

}  // namespace

namespace {

// The map and page of a case of one line of n conductors from the fit file
// `tlo` (copied from the real fits): k end at nodes 1..n, m end at
// n+1..2n, every node on 1 Mohm, two steps of 20 us.
void write_real_fit_case(const std::string& tlo, int n) {
  std::string dta = "TLINES:\nTELMA Line Constants\n " + std::to_string(n) + " 0\n 1";
  for (int q = 1; q <= n; ++q) dta += " " + std::to_string(q);
  dta += " 1 0 1 0\n 1";
  for (int q = 1; q <= n; ++q) dta += " " + std::to_string(n + q);
  dta += " 1 0 1 0\nTLINE-INPUT-DATA  l1\nTLINE-OUTPUT-DATA " + tlo + "\nBRANCHES:\n";
  for (int q = 1; q <= 2 * n; ++q) dta += " " + std::to_string(q) + " 0 R 1E6 0 0 0 0 0 0 0 0 0\n";
  testio::write_file("fit.dta", dta + "ENDPAGE\n");
  std::string nodes;
  for (int q = 1; q <= 2 * n; ++q) nodes += " " + std::to_string(q);
  std::string map;
  for (const std::string& l : testio::read_lines("cable_energise.map")) {
    if (l.starts_with(" NODES")) map += " NODES = " + std::to_string(2 * n) + "\n";
    else if (l.starts_with(" BRANCHES")) map += " BRANCHES = " + std::to_string(2 * n) + "\n";
    else if (l.starts_with(" FINISH_TIME")) map += " FINISH_TIME = 40E-6\n";
    else if (l.starts_with("MAP:")) map += "MAP: fit.dta\n";
    else if (l.starts_with("1 6 ")) map += "1 " + std::to_string(2 * n) + nodes + "\n";
    else map += l + "\n";
  }
  testio::write_file("fit.map", map);
}

class RealFits : public fixture_runs::LineRuns {};

// The real fits: warned only where the line's terminal admittance is not
// passive beyond the tolerance, and there where the fit departs (the 400 kV
// line without shunt conductance between 10 and 100 Hz, the FRE-DEP cable's
// screen-earth mode near 100 Hz).
TEST_F(RealFits, WarnedOnlyWhereTheTerminalsAreNotPassive) {
  struct Row {
    const char* tlo;
    int n;
    const char* warning;  // the warning up to its value, or "" for none
    double from, to;      // the frequency it names (Hz) lies within
  };
  const Row rows[] = {
      {"oh400_fredep_8.tlo", 3, "", 0, 0},
      {"oh400_frephase_8.tlo", 3, "", 0, 0},
      {"cable220_frephase_12.tlo", 2, "", 0, 0},
      {"fp_c3mT_10.tlo", 6, "", 0, 0},
      {"oh400_nog_frephase_8.tlo", 3,
       "The fit of tline/cable 'oh400_nog_frephase_8' is not passive: its terminal admittance (both ends alike) "
       "has the least Hermitian eigenvalue -0.2",
       10.0, 100.0},
      {"cable220_fredep_8.tlo", 2,
       "The fit of tline/cable 'cable220_fredep_8' is not passive: its terminal admittance in mode 1 (both ends "
       "alike) has the least Hermitian eigenvalue -0.1",
       80.0, 120.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tlo);
    int warned = -1;
    probe::hooks.dsdyn_begin = [&] { warned = kv::lines::fit_warned(1) ? 1 : 0; };
    log = fixture_runs::run_case(fixture_runs::folder("lines", "real"), fixture_runs::answers("fit.map"),
                                 [&] { write_real_fit_case(r.tlo, r.n); });
    EXPECT_EQ(warned, *r.warning ? 1 : 0) << log;
    const std::size_t at = log.find("The fit of tline/cable");
    if (!*r.warning) {
      EXPECT_EQ(at, std::string::npos) << log;
      continue;
    }
    ASSERT_NE(log.find(r.warning), std::string::npos) << log;
    const std::size_t hz = log.find(" Hz. ", at), from = log.rfind(" at ", hz);
    ASSERT_NE(hz, std::string::npos) << log;
    const double f = std::stod(log.substr(from + 4, hz - from - 4));
    EXPECT_GT(f, r.from) << log;
    EXPECT_LT(f, r.to) << log;
  }
}

}  // namespace

namespace {

using kv::lines::cplx;
using kv::lines::PhaseFit;
using kv::lines::PoleSum;

// Two conductors: conductor 1 of admittance 1 S and no propagation, so that
// it sets the 2n-port's size; conductor 2 of y2 S whose propagation
// 1.01 * 1e4 / (s + 1e4) gains at DC. There its ends opposed see
// (1 + 1.01) / (1 - 1.01) y2 = -201 y2, the worst anywhere: the least
// eigenvalue over the size is known in closed form.
PhaseFit gaining_conductor(double y2) {
  PhaseFit f;
  f.n = 2;
  f.yc_a.assign(2, {});
  f.yc_r.assign(2, {});
  f.yc_d = {1.0, 0.0, 0.0, y2};
  f.tau = {1e-3};
  f.h_a = {{cplx(1e4, 0.0)}};
  f.h_d = {std::vector<double>(4, 0.0)};
  f.h_r = {{{0.0, 0.0, 0.0, cplx(1.01e4, 0.0)}}};
  return f;
}

double gaining_ratio(double y2) {
  const double odd = 2.01 / -0.01 * y2, even = -0.01 / 2.01 * y2;
  return odd / std::sqrt(2.0 + odd * odd + even * even);
}

// The tolerance from both sides: a fit 0.6 of it below zero passes, one 1.6
// of it below is warned of; either fails when the tolerance moves by a
// factor of 2.
TEST(TerminalPassivity, TheToleranceFromBothSides) {
  const double tol = kv::lines::kPassiveTolerance;
  for (const double c : {0.6, 1.6}) {
    SCOPED_TRACE(c);
    const double y2 = c * tol * std::sqrt(2.0) / 201.0;
    const auto j = kv::lines::judge_phase_fit(gaining_conductor(y2));
    EXPECT_NEAR(j.worst, gaining_ratio(y2), 1e-6 * tol);
    EXPECT_NEAR(j.worst, -c * tol, 1e-3 * tol);
    EXPECT_EQ(j.at, 0.0);
    EXPECT_EQ(j.block, 2);
    EXPECT_TRUE(j.cleared);
    EXPECT_EQ(j.passive(), c < 1.0);
  }
}

// Lossless lines sit on the border at every frequency: a FRE-DEP mode, and
// three conductors in three delay groups, each group one mode of a real
// symmetric Yc (the modes orthogonal), with and without a fitted pole
// folded into the constants.
TEST(TerminalPassivity, LosslessLinesPass) {
  const auto mode = kv::lines::judge_fre_dep_mode(1e-3, PoleSum{1.0, {}, {}}, PoleSum{400.0, {}, {}});
  EXPECT_TRUE(mode.passive());
  EXPECT_GE(mode.worst, -1e-12);
  // Q orthogonal, Yc = Q diag(y) Q', group g = Q e_g e_g' Q'.
  const double s2 = std::sqrt(0.5), s3 = std::sqrt(1.0 / 3.0), s6 = std::sqrt(1.0 / 6.0);
  const double q[3][3] = {{s3, s2, s6}, {s3, -s2, s6}, {s3, 0.0, -2.0 * s6}};  // q[i][g]
  const double y[3] = {1.0 / 600.0, 1.0 / 300.0, 1.0 / 280.0}, tau[3] = {1.1e-3, 1.0e-3, 1.003e-3};
  for (const bool folded : {false, true}) {
    SCOPED_TRACE(folded);
    PhaseFit f;
    f.n = 3;
    f.yc_a.assign(3, {});
    f.yc_r.assign(3, {});
    f.yc_d.assign(9, 0.0);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k)
        for (int g = 0; g < 3; ++g) f.yc_d[static_cast<std::size_t>(k * 3 + i)] += q[i][g] * y[g] * q[k][g];
    for (int g = 0; g < 3; ++g) {
      f.tau.push_back(tau[g]);
      std::vector<double> d(9);
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) d[static_cast<std::size_t>(i * 3 + k)] = q[i][g] * q[k][g];
      if (folded) {
        // As a fit writes a constant term: a pole at 1e15 with its residue.
        f.h_a.push_back({cplx(1e15, 0.0)});
        f.h_d.push_back(std::vector<double>(9, 0.0));
        std::vector<cplx> r(9);
        for (std::size_t e = 0; e < 9; ++e) r[e] = 1e15 * d[e];
        f.h_r.push_back({r});
      } else {
        f.h_a.emplace_back();
        f.h_d.push_back(d);
        f.h_r.emplace_back();
      }
    }
    const auto j = kv::lines::judge_phase_fit(f);
    EXPECT_TRUE(j.passive()) << j.worst << " " << j.admittance << " " << j.cleared << " at " << j.at << " block " << j.block << " value " << j.value;
    EXPECT_GE(j.worst, -1e-12);
  }
}

// One conductor (Yc 1/400 S) in two delay groups of constant parts 0.6 and
// -0.6, 1.0 and 1.1 ms: they cancel at DC, and their sum 1.2 |sin(w 0.05
// ms)| passes 1 from 3.1 to 6.9 kHz, where the phases line up. Only the
// groups' cross terms keep the every-phase bound from clearing the whole
// range at DC.
TEST(TerminalPassivity, DelayGroupsInStepAreSought) {
  PhaseFit f;
  f.n = 1;
  f.yc_a.assign(1, {});
  f.yc_r.assign(1, {});
  f.yc_d = {1.0 / 400.0};
  f.tau = {1.0e-3, 1.1e-3};
  f.h_a.assign(2, {});
  f.h_r.assign(2, {});
  f.h_d = {{0.6}, {-0.6}};
  const auto j = kv::lines::judge_phase_fit(f);
  EXPECT_FALSE(j.passive());
  EXPECT_LT(j.worst, -0.1);
  EXPECT_GT(j.at / (2.0 * std::numbers::pi), 3.1e3);
  EXPECT_LT(j.at / (2.0 * std::numbers::pi), 6.9e3);
}

// A violation narrower than the grid's step: Yc = 3.328e-5 + 1 / (s + 1e4)
// (its imaginary part largest near 1e4 rad/s), one group of constant 0.5
// and 2 ms. With Yc = P + jK the least eigenvalue is P (1 - 0.25) - |K|
// |sin(w tau)|, below zero only near 19,635 rad/s and within 20 rad/s of
// it, where a turn of the delay takes 3,142 rad/s.
TEST(TerminalPassivity, ANarrowBandBetweenTheGridsPointsIsFound) {
  PhaseFit f;
  f.n = 1;
  f.yc_a = {{cplx(1e4, 0.0)}};
  f.yc_r = {{{cplx(1.0, 0.0)}}};
  f.yc_d = {3.32800090437084e-05};
  f.tau = {2e-3};
  f.h_a.assign(1, {});
  f.h_r.assign(1, {});
  f.h_d = {{0.5}};
  const auto j = kv::lines::judge_phase_fit(f);
  EXPECT_FALSE(j.passive());
  EXPECT_GT(j.at, 19615.0);
  EXPECT_LT(j.at, 19656.0);
  // At the bottom -2.78e-4 of the size; the point found lies near it.
  EXPECT_LT(j.worst, -1e-4);
}

// Poles of any magnitude: the sweep stays within its points and a fit
// keeps its verdict when a pole far beyond, far below or at 0 is added.
TEST(TerminalPassivity, ExtremePolesKeepTheVerdict) {
  const PoleSum zc{400.0, {}, {}};
  for (const double gain : {0.99, 1.003}) {
    for (const cplx pole : {cplx(1e306, 0.0), cplx(1e-320, 0.0), cplx(0.0, 0.0), cplx(1e300, 1e306)}) {
      SCOPED_TRACE(std::to_string(gain) + " " + std::to_string(pole.real()));
      // The added term is at most 1e-6 wherever the fit is looked at.
      const cplx residue = 1e-6 * std::abs(pole);
      const PoleSum a{0.0, {cplx(1e5, 0.0), pole}, {cplx(gain * 1e5, 0.0), residue}};
      const auto j = kv::lines::judge_fre_dep_mode(1e-3, a, zc);
      EXPECT_LE(j.points, 400000);
      EXPECT_EQ(j.passive(), gain < 1.0) << j.worst << " " << j.admittance << " " << j.cleared << " " << j.reached << " at " << j.at;
    }
  }
}

// MFDTD: a series impedance per unit length R + sL + the fitted terms is
// judged; one whose real part is negative at DC is warned of there.
TEST(TerminalPassivity, MfdtdImpedanceFits) {
  for (const double r : {0.01, -2.0}) {
    SCOPED_TRACE(r);
    kv::lines::MfdtdFit f;
    f.n = 1;
    f.r = {0.0};
    f.l = {1e-6};
    f.alpha = {cplx(-1000.0, 0.0)};
    f.residues = {{cplx(r, 0.0)}};
    const auto j = kv::lines::judge_mfdtd_fit(f);
    EXPECT_EQ(j.passive(), r > 0.0) << j.worst;
    if (r < 0.0) {
      EXPECT_EQ(j.at, 0.0);
      EXPECT_NEAR(j.value, r / 1000.0, 1e-15);
    }
  }
}

}  // namespace
