/*
 * Turns terminal voltages into the twelve valve gates, and moves capacitor stages in and out of
 * the six arms. For the gates, firctl has pll2 advance the loop angle kept in the slots, then
 * tests shifted copies of it against alpha. For the stages, stage_operation turns a request into a
 * direction and target and calls capsw per arm, where a switch recomputes the charges and has
 * balance reset the bank voltages.
 */
#include "machines/svc_firing.h"

#include <cmath>

#include "controls/continuous.h"
#include "state/e_s1.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kThirdTurn = 2.094395102393195;
constexpr double kFiveSixthsPi = 2.6179938779914953;

// A reference angle brought back into [0, 2 pi] once.
double behind(double a, double b) {
  const double d = a - b;
  return d < 0.0 ? d + kTwoPi : d;
}
double ahead(double a, double b) {
  const double d = a + b;
  return d > kTwoPi ? d - kTwoPi : d;
}


// Bank voltages of one delta group after a charge change: the loop charge
// settles so that the arm voltages sum to zero.
void balance(const svc::Swc& w, int first, double& v1, double& v2) {
  // Each arm gives up the same charge x, so v = (q - x) / c. With every c = 1 and q = 3, 0, 0: d =
  // 1/3, v1 = 2, v2 = -1, leaving -1 for the third arm.
  const double* c = w.carm + first;
  const double* q = w.qarm + first;
  const double d = 1.0 / (1.0 / c[0] + 1.0 / c[1] + 1.0 / c[2]);
  const double w1 = d * (q[0] * (1.0 / c[1] + 1.0 / c[2]) - q[1] / c[1] - q[2] / c[2]);
  const double w2 = d * (q[1] * (1.0 / c[2] + 1.0 / c[0]) - q[2] / c[2] - q[0] / c[0]);
  v1 = w1 / c[0];
  v2 = w2 / c[1];
}

}  // namespace

void pll2(double va, double vb, double vc, double& sint, double& cost, double kp, double ki,
          double vbase, double f0, double& theta, kv::Slots s) {
  theta = s[29];
  sint = std::sin(theta);
  cost = std::cos(theta);
  const double val = (va - 0.5 * (vb + vc)) * 0.816496580927726 / vbase;
  const double vbe = (vb - vc) * 0.707106781186548 / vbase;
  // With balanced voltages this is zero when theta passes 0 as va rises through zero.
  const double e = sint * vbe + cost * val;
  const double integral = s[30] + e_s1::delt * e;
  s[30] = integral;
  const double w0 = kTwoPi * f0;
  const double w = limit(0.8 * w0, 1.2 * w0, kp * e + ki * integral + w0);
  theta += e_s1::delt * w;
  if (theta >= kTwoPi) theta -= kTwoPi;
  s[29] = theta;
}

void firctl(double alpha, double kp, double ki, int enable, double va, double vb, double vc,
            kv::Slots s) {
  double sint = 0.0, cost = 0.0, theta = 0.0;
  pll2(va, vb, vc, sint, cost, kp, ki, 100.0, 60.0, theta, s);
  double ref[12];
  for (int g = 0; g < 2; ++g) {
    const double base = g == 0 ? theta : behind(theta, kFiveSixthsPi);
    double* r = ref + 6 * g;
    r[0] = base;
    r[1] = behind(base, kThirdTurn);
    r[2] = ahead(base, kThirdTurn);
    r[3] = behind(base, kPi);
    r[4] = behind(r[1], kPi);
    r[5] = behind(r[2], kPi);
  }
  for (int v = 0; v < 6; ++v) {
    // With alpha 1.8 and theta 2.0, valve 1 fires; valve 4 has reference 5.14, beyond pi, and
    // stays off.
    const auto gate = [&](double r) { return enable >= 1 && alpha < r && r < kPi ? 1.0 : 0.0; };
    s[1 + v] = gate(ref[v]);
    s[31 + v] = gate(ref[6 + v]);
  }
}

void capsw(svc::Swc& w, int k, int ntarget, double cstage, double cmin, int dir, int& flag) {
  flag = 0;
  const int a_ = k - 1;
  const int n = w.ncarm[a_];
  if (n < 0 || n > w.ncap) return;
  const double a = svc::arm_voltage(w, a_);
  double b = 0.0;
  if (n < w.ncap) {
    // Voltage between the arm and the next stage. Idle calls store it too, so an operation's first
    // piece can already detect a sign change.
    b = a - w.vstg[a_][n];
    if (dir == 0) {
      w.vprev[a_] = b;
      return;
    }
  }
  if (n == ntarget) return;
  if (dir > 0) {
    if (n >= w.ncap) return;
    if (w.vprev[a_] * b >= 0.0) {
      w.vprev[a_] = b;
      return;
    }
  } else if (dir < 0) {
    if (n <= 0) return;
    // A stage leaves only once the arm current is zero or has reversed.
    if (w.icapp[a_] * w.icap[a_] > 0.0) return;
  } else {
    return;  // no operation: nothing to switch towards
  }
  // An incoming stage adds its trapped charge; the last one out leaves CMIN times the arm voltage
  // behind.
  for (int i = 0; i < 6; ++i) w.qarm[i] = w.carm[i] * svc::arm_voltage(w, i);
  if (dir > 0)
    w.qarm[a_] += w.vstg[a_][n] * cstage;
  else
    w.qarm[a_] -= (n > 1 ? cstage : cstage - cmin) * a;
  w.carm[a_] = svc::stage_capacitance(cstage, cmin, n + dir);
  balance(w, 0, w.vcap[0], w.vcap[1]);
  balance(w, 3, w.vcap[2], w.vcap[3]);
  // The removed stage keeps this voltage for its next switch-in.
  if (dir < 0) w.vstg[a_][n - 1] = a;
  w.ncarm[a_] = n + dir;
  flag = 1;
}

int stage_operation(svc::Swc& w, const svc::Params& p, int& req, int& dir, int& ntarget,
                    int& changed) {
  // A request arriving mid-operation is dropped, not queued.
  if (dir != 0) req = 0;
  if (req > 0) req = 1;
  if (req < 0) req = -1;
  if ((req == 1 && ntarget >= w.ncap) || (req == -1 && ntarget <= 0)) req = 0;
  if (req != 0 && dir == 0) {
    ntarget += req;
    dir = req;
  }
  int switched = 0;
  for (int k = 1; k <= 6; ++k) {
    int flag = 0;
    capsw(w, k, ntarget, p.cstage, p.cmin, dir, flag);
    switched += flag;
  }
  if (req != 0 || dir != 0) {
    bool done = true;
    for (int k = 0; k < 6; ++k) done = done && w.ncarm[k] == ntarget;
    if (done) {
      dir = 0;
      req = 0;  // one request, one operation
    }
    changed = switched;
  }
  return switched;
}
