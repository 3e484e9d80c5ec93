// RMS, peak and phase meters on the model store.
#include "components/rms_meters.h"

#include <algorithm>
#include <cmath>

#include "components/access.h"
#include "components/power_meters.h"
#include "controls/block_support.h"
#include "controls/continuous.h"
#include "state/branches.h"
#include "state/e_s1.h"

namespace {

constexpr double kInvSqrt3 = 0.577350269189626;

// The correlation rms on its ten slots.
double arms_on(const kv::Slots& s, double x, double to, double f, double ti) {
  const double t = e_s1::time, dt = e_s1::delt;
  if (e_s1::timezero) {
    // Slots: 1 last input, 2 and 3 start time and sign of the reference, 4 and 5 the older sums, 6
    // and 7 the newer, 8 last rms, 9 lagged output, 10 filtered input.
    for (int j = 1; j <= 10; ++j) s[j] = 0.0;
    s[3] = 1.0;
  }
  const double xf = s[10] + (x - s[10]) * dt / std::max(ti, dt);
  double a1 = s[4], b1 = s[5], a2 = s[6], b2 = s[7];
  // A crossing of the filtered input restarts the reference; -0 counts as
  // negative.
  if (std::signbit(xf) != std::signbit(s[10]) && t > s[2] + 0.4166666666666667 / f) {
    s[2] = t;
    // The sign flips because sin(pi + a) = -sin(a): a reference restarted at a half cycle then
    // continues the same sine.
    s[3] = -s[3];
    // The sums begun at the previous crossing take over, so the ratio never falls back on an empty
    // window.
    a1 = a2;
    b1 = b2;
    a2 = b2 = 0.0;
  }
  const double r = s[3] * std::sin((t - s[2]) * f * 6.283185307179586);
  // Both sums fade by the same factor each step, which cancels in the ratio: x = 100 r gives a1 /
  // b1 = 100 and an rms of 70.7.
  a1 = (x * r + a1) * 0.995;
  b1 = (r * r + b1) * 0.995;
  a2 = (x * r + a2) * 0.995;
  b2 = (r * r + b2) * 0.995;
  // While b1 is too small to divide by, the last rms stands.
  const double rms = b1 >= 0.001 ? (a1 / b1) * 0.707106781186548 : s[8];
  double y = s[9] + (rms - s[9]) * dt / std::max(to, dt);
  if (t < 0.08333333333333333 / f) y = 0.0;
  s[1] = x;
  s[4] = a1;
  s[5] = b1;
  s[6] = a2;
  s[7] = b2;
  s[8] = rms;
  s[9] = y;
  s[10] = xf;
  return std::fabs(y);
}

}  // namespace

double v1max4(double x, double vn) {
  const kv::Slots s = kv::model_slots(4);
  const double t = e_s1::time;
  if (e_s1::timezero) {
    s[1] = 2.0 * vn;
    s[2] = vn;
    // An input already near VN at the start puts off the first capture until 5 ms.
    s[3] = x > 0.9 * vn ? 0.005 : 0.0;
    s[4] = 1.0;
  }
  const double a = std::fabs(x);
  if (t >= s[3]) {
    if (a - s[1] > 0.0) {
      s[4] = 0.0;
    } else if (s[4] <= 0.5) {  // stopped rising: capture
      // The sample kept is the first that no longer rises: 0.98, 1.00, 0.99 captures 0.99.
      s[2] = a;
      s[3] = t + 3.0 * e_s1::delt;
      s[4] = 1.0;
    }
  }
  s[1] = a;
  return s[2];
}

double d1ph10(double x, double ph, double w, double amp) {
  const kv::Slots s = kv::model_slots(10);
  const double t = e_s1::time;
  if (e_s1::timezero) {
    s[1] = s[2] = amp;
    s[3] = 0.2 * amp;
    s[4] = 1.0;
    s[5] = 0.0;
    s[6] = 1.0;
    s[7] = 1.0;
    s[8] = 0.0;
    s[9] = 1.0;
    s[10] = 0.0;
  }
  // A minimum of a magnitude within the band: last (j), rising (k), time
  // (l), used (n).
  auto track = [&](double v, int j, int k, int l, int n) {
    // Outside the band only the last value is updated, so ripple near the crest cannot pass for a
    // minimum.
    if (v <= s[3]) {
      if (s[k] > 0.5) {
        if (v - s[j] < 0.0) s[k] = 0.0;
      } else if (v > s[j]) {
        s[k] = 1.0;
        // The time is that of the first rising step, one after the lowest sample; both signals are
        // timed alike, so this delay cancels in the difference.
        s[l] = t;
        s[n] = 0.0;
      } else {
        s[k] = 0.0;
      }
    }
    s[j] = v;
  };
  track(std::fabs(amp * std::sin(w * t + ph * 0.017453292519943)), 2, 4, 5, 6);
  track(std::fabs(x), 1, 7, 8, 9);
  // Each pair of minima is used once. X reaching its minimum 1 ms before the reference at W =
  // 314.16 gives +0.314 rad.
  if (s[6] + s[9] <= 0.5) {
    s[10] = w * (s[5] - s[8]);
    s[6] = s[9] = 1.0;
  }
  return s[10];
}

double phas3p(double a1, double b1, double c1, double a2, double b2, double c2, double& r1,
              double& r2) {
  r1 = rms3ph(a1, b1, c1);
  r2 = rms3ph(a2, b2, c2);
  // Without a usable magnitude in both sets the angle is undefined and reads 0; r1 and r2 are
  // already set.
  if (r1 <= 0.0001 || r2 <= 0.0001) return 0.0;
  // For a balanced set these differences over sqrt(3) are the same set turned by 90 degrees, so
  // atan2 gets sine and cosine parts whose common amplitude cancels.
  const double qa1 = (c1 - b1) * kInvSqrt3, qb1 = (a1 - c1) * kInvSqrt3,
               qc1 = (b1 - a1) * kInvSqrt3;
  const double qa2 = (c2 - b2) * kInvSqrt3, qb2 = (a2 - c2) * kInvSqrt3,
               qc2 = (b2 - a2) * kInvSqrt3;
  return std::atan2(a1 * qa2 + b1 * qb2 + c1 * qc2 - (a2 * qa1 + b2 * qb1 + c2 * qc1),
                    a1 * a2 + b1 * b2 + c1 * c2 + qa1 * qa2 + qb1 * qb2 + qc1 * qc2);
}

void vmea35(int na, int nb, int nc, int ss, double opt, double vr, double w0, double& out) {
  double va = korva_vnode(ss, na), vb = korva_vnode(ss, nb), vc = korva_vnode(ss, nc);
  if (opt < 1.75) {
    va = cmpxp5(5, 1.0, 0.1, 628.318, va);
    vb = cmpxp5(5, 1.0, 0.1, 628.318, vb);
    vc = cmpxp5(5, 1.0, 0.1, 628.318, vc);
  } else {
    kv::model_slots(15);  // the band-stops' slots, left as they are
  }
  // For a balanced set the six magnitudes peak 30 degrees apart, so m only ripples between 0.966
  // and 1 times the phase peak.
  const double m = std::max({std::fabs(va), std::fabs(vb), std::fabs(vc),
                             std::fabs((va - vb) * 0.57735), std::fabs((vb - vc) * 0.57735),
                             std::fabs((vc - va) * 0.57735)});
  const double x = m / (vr * 0.57735);
  const double w2 = 2.0 * w0;
  const double y1 = cmpxp5(5, 1.0, 0.1, w0, x);
  const double y2 = cmpxp5(5, 1.0, 0.2, w2, y1);
  const double y3 = cmpxp5(5, 1.0, 0.2, w2 + w2 + w2, y2);
  // With VR the line-to-line rms, x averages 1.414 * 0.9886 = 1.398, and 1.398 * 0.7153 = 1.000.
  out = cmpxp5(1, 0.7153, 0.707, w2, y3);
}

double vrms10(int ss, int na, int nb, double to, double f, double ti) {
  // One end at ground measures the other node with its own sign.
  const double x = na == 0 ? korva_vnode(ss, nb) : korva_vvdc(ss, na, nb);
  return arms10(x, to, f, ti);
}

double arms10(double x, double to, double f, double ti) {
  return arms_on(kv::model_slots(10), x, to, f, ti);
}

double crms10(int ss, int na, int nb, double to, double f, double ti) {
  return arms10(cdc(na, nb, ss), to, f, ti);
}

double crms11(int ss, int br, double to, double f, double ti) {
  const kv::Slots s = kv::model_slots(11);
  // Checked on every step: a run from a snapshot has no time-zero step.
  korva_testbrn("CRMS11", br, ss);
  const double x = branches::cbr(br, ss);
  // The view ends at slot 10, which leaves slot 11 for the unfiltered current.
  const double y = arms_on(kv::Slots(s.data(), 10), x, to, f, ti);
  s[11] = x;
  return y;
}
