// Configured control blocks: checked constants in the configuration stores,
// step state on the component stores.
#include "controls/configured.h"

#include <algorithm>
#include <cmath>

#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "state/e_s1.h"
#include "state/e_warn.h"

namespace {

void warn(const char* text) { korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text); }

// Number of delay samples from the configuration: never below 0.
int ring_size(int k, bool interp) { return k == 0 || interp ? k + 1 : k; }

// Whole steps in a delay of r steps for an interpolating delay: the integer
// part, held to what a ring can be; a delay that is no number has none.
int whole_steps(double r) { return r == r ? static_cast<int>(std::clamp(r, -1.0, 2e9)) : 0; }

// h is the time between samples and k their number; y0 and initmode matter only to the counting
// delay, which fills its ring according to them.
struct DelayConfig {
  double h = 0.0, y0 = 0.0;
  int k = 0, initmode = 0;
  bool interp = false;
};

// The step of both delays. Counting delay 2 keeps its number of samples in
// count (null for delay 1) and takes its sample times from it.
double delay_step(const DelayConfig& c, double x, int* count, const kv::Slots& f,
                  const kv::SlotView<int>& pos) {
  // Interpolation reads between two neighbouring samples and so needs one slot more: k = 3 gives a
  // ring of 4, against 3 without it. With k = 0 one slot remains, so the ring is never empty.
  const int ring = ring_size(c.k, c.interp);
  // f[1] holds the timer, so the ring starts at f[2]. The position is kept as a 1-based index into
  // the whole store, and the slot lambda turns it back into an index of f.
  const int first = static_cast<int>(f.data() - storage::storf.data()) + 2;  // absolute slot
  const int last = first + ring - 1;
  const double dt = e_s1::delt;
  const double t = e_s1::time;

  if (e_s1::timezero) {
    f[1] = c.h;
    pos[1] = first;
    if (count) {
      *count = 1;
      for (int j = 2; j <= ring + 1; ++j) f[j] = c.initmode == 0 ? x : c.y0;
    }
  }
  int q = pos[1];
  if (q < first || q > last) q = first;  // a restored position outside this ring
  const int qn = q == last ? first : q + 1;
  auto slot = [&](int abs_index) -> double& { return f[abs_index - first + 2]; };

  double timer = f[1];
  double y;
  // A spacing under half a step passes the input straight through. This also covers k = 0, where h
  // is 0 and the interpolation below would divide by it.
  if (c.h < 0.5 * dt) {
    y = x;
  } else if (c.interp) {
    // q is the oldest sample and qn the next oldest, while the timer falls from h towards 0. With
    // h = 4 and timer = 1 the output is 3/4 of slot(qn) plus 1/4 of slot(q).
    y = ((c.h - timer) * slot(qn) + slot(q) * timer) / c.h;
  } else {
    y = slot(q);
  }

  // The timer has two meanings: time left to the next sample when interpolating, otherwise the
  // absolute time of that sample. The output was read above, before x replaces the oldest value;
  // the other order would lose the delay.
  const bool due = c.interp ? timer <= 0.0 : timer <= t;
  if (due) {
    slot(q) = x;
    q = qn;
    if (count) ++*count;
    // Multiplying the count by h keeps rounding errors from adding up over a long run. The count
    // starts at 1, so the first sample falls at h and the next is set to 2 h.
    timer = count && !c.interp ? *count * c.h : timer + c.h;
  }
  if (c.interp) timer -= dt;
  f[1] = timer;
  pos[1] = q;
  return y;
}

}  // namespace

// --- counter ---------------------------------------------------------------

void counter1_cfg(int lo, int hi, int wrap) {
  const kv::SlotView<int> c = kv::rtci_slots(3);
  kv::ErrorReport report("COUNTER");
  if (hi <= lo) report.fail("Lower value must be less than upper value.");
  report.stop_if_failed();
  c[1] = lo;
  c[2] = hi;
  c[3] = wrap;
}

// Each _exe must take the same numbers of configuration slots as its _cfg, and the blocks must run
// in the same order, because the cursors alone tie a block to its constants.
void counter1_exe(int updn, int reset, int init, int& out) {
  const kv::SlotView<int> c = kv::rtci_slots(3);
  const kv::SlotView<int> s = kv::stori_slots(1);
  const int lo = c[1], hi = c[2];
  const bool wrap = c[3] != 0;
  if (e_s1::timezero) s[1] = init;
  // The wider type lets the count go one past hi or lo before the test, even when a limit is the
  // largest or smallest int.
  long long n = s[1];
  // With limits 0 and 3, counting up from 3 gives 0 when wrapping and stays at 3 otherwise; updn =
  // 0 holds the count.
  if (updn >= 1) {
    if (++n > hi) n = wrap ? lo : hi;
  } else if (updn < 0) {
    if (--n < lo) n = wrap ? hi : lo;
  }
  // Reset comes last, so it overrides a count made in the same step, and it holds init to the
  // limits.
  if (reset != 0) n = std::min<long long>(std::max(init, lo), hi);
  s[1] = static_cast<int>(n);
  out = s[1];
}

// --- ramp ------------------------------------------------------------------

void ramp1_cfg(double x1, double x2, double y1, double y2) {
  const kv::Slots c = kv::rtcf_slots(5);
  kv::ErrorReport report("RAMP");
  if (x2 <= x1) report.fail("Start of ramp should be less than saturating input");
  report.stop_if_failed();
  if (std::fabs(y1 - y2) < 1e-20) warn("Outputs at the begining and at the end of ramp are the same.");
  c[1] = x1;
  c[2] = x2;
  c[3] = y1;
  c[4] = y2;
  // The check above has already ended the run unless x2 > x1, so the divisor is positive.
  c[5] = (y2 - y1) / (x2 - x1);
}

void ramp1_exe(double x, double& out) {
  const kv::Slots c = kv::rtcf_slots(5);
  if (x <= c[1])
    out = c[3];
  else if (x <= c[2])
    out = (x - c[1]) * c[5] + c[3];
  else
    out = c[4];
}

// --- trapezoidal surge -----------------------------------------------------

void surge1_cfg(double x1, double x2, double x3, double x4, double h) {
  const kv::SlotView<bool> l = kv::rtcl_slots(3);
  const kv::Slots c = kv::rtcf_slots(9);
  kv::ErrorReport report("SURGE");
  double a = 0.0, b = 0.0;
  bool rise = false, fall = false, flat = false;
  // Equal corner points are allowed and leave the segment's flag off, which makes a vertical edge:
  // with x1 = x2 the output jumps from 0 as soon as x passes x1.
  if (x1 < x2) {
    a = h / (x2 - x1);
    rise = true;
  } else if (x2 < x1) {
    report.fail("X1 Cannot be greater than X2");
  }
  if (x2 < x3)
    flat = true;
  else if (x3 < x2)
    report.fail("X2 Cannot be greater than X3");
  if (x3 < x4) {
    // The slope is negative for a positive h and the falling line is measured from x4. With x3 =
    // 6, x4 = 10 and h = 8, b is -2, and x = 9 gives -2 * (9 - 10) = 2.
    b = h / (x3 - x4);
    fall = true;
  } else if (x4 < x3) {
    report.fail("X3 Cannot be greater than X4");
  }
  if (x4 <= x1) report.fail("X1 must be less than X4");
  report.stop_if_failed();
  l[1] = rise;
  l[2] = fall;
  l[3] = flat;
  c[1] = a;
  c[2] = b;
  c[3] = -x1 * a;
  c[4] = -x4 * b;
  c[5] = x1;
  c[6] = x2;
  c[7] = x3;
  c[8] = x4;
  c[9] = h;
}

void surge1_exe(double x, double& out) {
  const kv::SlotView<bool> l = kv::rtcl_slots(3);
  const kv::Slots c = kv::rtcf_slots(9);
  // The tests run from left to right and each relies on the earlier ones having failed; an absent
  // segment is skipped by its flag.
  if (x <= c[5])
    out = 0.0;
  else if (l[1] && x <= c[6])
    out = c[1] * (x - c[5]);
  else if (l[3] && x <= c[7])
    out = c[9];
  else if (l[2] && x <= c[8])
    out = c[2] * (x - c[8]);
  else
    out = 0.0;
}

// --- triangle --------------------------------------------------------------

void sawtooth1_cfg(double ymax, double ymin) {
  const kv::Slots c = kv::rtcf_slots(2);
  kv::ErrorReport report("SAWTOOTH");
  if (ymax <= ymin) report.fail("Maximum must be greater than minimum");
  report.stop_if_failed();
  c[1] = ymax;
  c[2] = ymin;
}

void sawtooth1_exe(double f, double& out) {
  const kv::Slots c = kv::rtcf_slots(2);
  const kv::Slots s = kv::storf_slots(1);
  const kv::SlotView<int> d = kv::stori_slots(1);
  const double ymax = c[1], ymin = c[2];
  double y;
  int dir;
  if (e_s1::timezero) {
    y = (ymax + ymin) * 0.5;
    dir = 1;
  } else {
    dir = d[1] < 0 ? -1 : 1;
    // Each period crosses the range twice, hence the factor 2. With limits 1 and -1, f = 50 and a
    // step of 0.001, y moves 0.2 per step, so 20 steps make one period.
    y = s[1] + e_s1::delt * f * dir * 2.0 * (ymax - ymin);
    if (y > ymax) {
      // The overshoot is folded back, so 1.1 against a maximum of 1 becomes 0.9 and the period is
      // kept. One fold is enough while a step's move is no larger than the range, that is, for f *
      // delt up to 0.5.
      y = 2.0 * ymax - y;
      dir = -1;
    } else if (y < ymin) {
      y = 2.0 * ymin - y;
      dir = 1;
    }
  }
  s[1] = y;
  d[1] = dir;
  out = y;
}

// --- delays ----------------------------------------------------------------

void delay1_cfg(int interp, int n, double t) {
  const kv::Slots c = kv::rtcf_slots(1);
  const kv::SlotView<int> ci = kv::rtci_slots(1);
  const kv::SlotView<bool> cl = kv::rtcl_slots(1);
  const double r = t / e_s1::delt;
  int k = interp != 0 ? whole_steps(r) : kv::nint(r);
  // n caps the number of samples, and the spacing then stretches so that k * h still equals t. A
  // delay of 10 steps with n = 4 stores a sample every 2.5 steps.
  k = std::max(std::min(k, n), 0);
  c[1] = k > 0 ? t / k : 0.0;
  ci[1] = k;
  cl[1] = interp != 0;
}

void delay1_exe(double x, double& out) {
  DelayConfig c;
  c.h = kv::rtcf_slots(1)[1];
  c.k = std::max(kv::rtci_slots(1)[1], 0);
  c.interp = kv::rtcl_slots(1)[1];
  // The number of slots depends on k and interp, so these must not change during a run, or the
  // slots of later components would shift.
  const kv::Slots f = kv::storf_slots(1 + ring_size(c.k, c.interp));
  const kv::SlotView<int> pos = kv::stori_slots(1);
  out = delay_step(c, x, nullptr, f, pos);
}

void delay2_cfg(int interp, int n, int initmode, double t, double y0) {
  const kv::Slots c = kv::rtcf_slots(2);
  const kv::SlotView<int> ci = kv::rtci_slots(2);
  const kv::SlotView<bool> cl = kv::rtcl_slots(1);
  const double r = t / e_s1::delt;
  // The small addition stops a quotient just under a whole number from losing a step: 0.3 / 0.1
  // comes out slightly below 3 in doubles and would be cut to 2.
  int k = interp != 0 ? whole_steps(r + 2e-15) : kv::nint(r);
  k = std::max(std::min(k, n), 0);
  c[1] = k > 0 ? t / k : 0.0;
  c[2] = y0;
  ci[1] = k;
  ci[2] = initmode;
  cl[1] = interp != 0;
}

void delay2_exe(double x, double& out) {
  DelayConfig c;
  const kv::Slots cf = kv::rtcf_slots(2);
  const kv::SlotView<int> ci = kv::rtci_slots(2);
  c.h = cf[1];
  c.y0 = cf[2];
  c.k = std::max(ci[1], 0);
  c.initmode = ci[2];
  c.interp = kv::rtcl_slots(1)[1];
  const kv::Slots f = kv::storf_slots(1 + ring_size(c.k, c.interp));
  const kv::SlotView<int> s = kv::stori_slots(2);
  // s[1] is the ring position and s[2] the sample count, which has to be written back after the
  // step to set the next sample time.
  int count = s[2];
  out = delay_step(c, x, &count, f, s);
  s[2] = count;
}

// --- three-segment characteristic ------------------------------------------

void txferfnc1_cfg(double xl, double yl, double xu, double yu, double sl, double su) {
  const kv::Slots c = kv::rtcf_slots(7);
  kv::ErrorReport report("TXFER_FUNC");
  if (xu < xl) report.fail("Upper threshold cannot be less than lower threshold.");
  report.stop_if_failed();
  c[1] = xl;
  c[2] = yl;
  c[3] = xu;
  c[4] = yu;
  c[5] = sl;
  c[6] = su;
  // With equal thresholds there is no middle segment, and the slope is set to 0 to avoid dividing
  // by zero. At the shared threshold the lower branch is tested first, so the output is yl.
  c[7] = xl < xu ? (yu - yl) / (xu - xl) : 0.0;
}

void txferfnc1_exe(double x, double& out) {
  const kv::Slots c = kv::rtcf_slots(7);
  if (x <= c[1])
    out = c[2] - (c[1] - x) * c[5];
  else if (x >= c[3])
    out = (x - c[3]) * c[6] + c[4];
  else
    out = (x - c[1]) * c[7] + c[2];
}

// --- IEEE surge ------------------------------------------------------------

namespace kv {

void surge_ieee1_config(int shape, int flag, double p1, double p2, double amp, double tstart,
                        const SurgeFrontTail& front_tail) {
  const kv::Slots c = kv::rtcf_slots(5);
  struct Fixed {
    double k, alpha, beta;
  };
  static constexpr Fixed kFixed[7] = {
      {1.0328, 0.0145, 2.8353},         {4.0, 0.0866, 0.1732},
      {1.0363, 0.014576, 2.5293},       {1.2068, 0.00035239, 0.0080519},
      {1.4741, 0.00072065, 0.0065795},  {1.0227, 0.0010222, 0.3063},
      {1.0288, 0.0022548, 0.51343}};
  kv::ErrorReport report("SURGE_IEEE1");
  double alpha = 0.0, beta = 0.0, k = 0.0;
  // Shape -2 derives the rates from a front and a tail time, -1 takes them directly, and 1 to 7
  // pick a row of the table. The rates are per microsecond, as the _exe scales time to that unit.
  if (shape == -2 || shape == -1) {
    if (shape == -2) {
      if (p1 < 1e-20) report.fail("The Wavefront time should be greater than zero");
      // A zero tail time has no decay rate.
      if (p2 < 1e-20) report.fail("The Tail time should be greater than zero");
      if (!report.failed()) {
        beta = (flag == 0 ? front_tail.front_flag_0 : front_tail.front_flag_set) / p1;
        alpha = front_tail.ln2 / p2;
        k = 1.0;
        // Equal rates have no peak to scale to.
        if (front_tail.peak_scaled && std::fabs(alpha - beta) < 1e-20)
          report.fail("The Alpha and Beta values should be different");
      }
    } else {
      alpha = p1;
      beta = p2;
      if (std::fabs(alpha - beta) < 1e-20)
        report.fail("The Alpha and Beta values should be different");
      else if (alpha <= 0.0 || beta <= 0.0)
        report.fail("The Alpha and Beta values should be positive");
    }
    if (!report.failed() && (shape == -1 || front_tail.peak_scaled)) {
      // tp is where the derivative of exp(-alpha t) - exp(-beta t) is zero, and k scales that peak
      // to 1. For rates 1 and 2, tp is ln 2 and k = 1 / (0.5 - 0.25) = 4. Swapping the rates flips
      // the sign of both k and the difference, so the product is unchanged.
      const double tp = std::log(alpha / beta) / (alpha - beta);
      k = 1.0 / (std::exp(-alpha * tp) - std::exp(-beta * tp));
    }
  } else if (shape >= 1 && shape <= 7) {
    k = kFixed[shape - 1].k;
    alpha = kFixed[shape - 1].alpha;
    beta = kFixed[shape - 1].beta;
  } else {
    report.fail("The surge shape must be -2, -1 or 1 to 7");
  }
  report.stop_if_failed();
  c[1] = alpha;
  c[2] = beta;
  c[3] = k;
  c[4] = amp;
  c[5] = tstart;
}

}  // namespace kv

void surge_ieee1_exe(double& out) {
  const kv::Slots c = kv::rtcf_slots(5);
  const double tau = (e_s1::time - c[5]) * 1000000.0;
  // delt * 500000 is half a step in microseconds, so the surge starts only when time is more than
  // half a step past its start, and rounding in the time cannot shift the first step.
  out = tau > e_s1::delt * 500000.0 ? (std::exp(-c[1] * tau) - std::exp(-c[2] * tau)) * c[4] * c[3]
                                     : 0.0;
}

// --- CIGRE surge -----------------------------------------------------------

void surge_cigre1_cfg(double sm, double th, double tf, double ip, double tstart) {
  const kv::Slots c = kv::rtcf_slots(9);
  double a = 0.0, b = 0.0, n = 1.0, tn = 1.0, tau1 = 1.0, tau2 = 1.0, i1 = 0.0, i2 = 0.0;
  bool valid = std::fabs(ip) > 1e-6 && sm > 1e-6 && tf > 1e-6;
  if (valid) {
    const double sn = sm * tf / ip;
    n = 1.0 + 2.0 * (sn - 1.0) * (2.0 + 1.0 / sn);
    tn = 0.6 * tf * 3.0 * sn * sn / (1.0 + sn * sn);
    tau1 = (th - tn) / 0.6931471805599453;
    tau2 = 0.1 * ip / sm;
    // n = 1 has no front; tau1 <= tau2 no tail through the front's end.
    valid = std::fabs(n - 1.0) > 1e-12 && tau1 > tau2 && tn > 0.0;
    if (valid) {
      // a and b make the front a tau + b (tau / tn)^n reach 0.9 ip at tau = tn with slope sm. The
      // tail uses i1 - i2 = 0.9 ip and has the same slope there, so value and slope both join
      // smoothly. Changing one of these four formulas alone would break the join.
      a = (0.9 * ip * n / tn - sm) / (n - 1.0);
      b = (sm * tn - 0.9 * ip) / (n - 1.0);
      const double tp = tau1 * tau2 / (tau1 - tau2);
      i1 = tp * (sm + 0.9 * ip / tau2);
      i2 = tp * (sm + 0.9 * ip / tau1);
    }
  }
  if (!valid) {
    warn("Specified parameters are unrealistically low. Output is set to zero.");
    // Zero amplitudes make the output 0, while the divisors are set to 1 so that the _exe can
    // still evaluate its formulas.
    a = b = i1 = i2 = 0.0;
    n = tn = tau1 = tau2 = 1.0;
  }
  c[1] = a;
  c[2] = b;
  c[3] = n;
  c[4] = tn;
  c[5] = tau1;
  c[6] = tau2;
  c[7] = i1;
  c[8] = i2;
  c[9] = tstart;
}

void surge_cigre1_exe(double& out) {
  const kv::Slots c = kv::rtcf_slots(9);
  const double tau = (e_s1::time - c[9]) * 1000000.0;
  if (tau <= e_s1::delt * 500000.0)
    out = 0.0;
  else if (tau < c[4])
    out = c[1] * tau + c[2] * std::pow(tau / c[4], c[3]);
  else
    out = c[7] * std::exp((c[4] - tau) / c[5]) - c[8] * std::exp((c[4] - tau) / c[6]);
}

// The comparison is exact, with no tolerance; an op outside 1 to 4 gives 0, as does a comparison
// with a NaN.
void check_inequility(int op, double a, double b, int& out) {
  bool holds = false;
  switch (op) {
    case 1: holds = a < b; break;
    case 2: holds = a <= b; break;
    case 3: holds = a > b; break;
    case 4: holds = a >= b; break;
    default: break;
  }
  out = holds ? 1 : 0;
}
