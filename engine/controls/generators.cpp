// Signal generators and network EMF routines.
#include "controls/generators.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "components/access.h"
#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "state/branches.h"
#include "state/e_s1.h"

namespace {

// Produces source waveforms and network EMFs one time step per call, keeping angles, constants and
// held values in slots between calls. The time-zero step seeds the slots that later steps read.
// Each EMF routine checks its branch numbers before it finds a magnitude and an angle and writes
// branches::ebr, the three-phase ones through three_phase.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 2.094395102393195;  // 120 degrees

// Takes off one turn at most, so a step must add less than a turn; 6.5 becomes about 0.217, and a
// negative angle passes unchanged.
double wrapped(double a) { return a > kTwoPi ? a - kTwoPi : a; }

// The three phase EMFs V sin(a), V sin(a - 120), V sin(a + 120); a negative
// branch number reverses its phase.
void three_phase(int ss, const int br[3], double v, double a) {
  const double e[3] = {v * std::sin(a), v * std::sin(a - kThird), v * std::sin(a + kThird)};
  for (int j = 0; j < 3; ++j) branches::ebr(std::abs(br[j]), ss) = br[j] < 0 ? -e[j] : e[j];
}

// Zero (inoperative generator) after its time-zero description.
bool sgen11_setup(const kv::Slots& s, int kind, double amp, double f, int n, int nr, int nc,
                    double tstart, double fn) {
  if (kind >= 3 && f > 0.0 && tstart >= 0.0) outmsg(244, kind, 0, 0, f);
  // Requiring kind >= n keeps the divisor kind + 1 - n at 1 or more; the end time of 0 set below
  // silences later steps.
  if (f <= 0.0 || tstart < 0.0 || kind <= 0 || (kind >= 3 && kind < n)) {
    outmsg(248);
    s[7] = 0.0;
    return false;
  }
  s[7] = tstart + (nr + nc) / fn;
  if (kind == 1) {
    outmsg(242, 0, 0, 0, f, amp);
  } else if (kind == 2) {
    outmsg(243, 0, 0, 0, f, amp);
  } else {
    outmsg(245, 0, 0, 0, fn);
    outmsg(246, 0, 0, 0, n > 1 ? amp / ((kind + 1 - n) * 0.7285) : amp / (kind * 0.7285));
  }
  outmsg(247, nc, 0, 0, 1.0 / fn, tstart + nr / fn);
  const double d = kTwoPi * f * e_s1::delt;
  if (kind <= 2) {
    s[1] = d;
    s[2] = -s[1];  // the first step inside the window has phase 0
  } else {
    // Half the fundamental's step angle, since sin x + ... + sin Kx equals sin((K + 1)x/2)
    // sin(Kx/2) / sin(x/2). Slots 8 and 9 serve the same sum over the first n - 1 harmonics, which
    // is subtracted: kind 5 with n 3 leaves harmonics 3, 4 and 5.
    const double h = d * 0.5;
    s[1] = (kind + 1) * h;
    s[2] = kind * h;
    s[3] = h;
    s[4] = -s[1];
    s[5] = -s[2];
    s[6] = -s[3];
    if (n > 1) {
      s[8] = (n - 1) * h;
      s[9] = n * h;
      s[10] = -s[8];
      s[11] = -s[9];
    }
  }
  return true;
}

}  // namespace

double sgen11(int kind, double amp, double f, int n, int nr, int nc, double tstart) {
  const kv::Slots s = kv::model_slots(11);
  const double t = e_s1::time;
  const double fn = f * (n < 1 ? 1 : n);  // its periods count the ramp and the duration
  if (e_s1::timezero && !sgen11_setup(s, kind, amp, f, n, nr, nc, tstart, fn)) return 0.0;
  if (t < tstart || t > s[7]) return 0.0;
  const double r = nr < 1 ? 1.0 : std::min(1.0, (t - tstart) / (nr / fn));
  if (kind <= 2) {
    s[2] = wrapped(s[2] + s[1]);
    const double y = std::sin(s[2]);
    if (kind == 1) return amp * r * y;
    // The sine exceeds 0.7071 from 45 to 135 degrees, so each non-zero level lasts a quarter
    // period.
    const double q = y > 0.7071 ? 1.0 : (y < -0.7071 ? -1.0 : 0.0);
    return amp * r * q;
  }
  s[4] = wrapped(s[4] + s[1]);
  s[5] = wrapped(s[5] + s[2]);
  s[6] = wrapped(s[6] + s[3]);
  // The offset keeps the divisor off zero on the first step in the window, where the half angle is
  // 0.
  const double y1 = std::sin(s[4]), y2 = std::sin(s[5]), y3 = std::sin(s[6] + 1e-6);
  if (std::fabs(y3) < 1e-20) return 0.0;
  if (n < 2) return amp * r * y1 * y2 / (y3 * 0.7285 * kind);
  s[10] = wrapped(s[10] + s[8]);
  s[11] = wrapped(s[11] + s[9]);
  return amp * r * (y1 * y2 - std::sin(s[10]) * std::sin(s[11])) /
         ((kind + 1 - n) * y3 * 0.7285);
}

void esys1(int ss, int br1, int br2, int br3, double vmag, double w, double phi) {
  const kv::Slots s = kv::model_slots(1);
  const int sub = std::abs(ss);
  const int br[3] = {br1, br2, br3};
  // Checked on every step, so that a run from a snapshot never writes
  // outside the branch table.
  for (int b : br) korva_testbrn("ESYS1", std::abs(b), sub);
  const double dt = e_s1::delt, t = e_s1::time, aw = std::fabs(w);
  if (e_s1::timezero) s[1] = -dt * aw;  // angle 0 on the time-zero step
  const double th = wrapped(s[1] + dt * aw);
  s[1] = th;
  double v = vmag;
  if (w < 0.0 && t < 18.84955592 / aw) v = aw * t * vmag * 0.053051648;  // three periods
  double a = phi + th;
  // Delta branches take line voltages: sin(a) - sin(a - 120) is sqrt(3) sin(a + 30), in degrees.
  if (ss < 1) {
    v *= 1.732050807568877;
    a += 0.523598776;
  }
  three_phase(sub, br, v, a);
}

double e_omegaref(double w) {
  const kv::Slots s = kv::storf_slots(2);  // time of the previous call, angle
  double a = 0.0;
  if (!e_s1::timezero) {
    a = s[2] + w * (e_s1::time - s[1]);
    s[1] = e_s1::time;
  }
  if (a > kTwoPi) a -= kTwoPi;
  if (a < 0.0) a += kTwoPi;
  s[2] = a;
  return a;
}

namespace {

// The ramp slot of ebr3p2 and ebr1p2: the magnitude now.
double ramped(const kv::Slots& s, double vmag, double tramp) {
  // The slope is fixed at time zero, so tramp must stay constant: 0.5 s gives 2, and 0.2 vmag at
  // 0.1 s. A ramp no longer than one step gives 0 at time zero, then full magnitude.
  if (e_s1::timezero) s[1] = tramp > e_s1::delt ? 1.0 / tramp : 0.0;
  return e_s1::time < tramp ? s[1] * e_s1::time * vmag : vmag;
}

}  // namespace

void ebr3p2(int ss, int br1, int br2, int br3, double vmag, double w, double phi, double tramp) {
  const kv::Slots s = kv::model_slots(1);
  const int br[3] = {br1, br2, br3};
  for (int b : br) korva_testbrn("EBR3P2", b, ss);
  const double v = ramped(s, vmag, tramp);
  three_phase(ss, br, v, phi + e_omegaref(w));
}

void ebr1p2(int ss, int br, double vmag, double w, double phi, double tramp, int dc) {
  const kv::Slots s = kv::model_slots(1);
  korva_testbrn("EBR1P2", br, ss);
  const double v = ramped(s, vmag, tramp);
  // Integrated even when dc is set, so that e_omegaref takes its slots on both paths.
  const double a = phi + e_omegaref(w);
  branches::ebr(br, ss) = dc == 0 ? v * std::sin(a) : v;
}

void edph2(double va, double vb, double vc, double& oa, double& ob, double& oc, double f) {
  const kv::Slots s = kv::model_slots(2);
  if (e_s1::timezero) {
    const double d = kTwoPi * e_s1::delt * f;
    s[1] = 1.0 - d * d;
    s[2] = d * 0.577350269189626;
  }
  // For a balanced set with va = sin(a), vc - vb is sqrt(3) cos(a), hence the 1/sqrt(3) in s[2].
  // Inputs come by value, so outputs may overwrite the caller's inputs.
  oa = (vc - vb) * s[2] + va * s[1];
  ob = (va - vc) * s[2] + vb * s[1];
  oc = (vb - va) * s[2] + vc * s[1];
}

double sampl2(double ts, double x) {
  const kv::Slots s = kv::model_slots(2);
  const double dt = e_s1::delt;
  if (e_s1::timezero) {
    s[1] = dt / 2.0;
    s[2] = x;
  } else {
    s[1] += dt;
  }
  // Starting the timer at half a step keeps rounding from shifting a sample: with ts = 3 dt it
  // reads 3.5 dt on the third step and samples there.
  if (ts < s[1]) {
    s[1] = dt / 2.0;
    s[2] = x;
  }
  return s[2];
}
