// Static var compensator: valve, saturation, firing, loop, stages and the
// step's turn-off refinement.
#include "machines/svc_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "machines/svc_firing.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "support/block_driver.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

TEST(SvcValve, TurnsOnAndOffByGateAndCurrent) {
  struct Case {
    const char* what;
    double r, x, gate;
    double r_after;
    int flag;
  };
  const double ron = 0.01, roff = 1e6;
  for (const Case& c : {Case{"conducting, negative current", ron, -1e-9, 1.0, roff, -1},
                        Case{"conducting, zero current", ron, 0.0, 0.0, ron, 0},
                        Case{"conducting within the tolerance", ron + 5e-7, -1.0, 0.0, roff, -1},
                        Case{"blocked, gate 0.5", roff, 1.0, 0.5, roff, 0},
                        Case{"blocked, zero current", roff, 0.0, 1.0, roff, 0},
                        Case{"blocked, fired, positive current", roff, 1e-9, 1.0, ron, 1},
                        Case{"blocked, fired, negative current", roff, -1.0, 1.0, roff, 0},
                        Case{"neither resistance", 5.0, 1.0, 1.0, 5.0, 0}}) {
    double r = c.r;
    int flag = 7;
    thyrx(c.x, c.gate, r, ron, roff, flag);
    EXPECT_EQ(r, c.r_after) << c.what;
    EXPECT_EQ(flag, c.flag) << c.what;
  }
}

TEST(SvcSaturation, SlopeBeyondTheKneeAndNoneBelow) {
  testsupport::BlockDriver drv(50e-6);
  struct Case {
    double flux, xs, tau, want;  // want in units of ISCALE
  };
  for (const Case& c : {Case{2.5, 1.0, 0.0, -0.999}, Case{-2.5, 1.0, 0.0, 0.999},
                        Case{1.5, 1.0, 0.0, 0.0}, Case{-1.5, 1.0, 0.0, 0.0},
                        Case{1.0, 1.0, 0.0, 0.0}, Case{2.5, 0.5, 0.0, -1.999},
                        Case{2.5, 0.0, 0.0, 0.0}, Case{2.5, -1.0, 0.0, 0.0}}) {
    // V = 0, no previous derivative and no decay: the flux stays where it is.
    e_s2::nexc = 0;
    e_s2::stor(1) = 0.0;
    e_s2::stor(2) = c.flux;
    double psi = 0.0;
    const double i = stsvc2(0.0, c.xs, 1.5, 100.0, 3.0, 60.0, c.tau, psi);
    EXPECT_EQ(e_s2::nexc, 2);
    EXPECT_EQ(psi, c.flux);
    EXPECT_NEAR(i, c.want * 3.0, 1e-12) << c.flux << " " << c.xs;
  }
  // A constant flux decays with TAU; the integration is trapezoidal.
  e_s2::nexc = 0;
  e_s2::stor(1) = 0.0;
  e_s2::stor(2) = 1.0;
  double psi = 0.0;
  stsvc2(0.0, 1.0, 1.5, 100.0, 1.0, 60.0, 0.5, psi);
  EXPECT_NEAR(psi, 1.0 - 50e-6 * 0.5 * 2.0, 1e-15);
  EXPECT_EQ(e_s2::stor(1), -2.0);
}

// Firing: slots 1-6 group 1, 29-30 the loop, 31-36 group 2.
std::vector<double> gates_of(double alpha, int enable, double theta) {
  std::vector<double> s(36, -1.0);
  s[28] = theta;
  s[29] = 0.0;
  firctl(alpha, 0.0, 0.0, enable, 0.0, 0.0, 0.0, kv::Slots(s.data(), 36));
  return s;
}

TEST(SvcFiring, GatesFromTheLoopAngle) {
  e_s1::delt = 50e-6;
  // No voltage: the loop runs at 60 Hz; the angle used is the one after the step.
  const double step = e_s1::delt * kTwoPi * 60.0;
  for (const auto& [alpha, enable] : {std::pair{1.0, 0}, std::pair{kPi, 1}, std::pair{4.0, 1}}) {
    for (const double theta : {0.0, 1.0, 2.0, 4.0, 6.0}) {
      const auto s = gates_of(alpha, enable, theta);
      for (int v = 0; v < 6; ++v) {
        EXPECT_EQ(s[v], 0.0) << alpha << " " << enable << " " << theta;
        EXPECT_EQ(s[30 + v], 0.0) << alpha << " " << enable << " " << theta;
      }
    }
  }
  // Angle 0 with alpha 0: valve 1 (reference 0) waits, valve 3 (2 pi / 3)
  // fires, valve 2 (4 pi / 3) does not.
  const auto s = gates_of(0.0, 1, -step);
  EXPECT_NEAR(s[28], 0.0, 1e-12);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(s[1], 0.0);
  EXPECT_EQ(s[2], 1.0);
  // Each valve fires for the half period its reference runs from alpha to
  // pi; the reverse valve half a period later, group 2 at 5 pi / 6 behind.
  const double alpha = 0.5;
  for (double theta = 0.01; theta < kTwoPi; theta += 0.1) {
    const auto g = gates_of(alpha, 1, theta - step);
    const double t = g[28];
    const auto wrap = [](double a) { return a - kTwoPi * std::floor(a / kTwoPi); };
    const auto want = [&](double ref) { return alpha < ref && ref < kPi ? 1.0 : 0.0; };
    const double refs[6] = {t, t - 2.0 * kPi / 3.0, t + 2.0 * kPi / 3.0, t - kPi,
                            t - kPi - 2.0 * kPi / 3.0, t - kPi + 2.0 * kPi / 3.0};
    for (int v = 0; v < 6; ++v) {
      EXPECT_EQ(g[v], want(wrap(refs[v]))) << theta << " valve " << v + 1;
      EXPECT_EQ(g[30 + v], want(wrap(refs[v] - 5.0 * kPi / 6.0))) << theta << " valve " << v + 1;
    }
  }
}

TEST(SvcLoop, FrequencyStaysWithinItsLimitsAndTheAngleWraps) {
  e_s1::delt = 50e-6;
  for (const auto& [kp, ki, amp] : {std::tuple{1e6, 1e9, 100.0}, std::tuple{-1e6, -1e9, 100.0},
                                    std::tuple{50.0, 500.0, 81.65}, std::tuple{1e4, 0.0, 1e5}}) {
    std::vector<double> s(36, 0.0);
    double theta = 0.0, prev = 0.0, sint = 0.0, cost = 0.0;
    for (int n = 1; n <= 4000; ++n) {
      const double t = n * e_s1::delt, w = kTwoPi * 55.0;
      pll2(amp * std::cos(w * t), amp * std::cos(w * t - 2.0 * kPi / 3.0),
           amp * std::cos(w * t + 2.0 * kPi / 3.0), sint, cost, kp, ki, 100.0, 60.0, theta,
           kv::Slots(s.data(), 36));
      ASSERT_GE(theta, 0.0);
      ASSERT_LT(theta, kTwoPi);
      double d = theta - prev;
      if (d < 0.0) d += kTwoPi;
      const double f = d / e_s1::delt / kTwoPi;
      ASSERT_GE(f, 48.0 - 1e-9) << kp << " step " << n;
      ASSERT_LE(f, 72.0 + 1e-9) << kp << " step " << n;
      prev = theta;
    }
  }
  // With moderate gains the loop locks to 55 Hz.
  std::vector<double> s(36, 0.0);
  double theta = 0.0, sint = 0.0, cost = 0.0, prev = 0.0, f = 0.0;
  for (int n = 1; n <= 40000; ++n) {
    const double t = n * e_s1::delt, w = kTwoPi * 55.0;
    pll2(81.65 * std::cos(w * t), 81.65 * std::cos(w * t - 2.0 * kPi / 3.0),
         81.65 * std::cos(w * t + 2.0 * kPi / 3.0), sint, cost, 50.0, 500.0, 100.0, 60.0, theta,
         kv::Slots(s.data(), 36));
    double d = theta - prev;
    if (d < 0.0) d += kTwoPi;
    f = d / e_s1::delt / kTwoPi;
    prev = theta;
  }
  EXPECT_NEAR(f, 55.0, 0.05);
  // Just below 2 pi, one step wraps to a small angle.
  std::fill(s.begin(), s.end(), 0.0);
  s[28] = kTwoPi - 1e-3;
  pll2(0.0, 0.0, 0.0, sint, cost, 0.0, 0.0, 100.0, 60.0, theta, kv::Slots(s.data(), 36));
  EXPECT_NEAR(theta, e_s1::delt * kTwoPi * 60.0 - 1e-3, 1e-12);
  EXPECT_EQ(s[28], theta);
}

// ------------------------------------------------------------------ stages

svc::Swc stage_block(int ncap, int n, double cstage) {
  svc::Swc w{};
  w.ncap = ncap;
  for (int k = 0; k < 6; ++k) {
    w.ncarm[k] = n;
    w.carm[k] = n * cstage;
  }
  return w;
}

svc::Params stage_params(double cstage, double cmin) {
  svc::Params p{};
  p.cstage = cstage;
  p.cmin = cmin;
  p.rdis = 1e5;
  return p;
}

TEST(SvcStages, RequestsAreClippedRefusedAndHeldOffDuringAnOperation) {
  const svc::Params p = stage_params(1e-5, 5e-7);
  svc::Swc w = stage_block(5, 2, 1e-5);
  int req = 5, dir = 0, ntarget = 2, changed = -1;
  // Arms hold their voltages steady: nobody switches yet.
  for (int k = 0; k < 6; ++k) w.vprev[k] = 1.0, w.varm[k] = 0.0;
  for (int k = 0; k < 6; ++k) w.vstg[k][2] = -1.0;  // b = +1, no sign change
  EXPECT_EQ(stage_operation(w, p, req, dir, ntarget, changed), 0);
  EXPECT_EQ(req, 1);
  EXPECT_EQ(dir, 1);
  EXPECT_EQ(ntarget, 3);
  EXPECT_EQ(changed, 0);
  // A second request while the operation runs is cleared.
  req = 1;
  stage_operation(w, p, req, dir, ntarget, changed);
  EXPECT_EQ(req, 0);
  EXPECT_EQ(ntarget, 3);

  // Requests beyond the limits are dropped.
  svc::Swc full = stage_block(5, 5, 1e-5);
  int r1 = 1, d1 = 0, n1 = 5;
  stage_operation(full, p, r1, d1, n1, changed);
  EXPECT_EQ(r1, 0);
  EXPECT_EQ(d1, 0);
  svc::Swc empty = stage_block(5, 0, 1e-5);
  int r2 = -3, d2 = 0, n2 = 0;
  stage_operation(empty, p, r2, d2, n2, changed);
  EXPECT_EQ(r2, 0);
  EXPECT_EQ(d2, 0);
  EXPECT_EQ(n2, 0);
}

TEST(SvcStages, AddingWaitsForTheSwitchVoltageToChangeSign) {
  const double cs = 1e-5;
  svc::Swc w = stage_block(5, 1, cs);
  w.varm[0] = 100.0;  // arm 1
  w.varm[1] = 50.0;   // arm 2, arm 3 the rest of the delta
  w.varm[2] = -150.0;
  w.vstg[0][1] = 90.0;  // next stage of arm 1 still below the arm voltage
  w.vprev[0] = 20.0;
  int flag = -1;
  capsw(w, 1, 2, cs, 5e-7, 1, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(w.vprev[0], 10.0);
  w.vstg[0][1] = 110.0;  // the difference changes sign: the stage goes in
  capsw(w, 1, 2, cs, 5e-7, 1, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(w.ncarm[0], 2);
  EXPECT_EQ(w.carm[0], 2 * cs);
  // Charge of arm 1: C V + the stage's own charge; the delta settles with
  // its three voltages summing to zero.
  const double q1 = cs * 100.0 + 110.0 * cs, q2 = cs * 50.0, q3 = cs * -150.0;
  const double c1 = 2 * cs, c2 = cs, c3 = cs;
  const double x = -(q1 / c1 + q2 / c2 + q3 / c3) / (1 / c1 + 1 / c2 + 1 / c3);
  EXPECT_NEAR(w.vcap[0], (q1 + x) / c1, 1e-9);
  EXPECT_NEAR(w.vcap[1], (q2 + x) / c2, 1e-9);
}

TEST(SvcStages, RemovingWaitsForTheArmCurrentAndLeavesCmin) {
  const double cs = 1e-5, cmin = 5e-7;
  svc::Swc w = stage_block(5, 1, cs);
  w.varm[3] = 10.0, w.varm[4] = 40.0, w.varm[5] = 0.0;  // arm 4: 30 V
  w.icapp[3] = 1.0;
  w.icap[3] = 0.5;
  int flag = -1;
  capsw(w, 4, 0, cs, cmin, -1, flag);
  EXPECT_EQ(flag, 0);
  w.icap[3] = -0.5;
  capsw(w, 4, 0, cs, cmin, -1, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(w.ncarm[3], 0);
  EXPECT_EQ(w.carm[3], cmin);
  EXPECT_EQ(w.vstg[3][0], 30.0);  // the stage leaves holding the arm voltage
  // A stage below 1 microfarad counts as none.
  svc::Swc small = stage_block(5, 2, 1e-7);
  small.icapp[0] = 0.0;
  capsw(small, 1, 1, 1e-7, 5e-9, -1, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(small.carm[0], 5e-9);
}

// An operation completed in the piece that accepted it ends its request.
TEST(SvcStages, OneRequestIsOneOperation) {
  const svc::Params p = stage_params(1e-5, 5e-7);
  svc::Swc w = stage_block(5, 3, 1e-5);  // no current anywhere: all arms leave at once
  int req = -1, dir = 0, ntarget = 3, changed = 0;
  EXPECT_EQ(stage_operation(w, p, req, dir, ntarget, changed), 6);
  EXPECT_EQ(dir, 0);
  EXPECT_EQ(req, 0);
  EXPECT_EQ(changed, 6);
  stage_operation(w, p, req, dir, ntarget, changed);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(w.ncarm[k], 2);
  EXPECT_EQ(changed, 6);  // kept while nothing runs
}

// ----------------------------------------------------------------- coils

TEST(SvcCoils, ReductionByTheStarConstraint) {
  // Coupled coils with mutual inductances between phases as well.
  double l[9][9];
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j)
      l[i][j] = i == j ? 10.0 + i : 0.3 + 0.05 * ((i + 1) * (j + 1) % 7) + (i / 3 == j / 3 ? 0 : 1.0);
  svc::Reduced r;
  ASSERT_TRUE(svc::reduce_coils(l, r));
  // T' L T with T the 9 x 8 map I9 = -(I7 + I8).
  double t[9][8] = {};
  for (int i = 0; i < 8; ++i) t[i][i] = 1.0;
  t[8][6] = t[8][7] = -1.0;
  double lt[8][8];
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      double s = 0.0;
      for (int a = 0; a < 9; ++a)
        for (int b = 0; b < 9; ++b) s += t[a][i] * l[a][b] * t[b][j];
      lt[i][j] = s;
    }
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      double s = 0.0;
      for (int k = 0; k < 8; ++k) s += r.ltinv[i][k] * lt[k][j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << " " << j;
      EXPECT_NEAR(r.ltinv[i][j], r.ltinv[j][i], 1e-15);
    }
  EXPECT_EQ(r.l9[0], l[8][0]);
  EXPECT_EQ(r.l9[6], l[8][6] - l[8][8]);
  EXPECT_EQ(r.l9[7], l[8][7] - l[8][8]);
  // KPSC: coils 4-6 see the group-1 arm voltages, coils 7-8 the star.
  const double ksc[8][4] = {{0, 0, 0, 0}, {0, 0, 0, 0},  {0, 0, 0, 0},   {1, 0, 0, 0},
                            {0, 1, 0, 0}, {-1, -1, 0, 0}, {0, 0, -1, -1}, {0, 0, 0, -1}};
  for (int i = 0; i < 8; ++i)
    for (int m = 0; m < 4; ++m) {
      double s = 0.0;
      for (int k = 0; k < 8; ++k) s += r.ltinv[i][k] * ksc[k][m];
      EXPECT_NEAR(r.kpsc[i][m], s, 1e-15);
    }

  double zero[9][9] = {};
  EXPECT_FALSE(svc::reduce_coils(zero, r));
}

// ------------------------------------------------------------ refinement

// One arm conducting with its reactor current running down through zero;
// every other arm blocked, banks too large to move.
class SvcRefinement : public ::testing::Test {
 protected:
  void SetUp() override {
    e_s1::delt = 50e-6;
    p = svc::Params{0.1, 1000.0, 0.1e-6, 0.01, 1e6, 1e-5, 5e-7, 1e5, {}};
    t = svc::Tcr{};
    w = svc::Swc{};
    for (int k = 0; k < 6; ++k) w.carm[k] = 1.0;
    svc::klc_from_lr(t, p.lr);
    svc::bank_coefficients(t, w, p.rdis);
    for (int k = 0; k < 6; ++k) {
      s[svc::slot::rfwd1 + (k < 3 ? k : 27 + k)] = p.roff;
      s[svc::slot::rrev1 + (k < 3 ? k : 27 + k)] = p.roff;
    }
    s[svc::slot::rfwd1] = p.ron;
    for (int k = 0; k < 6; ++k)
      svc::arm_coefficients(t, p, k, k == 0 ? p.ron : p.roff, p.roff);
    s[svc::slot::vcap1] = -1000.0;  // arm 1 at -1000 V: -10 kA/s in its reactor
  }

  std::vector<double> run(double i0, int nsub, int nref) {
    s[svc::slot::irea1] = i0;
    s[svc::slot::vsnb1] = p.ron * i0;
    int req = 0, dir = 0, ntarget = 0;
    svc::PieceLog log;
    const svc::Controls c{nsub, nref, 0, 1, kPi, 0.0, 0.0};
    svc::svc_step(t, w, p, kv::Slots(slots.data(), 400), svc::kLayout400, c, false, req, dir,
                  ntarget, &log);
    return {log.h, log.h + log.n};
  }

  svc::Params p;
  svc::Tcr t;
  svc::Swc w;
  std::vector<double> slots = std::vector<double>(401, 0.0);
  double* s = slots.data() - 1;  // s[k]: slot k
};

TEST_F(SvcRefinement, PiecesAfterATurnOff) {
  const double dt = 50e-6;
  struct Case {
    const char* what;
    double i0;
    int nsub, nref;
    std::vector<double> pieces;
    bool blocked;  // the valve's saved resistance after the step
  };
  for (const Case& c :
       {Case{"no turn-off", 2.0, 1, 4, {dt}, false},
        Case{"turn-off in the step and in the first piece", 0.1, 1, 4, {dt / 4, 3 * dt / 4}, true},
        Case{"turn-off in the second piece", 0.2, 1, 4, {dt / 4, dt / 4, dt / 2}, true},
        Case{"turn-off in the last piece", 0.45, 1, 4, {dt / 4, dt / 4, dt / 4, dt / 4}, false},
        Case{"no refinement", 0.1, 1, 1, {dt}, false},
        Case{"two sub-steps", 0.1, 2, 2, {dt / 4, dt / 4, dt / 2}, true}}) {
    std::fill(slots.begin(), slots.end(), 0.0);
    SetUp();
    const auto pieces = run(c.i0, c.nsub, c.nref);
    ASSERT_EQ(pieces.size(), c.pieces.size()) << c.what;
    for (std::size_t k = 0; k < pieces.size(); ++k)
      EXPECT_NEAR(pieces[k], c.pieces[k], 1e-18) << c.what;
    EXPECT_EQ(s[svc::slot::rfwd1], c.blocked ? p.roff : p.ron) << c.what;
    EXPECT_EQ(s[svc::slot::isec4 + 2], -(s[svc::slot::isec4] + s[svc::slot::isec4 + 1]));
  }
}

// ------------------------------------------------------------- stability

// The reference compensator's coils (100 MVA, 100/10 kV), valves blocked,
// nothing driving it: what the step does to a disturbance is what the
// stability finding says of it.
class SvcStability : public ::testing::Test {
 protected:
  void SetUp() override {
    e_s1::delt = 50e-6;
    const double l1 = 26.525823848649267, l2 = 0.7957747154594775, l3 = 0.26525823848649277;
    const double m12 = 4.59211025811735, m13 = 2.651256093672495, m23 = 0.4589813054386426;
    double l[9][9] = {};
    for (int i = 0; i < 3; ++i) {
      l[i][i] = l1, l[i + 3][i + 3] = l2, l[i + 6][i + 6] = l3;
      l[i][i + 3] = l[i + 3][i] = m12;
      l[i][i + 6] = l[i + 6][i] = m13;
      l[i + 3][i + 6] = l[i + 6][i + 3] = m23;
    }
    ASSERT_TRUE(svc::reduce_coils(l, red));
  }

  svc::Tcr coils(double lr) const {
    svc::Tcr t{};
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) t.ltinv[i][j] = red.ltinv[i][j];
      for (int m = 0; m < 4; ++m) t.kpsc[i][m] = red.kpsc[i][m];
    }
    svc::klc_from_lr(t, lr);
    return t;
  }

  // Ten stages, `nc0` of them in, with the coils of `lr`, stepped on
  // their own slots.
  struct Unit {
    Unit(const svc::Tcr& coils, const svc::Params& p, int nc0) : t(coils) {
      w.ncap = 10;
      svc::init_stages(w, s, svc::kLayout400, p, nc0, ntarget);
    }
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    svc::Stability step(const svc::Params& p, const svc::Controls& c, bool first) {
      return svc::svc_step(t, w, p, s, svc::kLayout400, c, first, req, dir, ntarget);
    }
    svc::Tcr t;
    svc::Swc w{};
    std::vector<double> slots = std::vector<double>(401, 0.0);
    kv::Slots s{slots.data(), 400};
    int req = 0, dir = 0, ntarget = 0;
  };

  // The largest state after `steps` steps from a small disturbance.
  double disturbed(const svc::Params& p, int nc0, int nsub, int steps) {
    Unit u(coils(p.lr), p, nc0);
    const kv::Slots& s = u.s;
    s[svc::slot::irea1] = 1e-3;
    s[svc::slot::vcap1] = 1.0;
    s[svc::slot::vcap3 + 1] = -1.0;
    const svc::Controls c{nsub, 1, 1, 0, kPi, 0.0, 0.0};  // gates cleared: valves stay blocked
    for (int n = 0; n < steps; ++n) u.step(p, c, n == 0);
    // ISEC, VSNB, IREA, VCAP of both groups (IPRI only integrates the rest).
    double peak = 0.0;
    for (const int first : {svc::slot::isec1, svc::slot::isec4})
      for (int k = first; k < first + 11; ++k) peak = std::max(peak, std::abs(s[k]));
    return peak;
  }

  // The largest snubber voltage of arm 1 over `steps` steps from a
  // disturbance of 1 kV, every arm conducting 1 kA forward into banks too
  // large to move (it settles at RON times 1 kA while the valve conducts).
  double conducting_snubber(const svc::Params& p, int nsub, int steps) {
    Unit u(coils(p.lr), p, 1);
    const kv::Slots& s = u.s;
    for (int k = 0; k < 3; ++k) {
      s[svc::slot::rfwd1 + k] = s[svc::slot::rfwd4 + k] = p.ron;
      s[svc::slot::irea1 + k] = s[svc::slot::irea4 + k] = 1.0;
    }
    for (int g = 0; g < 6; ++g) s[svc::slot::gates1 + g] = s[svc::slot::gates2 + g] = 1.0;
    s[svc::slot::vsnb1] = 1.0;
    const svc::Controls c{nsub, 1, 1, 1, kPi, 0.0, 0.0};  // the gates stay as set
    double peak = 0.0;
    for (int n = 0; n < steps; ++n) {
      u.step(p, c, n == 0);
      peak = std::max(peak, std::abs(s[svc::slot::vsnb1]));
    }
    return peak;
  }

  svc::Reduced red;
};

TEST_F(SvcStability, SmallestNsubIsWhereTheStepStopsGrowing) {
  struct Case {
    const char* what;
    double lr, cstage;
    int nc0, nsub_min;
  };
  // A 96.5 Mvar reactor: the blocked arm's own mode; no stage in arms of
  // 2 Mvar stages: the 5 % left of a stage against the transformer.
  for (const Case& c : {Case{"small reactor", 0.01490119078585777, 42.1e-6, 5, 3},
                        Case{"no stage", 0.02493427441773027, 8.67e-6, 0, 3},
                        Case{"reference", 0.02493427441773027, 42.1e-6, 5, 1}}) {
    const svc::Params p{c.lr, 1000.0, 0.1e-6, 0.01, 1e6, c.cstage, 0.05 * c.cstage, 1e5, {}};
    double carm[6];
    for (double& x : carm) x = svc::initial_arm_capacitance(p, c.nc0);
    const double blocked[6] = {p.roff, p.roff, p.roff, p.roff, p.roff, p.roff};
    const svc::Stability st = svc::state_stability(coils(p.lr), p, blocked, carm, 1);
    EXPECT_EQ(st.nsub_min, c.nsub_min) << c.what;
    EXPECT_TRUE(st.holds(c.nsub_min)) << c.what;
    EXPECT_FALSE(st.holds(c.nsub_min - 1)) << c.what;
    // One sub-step fewer grows a disturbance by orders of magnitude; the
    // smallest stable count keeps it bounded.
    if (c.nsub_min > 1) {
      EXPECT_GT(disturbed(p, c.nc0, c.nsub_min - 1, 300), 1e3) << c.what;
    }
    EXPECT_LT(disturbed(p, c.nc0, c.nsub_min, 300), 10.0) << c.what;
  }
}

// With banks too large to move, the fastest mode is the blocked arm alone:
// LR in series with ROFF bridged by RSN and CSN, whose two roots give the
// factor 1 + z + z^2 + z^3 directly.
TEST_F(SvcStability, BlockedArmAloneAgainstItsClosedForm) {
  const double lr = 0.01490119078585777, rsn = 1000.0, csn = 0.1e-6, roff = 1e6;
  const svc::Params p{lr, rsn, csn, 0.01, roff, 1.0, 0.05, 1e5, {}};
  const double carm[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  // Valve voltage roff (i - is) = rsn is + vs, snubber current is = C vs'.
  const double tr = -1.0 / (csn * (roff + rsn)) - roff * rsn / (lr * (roff + rsn));
  const double det = roff / ((roff + rsn) * csn * lr);
  const std::complex<double> root = std::sqrt(std::complex<double>(tr * tr / 4 - det));
  const auto factor = [](std::complex<double> z) { return std::abs(1.0 + z + z * z + z * z * z); };
  for (const int nsub : {1, 2}) {  // beyond, slower modes have the largest factor
    const double h = e_s1::delt / nsub;
    const double want = std::max(factor(h * (tr / 2 + root)), factor(h * (tr / 2 - root)));
    const double blocked[6] = {roff, roff, roff, roff, roff, roff};
    const svc::Stability st = svc::state_stability(coils(lr), p, blocked, carm, nsub);
    EXPECT_NEAR(st.growth, want, 1e-6 * want) << nsub;
    EXPECT_EQ(st.nsub_min, 3);
  }
}

// With a valve conducting, the snubber capacitor discharges through RSN
// and the valve alone: with the bank held, the arm's two roots (snubber
// voltage vs and reactor current i, RON parallel to RSN + CSN, in series
// with LR) give the factor of the three passes directly. A factor of 1.0067
// per sub-step (RSN 369 ohm, RSN*CSN at 0.738 of 50 us) is growth: the step
// multiplies a snubber disturbance by it, while 2 sub-steps hold it.
TEST_F(SvcStability, ConductingSnubberAgainstItsClosedForm) {
  const double lr = 0.02493427441773027, csn = 0.1e-6, ron = 0.01;
  const auto factor = [](std::complex<double> z) { return std::abs(1.0 + z + z * z + z * z * z); };
  for (const double rsn : {50.0, 250.0, 350.0, 369.0, 369.5}) {
    SCOPED_TRACE(rsn);
    const svc::Params p{lr, rsn, csn, ron, 1e6, 1.0, 0.05, 1e5, {}};
    const double carm[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    const double on[6] = {ron, ron, ron, ron, ron, ron};
    // vs' = (R i - vs) / (CSN (R + RSN)), LR i' = -R (RSN i + vs) / (R + RSN).
    const double a = -1.0 / (csn * (ron + rsn)), b = ron / (csn * (ron + rsn));
    const double c = -ron / (lr * (ron + rsn)), d = -ron * rsn / (lr * (ron + rsn));
    const std::complex<double> disc = std::sqrt(std::complex<double>(0.25 * (a - d) * (a - d) + b * c));
    const std::complex<double> roots[2] = {0.5 * (a + d) + disc, 0.5 * (a + d) - disc};
    const auto worst = [&](int n) {
      return std::max(factor(roots[0] * e_s1::delt / double(n)), factor(roots[1] * e_s1::delt / double(n)));
    };
    int need = 1;
    while (worst(need) > 1.0) ++need;
    const svc::Stability st = svc::state_stability(coils(lr), p, on, carm, 1);
    EXPECT_EQ(st.nsub_min, need);
    if (need > 1) {
      EXPECT_NEAR(st.growth, worst(1), 1e-6 * worst(1));
      EXPECT_EQ(st.arm_mode, svc::ArmMode::snubber);
    }
    if (rsn == 369.0) {
      EXPECT_GT(st.growth, 1.0);  // within 1 % of bounded, and still growth
      EXPECT_LT(st.growth, 1.01);
    }
  }
  const svc::Params p{lr, 369.0, csn, ron, 1e6, 1.0, 0.05, 1e5, {}};
  EXPECT_GT(conducting_snubber(p, 1, 1000), 100.0);
  EXPECT_LE(conducting_snubber(p, 2, 1000), 1.0);
}

// A stage switch judges the state it leaves: with ten stages of a tenth of
// 20 Mvar, the arms hold with one stage each and NSUB 1, but the last stage
// leaving (all arms at once, no current anywhere) leaves them at 5 % of a
// stage, which needs 3 sub-steps with the valves conducting; the step stops
// at the switch and returns the finding. Set-up judges every count alike.
TEST_F(SvcStability, StageSwitchThatLeavesAStateTheSubStepsCannotHold) {
  const double lr = 0.02493427441773027, cstage = 8.668569885179485e-6;
  const svc::Params p{lr, 1000.0, 0.1e-6, 0.01, 1e6, cstage, 0.05 * cstage, 1e5, {}};
  const svc::Tcr t0 = coils(lr);
  const svc::Stability all = svc::reachable_stability(t0, p, 10, 1);
  EXPECT_EQ(all.nsub_min, 3);
  EXPECT_EQ(all.valves, svc::Valves::conducting);
  for (const int n : all.stages) EXPECT_EQ(n, 0);

  Unit u(t0, p, 1);
  u.req = -1;
  const int one[6] = {1, 1, 1, 1, 1, 1};
  EXPECT_TRUE(svc::valve_stability(u.t, p, u.w.carm, one, 1).holds(1));
  const svc::Controls c{1, 1, 1, 0, kPi, 0.0, 0.0};
  const svc::Stability st = u.step(p, c, true);
  EXPECT_FALSE(st.holds(1));
  EXPECT_EQ(st.nsub_min, 3);
  for (const int n : st.stages) EXPECT_EQ(n, 0);
}

}  // namespace

// ----------------------------------------------------------------- guard

// The energy a run may hold: above the rated bound only within twice the
// energy taken in at the terminals (the account just under and far above
// half the rated bound, negative, not a number).
TEST(SvcGuard, EnergyLimitIsTheRatedBoundOrTwiceTheEnergyTakenIn) {
  struct Case {
    double rated, taken, limit;
  };
  const double nan = std::nan("");
  for (const Case& c : {Case{10.0, 1.0, 10.0}, Case{10.0, 4.99, 10.0}, Case{10.0, 50.0, 100.0},
                        Case{10.0, -3.0, 10.0}, Case{10.0, nan, 10.0}}) {
    EXPECT_EQ(svc::energy_limit(c.rated, c.taken), c.limit) << c.rated << " " << c.taken;
  }
}

// The account of energy taken in: trapezoidal over the step's terminal
// power, opened with the energy held at time zero and where it holds zero
// (a snapshot of an earlier build, whose slot is empty).
TEST(SvcGuard, AccountOfEnergyTakenIn) {
  e_s1::delt = 50e-6;
  std::vector<double> slots(240, 0.0);
  const kv::Slots s(slots.data(), 240);
  struct Case {
    bool timezero;
    double account, want;
  };
  for (const Case& c : {Case{true, 7.0, 0.25}, Case{false, 0.0, 0.25},
                        Case{false, 7.0, 7.0 + 0.5 * 50e-6 * (3.0 + 5.0)}}) {
    e_s1::timezero = c.timezero;
    s[svc::slot::taken_in] = c.account;
    EXPECT_EQ(svc::take_in(s, 3.0, 5.0, 0.25), c.want) << c.timezero << " " << c.account;
    EXPECT_EQ(s[svc::slot::taken_in], c.want);
  }
  e_s1::timezero = false;
}
