#include "machines/induction_interface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <utility>

#include "base/format.h"
#include "hostlink/messages.h"
#include "machines/interface_watch.h"
#include "machines/machine_data.h"

namespace kv::machines::induction {
namespace {

constexpr double kFloor = 1e-9;    // pu of current, far above rounding
constexpr double kGrowth = 1.01;   // the least factor a step counted
constexpr double kAgree = 0.125;   // factors of two steps agree within this part
constexpr std::uint32_t kSteps = 4;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfTurn = 0.5 * kPi;     // a zero sequence's turn a step: a change of sign
constexpr double kEighthTurn = 0.25 * kPi;  // the d/q currents': a quarter of the step rate, give or take
constexpr double kGrown = 3.0;     // doublings since the count began that end the run
constexpr double kGrownDq = 2.0;   // ... of the d/q currents
constexpr double kScale = 16777216.0;  // of the doublings kept (2^24, up to 15)
// The envelope count: windows of kWindow steps, longer than a beat of two
// interface modes; a window counts where most of its steps turn by more
// than an eighth of a turn and its peak is kWindowGrowth times the last's,
// and the chain holds through windows whose peak does not fall.
constexpr std::uint64_t kWindow = 16, kTurnedSteps = 12, kWindows = 4;
constexpr double kWindowGrowth = 1.1;
constexpr double kWindowGrown = 4.0;  // size since the chain began that ends the run
constexpr std::uint64_t kMark = 0x3fULL << 56;  // a finite number; a slot without it counts afresh

// Steps counted (up to kSteps), the last factor, and the doublings since
// the count began. Packed so that the slot holds a finite number.
struct Alternating {
  std::uint32_t count = 0, grown = 0;
  float factor = 0.0f;
};

Alternating held(double slot) {
  const auto bits = std::bit_cast<std::uint64_t>(slot);
  Alternating a;
  a.count = static_cast<std::uint32_t>(bits >> 60);
  a.grown = static_cast<std::uint32_t>(bits >> 32) & 0xfffffffu;
  a.factor = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
  // A slot this watch did not write counts afresh.
  if (a.count > kSteps || !(a.factor >= 0.0f) || !std::isfinite(a.factor) || (a.count == 0) != (a.factor == 0.0f))
    return {};
  return a;
}

double stored(const Alternating& a) {
  const std::uint64_t bits = (static_cast<std::uint64_t>(a.count) << 60) |
                             (static_cast<std::uint64_t>(a.grown) << 32) | std::bit_cast<std::uint32_t>(a.factor);
  return std::bit_cast<double>(bits);
}

// Two floats in one slot, `hi` in the upper half: a finite number where
// `hi` is (its exponent stays below the double's largest).
double two_floats(float hi, float lo) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(hi)) << 32 |
                               std::bit_cast<std::uint32_t>(lo));
}
std::pair<float, float> floats_of(double slot) {
  const auto bits = std::bit_cast<std::uint64_t>(slot);
  return {std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32)),
          std::bit_cast<float>(static_cast<std::uint32_t>(bits))};
}

}  // namespace

double count_turning(double& slot, double& turn, std::complex<double> old, std::complex<double> now,
                     double least_turn, double doublings, bool faster_keeps) {
  Alternating a = held(slot);
  const double n_old = std::norm(old), n_now = std::norm(now);
  double size = 0.0;
  std::complex<double> r = 0.0;
  // Most steps do not grow the current by the least factor: nothing else is worked out.
  const bool grows = n_old > kFloor * kFloor && n_now > kGrowth * kGrowth * n_old;
  if (grows) {
    r = now / old;
    size = std::sqrt(n_now / n_old);
  }
  if (!grows || !(r.real() <= size * std::cos(least_turn))) {
    a = {};
  } else {
    const auto [last_re, last_im] = floats_of(turn);
    const std::complex<double> last(last_re, last_im);
    const bool steady =
        a.count > 0 && (std::abs(r - last) <= kAgree * a.factor || (faster_keeps && size > a.factor));
    const double grown = (steady ? a.grown / kScale : 0.0) + std::log2(size);
    a.count = steady ? std::min(a.count + 1, kSteps) : 1;
    a.grown = static_cast<std::uint32_t>(std::min(grown, 15.0) * kScale);
    a.factor = static_cast<float>(size);
  }
  const double ended = a.count >= kSteps && a.grown >= doublings * kScale ? size : 0.0;
  if (ended > 0.0) a = {};
  slot = stored(a);
  // The last factor, as two floats.
  turn = a.count > 0 ? two_floats(static_cast<float>(r.real()), static_cast<float>(r.imag())) : 0.0;
  return ended;
}

double count_alternating(double& slot, double x_old, double x_new) {
  // The last factor is -factor: its sign is the count's.
  const Alternating a = held(slot);
  double turn = two_floats(-a.factor, 0.0f);
  return count_turning(slot, turn, x_old, x_new, kHalfTurn, kGrown, true);
}

double count_beating(double* slots, std::complex<double> old, std::complex<double> now) {
  double& held_count = slots[0];
  double& peak = slots[1];
  double& last = slots[2];
  double& base = slots[3];
  auto bits = std::bit_cast<std::uint64_t>(held_count);
  const auto fine = [](double x) { return std::isfinite(x) && x >= 0.0; };
  if ((bits >> 56) << 56 != kMark || !fine(peak) || !fine(last) || !fine(base)) {
    bits = kMark;
    peak = last = base = 0.0;
  }
  std::uint64_t step = (bits >> 16) & 0xff, turned = (bits >> 8) & 0xff, windows = bits & 0xff;
  const double n_old = std::norm(old), n_now = std::norm(now);
  // Turned by more than an eighth of a turn: the product's real part below
  // cos(pi/4) of its size.
  const double dot = old.real() * now.real() + old.imag() * now.imag();
  if (dot < 0.0 || dot * dot < 0.5 * n_old * n_now) ++turned;
  peak = std::max(peak, n_now);
  double ended = 0.0;
  if (++step == kWindow) {
    // A window whose peak holds keeps the chain: where the window's peak
    // falls within a beat moves from window to window.
    const bool turning = turned >= kTurnedSteps && last > kFloor * kFloor;
    const bool grew = turning && peak > kWindowGrowth * kWindowGrowth * last;
    if (!turning || peak < last) {
      windows = 0;
    } else if (grew) {
      if (windows == 0) base = last;
      windows = std::min(windows + 1, kWindows);
      if (windows >= kWindows && peak >= kWindowGrown * kWindowGrown * base) {
        ended = std::sqrt(peak / last);
        windows = 0;
      }
    }
    last = peak;
    peak = 0.0;
    step = turned = 0;
  }
  held_count = std::bit_cast<double>(kMark | step << 16 | turned << 8 | windows);
  return ended;
}

double count_zero_sequence(double& diffs, double& slot, double& levels, double iz_old, double iz) {
  auto [d_old, dd_old] = floats_of(diffs);
  // A slot this watch did not write starts afresh.
  if (!std::isfinite(d_old) || !std::isfinite(dd_old)) d_old = dd_old = 0.0f;
  const double d = iz - iz_old, dd = d - d_old;
  const auto as_float = [](double x) { return static_cast<float>(std::clamp(x, -3e38, 3e38)); };
  diffs = two_floats(as_float(d), as_float(dd));
  // Its size where it changes sign (nothing where it does not, which
  // starts the count again): a level is twice the current.
  const double product = -static_cast<double>(dd_old) * dd;
  const InterfaceCount::Rise slow = count_levels(levels, product > 0.0 ? product : 0.0);
  const double by_levels = slow.levels > 0 ? std::exp2(slow.levels / slow.steps) : 0.0;
  return std::max(count_alternating(slot, dd_old, dd), by_levels);
}

void watch_interface(const kv::Slots& s, const Layout& at, int n, double id_old, double iq_old,
                     double iz_old, double id, double iq, double iz, double* five_slots) {
  if (n >= 5 && five_slots == nullptr) return;
  // Five windings: the d/q counts alone, in three slots the form spares.
  const bool five = n >= 5;
  double& held = five ? five_slots[0] : s[at.gamma + 24];
  double& turning = five ? five_slots[1] : s[at.gamma + 22];
  double& turn = five ? five_slots[2] : s[at.gamma + 21];
  kv::machines::watch_interface(kName, held, {0.0, 0.0, 0.0, 0.0, id_old, id, iq_old, iq, 1.0, false});
  const double dq = count_turning(turning, turn, {id_old, iq_old}, {id, iq}, kEighthTurn, kGrownDq);
  if (dq > 0.0)
    kv::component_error(
        kName, {"Stator d- and q-axis currents turning by more than an eighth of a turn a step and growing by a "
                "factor " + kv::fmt::message_real(dq) + " a step" + at_present_time(),
                kDqRunawayLine});
  if (five) return;
  // Two modes beating: the envelope over windows of steps.
  const double window = count_beating(&s[at.gamma + 17], {id_old, iq_old}, {id, iq});
  if (window > 0.0)
    kv::component_error(
        kName, {"Stator d- and q-axis currents turning by more than an eighth of a turn a step, their peak over " +
                    std::to_string(kWindow) + " steps growing by a factor " + kv::fmt::message_real(window) +
                    " a window" + at_present_time(),
                kDqRunawayLine});
  // The zero sequence's current, and below four windings its second
  // difference too (the matrix area's slots 14 to 16 spare then).
  double factor = count_alternating(s[at.gamma + 23], iz_old, iz);
  if (n <= 3)
    factor = std::max(factor,
                      count_zero_sequence(s[at.gamma + 16], s[at.gamma + 15], s[at.gamma + 14], iz_old, iz));
  if (factor > 0.0)
    kv::component_error(
        kName, {"Zero-sequence current changing sign at every step and growing by a factor " +
                    kv::fmt::message_real(factor) + " a step" + at_present_time(),
                "The zero sequence of the machine and its network has run away through the one-step "
                "interface: the time step is too long for the conductance to ground at the machine's "
                "terminals"});
}

}  // namespace kv::machines::induction
