// The step of an MFDTD line's grid judged at set-up: a passive impedance
// fit whose lagged convolution makes the grid run away at the run's step is
// refused, naming the largest step at which the grid holds; a grid that
// holds runs as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "lines/line_balance.h"
#include "lines/mfdtd_step_check.h"
#include "state/e_s0.h"
#include "support/console_io.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"
#include "support/spawn.h"

#include <utility>

namespace {

using cplx = std::complex<double>;
using fixture_runs::replace_in;
using kv::lines::MfdtdScheme;

// The eigenvalues of a companion matrix are the roots of its polynomial.
TEST(MfdtdStep, EigenvaluesAreTheRootsOfACompanionMatrix) {
  const std::vector<cplx> roots = {2.0, -1.0, {0.0, 0.5}, {1.0, 1.0}, {-0.3, -0.7}, 1.0, 1.0};
  std::vector<cplx> poly = {1.0};  // highest power first
  for (const cplx& r : roots) {
    std::vector<cplx> next(poly.size() + 1, 0.0);
    for (std::size_t i = 0; i < poly.size(); ++i) {
      next[i] += poly[i];
      next[i + 1] -= r * poly[i];
    }
    poly = next;
  }
  const int n = static_cast<int>(roots.size());
  std::vector<cplx> m(static_cast<std::size_t>(n * n), 0.0), w;
  for (int j = 0; j < n; ++j) m[static_cast<std::size_t>(j * n)] = -poly[static_cast<std::size_t>(j + 1)];
  for (int i = 1; i < n; ++i) m[static_cast<std::size_t>((i - 1) * n + i)] = 1.0;
  ASSERT_TRUE(kv::lines::complex_eigenvalues(m, n, w));
  for (const cplx& r : roots) {
    double nearest = 1e300;
    for (const cplx& z : w) nearest = std::min(nearest, std::abs(z - r));
    EXPECT_LT(nearest, 1e-6) << r;  // the double root at 1 to the square root of rounding
  }
}

// One conductor of L = 1 uH/m, C = 25 pF/m (200 ohm, 2e8 m/s), R = 0, a
// pole at -1000 of residue a, 200 km cut into segments of v dt at 50 us.
MfdtdScheme single(double a, double v, double dt) {
  const double L = 1e-6, C = 2.5e-11, len = 200000.0;
  const double dx = len / std::floor(len / (v * dt) * (1.0 + 1e-9));
  MfdtdScheme s;
  s.n = 1;
  const cplx p = -1000.0, z = p * dt, e = std::exp(z);
  const double gm = (a / p).real(), z1 = (a * (1.0 + (1.0 - e) / z) / (p * z)).real(),
               x1 = (a * (e - 1.0) / (p * z)).real();
  s.zplus_inv = {1.0 / ((L / dt - gm / 2.0 - z1) * dx)};
  s.zminus = {(L / dt + gm / 2.0 - 2.0 * z1 - x1) * dx};
  s.yplus_inv = {1.0 / (C / dt * dx)};
  s.yminus = {C / dt * dx};
  s.lagged = {(x1 + z1) * dx};
  s.e = {e};
  s.zeta2 = {(e * (1.0 + (1.0 - e) / z) / z).real()};
  s.xi2 = {((std::exp(2.0 * z) - e) / z).real()};
  s.fit = {{dx * a / p}};
  return s;
}

// The grid of `single` isolated, both ends open as the network sees them
// (each end node holds only the line's own conductance), run from a wave
// that alternates along it: the growth per step over its last 200 steps.
double isolated_growth(const MfdtdScheme& s, double v, double dt) {
  const double C = 2.5e-11, len = 200000.0;
  const int n = static_cast<int>(std::floor(len / (v * dt) * (1.0 + 1e-9)));
  const double dx = len / n, D = C / dt * dx, yh = -D;
  std::vector<double> vh(static_cast<std::size_t>(n + 2)), i1(vh.size()), i2(vh.size()), i3(vh.size()), i0(vh.size());
  std::vector<cplx> psi(vh.size());
  for (int b = 1; b <= n + 1; ++b) vh[static_cast<std::size_t>(b)] = b % 2 ? 1.0 : -1.0;
  double ish = -D * vh[1], irh = -D * vh[static_cast<std::size_t>(n + 1)], before = 0.0, size = 0.0;
  const double y = 1.0 / s.yplus_inv[0];
  for (int k = 1; k <= 2000; ++k) {
    const auto N = static_cast<std::size_t>(n);
    vh[1] = -ish / D;
    vh[N + 1] = -irh / D;
    const double ism = ish + y * vh[1], irm = irh + y * vh[N + 1];
    for (std::size_t b = 1; b <= N; ++b) {
      psi[b] = s.e[0] * psi[b] + (s.zeta2[0] * (2.0 * i2[b] - i1[b] - i3[b]) + s.xi2[0] * (i2[b] - i3[b]));
      const double t = s.zminus[0] * i1[b] - (vh[b + 1] - vh[b]) + s.lagged[0] * i2[b] - (s.fit[0][0] * psi[b]).real();
      i0[b] = s.zplus_inv[0] * t;
    }
    i3 = i2;
    i2 = i1;
    i1 = i0;
    for (std::size_t b = 2; b <= N; ++b) vh[b] = s.yplus_inv[0] * (s.yminus[0] * vh[b] - (i1[b] - i1[b - 1]));
    ish = yh * vh[1] + 2.0 * i0[1] - ism;
    irh = yh * vh[N + 1] - 2.0 * i0[N] - irm;
    size = 0.0;
    for (std::size_t b = 1; b <= N + 1; ++b) size = std::max(size, std::abs(vh[b]));
    if (k == 1800) before = size;
  }
  return std::pow(size / before, 1.0 / 200.0);
}

// The judgement against the grid itself: at 2e8 m/s (segments the wave
// crosses in one step) the lagged terms make the alternating wave grow,
// by the square root of the residue; at 2.02e8 m/s (segments 5 % longer)
// the same fits hold. A plain grid holds the wave exactly.
TEST(MfdtdStep, AmplificationIsTheIsolatedGridsGrowth) {
  struct Case {
    double a, v, want;
  };
  for (const Case& c : {Case{1.0, 2.0e8, 1.029266584}, Case{0.01, 2.0e8, 1.002890449}, Case{0.0, 2.0e8, 1.0},
                        Case{1.0, 2.02e8, 1.0}, Case{1000.0, 2.2e8, 1.245619006}}) {
    SCOPED_TRACE(c.a);
    SCOPED_TRACE(c.v);
    const MfdtdScheme s = single(c.a, c.v, 50e-6);
    const double rho = kv::lines::mfdtd_amplification(s, 1e300);
    EXPECT_NEAR(rho, c.want, 1e-8);
    if (c.want > 1.0) {
      EXPECT_NEAR(isolated_growth(s, c.v, 50e-6), rho, 1e-4 * (rho - 1.0) + 1e-6);
      // Told to stop at a factor it passes, it says so.
      EXPECT_GT(kv::lines::mfdtd_amplification(s, 1.0 + 1e-9), 1.0 + 1e-9);
    }
  }
}

// The line fixture (a 100 kV source behind 400 ohm, a 200 ohm line of 1 ms
// open at its far end) with an impedance pole at -1000 of residue `a`, its
// largest velocity `v`, at the step `dt`.
void fit_and_step(const std::string& a, const std::string& v, const std::string& dt) {
  replace_in("line1.tlo", "2.5E-11\n0\n", "2.5E-11\n1\n(-1000.0,0.0)\n(" + a + ",0.0)\n");
  replace_in("line1.tlo", "2.0E8\n", v + "\n");
  replace_in("line.map", "TIME_STEP = 50E-6", "TIME_STEP = " + dt);
  replace_in("line.map", "PRINT_STEP = 50E-6", "PRINT_STEP = " + dt);
}

const std::string kProbe = std::string(KORVA_BIN_DIR) + "/korva_probe";

// The probe program on the console: its exit code and console.
std::pair<int, std::string> refused(const std::function<void()>& edit) {
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("lines", "mfdtd"));
  edit();
  testio::write_file("answers", fixture_runs::answers("line.map"));
  const auto r = testsupport::run_program(kProbe, "korva_probe", {"-startup:alone"},
                                          (dir.path() / "answers").string(), dir.path().string());
  return {r.exit_code, r.out};
}

// At the speed of its L and C the residue 1 grows the alternating wave by
// 1.78 in a travel time, at any step: no whole fraction of the step holds
// it, a slightly longer segment does. At 2.2e8 m/s a residue of 1000 is too
// large for 50 us; at 47.441 us the grid holds it.
TEST(MfdtdStep, AGridThatRunsAwayAtItsStepIsRefused) {
  const std::string head = "ERROR: MFDTD line: line1.tli           \n At a time step of 50.000000 us its grid multiplies\n";
  const std::string tail = " in one travel time of the line: the lagged\n convolution of its impedance fit runs away at\n"
                           " this step, though the fit is passive.\n";
  struct Case {
    const char* a;
    const char* v;
    std::string text;
  };
  const Case cases[] = {
      {"1.0", "2.0E8",
       head + " a wave by 1.0292666 per step, by 1.7805635\n" + tail +
           " The largest step below it at which the grid holds is 49.994791 us.\n"
           " A maximum velocity a little above its fastest wave also holds it.\n"},
      {"1000.0", "2.2E8",
       head + " a wave by 1.2456190 per step, by 80.854561\n" + tail +
           " The largest step below it at which the grid holds is 47.441068 us.\n ====="},
  };
  for (const Case& c : cases) {
    const auto [code, out] = refused([&] { fit_and_step(c.a, c.v, "50E-6"); });
    EXPECT_EQ(code, 1) << c.a;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.a << "\n" << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by DSLINT"), std::string::npos) << out;
  }
}

class MfdtdStepRuns : public fixture_runs::LineRuns {
 protected:
  void TearDown() override {
    kv::lines::step_judgement = kv::lines::run_time_judgement = true;
    LineRuns::TearDown();
  }
  // The largest |node voltage| over the run, over the source's 100 kV.
  double largest(const std::string& a, const std::string& v, const std::string& dt, const char* finish) {
    const auto out = run("mfdtd", 100.0, [&] {
      fit_and_step(a, v, dt);
      replace_in("line.map", "FINISH_TIME = 3E-3", std::string("FINISH_TIME = ") + finish);
    });
    double most = 0.0;
    for (const auto& s : out)
      for (const double x : s.v) most = std::max(most, std::isfinite(x) ? std::abs(x) : 1e300);
    return out.empty() ? -1.0 : most / 100.0;
  }
  // The same run with no judgement, in a child that ends with status 3 as
  // soon as a node passes 10 times the source (status 4 at the finish).
  void unjudged(const std::string& a, const std::string& v, const char* finish) {
    kv::lines::step_judgement = kv::lines::run_time_judgement = false;
    run("mfdtd", 100.0, [&] {
      fit_and_step(a, v, "50E-6");
      replace_in("line.map", "FINISH_TIME = 3E-3", std::string("FINISH_TIME = ") + finish);
      probe::hooks.dsout = [] {
        for (int i = 1; i <= e_s0::mbus(1); ++i)
          if (!(std::abs(e_s0::vdc(i, 1)) <= 1000.0)) std::_Exit(3);
      };
    });
    std::_Exit(4);
  }
};

// What the refusals spare a study: with every judgement off, both refused
// grids pass 10 times their source within 0.1 s, and the second, at the
// step its refusal names, stays within 1.2 times it. A passive fit that
// the grid holds runs on with a warning where its alternating wave grows
// slowly (residue 0.01: by 1.06 in a travel time), silently at 2.02e8 m/s.
TEST_F(MfdtdStepRuns, RefusedStepsRunAwayAndTheNamedStepHolds) {
  EXPECT_EXIT(unjudged("1.0", "2.0E8", "0.035"), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(unjudged("1000.0", "2.2E8", "0.1"), ::testing::ExitedWithCode(3), "");
  EXPECT_LT(largest("1000.0", "2.2E8", "47.441068E-6", "0.1"), 1.2) << log;
  EXPECT_EQ(log.find("multiplies"), std::string::npos) << log;

  EXPECT_LT(largest("0.01", "2.0E8", "50E-6", "0.1"), 1.2) << log;
  EXPECT_NE(log.find("MFDTD line: line1.tli           \n At a time step of 50.000000 us its grid multiplies\n"
                     " a wave by 1.0028904 per step, by 1.0594242\n in one travel time of the line: the lagged\n"
                     " convolution of its impedance fit lets a wave\n grow where the line's ends do not damp it.\n"
                     " A maximum velocity a little above its fastest wave damps it.\n"),
            std::string::npos)
      << log;
  EXPECT_LT(largest("1.0", "2.02E8", "50E-6", "0.1"), 1.2) << log;
  EXPECT_EQ(log.find("multiplies"), std::string::npos) << log;
}

}  // namespace
