// Classic continuous-system functions: state in consecutive model-store slots.
#include "controls/continuous.h"

#include <algorithm>
#include <cmath>

#include "controls/block_support.h"
#include "state/e_s1.h"

namespace {

// Samples of a delay line: at least one, at most N, never more than the
// store could hold (a larger count then ends the run with the store report).
int delay_samples(double t, int n) {
  // With T = 1 ms, delt = 50 us and N = 10 the quotient 20 is cut to 10, and sample_interval then
  // spreads the ring over T at 100 us a sample.
  const int k = std::max(1, std::min(n, kv::nint(t / e_s1::delt)));
  return std::min(k, static_cast<int>(e_s2::stor.size()) + 1);
}

// Sample interval; a delay of zero or less samples every step.
double sample_interval(double t, int k) { return t > 0.0 ? t / k : e_s1::delt; }

// The ring position kept in slot 2 is a store index; one that does not
// address the ring (a damaged snapshot) starts the ring over.
int ring_position(const kv::Slots& s, int ring) {
  const int base = e_s2::nexc - s.size();  // nexc on entry
  const long long q = static_cast<long long>(kv::nint(s[2])) - base;
  return q >= 3 && q < 3 + ring ? static_cast<int>(q) : 3;
}

// Trapezoidal rule: slot 1 keeps the last half-step share, slot 2 the last output, slot 3 delt /
// 2. With delt = 1 ms, T = 0.1 and a steady X of 1 each half is 0.005, so Y climbs 0.01 a step.
double intgl3_on(const kv::Slots& s, double y0, double ymin, double ymax, double t, double x) {
  const double tp = std::fabs(t) < 1e-20 ? 1.0 : t;
  if (e_s1::timezero) {
    s[3] = e_s1::delt * 0.5;
    s[1] = s[3] * x / tp;
  }
  const double c = s[3] * x / tp;
  double y = e_s1::timezero ? y0 : s[1] + s[2] + c;
  s[1] = c;
  if (y > ymax) y = ymax;
  if (y < ymin) y = ymin;
  // The limited value is what is stored, so the integral does not wind up past YMIN or YMAX.
  s[2] = y;
  return y;
}

}  // namespace

// With crossed limits (lo > hi) an x above hi gives hi and any smaller x gives lo.
double limit(double lo, double hi, double x) {
  if (x > hi) return hi;
  if (x < lo) return lo;
  return x;
}

double delay(double t, int n, double x) {
  const int k = delay_samples(t, n);
  const kv::Slots s = kv::model_slots(k + 2);
  const double h = sample_interval(t, k);
  if (e_s1::timezero) {
    s[1] = h;
    s[2] = e_s2::nexc - s.size() + 3;
    for (int j = 3; j <= k + 2; ++j) s[j] = x;
  }
  int q = ring_position(s, k);
  // Read before the write below: this slot holds the oldest sample and is the one X replaces.
  const double y = s[q];
  if (e_s1::time >= s[1]) {
    s[1] += h;
    s[q] = x;
    q = q == k + 2 ? 3 : q + 1;
    s[2] = e_s2::nexc - s.size() + q;
  }
  return y;
}

// Slot 1 counts down to the next sample while the output slides from the oldest sample to the next
// oldest. With h = 4 delt and c = delt left, Y is 0.25 s[q] + 0.75 s[qn]; this pair is why the
// ring has one slot more than in delay.
double delayi(double t, int n, double x) {
  const int k = delay_samples(t, n);
  const kv::Slots s = kv::model_slots(k + 3);
  const double h = sample_interval(t, k);
  if (e_s1::timezero) {
    s[1] = h;
    s[2] = e_s2::nexc - s.size() + 3;
    for (int j = 3; j <= k + 3; ++j) s[j] = x;
  }
  double c = s[1];
  int q = ring_position(s, k + 1);
  const int qn = q == k + 3 ? 3 : q + 1;
  const double y = (c * s[q] + (h - c) * s[qn]) / h;
  if (c <= 0.0) {
    // Adding h carries any small negative remainder into the next interval, so sampling does not
    // drift.
    c += h;
    s[q] = x;
    s[2] = e_s2::nexc - s.size() + qn;
  }
  s[1] = c - e_s1::delt;
  return y;
}

double deriv1(double g, double x) {
  const kv::Slots s = kv::model_slots(1);
  const double u = g * x;
  if (e_s1::timezero) s[1] = u;
  const double y = (u - s[1]) / e_s1::delt;
  s[1] = u;
  return y;
}

double difpl2(double t, double x) {
  const kv::Slots s = kv::model_slots(2);
  const double dt = e_s1::delt;
  if (e_s1::timezero) {
    s[1] = x;
    s[2] = 0.0;
  }
  double y;
  // Short time constants use the exponential form, longer ones the trapezoidal rule, which needs
  // the last difference from slot 2. A zero T gives a = 1: the lag equals X and the output is 0.
  if (std::fabs(t) <= 5.0 * dt) {
    const double a = std::fabs(t) < 1e-20 ? 1.0 : 1.0 - std::exp(-dt / t);
    y = s[1] + (x - s[1]) * a;
  } else {
    const double b = (dt * 0.5) / t;
    y = (s[1] + (s[2] + x) * b) / (b + 1.0);
  }
  s[1] = y;
  s[2] = x - y;
  return x - y;
}

double intgl3(double y0, double ymin, double ymax, double t, double x) {
  return intgl3_on(kv::model_slots(3), y0, ymin, ymax, t, x);
}

double pi3(double kp, double ti, double ymin, double ymax, double y0, double x) {
  const kv::Slots s = kv::model_slots(3);
  if (e_s1::timezero) s[1] = s[2] = s[3] = 0.0;
  const double i = intgl3_on(s, y0, ymin, ymax, ti, x);
  return limit(ymin, ymax, kp * x + i);
}

double cmpxp5(int itype, double g, double zeta, double w, double x) {
  const kv::Slots s = kv::model_slots(5);
  const double dt = e_s1::delt, om = std::fabs(w);
  if (e_s1::timezero) {
    // The damping is fixed here for the run: later changes of ZETA are not seen, while W is still
    // read on each step below. A ZETA of 2 becomes 0.25.
    const double z = std::fabs(zeta) > 1.0 ? 0.5 / std::fabs(zeta) : zeta;
    s[1] = s[2] = s[4] = 0.0;
    s[3] = g * x;
    s[5] = z + om * dt;
  }
  const double f = g * x - 2.0 * s[5] * s[2] - s[3];
  double y;
  switch (itype) {
    case 2: y = s[2]; break;
    case 3: y = f; break;
    case 4: y = s[3] + s[2]; break;
    case 5: y = s[3] + f; break;
    case 6: y = s[2] + f; break;
    case 7: y = s[3] - s[2]; break;
    case 8: y = s[3] - f; break;
    case 9: y = s[2] - f; break;
    default: y = s[3]; break;
  }
  // Both old values are copied first: slot 3 must advance on the old slot 2, and slots 1 and 4
  // keep them for the two-step formula.
  const double s2 = s[2], s3 = s[3];
  s[2] = 1.333333 * s2 - 0.3333333 * s[1] + 0.6666667 * dt * om * f;
  s[3] = 1.333333 * s3 - 0.333333 * s[4] + 0.6666667 * dt * om * s2;
  s[1] = s2;
  s[4] = s3;
  return y;
}

double realp2(double g, double t, double x) {
  const kv::Slots s = kv::model_slots(2);
  const double u = g * x, dt = e_s1::delt;
  if (e_s1::timezero) {
    s[1] = 0.0;
    s[2] = u;
  }
  double y;
  if (std::fabs(t) <= 5.0 * dt) {
    const double a = std::fabs(t) < 1e-20 ? 1.0 : 1.0 - std::exp(-dt / t);
    y = s[2] + (u - s[2]) * a;
  } else {
    const double b = (dt * 0.5) / t;
    y = (s[2] + (s[1] + u) * b) / (b + 1.0);
  }
  s[1] = u - y;
  s[2] = y;
  return y;
}

// For a nonzero T2 the function is split into a direct part T1 / T2 and a lag of gain 1 - T1 / T2
// held in slot 2. With T1 = 1 and T2 = 4 a steady u gives 0.25 u + 0.75 u = u.
double ldlag2(double t1, double t2, double g, double x) {
  const kv::Slots s = kv::model_slots(2);
  const double u = g * x, dt = e_s1::delt;
  if (e_s1::timezero) {
    s[1] = 0.0;
    s[2] = std::fabs(t2) < 1e-20 ? u : (1.0 - t1 / t2) * u;
  }
  double y;
  if (std::fabs(t2) <= 5.0 * dt) {
    if (std::fabs(t2) < 1e-20) {
      y = u + (u - s[2]) * t1 / dt;
      s[2] = u;
      s[1] = u;
    } else {
      const double r = 1.0 / t2;
      const double v = (1.0 - t1 * r) * u;
      const double w = s[2] + (v - s[2]) * (1.0 - std::exp(-dt * r));
      y = t1 * u * r + w;
      s[2] = w;
      s[1] = (v - w) * r;
    }
  } else {
    const double y0 = t1 * u / t2;
    const double d = (u - y0 - s[2]) / t2;
    y = s[2] + y0;
    s[2] = s[2] + (dt * 0.5) * (s[1] + d);
    s[1] = d;
  }
  return y;
}

// The largest moves per step are worked out at time zero only: 10 per second at delt = 1 ms allows
// 0.01 a step, and later changes of the rates are not seen.
double ramp3(double rup, double rdn, double x) {
  const kv::Slots s = kv::model_slots(3);
  if (e_s1::timezero) {
    s[1] = e_s1::delt * rup;
    s[2] = e_s1::delt * rdn;
    s[3] = x;
  }
  const double d = x - s[3];
  double y;
  if (d < 0.0)
    y = std::fabs(d) <= s[2] ? x : s[3] - s[2];
  else
    y = d <= s[1] ? x : s[3] + s[1];
  s[3] = y;
  return y;
}

// Slot 1 is the switch-on time, slot 2 the earliest switch-off, slot 3 the started flag. With A <=
// B from t = 1, TD = 0.1 and TW = 0.2 the output is on from 1.1 to at least 1.3, then until A > B.
// Once started, A and B are not looked at before slot 2 has passed.
double timer3(double td, double tw, double a, double b, double yoff, double yon) {
  const kv::Slots s = kv::model_slots(3);
  const double t = e_s1::time;
  // A start re-evaluates once: the new times then decide.
  for (int pass = 0;; ++pass) {
    if (t < s[1]) return yoff;
    if (t < s[2]) {
      s[2] = s[1] + tw;
      return yon;
    }
    if (a > b) {
      s[3] = 0.0;
      return yoff;
    }
    if (s[3] > 0.5 || pass > 0) {
      s[2] = s[1] + tw;
      return yon;
    }
    s[1] = t + td;
    s[2] = s[1] + tw;
    s[3] = 1.0;
  }
}

double ramp2st(double x, double x1, double y1, double x2, double y2) {
  if (x <= x1) return y1;
  if (x < x2 && std::fabs(x2 - x1) > 1e-20) return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
  return y2;
}

// Unlike ramp3 this reads the rates on each step and by magnitude, so their sign does not matter.
// At time zero the input is its own previous value and passes unchanged.
void rate_limiter(double rup, double rdn, double x, double& y) {
  const kv::Slots f = kv::storf_slots(1);
  const double p = e_s1::timezero ? x : f[1];
  const double d = x - p, dt = e_s1::delt;
  if (d < 0.0)
    y = std::fabs(d) <= dt * std::fabs(rdn) ? x : p - dt * std::fabs(rdn);
  else
    y = d <= dt * std::fabs(rup) ? x : p + dt * std::fabs(rup);
  f[1] = y;
}
