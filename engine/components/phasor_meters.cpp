// Fundamental-wave (phasor) meters.
#include "components/phasor_meters.h"

#include <algorithm>
#include <cmath>

#include "components/power_meters.h"
#include "controls/block_support.h"
#include "controls/enabled.h"
#include "hostlink/messages.h"
#include "state/e_s1.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSixth = 1.047197551196598;  // a sixth of a period, in rad

// State of a zero-crossing meter, loaded from its store and written back.
struct Crossings {
  int flags[6];  // sector flags 1..6 of the last call
  int next;      // number of the next expected flag, 1..6
  double last;   // time of the last crossing
  double sample; // next sample time of the filters
  double wr, ws, wf;
  double d[6];   // durations of the last six intervals
  double m;      // magnitude
};

struct Settings {
  double vr, w0, slow, fast, mag;  // mag: factor of the magnitude filter
  double range;                    // (max - min) of a sample to magnitude
  double hold;                     // below m * hold < VR the frequency is held
  bool interpolate;                // crossing instants between steps
  bool advanced_slot;              // duration kept under the advanced number
};

// For a positive-sequence set the flags rise in the order 1 to 6, one per 60 degrees: A up, C
// down, B up, A down, C up, B down. Exactly zero counts as not positive.
void sector_flags(double a, double b, double c, int f[6]) {
  f[0] = a > 0.0;
  f[3] = a <= 0.0;
  f[2] = b > 0.0;
  f[5] = b <= 0.0;
  f[4] = c > 0.0;
  f[1] = c <= 0.0;
}

// One call. `prev` holds the phase values of the last call (interpolation).
void cross_and_filter(Crossings& z, const Settings& k, double va, double vb, double vc,
                      const double* prev) {
  const double t = e_s1::time, dt = e_s1::delt;
  int f[6];
  sector_flags(va, vb, vc, f);
  if (e_s1::timezero) {
    // Storing the present flags as the previous ones prevents a crossing on the first call. The
    // six durations start at the nominal value, so their sum gives w0 until measured intervals
    // replace them.
    std::copy(f, f + 6, z.flags);
    z.next = 2;
    z.last = -1.042 / k.w0;
    z.sample = 0.1;
    z.wr = z.ws = z.wf = k.w0;
    for (double& d : z.d) d = kSixth / k.w0;
    z.m = rms3ph(va, vb, vc) * 1.732050807568877;
  }
  const int n = std::clamp(z.next, 1, 6);  // a damaged store restarts at 1..6
  // Only the expected flag is watched. With reversed phase sequence it rises after five sixths of
  // a period, a deviation of 4, so the interval is rejected below and the frequency is not
  // updated.
  if (f[n - 1] == 1 && z.flags[n - 1] == 0) {
    double at = t;
    if (k.interpolate) {
      // Flags 1, 4 follow phase A, 2, 5 phase C, 3, 6 phase B.
      static constexpr int kPhase[6] = {0, 2, 1, 0, 2, 1};
      const double values[3] = {va, vb, vc};
      const int p = kPhase[n - 1];
      // Linear interpolation back from the present step: from -6 to 2 the change is 8, so the
      // crossing lies 2/8 of a step before t. A change near zero falls back to half a step.
      const double v = values[p], dv = v - prev[p];
      at = t - dt * (std::fabs(dv) <= 1e-20 ? 0.5 : v / dv);
    }
    const double elapsed = at - z.last;
    // The crossing time and expected flag advance even when the interval is rejected, so one bad
    // interval does not lengthen the next.
    z.last = at;
    z.next = n == 6 ? 1 : n + 1;
    const double p = kSixth / z.wr;
    const double dev = (elapsed - p) / p;
    // Accepts 0.1 to 2.9 times the expected sixth; at 60 Hz that is 0.28 to 8.06 ms.
    if (dev >= -0.9 && dev <= 1.9) {
      // Either numbering cycles through the six places, so six accepted crossings in a row span
      // one full period and their sum gives the frequency directly.
      z.d[(k.advanced_slot ? z.next : n) - 1] = elapsed;
      double sum = 0.0;
      for (double d : z.d) sum += d;
      z.wr = kTwoPi / sum;
    }
  }
  // Must follow the crossing test, which compares against the flags of the previous call.
  std::copy(f, f + 6, z.flags);

  if (z.sample <= t) {
    z.sample = t + 0.001;
    const double u = std::fabs((va + vb + vc) / k.vr);
    if (u > 0.05) outmsg(263, 0, 0, 0, k.vr, u);
    // For a balanced set of phase peak 1 the spread averages 1.654; times 0.7405 this is 1.225,
    // the line-to-line rms value. It ripples within a period, which the filter below smooths.
    const double r = (std::max({va, vb, vc}) - std::min({va, vb, vc})) * k.range;
    z.m += (r - z.m) * k.mag;
    // With hold = 1.25 the frequency freezes when the magnitude is below 0.8 VR, with 100 below
    // 0.01 VR. The durations are reset to the held frequency, so measuring resumes from there and
    // not from intervals of a collapsed voltage.
    if (k.hold * std::min(z.m, r) < k.vr) {
      for (double& d : z.d) d = kSixth / z.wf;
    } else {
      z.ws += (z.wr - z.ws) * k.slow;
      z.wf += (z.wr - z.wf) * k.fast;
    }
  }
}

// Minimum sample interval of the filters.
double filter_step() { return e_s1::delt > 0.001 ? e_s1::delt : 0.001; }

double reference_angle(double stored, double f) {
  double th = stored + kTwoPi * f * e_s1::delt;
  // One subtraction suffices as long as a step covers less than a full turn of the reference.
  if (th > kTwoPi) th -= kTwoPi;
  return th;
}

// Smoothed components to an angle.
void phase_out(int unit, double t, double n, double d, double& out) {
  // The two components are smoothed, not the angle, so a jump between plus and minus 180 degrees
  // never enters the filters. Both realpole calls run on each pass, ahead of the test for tiny
  // values.
  n = realpole(0, 1, 0, 1.0, t, n, 0.0, 0.0, 0.0);
  d = realpole(0, 1, 0, 1.0, t, d, 0.0, 0.0, 0.0);
  out = std::fabs(n) > 1e-10 && std::fabs(d) > 1e-10 ? std::atan2(n, d) : 0.0;
  if (unit == 1) out *= 57.29577951308232;
}

}  // namespace

void fwav22(double va, double vb, double vc, double vr, double wo, double ts, double& f,
            double& w, double& dw, double& v) {
  const kv::Slots s = kv::model_slots(22);
  if (e_s1::timezero && (std::fabs(ts) <= 1e-6 || std::fabs(wo) <= 1e-6 || std::fabs(vr) <= 1e-6))
    outmsg(422, 0, 0, 0, ts, ts);
  const double dm = filter_step();
  if (e_s1::timezero) {
    // The filter gains are fixed at time zero and have to be stored before the settings are read
    // below; a later change of ts or wo affects just the deviation output.
    s[11] = dm / ts;
    s[13] = wo * dm * 0.333333333333333;
    s[21] = wo * dm * 0.25;
  }
  Crossings z;
  for (int j = 0; j < 6; ++j) z.flags[j] = kv::nint(s[1 + j]);
  z.next = kv::nint(std::floor(s[7]));  // kept as the number + 0.1
  z.last = s[8];
  z.sample = s[9];
  z.wr = s[10];
  z.ws = s[12];
  z.wf = s[14];
  for (int j = 0; j < 6; ++j) z.d[j] = s[15 + j];
  z.m = s[22];
  const Settings k{vr, wo, s[11], s[13], s[21], 0.7407, 1.25, false, false};
  cross_and_filter(z, k, va, vb, vc, nullptr);
  // The layout must match the loading above. Slots 11, 13 and 21 hold the gains and are left
  // alone.
  for (int j = 0; j < 6; ++j) s[1 + j] = z.flags[j];
  s[7] = z.next + 0.1;
  s[8] = z.last;
  s[9] = z.sample;
  s[10] = z.wr;
  s[12] = z.ws;
  s[14] = z.wf;
  for (int j = 0; j < 6; ++j) s[15 + j] = z.d[j];
  s[22] = z.m;
  // The deviation uses the slowly filtered frequency, while w and f use the fast one.
  dw = ts * (z.ws - wo);
  w = z.wf;
  f = z.wf * 0.159154943091895;
  v = z.m;
}

void e_fwav1_cfg(double vr, double f, double ts) {
  const double dm = filter_step();
  const double w0 = f * kTwoPi;
  // Checked before the divisions by ts and vr below. With a step of 50 us and ts = 0.02 the slow
  // gain is 0.001 / 0.02 = 0.05.
  if (std::fabs(ts) < 0.001 || std::fabs(w0) <= 1e-6 || std::fabs(vr) <= 1e-6)
    kv::component_error("FWAV22",
                        {"Exteremely small values in Time constant, voltage or Frequency"});
  const kv::Slots c = kv::rtcf_slots(7);
  c[1] = vr;
  c[2] = w0;
  c[3] = ts;
  c[4] = dm;
  c[5] = dm / ts;
  c[6] = w0 * dm;
  c[7] = 1.0 / vr;
}

void e_fwav1_exe(const double v[3], double& w, double& dw, double& vpu) {
  const kv::SlotView<int> i = kv::stori_slots(7);
  const kv::Slots s = kv::storf_slots(15);
  const kv::Slots c = kv::rtcf_slots(7);
  const double w0 = c[2];
  Crossings z;
  z.next = i[1];
  for (int j = 0; j < 6; ++j) z.flags[j] = i[2 + j];
  z.last = s[1];
  z.sample = s[2];
  z.wr = s[3];
  z.ws = s[4];
  z.wf = s[5];
  for (int j = 0; j < 6; ++j) z.d[j] = s[6 + j];
  z.m = s[12];
  // The last phase values must be copied out before the end of this routine replaces them with the
  // present ones.
  const double prev[3] = {s[13], s[14], s[15]};
  const Settings k{c[1], w0, c[5], c[6] * 0.333333333333333, c[6] * 0.25,
                   0.7404804896930607, 100.0, true, true};
  cross_and_filter(z, k, v[0], v[1], v[2], prev);
  i[1] = z.next;
  for (int j = 0; j < 6; ++j) i[2 + j] = z.flags[j];
  s[1] = z.last;
  s[2] = z.sample;
  s[3] = z.wr;
  s[4] = z.ws;
  s[5] = z.wf;
  for (int j = 0; j < 6; ++j) s[6 + j] = z.d[j];
  s[12] = z.m;
  s[13] = v[0];
  s[14] = v[1];
  s[15] = v[2];
  dw = c[3] * (z.ws - w0);
  w = z.wf;
  vpu = z.m * c[7];
}

void mphase3ps(int unit, int ref, double a, double b, double c, double t, double f, double& out) {
  const kv::Slots s = kv::storf_slots(1);
  const double th = e_s1::timezero ? (ref == 1 ? -1.570796326794896 : 0.0)
                                   : reference_angle(s[1], f);
  s[1] = th;
  // Three cosines 120 degrees apart add to zero, so the third follows from the other two.
  const double ra = std::cos(th), rb = std::cos(th - 2.094395102393195), rc = -ra - rb;
  const double qa = std::cos(th + 1.570796326794896), qb = std::cos(th - 0.523598775598299),
               qc = -qa - qb;
  // For a balanced set the difference of two phases over the root of 3 is the remaining phase
  // shifted by 90 degrees, which gives the quadrature signal without a derivative.
  const double pa = (c - b) * 0.577350269189626, pb = (a - c) * 0.577350269189626,
               pc = -pa - pb;
  // For a balanced set of peak 1 leading by 30 degrees, n is 3 sin 30 = 1.5 and d is 3 cos 30 =
  // 2.598; the double-frequency terms cancel.
  const double n = a * qa + b * qb + c * qc - (pa * ra + pb * rb + pc * rc);
  const double d = a * ra + b * rb + c * rc + pa * qa + pb * qb + pc * qc;
  phase_out(unit, t, n, d, out);
}

void mphase1ps(int unit, int ref, double x, double t, double f, double& out) {
  const kv::Slots s = kv::storf_slots(3);
  double th;
  if (e_s1::timezero) {
    s[1] = 1.0 / (e_s1::delt * f * kTwoPi);
    // The reference sits half a step back, at the midpoint of the step.
    th = -(f * e_s1::delt * 0.5 * kTwoPi);
    if (ref == 1) th -= 1.570796326794896;
  } else {
    th = reference_angle(s[2], f);
  }
  // The mean and the scaled difference of two successive inputs stand for the signal and its
  // derivative over w at mid-step. For a cosine they are close to cos and -sin of its angle, so n
  // and d become the sine and cosine of the lead.
  const double mid = (x + s[3]) * 0.5, q = (x - s[3]) * s[1];
  const double n = -mid * std::sin(th) - q * std::cos(th);
  const double d = mid * std::cos(th) - q * std::sin(th);
  // The angle and input are saved after use, since the next call needs them as its previous
  // values.
  s[2] = th;
  s[3] = x;
  phase_out(unit, t, n, d, out);
}
