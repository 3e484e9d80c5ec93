// Control blocks with an enable input: catch-up over the skipped steps.
#include "controls/enabled.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "controls/block_support.h"
#include "controls/continuous.h"
#include "state/e_s1.h"

namespace {

// ---- model-store family ----------------------------------------------------

// Steps since the last update, this one included. The count kept is held
// to what a run can reach, whatever a damaged snapshot left.
int steps_since_update(const kv::Slots& s) { return std::clamp(kv::nint(s[6]), 0, INT_MAX - 1) + 1; }

// Disabled step: hold (or take the reset), count the step.
double hold(const kv::Slots& s, double x, double yr, int reset, int m) {
  if (reset == 1) {
    // Both values change together, so the next enabled step continues from YR and measures the
    // input change from this X.
    s[1] = x;
    s[2] = yr;
  }
  s[6] = m;
  return s[2];
}

// The coefficient is kept per (T, m): a new one only when either moved.
bool coefficient_stale(const kv::Slots& s, double t, int m) {
  // In a zeroed store slot 7 is 0 while m is at least 1, so the first enabled step computes its
  // coefficient.
  return std::fabs(t - s[3]) >= 1e-10 || kv::nint(s[7]) != m;
}

// Exponential factor and 1/T' of the high-pass and lead-lag, T' >= delt.
void lag_coefficients(const kv::Slots& s, double t, int m) {
  if (!coefficient_stale(s, t, m)) return;
  const double dt = e_s1::delt;
  // Times shorter than a step are raised to delt, which bounds 1/T'. With delt = 50 us and T = 10
  // us the factor for m = 1 is exp(-1), about 0.37.
  const double r = 1.0 / (std::fabs(t) >= dt ? t : dt);
  s[3] = t;
  s[4] = std::exp(-dt * m * r);
  s[5] = r;
  s[7] = m;
}

// One trapezoid spans all m steps, from the last stored input to this one. After three skipped
// steps of 1 ms, T = 0.1 gives a factor of 0.02, and a steady X of 1 adds 0.04. A zero T gives
// factor 0, so the output stays put.
double vintgl8_on(const kv::Slots& s, double yr, double ymin, double ymax, double t, double x,
                  int reset, int enab) {
  const int m = steps_since_update(s);
  if (enab != 1) return hold(s, x, yr, reset, m);
  if (coefficient_stale(s, t, m)) {
    s[3] = t;
    s[4] = std::fabs(t) < 1e-20 ? 0.0 : e_s1::delt * m * 0.5 / t;
    s[7] = m;
  }
  double y = reset == 1 ? yr : (s[1] + x) * s[4] + s[2];
  if (y > ymax) y = ymax;
  if (y < ymin) y = ymin;
  s[1] = x;
  s[2] = y;
  s[6] = 0.0;
  return y;
}

// ---- component-store family -------------------------------------------------

enum class Kind { pole, diff, leadlag };

// The callers fill this by position, so the member order is part of their contract: a swap of two
// neighbouring doubles would still compile.
struct PoleArgs {
  int reset, enab, limit;
  double t1, t2, g, x, yr, ymin, ymax;
};

double pole_block(Kind kind, const PoleArgs& a) {
  const int nf = kind == Kind::leadlag ? 6 : 5;
  const kv::Slots f = kv::storf_slots(nf);  // f[1] = f0 ... f[nf] = output
  const kv::SlotView<int> i = kv::stori_slots(2);
  double& out = f[nf];
  // A gain of about zero makes l zero instead of dividing by it; resets and limits then act on a
  // state of 0.
  const double l = std::fabs(a.g) > 1e-38 ? 1.0 / a.g : 0.0;
  const int m = i[1] + 1;
  const bool limited = a.limit != 0;

  if (a.enab == 0) {
    if (a.reset != 0) {
      const double v = l * (limited ? limit(a.ymin, a.ymax, a.yr) : a.yr);
      f[2] = v;
      out = a.g * v;
    } else if (e_s1::timezero) {
      if (kind == Kind::diff) {
        out = a.g * (limited ? l * limit(a.ymin, a.ymax, 0.0) : 0.0);  // f1 kept
      } else {
        const double v = limited ? l * limit(a.ymin, a.ymax, a.g * a.x) : a.g * l * a.x;
        f[2] = v;
        out = a.g * v;
      }
    }
    // The previous input in f[1] is left alone while disabled, so the first enabled step sees the
    // whole change since the last enabled one.
    i[1] = m;
    return out;
  }

  const double dt = e_s1::delt;
  if (std::fabs(a.t2 - f[3]) >= 1e-10 || i[2] != m) {
    const bool none = std::fabs(a.t2) < 1e-20;
    const double u = none ? 0.0 : std::exp(-dt * m / a.t2);
    f[3] = a.t2;
    f[4] = u;
    i[2] = m;
    // Without a lag the lead part becomes a difference over the elapsed time: delt = 1 ms, m = 2
    // and T1 = 0.01 turn an input change of 0.1 into 0.01 * 500 * 0.1 = 0.5.
    if (kind == Kind::leadlag) f[5] = none ? 1.0 / (dt * m) : u / a.t2;
  }
  const double u = f[4];
  double v;
  if (a.reset != 0) {
    v = a.yr * l;
  } else if (e_s1::timezero) {
    v = kind == Kind::diff ? 0.0 : a.g * a.x * l;
  } else if (kind == Kind::pole) {
    // Exact step response with X taken as constant over the m steps: five steps of 1 ms at T = 10
    // ms give u = 0.607, so a state of 0 moves to 0.393 for X = 1.
    v = f[2] * u + (1.0 - u) * a.x;
  } else if (kind == Kind::diff) {
    v = (a.x - f[1]) * u + f[2] * u;
  } else {
    v = (a.x - f[1]) * a.t1 * f[5] + a.x * (1.0 - u) + f[2] * u;
  }
  // The state is output / G, so the limits are scaled likewise: with G = 2 and YMAX = 1 it stops
  // at 0.5. Limiting the state itself keeps it from winding up.
  if (limited) v = limit(a.ymin * l, a.ymax * l, v);
  f[1] = a.x;
  f[2] = v;
  out = a.g * v;
  i[1] = 0;
  return out;
}

}  // namespace

double vrealp8(double g, double t, double x, double yr, int reset, int enab) {
  // Claimed before the enable test, so a disabled step moves the store cursor just as far as an
  // enabled one.
  const kv::Slots s = kv::model_slots(8);
  const int m = steps_since_update(s);
  if (enab != 1) return hold(s, x, yr, reset, m);
  if (coefficient_stale(s, t, m)) {
    s[3] = t;
    s[4] = std::fabs(t) < 1e-20 ? 0.0 : std::exp(-e_s1::delt * m / t);
    s[7] = m;
  }
  const double e = s[4];
  const double y = reset == 1 ? yr : x * (1.0 - e) * g + s[2] * e;
  s[1] = x;
  s[2] = y;
  s[6] = 0.0;
  return y;
}

double vdifpl8(double g, double t, double x, double yr, int reset, int enab) {
  const kv::Slots s = kv::model_slots(8);
  const int m = steps_since_update(s);
  if (enab != 1) return hold(s, x, yr, reset, m);
  lag_coefficients(s, t, m);
  const double e = s[4], r = s[5];
  // The input change is divided by T' and already decayed by e on its own step; without further
  // change the output dies away by e per update.
  const double y = reset == 1 ? yr : (x - s[1]) * g * e * r + s[2] * e;
  s[1] = x;
  s[2] = y;
  s[6] = 0.0;
  return y;
}

double vldlag8(double t1, double t2, double g, double x, double yr, int reset, int enab) {
  const kv::Slots s = kv::model_slots(8);
  const int m = steps_since_update(s);
  if (enab != 1) return hold(s, x, yr, reset, m);
  lag_coefficients(s, t2, m);
  const double e = s[4], r = s[5];
  double y;
  if (reset == 1) {
    y = yr;
    // Stores the input that would hold YR in steady state, not the actual X: with G = 2 and YR = 1
    // it is 0.5, and a next input of 0.5 keeps the output at 1.
    s[1] = std::fabs(g) < 1e-10 ? 0.0 : yr / g;
  } else {
    y = x * (1.0 - e) * g + (x - s[1]) * t1 * g * e * r + s[2] * e;
    s[1] = x;
  }
  s[2] = y;
  s[6] = 0.0;
  return y;
}

double vintgl8(double yr, double ymin, double ymax, double t, double x, int reset, int enab) {
  return vintgl8_on(kv::model_slots(8), yr, ymin, ymax, t, x, reset, enab);
}

double vpi9(double kp, double t, double ymin, double ymax, double yr, double x, int reset,
            int enab) {
  const kv::Slots s = kv::model_slots(9);
  double p;
  if (enab == 1) {
    p = kp * x;
    s[9] = p;
  } else {
    p = s[9];  // the proportional part is held while disabled
  }
  // A reset sets the whole output to YR.
  const double yri = reset == 1 || e_s1::timezero ? yr - p : 0.0;
  // The integrator gets the first eight slots, and slot 9 stays with the proportional part. On a
  // reset with YR = 1 and p = 0.3 it is set to 0.7, so the sum is YR as long as the limits allow
  // it.
  const double i = vintgl8_on(kv::Slots(s.data(), 8), yri, ymin, ymax, t, x, reset, enab);
  return limit(ymin, ymax, p + i);
}

double realpole(int reset, int enab, int limit, double g, double t, double x, double yr,
                double ymin, double ymax) {
  // T1 is passed as 0 because only the lead-lag kind reads it.
  return pole_block(Kind::pole, {reset, enab, limit, 0.0, t, g, x, yr, ymin, ymax});
}

double diffpole(int reset, int enab, int limit, double g, double t, double x, double yr,
                double ymin, double ymax) {
  return pole_block(Kind::diff, {reset, enab, limit, 0.0, t, g, x, yr, ymin, ymax});
}

double ldlgpole(int reset, int enab, int limit, double t1, double t2, double g, double x,
                double yr, double ymin, double ymax) {
  return pole_block(Kind::leadlag, {reset, enab, limit, t1, t2, g, x, yr, ymin, ymax});
}
