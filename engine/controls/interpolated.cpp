// Interpolated control blocks: state on the component stores.
#include "controls/interpolated.h"

#include <cmath>

#include "controls/continuous.h"
#include "hostlink/messages.h"
#include "state/e_s1.h"
#include "state/e_warn.h"

namespace {

// Computes, once per time step, waveforms, impulses, crossings and integrals that work with a
// value and the age of its last event. Each block finds its state by taking store slots in call
// order, so calls have to keep the same order in every step. State is read, used for the output
// and written back within one call. The comparator builds on the crossing detector and the PI
// block on the integrator, while both signal generators share one routine.
struct SgenTexts {
  const char* negative;
  const char* small;
};

constexpr SgenTexts kSgenTexts{
    "SIGNAL GENERATOR - Frequency is negative, absolute value is assumed.",
    "SIGNAL GENERATOR - Frequency is too small, 1.0E-6 is assumed."};
constexpr SgenTexts kConfiguredSgenTexts{"Frequency is negative, Absolute value is assumed",
                                         "Frequency is too small, 1.0E-6 is assumed"};

void warn(const char* text) { korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text); }

// Slots: 1 time within the period, 2 period, 3 high duration, 4 rising
// slope, 5 falling slope, 6 last frequency; logical: pulse high last step.
void signal_generator(int type, int interp, double phase, double f, double duty, double ymax,
                      double ymin, kv::InterpSignal& out, const SgenTexts& texts) {
  const kv::Slots s = kv::storf_slots(6);
  const kv::SlotView<bool> high = kv::storl_slots(1);
  const double dt = e_s1::delt;
  // A new duty at constant frequency has no effect until the magnitude of f changes, since the
  // period, high time and slopes are kept in the slots.
  if (e_s1::timezero || std::fabs(f - s[6]) > 1e-20) {
    double fr;
    bool same = false;  // only the sign changed
    if (f > 1e-6) {
      fr = f;
      same = s[6] < 0.0 && std::fabs(s[6] + f) < 1e-20;
    } else if (f < -1e-6) {
      warn(texts.negative);
      fr = -f;
      same = std::fabs(s[6] + f) < 1e-20;
    } else {
      warn(texts.small);
      fr = 1e-6;
    }
    if (!same) {
      high[1] = false;
      const double p = 1.0 / fr;
      const double d = p * limit(0.0, 100.0, duty) / 100.0;
      // The phase counts only at time zero; a later frequency change goes on from the time already
      // reached. With f = 50 and phase = 90 the period is 0.02 and s[1] starts at 0.005.
      if (e_s1::timezero) s[1] = p * phase / 360.0;
      s[2] = p;
      s[3] = d;
      // A ramp shorter than half a step gets slope 0, which keeps the division finite at a duty of
      // 0 or 100. With p = 0.02, duty 50 and limits -1 and 1, both slopes are 200.
      s[4] = d > dt / 2 ? (ymax - ymin) / d : 0.0;
      s[5] = p - d > dt / 2 ? (ymax - ymin) / (p - d) : 0.0;
      s[6] = f;
    }
  }
  out.time = 0.0;
  // Keeping the remainder preserves the period when it is no multiple of the step. The remainder
  // is also the age of the rising edge: 0.021 in a period of 0.02 leaves 0.001.
  if (s[2] <= s[1]) {
    s[1] -= s[2];
    if (type == 2 && interp == 1) out.time = s[1];
  }
  if (type == 1) {
    out.value = s[1] <= s[3] ? ymin + s[1] * s[4] : ymax - (s[1] - s[3]) * s[5];
  } else if (type == 2 && interp == 1) {
    if (s[1] < s[3]) {
      out.value = ymax;
      high[1] = true;
    } else {
      out.value = ymin;
      // high still holds the level of the last step, so the falling edge gets an age only in the
      // step where the pulse ends.
      if (high[1]) out.time = s[1] - s[3];
      high[1] = false;
    }
  } else if (type == 2) {
    out.value = s[1] < s[3] ? ymax : ymin;
  } else {
    out = {};  // no waveform of that type
  }
  s[1] += dt;
}

}  // namespace

void korva_xzcd(double x, kv::InterpSignal& out) {
  const kv::Slots s = kv::storf_slots(1);
  out = {};
  if (!e_s1::timezero) {
    const double p = s[1];
    // Leaving zero does not count, as p must lie strictly on one side: the samples -1, 0, 1 give
    // one event, at the 0.
    if ((p < 0.0 && x >= 0.0) || (p > 0.0 && x <= 0.0)) {
      out.value = p < 0.0 ? 1.0 : -1.0;
      // Linear interpolation: going from -1 to 3, the crossing lies 3/4 of a step back. Half a
      // step is used when the samples are too close to divide by their difference.
      out.time = std::fabs(x - p) > 1e-30 ? e_s1::delt * x / (x - p) : 0.5 * e_s1::delt;
    }
  }
  s[1] = x;
}

void korva_x2comp(int interp, int mode, double a, double b, double yhi, double yrest, double ylo,
                  kv::InterpSignal& out) {
  kv::InterpSignal cross;
  // Called in both modes, so that the detector's previous sample stays current.
  korva_xzcd(a - b, cross);
  out.time = 0.0;
  if (mode != 1) {
    out.value = a > b ? yhi : ylo;
  } else if (cross.value > 0.0) {
    out.value = yhi;
  } else if (cross.value < 0.0) {
    out.value = ylo;
  } else {
    out.value = yrest;
  }
  if (interp == 1 && cross.value != 0.0) out.time = cross.time;
}

double korva_xint(int interp, int rmode, int reset, double y0, double t, double yr, double ymin,
                  double ymax, kv::InterpSignal r, kv::InterpSignal x) {
  const kv::Slots s = kv::storf_slots(3);
  const double dt = e_s1::delt;
  const double tp = std::fabs(t) < 1e-20 ? 1.0 : t;
  if (e_s1::timezero) {
    s[1] = x.value;
    s[3] = tp;
  }
  // A previous time constant of 0 (slots never set up) counts as the present one.
  const double tprev = std::fabs(s[3]) < 1e-20 ? tp : s[3];
  // Weights of the new and the old input. An interpolated input is taken as a jump: with dt = 50
  // and x.time = 10 the new value counts for 10 and the old one for 40. Otherwise each gets half a
  // step, the trapezoidal rule.
  const double h1 = interp == 1 ? x.time : dt / 2;
  const double h2 = interp == 1 ? dt - x.time : dt / 2;
  double y = e_s1::timezero ? y0 : s[2] + x.value * h1 / tp + s[1] * h2 / tprev;
  if (reset == 1 && kv::logic(r.value)) {
    if (rmode != 1) {
      y = yr;
    } else if (interp == 1) {
      // Integration restarts from yr at the reset instant. If x changed before it, only the new
      // value counts; otherwise r.time = 30 and x.time = 10 give 20 of the old value and 10 of the
      // new.
      if (x.time > r.time)
        y = yr + x.value * r.time / tp;
      else
        y = yr + (s[1] * (r.time - x.time) + x.value * x.time) / tp;
    } else {
      // xr is the input at the reset instant on a line between the samples. For x going from 0 to
      // 10 and a reset half a step ago, xr = 5 and the mean is 7.5.
      const double xr = x.value - (x.value - s[1]) * r.time / dt;
      y = yr + (x.value + xr) * 0.5 * r.time / tp;
    }
  }
  // The limited value is the one stored, so the integral leaves a limit as soon as the input
  // reverses.
  if (y > ymax) y = ymax;
  if (y < ymin) y = ymin;
  s[1] = x.value;
  s[2] = y;
  s[3] = tp;
  return y;
}

double korva_xpi(int interp, double kp, double t, double ymin, double ymax, double y0,
                 kv::InterpSignal x) {
  // The integral is held to the output limits by itself, before the sum is limited again.
  const double i = korva_xint(interp, 0, 0, y0, t, 0.0, ymin, ymax, {}, x);
  return limit(ymin, ymax, kp * x.value + i);
}

void korva_xigen(int hmode, int interp, double t0, double h, double p, kv::InterpSignal& out) {
  const kv::Slots s = kv::storf_slots(2);
  const kv::SlotView<int> n = kv::stori_slots(1);
  if (e_s1::timezero) {
    n[1] = 0;
    s[1] = hmode == 1 ? h / e_s1::delt : h;
    s[2] = t0;
  }
  out = {};
  if (e_s1::time >= s[2]) {
    out.value = s[1];
    if (interp == 1) out.time = e_s1::time - s[2];
    ++n[1];
    // Worked out from the count, so rounding does not build up over many periods. The age has to
    // be taken before s[2] moves on.
    s[2] = t0 + n[1] * p;
  }
}

void korva_xsgen(int type, int interp, double phase, double f, double duty, double ymax,
                 double ymin, kv::InterpSignal& out) {
  signal_generator(type, interp, phase, f, duty, ymax, ymin, out, kSgenTexts);
}

// Configuration: 1 height, 2 time of the next impulse, 3 time of the first,
// 4 period.
void e_xigen1_cfg(int hmode, double t0, double h, double f) {
  kv::ErrorReport report("IMPULSE");
  if (f <= 0.0) report.fail("Frequency must be greater than zero");
  if (t0 < 0.0) report.fail("Time of first impulse cannot be negative");
  if (h <= 0.0) report.fail("Height of impulse must be greater than zero");
  report.stop_if_failed();
  const kv::Slots c = kv::rtcf_slots(4);
  c[1] = hmode == 1 ? h / e_s1::delt : h;
  c[2] = t0;
  c[3] = t0;
  c[4] = f > 1e-12 ? 1.0 / f : 1e12;
}

void e_xigen1_exe(kv::InterpSignal& out) {
  const kv::SlotView<int> n = kv::stori_slots(1);
  const kv::Slots c = kv::rtcf_slots(4);
  out = {};
  // The small margin lets an impulse due in this step fire despite rounding; fmax then keeps its
  // age from going negative.
  if (e_s1::time > c[2] - 0.0001 * e_s1::delt) {
    out.value = c[1];
    out.time = std::fmax(e_s1::time - c[2], 0.0);
    ++n[1];
    c[2] = c[3] + n[1] * c[4];
  }
}

// Configuration: 1 phase in (0, 360], 2 duty cycle, 3 maximum, 4 minimum.
void e_xsgen1_cfg(int type, double phase, double duty, double ymax, double ymin) {
  constexpr double kRad = 0.017453292519943;
  // Folds the angle into one turn: 450 becomes 90, -90 becomes 270 and 0 becomes 360.
  double phi = std::atan2(std::sin(phase * kRad), std::cos(phase * kRad)) * 57.29577951308232;
  if (phi <= 0.0) phi += 360.0;
  kv::ErrorReport report("E_XSGEN");
  if (ymax <= ymin) report.fail("Maximum must be greater than Minimim");
  if (type == 2 && (duty <= 1e-20 || duty >= 100.0))
    report.fail("Duty cycle cannot be 0 or 100 for a pulse");
  report.stop_if_failed();
  const kv::Slots c = kv::rtcf_slots(4);
  c[1] = phi;
  c[2] = limit(0.0, 100.0, duty);
  c[3] = ymax;
  c[4] = ymin;
}

void e_xsgen1_exe(int type, double f, kv::InterpSignal& out) {
  const kv::Slots c = kv::rtcf_slots(4);
  signal_generator(type, 1, c[1], f, c[2], c[3], c[4], out, kConfiguredSgenTexts);
}
