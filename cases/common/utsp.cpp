/*
 * Tracks a three-phase signal by correlating its error with sine and cosine sets of three
 * sequences, and steering their amplitudes, angles and common frequency to reduce it. utsp_dyn
 * runs the blocks in the order the page gives, and they exchange values only through the page
 * store. A block that reads a slot written later in the order therefore sees the previous step's
 * value, which makes the order part of the result. utsp_dyn_begin puts the initial values that the
 * integrators read.
 */
#include "common/utsp.h"

#include <cmath>
#include <vector>

#include "controls/interpolated.h"

namespace pages {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The digits 1, 2 and 0 mark the positive, negative and zero sequence.
enum class Block { P0, P2, P1, A0, A2, A1, D, F, T1, W1, T2, W2, T0, W0, O2, O1, HZ, ANG, O0, AMP, SUM };

}  // namespace

struct UtspPage {
  PageCounts counts;
  // First slots of the three-element sets.
  int s1, c1, s2, c2, s0, c0, d;
  // Must name each block once: a missing or repeated integrating block would no longer match the
  // seven constants of utsp_dyn_begin.
  Block order[21];
};

using enum Block;

// The amplitude blocks precede D here, so D works with this step's amplitudes.
const UtspPage kUtspI1_1{{"UTSP_I1_1", 0, 96},
                         79, 76, 82, 73, 85, 70, 67,
                         {P0, A0, P2, A2, P1, A1, D, F, T1, W1, T2, W2, T0, W0, O2, O1, HZ, ANG, O0, AMP, SUM}};
// D comes before A2, A1 and A0 and so uses the previous step's amplitudes; each amplitude block
// follows its T block and sees the new sines.
const UtspPage kUtspI1_2{{"UTSP_I1_2", 0, 96},
                         67, 82, 70, 79, 73, 76, 85,
                         {P0, P2, D, F, P1, T1, A1, W1, T2, A2, W2, T0, A0, W0, O2, O1, HZ, O0, ANG, SUM, AMP}};

namespace {

// An integrator of the page: trapezoidal, T = 1, initial value from the
// configuration store.
double integrate(double x, double ymin, double ymax, int reset = 0, double r = 0.0) {
  // Each call takes the next constant, so values are matched to integrators by call order. The two
  // pages call in different orders, which does no harm while all seven are zero.
  const double y0 = next_constant();
  return korva_xint(0, 0, reset, y0, 1.0, 0.0, ymin, ymax, {r, 0.0}, {x, 0.0});
}

// Wrap flag: 1.0 while the angle is above its level.
double wrap_flag(double angle, double level) {
  kv::InterpSignal out;
  korva_x2comp(0, 0, angle, level, 1.0, 0.0, 0.0, out);
  return out.value;
}

void twopi_constants(const PageFrame& u) {
  u.f(44) = u.f(46) = u.f(48) = u.f(55) = kTwoPi;
  u.f(56) = kTwoPi;
}

}  // namespace

void utsp_dyn(const UtspPage& page, const CaseVariant& v, const UtspPorts& io) {
  const PageFrame u(Pass::dyn, page.counts);
  const double* e = io.e;
  auto dot = [&](int set) { return e[0] * u.f(set) + e[1] * u.f(set + 1) + e[2] * u.f(set + 2); };
  auto offset = [](int k, double div) { return static_cast<double>(k - 1) * kTwoPi / div; };

  u.f(44) = u.f(46) = u.f(48) = u.f(55) = kTwoPi;
  // Centre frequency in rad/s: 2 pi times 50, about 314.16. It must be set before the loop, as F
  // reads it.
  u.f(42) = u.f(55) * 50.0;
  u.f(56) = kTwoPi;

  for (Block b : page.order) {
    switch (b) {
      case P0: u.f(30) = dot(page.c0); u.f(29) = 460.0 * u.f(30); break;
      case P2: u.f(32) = dot(page.c2); u.f(31) = 266.0 * u.f(32); break;
      case P1: u.f(34) = dot(page.c1); u.f(33) = 133.0 * u.f(34); break;
      // The error's projection on the sine set drives the amplitude, which is limited to -1 to 10.
      case A0:
        u.f(28) = dot(page.s0); u.f(27) = 67.0 * u.f(28);
        u.f(60) = integrate(u.f(27), -1.0, 10.0);
        break;
      case A2:
        u.f(26) = dot(page.s2); u.f(25) = 67.0 * u.f(26);
        u.f(59) = integrate(u.f(25), -1.0, 10.0);
        break;
      case A1:
        u.f(24) = dot(page.s1); u.f(23) = 67.0 * u.f(24);
        u.f(58) = integrate(u.f(23), -1.0, 10.0);
        break;
      // Amplitude times cosine, summed over the sequences, is the slope of the estimate with
      // respect to a common angle shift; F correlates the error with it.
      case D:
        for (int k = 0; k < 3; ++k)
          u.f(page.d + k) = u.f(page.c0 + k) * u.f(60) + u.f(page.c2 + k) * u.f(59) +
                            u.f(page.c1 + k) * u.f(58);
        break;
      case F:
        u.f(36) = dot(page.d); u.f(35) = 10000.0 * u.f(36);
        // The correction is limited to 100 rad/s either way, so slot 37 stays within about 214 to
        // 414 rad/s, or 34 to 66 Hz.
        u.f(41) = integrate(u.f(35), -100.0, 100.0);
        u.f(37) = u.f(41) + u.f(42);
        break;
      case T1:
        u.f(40) = u.f(33) + u.f(37);
        // W1 runs after T1 in both orders, so the wrap flag reaches the reset input one step late.
        u.f(49) = integrate(u.f(40), -1.0, 10.0, 1, nint(u.f(47)));
        for (int k = 1; k <= 3; ++k) {
          // The divisor -3 puts the entries at 0, -120 and -240 degrees; T2 uses +3 for the
          // opposite phase order.
          u.f(page.s1 + k - 1) = std::sin(u.f(49) + offset(k, -3.0));
          u.f(page.c1 + k - 1) = std::cos(u.f(49) + offset(k, -3.0));
        }
        break;
      case W1: u.f(47) = wrap_flag(u.f(49), u.f(48)); break;
      case T2:
        u.f(39) = u.f(31) + u.f(37);
        u.f(50) = integrate(u.f(39), -1.0, 10.0, 1, nint(u.f(45)));
        for (int k = 1; k <= 3; ++k) {
          u.f(page.s2 + k - 1) = std::sin(u.f(50) + offset(k, 3.0));
          u.f(page.c2 + k - 1) = std::cos(u.f(50) + offset(k, 3.0));
        }
        break;
      case W2: u.f(45) = wrap_flag(u.f(50), u.f(46)); break;
      case T0:
        u.f(38) = u.f(29) + u.f(37);
        u.f(51) = integrate(u.f(38), -1.0, 10.0, 1, nint(u.f(43)));
        {
          // The zero-sequence set has one angle for all three entries.
          const double s0 = std::sin(u.f(51)), c0 = std::cos(u.f(51));
          for (int k = 0; k < 3; ++k) {
            u.f(page.s0 + k) = s0;
            u.f(page.c0 + k) = c0;
          }
        }
        break;
      case W0: u.f(43) = wrap_flag(u.f(51), u.f(44)); break;
      case O2: for (int k = 0; k < 3; ++k) u.f(91 + k) = u.f(page.s2 + k) * u.f(59); break;
      case O1: for (int k = 0; k < 3; ++k) u.f(88 + k) = u.f(page.s1 + k) * u.f(58); break;
      case HZ: u.f(57) = gdiv(u.f(37), u.f(56), v); break;
      case ANG: for (int k = 0; k < 3; ++k) u.f(52 + k) = u.f(49 + k); break;
      case O0: for (int k = 0; k < 3; ++k) u.f(94 + k) = u.f(page.s0 + k) * u.f(60); break;
      case AMP: for (int k = 0; k < 3; ++k) u.f(61 + k) = u.f(58 + k); break;
      case SUM:
        // Needs O0, O1 and O2 of the same step, which both orders place earlier.
        for (int k = 0; k < 3; ++k) u.f(64 + k) = u.f(94 + k) + u.f(91 + k) + u.f(88 + k);
        break;
    }
  }

  // Ports are written once all blocks have run, so the outputs belong to one complete step.
  for (int k = 0; k < 3; ++k) {
    u.f(2 + k) = e[k];
    io.p3[k] = u.f(88 + k);
    io.p4[k] = u.f(91 + k);
    io.p5[k] = u.f(94 + k);
    io.p6[k] = u.f(52 + k);
    io.p7[k] = u.f(64 + k);
    io.p8[k] = u.f(61 + k);
  }
  *io.p1 = u.f(57);
  u.finish();
}

void utsp_out(const UtspPage& page) {
  const PageFrame u(Pass::out, page.counts);
  twopi_constants(u);
  u.finish();
}

void utsp_dyn_begin(const UtspPage& page) {
  const PageFrame u(Pass::dyn_begin, page.counts);
  // One zero initial value for each integrate call of a step: three amplitudes, three angles and
  // the frequency correction.
  for (int k = 0; k < 7; ++k) put_constant(0.0);
}

void utsp_out_begin(const UtspPage& page) { const PageFrame u(Pass::out_begin, page.counts); }

}  // namespace pages
