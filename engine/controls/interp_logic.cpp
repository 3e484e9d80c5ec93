// Interpolated logic, timing and firing blocks.
#include "controls/interp_logic.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "controls/interpolated.h"
#include "state/e_s1.h"

namespace {

// Next state of the flip-flop from inputs a, b and state q. TYPE 2 and 3
// with both inputs set keep the state.
int flip_table(int type, int a, int b, int q) {
  // With b held at 0, as in the shift register, type 2 simply copies a: 0 gives 0 and 1 gives 1.
  if (a == 0 && b == 1) return 0;
  if (a == 0 && b == 0) return type == 2 ? 0 : q;
  if (a == 1 && b == 0) return type == 3 ? 1 - q : 1;
  return type == 0 ? 1 - q : q;
}

int bit(double v) { return kv::nint(v) != 0 ? 1 : 0; }

void flip(int q0, int clkmode, int type, int interp, kv::InterpSignal a, kv::InterpSignal b,
          kv::InterpSignal clk, kv::InterpSignal& out) {
  // Slots hold the output, the last clock, then the last a and b. Seeding them with the present
  // values at time zero means no false edge is seen there; only the level mode can trigger on that
  // step.
  const kv::SlotView<int> s = kv::stori_slots(4);
  const int c = bit(clk.value), av = bit(a.value), bv = bit(b.value);
  if (e_s1::timezero) {
    s[1] = q0 != 0 ? 1 : 0;
    s[2] = c;
    s[3] = av;
    s[4] = bv;
  }
  const int q = s[1] != 0 ? 1 : 0;
  const int pa = s[3] != 0 ? 1 : 0, pb = s[4] != 0 ? 1 : 0;
  const bool triggered = (clkmode == 0 && c == 0 && s[2] != 0) ||
                         (clkmode == 1 && c != 0 && s[2] == 0) || (clkmode == 2 && c != 0);
  out.time = 0.0;
  int next = q;
  if (triggered) {
    // A trigger latches the inputs stored on the previous step, not the present ones, unless
    // interpolation below can order the events.
    next = flip_table(type, pa, pb, q);
    if (interp == 1 && (av != pa || bv != pb)) {
      const double tc = clk.time, ta = a.time, tb = b.time;
      int ca = av, cb = bv;
      // Times count back from the present step, so a larger time is an earlier event. A clock 30
      // µs ago and an input change 10 µs ago latch the old input; the other way round latches the
      // new one.
      if (tc >= ta && tc >= tb) {
        ca = pa;
        cb = pb;
      } else if (ta > tc && tc > tb && tb != 0.0) {
        cb = pb;
      } else if (tb > tc && tc > ta && ta != 0.0) {
        ca = pa;
      }
      next = flip_table(type, ca, cb, q);
    }
    // The output changes at the clock event, so it carries the clock's time, and 0 when the state
    // is kept.
    if (interp == 1 && next != q) out.time = clk.time;
  }
  out.value = next;
  s[1] = next;
  s[2] = c;
  s[3] = av;
  s[4] = bv;
}

}  // namespace

void korva_xlgate(int type, int n, const double* x, kv::InterpSignal& out) {
  if (n < 1 || n > 9) kv::component_error("KORVA_XLGATE", {"Number of inputs must be from 1 to 9"});
  // Slot 1 is the last output, slots 2 to 10 the last inputs; all ten are taken whatever n is, so
  // the cursor advances equally.
  const kv::SlotView<int> s = kv::stori_slots(10);
  const int prev = s[1];
  const double dt = e_s1::delt;
  out = {static_cast<double>(prev), 0.0};
  int in[9];
  bool changed[9];
  bool any = false;
  for (int i = 0; i < n; ++i) {
    in[i] = kv::nint(x[i]);
    changed[i] = in[i] != s[2 + i];
    any = any || changed[i];
  }
  if (!any) return;

  auto earliest = [&](double start) {  // largest event time of the changed inputs
    double t = start;
    for (int i = 0; i < n; ++i)
      if (changed[i]) t = std::max(t, x[9 + i]);
    return t;
  };
  auto latest = [&](double start) {  // smallest event time of the changed inputs
    double t = start;
    for (int i = 0; i < n; ++i)
      if (changed[i]) t = std::min(t, x[9 + i]);
    return t;
  };
  if (type == 0 || type == 1) {
    bool v = type == 0;
    for (int i = 0; i < n; ++i) {
      if (type == 0 && in[i] == 0) v = false;
      if (type == 1 && in[i] != 0) v = true;
    }
    out.value = v ? 1.0 : 0.0;
    // An AND falls with its first falling input and rises with its last rising one; an OR does the
    // reverse. Two AND inputs rising 40 and 10 µs ago give an output time of 10 µs.
    if (out.value < prev)
      out.time = type == 0 ? earliest(0.0) : latest(dt);
    else if (out.value > prev)
      out.time = type == 0 ? latest(dt) : earliest(0.0);
  } else if (type == 2) {
    // The exclusive OR is tracked by changes, not levels: an odd number of changed inputs toggles
    // the stored output, an even number leaves it. The stored output and inputs must therefore be
    // updated together.
    int parity = 0;
    for (int i = 0; i < n; ++i) parity ^= changed[i] ? 1 : 0;
    if (parity == 1) out = {1.0 - prev, latest(dt)};
  }
  s[1] = kv::nint(out.value);
  for (int i = 0; i < n; ++i) s[2 + i] = in[i];
}

void korva_xondlay(int interp, double td, kv::InterpSignal x, kv::InterpSignal& out) {
  const kv::SlotView<int> si = kv::stori_slots(1);
  const kv::Slots sf = kv::storf_slots(1);
  const double t = e_s1::time;
  out = {};
  double v = 0.0;
  // States: 0 off, 1 delay running, 2 on.
  const int entry = si[1];
  int s = entry;
  const bool on = kv::nint(x.value) != 0;
  if (s == 0 && on) {
    // The delay counts from the input's event, not from the step. At t = 100 µs with x.time 20 and
    // td 50, it expires at 130.
    sf[1] = t + td - (interp == 1 ? x.time : 0.0);
    s = 1;
  }
  // Tested in the step that starts the delay too, so a td shorter than x.time switches on at once.
  // An input that drops first cancels the delay.
  if (s == 1) {
    if (!on) {
      s = 0;
    } else if (sf[1] <= t) {
      s = 2;
      out.value = x.value;
      v = t - sf[1];
    }
  }
  if (entry == 2) {
    out.value = x.value;
    // Switching off is not delayed and keeps the input's own event time.
    if (!on) {
      s = 0;
      v = x.time;
    }
  }
  if (interp == 1) out.time = v;
  si[1] = s;
}

void korva_xmstab(int interp, double tw, kv::InterpSignal x, kv::InterpSignal& out) {
  const kv::Slots s = kv::storf_slots(3);
  const double t = e_s1::time, dt = e_s1::delt;
  // With no pulse pending the end time is parked at 1e6, which keeps the expiry test false while t
  // is below it.
  if (e_s1::timezero) s[2] = 1e6;
  const double width = tw > 0.0 ? tw : 0.0;
  kv::InterpSignal cross;
  korva_xzcd(x.value - 0.5, cross);
  const bool trigger = cross.value > 0.5;
  out = {s[1], 0.0};
  if (interp == 1) {
    if (trigger) {
      out = {1.0, x.time};
      // A trigger during a pulse moves its end, so the pulse is extended. With t = 100, x.time 20
      // and width 10 the end is 90, and the test below ends the pulse in the same step with time
      // 10.
      s[2] = t - x.time + width;
    }
    // The small tolerance stops rounding from stretching a pulse by a step; the max then keeps the
    // time from going negative.
    if (t > s[2] - 0.0001 * dt) {
      out.value = 0.0;
      out.time = std::max(t - s[2], 0.0);
      s[2] = 1e6;
    }
  } else {
    if (trigger) {
      out.value = 1.0;
      s[2] = t + width;
    }
    if (t > s[2] - 0.0001 * dt) out.value = 0.0;
  }
  s[1] = out.value;
}

void korva_xhbuff(int inv, int interp, double x, double up, double lo, kv::InterpSignal& out) {
  const kv::SlotView<int> si = kv::stori_slots(1);
  // An upper limit below the lower one is raised to it, leaving a single threshold without
  // hysteresis.
  const double u = lo > up ? lo : up, l = lo;
  const int low = inv != 0 ? 1 : 0;
  if (e_s1::timezero) si[1] = low;
  kv::InterpSignal cu, cl;
  // Both detectors run on every step, whichever branch follows, to keep their history and slot
  // order.
  korva_xzcd(x - u, cu);
  korva_xzcd(x - l, cl);
  out.time = 0.0;
  int y;
  if (l >= u) {
    y = x < u ? low : 1 - low;
    if (interp == 1 && cu.value != 0.0) out.time = cu.time;
  } else if (x >= u) {
    y = 1 - low;
    if (interp == 1 && cu.value != 0.0) out.time = cu.time;
  } else if (x <= l) {
    y = low;
    if (interp == 1 && cl.value != 0.0) out.time = cl.time;
  } else {
    // Inside the band the last output holds.
    y = si[1];
  }
  out.value = y;
  si[1] = y;
}

void korva_xflip(int q0, int clkmode, int type, int interp, kv::InterpSignal a,
                 kv::InterpSignal b, kv::InterpSignal clk, kv::InterpSignal& out) {
  flip(q0, clkmode, type, interp, a, b, clk, out);
}

void e_xflip1_cfg(int clkmode, int type, int interp, int q0) {
  const kv::SlotView<int> c = kv::rtci_slots(4);
  c[1] = clkmode;
  c[2] = type;
  c[3] = interp;
  c[4] = q0;
}

void e_xflip1_exe(kv::InterpSignal a, kv::InterpSignal b, kv::InterpSignal clk,
                  kv::InterpSignal& out) {
  // Slot order must match e_xflip1_cfg, and the cursor must stand at the same four slots.
  const kv::SlotView<int> c = kv::rtci_slots(4);
  flip(c[4], c[1], c[2], c[3], a, b, clk, out);
}

void korva_xttrans(int init, double ton, double toff, kv::InterpSignal x, kv::InterpSignal& out) {
  const kv::SlotView<int> si = kv::stori_slots(1);
  const kv::Slots sf = kv::storf_slots(2);
  // States: 0 off, 1 turning on, 2 on, 3 turning off. States 1 and 3 ignore the input, so a
  // started transition runs to its end.
  if (e_s1::timezero) si[1] = init == 0 ? 0 : 2;
  const bool on = kv::nint(x.value) != 0;
  double c = sf[1];
  int s = si[1];
  out.time = 0.0;
  switch (s) {
    case 0:
      out.value = 0.0;
      if (on) {
        s = 1;
        c = ton;
        sf[2] = x.time;
        // A delay already used up within the step completes at once: ton 10 and x.time 30 give a
        // change 20 ago.
        if (ton <= x.time) {
          out = {1.0, x.time - ton};
          s = 2;
        }
      }
      break;
    case 1:
      out.value = 0.0;
      c -= e_s1::delt;
      if (c < 0.0) {
        s = 2;
        out = {1.0, sf[2] - c};
      }
      break;
    case 2:
      out.value = 1.0;
      if (!on) {
        s = 3;
        c = toff;
        sf[2] = x.time;
        if (toff <= x.time) {
          out = {0.0, x.time - toff};
          s = 0;
        }
      }
      break;
    default:
      out.value = 1.0;
      c -= e_s1::delt;
      if (c < 0.0) {
        s = 0;
        out = {0.0, sf[2] - c};
      }
      break;
  }
  sf[1] = c;
  si[1] = s;
}

void korva_xshift(int n, int clkmode, int interp, int init, kv::InterpSignal clk,
                  kv::InterpSignal d, kv::InterpSignal& out) {
  unsigned bits = static_cast<unsigned>(init);
  for (int i = 1; i <= n; ++i) {
    int q0 = 0;
    if (e_s1::timezero) {
      // The lowest bit belongs to the first stage: init 5 starts stages 1 and 3 at 1.
      q0 = static_cast<int>(bits % 2u);
      bits /= 2u;
    }
    // The previous stage's output is already updated here, yet data moves one stage per trigger:
    // flip latches the stored input, and an output change bears the clock's own time, which counts
    // as not before the clock.
    const kv::InterpSignal a = i == 1 ? d : out;
    flip(q0, clkmode, 2, interp, a, {0.0, 0.0}, clk, out);
  }
}

void korva_blp(double x, double y, double hi, double lo, kv::InterpSignal& out) {
  const kv::Slots s = kv::storf_slots(3);
  korva_xzcd(x - y, out);
  const double dt = e_s1::delt;
  const double q1 = s[1], q2 = s[2], q3 = s[3];
  // Extends the carrier linearly from its last two samples; a value beyond hi or lo means it
  // turned within this step.
  const double xp = 2.0 * q2 - q3;
  const double w = std::fabs(hi - lo), j = std::fabs(xp - x);
  bool top = xp > hi, bottom = xp < lo;
  // A gap of over 99 % of the band between the extension and x is a jump, as in a sawtooth, not a
  // turn. If the carrier was already past y, the plain detector's result stands.
  if (top && q2 > q1 && w - j < 0.01 * w)
    top = false;
  else if (bottom && q2 < q1 && w - j < 0.01 * w)
    bottom = false;
  if ((top || bottom) && q2 != q3) {
    const double k = top ? hi : lo;
    // Time since the carrier met the limit. With hi 1, samples 0.5 then 0.8 and dt 3, o is 3 - 2 =
    // 1.
    const double o = dt + (q2 - k) * dt / (q2 - q3);
    if ((top && x <= y) || (bottom && x >= y)) {
      const double slope = o != 0.0 ? (k - x) / o : 0.0;
      // Rate of x - y after the turn. Continuing with x 0.9 and y steady at 0.95, den is -0.1 and
      // the crossing lies 0.5 back.
      const double den = (q1 - y) / dt - slope;
      out = {1.0, den != 0.0 ? (x - y) / den : 0.0};
    } else {
      out = {};
    }
  }
  s[1] = y;
  s[3] = q2;
  s[2] = x;
}

void korva_itfp(int enab, double tw, double hi, double lo, double x, double y,
                kv::InterpSignal& out) {
  const kv::Slots s = kv::storf_slots(2);
  const double dt = e_s1::delt, t = e_s1::time;
  kv::InterpSignal z;
  korva_blp(x, y, hi, lo, z);
  int k = kv::nint(z.value);
  double tau = z.time;
  // A firing always carries a time above 0, even when the crossing falls on the step itself.
  if (k == 1 && tau <= dt * 1e-5) tau = dt * 1e-5;
  // The comparison has already run, so its history stays current while firing is blocked. A pulse
  // under way is not cut by enab; it ends by its stored time.
  if (enab == 0 || k < 0 || e_s1::timezero) {
    k = 0;
    tau = 0.0;
  }
  if (k == 1) {
    s[1] = 1.0;
    // The margin keeps rounding from dropping the output on the step at t + tw.
    s[2] = t + tw + dt * 1e-6;
  }
  if (s[2] < t) s[1] = 0.0;
  out = {s[1], tau};
}

void korva_igfp(int enab, double hi, double lo, double xon, double yon, double yoff, double xoff,
                kv::InterpSignal& out) {
  const kv::Slots s = kv::storf_slots(1);
  const double dt = e_s1::delt;
  if (e_s1::timezero && yon < xon) s[1] = 1.0;
  kv::InterpSignal z1, z2;
  korva_blp(xon, yon, hi, lo, z1);
  // Negating both signals reverses the crossing direction, so the limits are negated and swapped:
  // a band 0 to 1 becomes -1 to 0.
  korva_blp(-xoff, -yoff, -lo, -hi, z2);
  int k1 = kv::nint(z1.value), k2 = kv::nint(z2.value);
  double t1 = std::max(z1.time, dt * 1e-5), t2 = std::max(z2.time, dt * 1e-5);
  // Disabling turns the output off at once, without an event time.
  if (enab == 0) {
    k1 = k2 = 0;
    t1 = t2 = 0.0;
    s[1] = 0.0;
  }
  double tau = 0.0;
  // Turn-off wins when both crossings fall in one step; with neither, the state holds and the time
  // is 0.
  if (k2 == 1) {
    s[1] = 0.0;
    tau = t2;
  } else if (k1 == 1) {
    s[1] = 1.0;
    tau = t1;
  }
  out = {s[1], tau};
}
