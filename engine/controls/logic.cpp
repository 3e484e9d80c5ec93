// Logic, timing and pulse blocks: state in the model and component stores.
#include "controls/logic.h"

#include <algorithm>
#include <iostream>

#include "base/format.h"
#include "controls/continuous.h"
#include "state/e_s1.h"

namespace {

using kv::fmt::write_free;

// Turns sampled inputs into edges, pulses, latches, timers and delays. The crossing detector is
// the base: the pulse, latch, monostable and phase blocks call it in every step, even when its
// result is then ignored, because a skipped call would shift the slots of later blocks and leave
// an old sample behind. Their own slots then carry the level or end time to the next step. The
// older entry points print a notice and forward to their replacements.
void obsolete_notice(const char* name, const char* instead) {
  write_free(std::cout, "Obsolete Function: ", name);
  write_free(std::cout, "  Use Subroutine ", instead, " instead.");
}

// Direction of the detector as an integer.
int crossing(double x) {
  kv::InterpSignal d;
  korva_zcd(x, d);
  return kv::nint(d.value);
}

}  // namespace

void korva_zcd(double x, kv::InterpSignal& out) {
  const kv::Slots s = kv::model_slots(1);
  const double x0 = s[1];
  // Stored before the time-zero return, so the next step has a sample to compare with.
  s[1] = x;
  out = {};
  if (e_s1::timezero) return;
  if (x0 < 0.0 && x >= 0.0) {
    out.value = 1.0;
  } else if (x0 > 0.0 && x <= 0.0) {
    out.value = -1.0;
  } else {
    return;
  }
  const double dx = x - x0;
  // Going from -1 to 3 gives 3/4 of a step since the crossing; a nearly flat pair gives half a
  // step.
  out.time = std::fabs(dx) <= 1e-30 ? 0.5 * e_s1::delt : x / dx * e_s1::delt;
}

int korva_izcd1(double x) { return crossing(x); }

int izcd1(double x, double& t) {
  obsolete_notice("IZCD1", "KORVA_ZCD");
  kv::InterpSignal d;
  korva_zcd(x, d);
  t = d.time;
  return kv::nint(d.value);
}

void korva_sonon(double x, double ref, double width, int enable, kv::InterpSignal& out) {
  const kv::Slots f = kv::storf_slots(2);  // level, end of the pulse
  kv::InterpSignal d;
  korva_zcd(x - ref, d);
  int n = kv::nint(d.value);
  double tau = d.time;
  // A crossing right on the step would have time 0, which reads as no event, so a rising one gets
  // a tiny positive age.
  if (n == 1) tau = std::max(tau, 1e-5 * e_s1::delt);
  // Disabling blocks new triggers only; a pulse already running goes on to its end time.
  if (enable == 0 || n < 0 || e_s1::timezero) {
    n = 0;
    tau = 0.0;
  }
  if (n == 1) {
    f[1] = 1.0;
    // The end counts from this step, not from the crossing, and a new trigger moves it. The margin
    // keeps the last step in: a width of two steps gives level 1 on the trigger step and the two
    // after it.
    f[2] = width + e_s1::time + 1e-6 * e_s1::delt;
  }
  if (e_s1::time > f[2]) f[1] = 0.0;
  out = {f[1], tau};
}

double sonon3(double x, double width, int enable, double& t) {
  obsolete_notice("SONON3", "KORVA_SONON");
  kv::InterpSignal out;
  korva_sonon(x, 0.0, width, enable, out);
  t = out.time;
  return out.value;
}

void korva_binon(double x1, double ref1, double x2, double ref2, int enable, kv::InterpSignal& out) {
  const kv::Slots f = kv::storf_slots(1);  // level
  kv::InterpSignal set, reset;
  korva_zcd(x1 - ref1, set);
  korva_zcd(x2 - ref2, reset);
  int ks = kv::nint(set.value), kr = kv::nint(reset.value);
  double ts = std::max(set.time, 1e-5 * e_s1::delt);
  double tr = std::max(reset.time, 1e-5 * e_s1::delt);
  // Unlike the pulse block, disabling clears the stored level at once, with an event time of 0.
  if (enable == 0) {
    ks = kr = 0;
    ts = tr = 0.0;
    f[1] = 0.0;
  }
  double when = 0.0;
  if (kr == 1) {
    f[1] = 0.0;
    when = tr;
  } else if (ks == 1) {
    f[1] = 1.0;
    when = ts;
  }
  out = {f[1], when};
}

double binon3(double x1, double x2, int enable, double& t) {
  obsolete_notice("BINON3", "KORVA_BINON");
  kv::InterpSignal out;
  korva_binon(x1, 0.0, x2, 0.0, enable, out);
  t = out.time;
  return out.value;
}

int mono2(int trig, double t) {
  const kv::Slots s = kv::model_slots(2);  // output, end time
  int y = kv::nint(s[1]);
  double end = s[2];
  if (trig > 0) {
    y = 1;
    end = t + e_s1::time;
  }
  // Tested after the trigger, so t = 0 gives no pulse. With t = 2.5 steps the output is 1 on the
  // trigger step and the next two.
  if (e_s1::time >= end) y = 0;
  s[1] = y;
  s[2] = end;
  return y;
}

int mono3(int x, double t) {
  // The offset of 0.5 makes a change from 0 to 1 cross zero, from -0.5 to 0.5. Falling edges are
  // then mapped to 0.
  const int d = crossing(x - 0.5);
  return mono2(d < 1 ? 0 : d, t);
}

// A negative input matches nothing, so the result is 0 even for two negative values.
int xnor(int a, int b) { return (a == 0 && b == 0) || (a > 0 && b > 0) ? 1 : 0; }

void latck2(int s, int r, int set, int reset, int clk, int& q, int& qbar) {
  const kv::Slots own = kv::model_slots(1);  // stored Q
  // Q is 0 or 1; whatever else a damaged snapshot holds is read as a logic
  // value, so that 1 - Q stays an int.
  const int stored = kv::logic(own[1]) ? 1 : 0;
  q = stored;
  if (crossing(clk - 0.5) > 0) {
    if (s > 0 && r <= 0) q = 1;
    if (s <= 0 && r > 0) q = 0;
  }
  if (set > 0 && reset <= 0) q = 1;
  if (reset > 0 && set <= 0) q = 0;
  // With both inputs on, neither line above acts, but the clock edge may have changed q; this
  // takes that change back. The product is 64-bit so that large inputs do not overflow.
  if (static_cast<long long>(set) * reset > 0) q = stored;
  qbar = 1 - q;
  own[1] = q;
}

int itimr1(int run, double t) {
  const kv::Slots s = kv::model_slots(1);  // time left
  if (e_s1::timezero) s[1] = t;
  if (run <= 0) {
    s[1] = t;
    return 0;
  }
  // Counts the present step before testing: t = 2.5 steps leaves 1.5, 0.5, -0.5, so the result is
  // 1 from the third step. A changed t is loaded only while run is off or at time zero.
  s[1] -= e_s1::delt;
  return s[1] <= 0.0 ? 1 : 0;
}

int and2or(int a, int b, int c, int d) {
  // The products are 64-bit and then clamped: 50000 * 50000 returns 2147483647 instead of
  // wrapping.
  const long long y = std::max(static_cast<long long>(a) * b, static_cast<long long>(c) * d);
  return static_cast<int>(std::clamp<long long>(y, -2147483647LL - 1, 2147483647LL));
}

double delax(double t, int n, double x) {
  // At least one sample, as delay; a count the store cannot hold ends the
  // run with the store report rather than overflowing the slot count.
  const int k = std::min(std::max(n, 1), static_cast<int>(e_s2::stor.size()) + 1);
  // Slot 1 is the next sampling time, slot 2 the newest sample and slot k + 2 the oldest. n has to
  // stay constant, because it sets the slot count.
  const kv::Slots s = kv::model_slots(k + 2);
  const double h = t / k;
  if (e_s1::timezero) {
    s[1] = h;
    for (int j = 2; j <= k + 2; ++j) s[j] = x;
  }
  const double y = s[k + 2];
  if (e_s1::time >= s[1]) {
    s[1] = h + e_s1::time;
    // Runs from the oldest slot down, so each sample is moved before it is overwritten.
    for (int j = k + 2; j >= 3; --j) s[j] = s[j - 1];
    s[2] = x;
  }
  return y;
}

double grp2(double x, double t, double ymin, double ymax) {
  const kv::Slots s = kv::model_slots(2);  // previous output, previous input
  const double h = 0.5 * e_s1::delt;
  // Trapezoidal rule for a first-order lag. With t = 3h, a previous output of 0 and both inputs 1,
  // y = 2h / 4h = 0.5.
  double y = ((t - h) * s[1] + (x + s[2]) * h) / (t + h);
  if (y >= ymax) y = ymax;
  if (ymin >= y) y = ymin;
  s[1] = y;
  s[2] = x;
  return y;
}

void t2m3(int on, int off, double ton, double toff, int init, int& out) {
  const kv::SlotView<int> state = kv::stori_slots(1);
  const kv::Slots left = kv::storf_slots(1);
  // Any init other than 0 or 1 keeps the stored state.
  if (e_s1::timezero) {
    if (init == 1) state[1] = 2;
    if (init == 0) state[1] = 0;
  }
  const double dt = e_s1::delt;
  switch (state[1]) {
    case 1:
      out = 0;
      left[1] -= dt;
      // Half a step of tolerance absorbs rounding: a delay of two steps ends on the second step
      // after it began. on is not looked at again while waiting, so a short on signal still
      // completes.
      if (left[1] < 0.5 * dt) {
        out = 1;
        state[1] = 2;
      }
      break;
    case 2:
      out = 1;
      if (off > 0) {
        state[1] = 3;
        left[1] = toff;
      }
      break;
    case 3:
      out = 1;
      left[1] -= dt;
      if (left[1] < 0.5 * dt) {
        out = 0;
        state[1] = 0;
      }
      break;
    default:  // off, and any state a damaged store might hold
      state[1] = 0;
      out = 0;
      if (on > 0) {
        state[1] = 1;
        left[1] = ton;
      }
      break;
  }
}

int itimr3(int up, int down, double tup, double tdown, int init) {
  const kv::Slots s = kv::model_slots(3);  // rise rate, fall rate, integrator
  if (e_s1::timezero) {
    // 16 is the distance from -8 to the threshold 8, so an integrator at the bottom needs tup to
    // switch on. From the top at 11 it drops below 8 after just over 3/16 of tdown.
    s[1] = 16.0 / tup;
    s[2] = 16.0 / tdown;
    s[3] = init > 0 ? 11.0 : -8.0;
  }
  s[3] = limit(-8.0, 11.0, s[3] + e_s1::delt * (up * s[1] - down * s[2]));
  return s[3] >= 8.0 ? 1 : 0;
}

void phd3(double a, double b, double& out) {
  const kv::Slots s = kv::model_slots(1);  // sign of the last detected lead
  double lead = s[1];
  const int ia = a > 0.0 ? 1 : 0;
  const int ib = b > 0.0 ? 1 : 0;
  const int x = ia ^ ib;
  const int ea = crossing(ia - 0.5);
  const int ex = crossing(x - 0.5);
  // The lead is decided only when the signs start to differ: an edge of a in that step means a
  // moved first, otherwise b did. It then holds until the next such start.
  if (ex > 0) lead = ea != 0 ? 1.0 : -1.0;
  out = x * lead;
  s[1] = lead;
}
