// Power-electronics control blocks.
#include "controls/pe_control.h"

#include <algorithm>
#include <cmath>

#include "controls/block_support.h"
#include "controls/continuous.h"
#include "hostlink/messages.h"
#include "state/e_s1.h"
#include "state/e_warn.h"

namespace {

// Tracks the angle and frequency of three-phase voltages, and supplies firing angles, sampling and
// table lookup. Each oscillator scales the voltages into a two-axis vector, compares it with its
// stored angle, feeds the error through a proportional and integral term, limits the frequency and
// advances the angle by one step. The stored angle and integral carry the loop from step to step,
// so an oscillator has to run in every step. The configured oscillator needs its _cfg call first.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeg = 57.29577951308232;
constexpr double kToHz = 0.159154943091895;

struct Vec {
  double alpha, beta;
};

// With kAlpha and kBeta a balanced set of phase peak 1 gives a vector of length 1.2247, its
// line-to-line rms value. That is the base for which the scaled length becomes 1.
Vec space_vector(double va, double vb, double vc, double r, double ka, double kb) {
  return {r * (va - 0.5 * (vb + vc)) * ka, r * (vb - vc) * kb};
}

constexpr double kAlpha = 1.414213562373095 * 0.577350269189626;
constexpr double kBeta = 0.707106781186548;

// Measured angle of (alpha, beta) seen from theta; 0 for a vector below tiny.
double measured(const Vec& v, double theta, double tiny) {
  // For a vector at angle p the result is p + pi/2 - theta, so with no offset the loop locks where
  // va follows sin(theta).
  const double y = std::cos(theta) * v.alpha + std::sin(theta) * v.beta;
  const double x = v.alpha * std::sin(theta) - std::cos(theta) * v.beta;
  if (std::fabs(y) < tiny && std::fabs(x) < tiny) return 0.0;
  return std::atan2(y, x);
}

double snap(double theta, double d) {
  theta += d;
  // Corrects by one turn at most, so theta + d has to lie within a turn of the range.
  if (theta <= 0.0) theta += kTwoPi;
  if (theta >= kTwoPi) theta -= kTwoPi;
  return theta;
}

void angle_error_pll(double lo, double hi, double va, double vb, double vc, double kp, double ki,
                     double vbase, double f0, double phi, double tsnap, double& theta_out,
                     double& err, double& f) {
  const kv::Slots s = kv::model_slots(3);
  const double dt = e_s1::delt, w0 = kTwoPi * f0;
  // vbase is read at time zero only; later changes have no effect.
  if (e_s1::timezero) s[3] = 1.0 / vbase;
  double theta = s[1];
  const Vec v = space_vector(va, vb, vc, s[3], kAlpha, kBeta);
  const double d = measured(v, theta, 1e-6) - phi;
  // Moving theta by d removes the whole error at once. err and the integral still use d as
  // measured before the move.
  if (e_s1::time <= tsnap) theta = snap(theta, d);
  err = d * kDeg;
  s[2] += d * dt;
  // With f0 = 50 and bounds 0.8 and 1.2, the frequency stays within 40 to 60.
  const double w = limit(lo * w0, hi * w0, w0 + ki * s[2] + kp * d);
  theta += dt * w;
  if (theta >= kTwoPi) theta -= kTwoPi;
  s[1] = theta;
  theta_out = theta;
  f = w * kToHz;
}

}  // namespace

void tvekt3(double va, double vb, double vc, double kp, double ki, double vbase, double f0,
            double& f, double& theta_out, double& err) {
  const kv::Slots s = kv::model_slots(3);
  const double dt = e_s1::delt, w0 = kTwoPi * f0;
  if (e_s1::timezero) {
    s[3] = 1.0 / vbase;
    // One step behind zero, so that the first advance at nominal frequency brings the angle to 0.
    s[1] = -f0 * dt * kTwoPi;
  }
  double theta = s[1];
  const Vec v = space_vector(va, vb, vc, s[3], 0.816496580927726, 0.707106781186547);
  const double e = std::cos(theta) * v.alpha + std::sin(theta) * v.beta;
  // Taking at least |e| keeps the asin argument within -1 to 1 for short vectors. At vector length
  // 1, e = 0.5 gives an error of 30 degrees.
  const double m = std::max(std::fabs(e), v.alpha * v.alpha + v.beta * v.beta);
  err = std::fabs(e) >= 1e-10 ? std::asin(e / m) * kDeg : 0.0;
  s[2] += e * dt;
  const double w = limit(0.8 * w0, 1.2 * w0, w0 + ki * s[2] + kp * e);
  theta += w * dt;
  if (theta >= kTwoPi) theta -= kTwoPi;
  s[1] = theta;
  theta_out = theta;
  f = w * kToHz;
}

void tveka3(double va, double vb, double vc, double kp, double ki, double vbase, double f0,
            double phi, double tsnap, double& theta, double& err, double& f) {
  angle_error_pll(0.8, 1.2, va, vb, vc, kp, ki, vbase, f0, phi, tsnap, theta, err, f);
}

void tvekn3(double va, double vb, double vc, double kp, double ki, double vbase, double f0,
            double phi, double tsnap, double& theta, double& err, double& f) {
  angle_error_pll(0.5, 1.5, va, vb, vc, kp, ki, vbase, f0, phi, tsnap, theta, err, f);
}

void tveka1_cfg(double vbase, double f0) {
  const kv::Slots c = kv::rtcf_slots(2);
  // A base of practically 0 leaves the voltages unscaled.
  c[1] = vbase > 1e-20 ? 1.0 / vbase : 1.0;
  c[2] = f0 * kTwoPi;
}

void tveka1_exe(double va, double vb, double vc, double kp, double ki, double phi, double tsnap,
                double upper, double lower, double& theta_out, double& err, double& f) {
  const kv::Slots c = kv::rtcf_slots(2);
  const kv::Slots s = kv::storf_slots(2);
  // Bad bounds are replaced for this call only, so the warning is raised again in each step that
  // passes them.
  if (upper <= 1.0) {
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "Upper tracking boundary must be greater than 1.0");
    upper = 1.2;
  }
  if (lower >= 1.0 || lower <= 0.0) {
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "Lower tracking boundary must be positive, but smaller than 1.0");
    lower = 0.8;
  }
  const double dt = e_s1::delt, w0 = c[2];
  double theta = s[1];
  const Vec v = space_vector(va, vb, vc, c[1], kAlpha, kBeta);
  const double d = measured(v, theta, 1e-32) - phi;
  if (e_s1::time <= tsnap) theta = snap(theta, d);
  // The angle is stored after its advance without wrapping, so the wrap is made here on the next
  // call. The output is the angle before the advance.
  if (theta >= kTwoPi) theta -= kTwoPi;
  err = d * kDeg;
  s[2] += d * dt;
  const double w = limit(lower * w0, upper * w0, w0 + ki * s[2] + kp * d);
  theta_out = theta;
  s[1] = theta + dt * w;
  f = w * kToHz;
}

void tvpuln(int unit, double* a) {
  if (unit != 0) {
    a[0] *= kDeg;
    for (int k = 1; k < 6; ++k) {
      // Each angle follows from the one before: 30 gives 330, 270, 210, 150 and 90. One added turn
      // is enough when the first angle lies within a turn.
      a[k] = a[k - 1] - 60.0;
      if (a[k] < 0.0) a[k] += 360.0;
    }
  } else {
    for (int k = 1; k < 6; ++k) {
      a[k] = a[k - 1] - 1.047197551196598;
      if (a[k] < 0.0) a[k] += kTwoPi;
    }
  }
}

double samp5(double x, double f, int pulse, double ptime, int mode) {
  const kv::Slots s = kv::model_slots(5);
  const double dt = e_s1::delt, t = e_s1::time;
  if (e_s1::timezero) s[2] = s[3] = x;
  if (mode == 0) {
    bool fresh = false;
    if (std::fabs(s[5] - f) > 1e-6 || e_s1::timezero) {
      // The period is never shorter than a step, and a frequency near 0 or below gives one so long
      // that sampling practically stops.
      s[4] = f >= 1e-10 ? std::max(1.0 / f, dt) : 1e10;
      s[5] = f;
      fresh = true;
    }
    const double next = s[1] + s[4];
    const double d = t - next;
    if (d > -1e-6 * dt) {
      // Steps back to the clock instant: with a previous x of 2, a present x of 6 and d a quarter
      // step, the held value is 5. After a frequency change x is taken as it is.
      s[3] = fresh ? x : x + (s[2] - x) * std::max(d / dt, 0.0);
      // Set to the due time, not to t, so the clock does not drift.
      s[1] = next;
    }
  } else if (pulse > 0) {
    s[3] = ptime >= 0.0 && ptime < dt ? x + (s[2] - x) * (ptime / dt) : x;
  }
  s[2] = x;
  return s[3];
}

double aplin(int n, const double* xt, const double* yt, double x) {
  if (n < 1) return 0.0;
  if (n == 1) return yt[0];
  int k = 0;  // 1-based segment end
  // Needs xt in ascending order. The search starts at the second point, so x below the table
  // extends the first segment, and x above it the last: points (0, 0) and (10, 5) give 6 at x =
  // 12.
  for (int j = 2; j <= n; ++j)
    if (xt[j - 1] >= x) {
      k = j;
      break;
    }
  const bool matched = k != 0;
  if (!matched) k = n;
  const double dx = xt[k - 1] - xt[k - 2];
  // On a vertical step the lower point's value is used, or the last value when x is past the
  // table.
  if (dx < 1e-20) return matched ? yt[k - 2] : yt[n - 1];
  return yt[k - 2] + (yt[k - 1] - yt[k - 2]) * (x - xt[k - 2]) / dx;
}
