#include "machines/envelope_watch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/format.h"
#include "controls/block_support.h"
#include "machines/interface_watch.h"
#include "machines/machine_data.h"
#include "state/e_s1.h"

namespace kv::machines {
namespace {

constexpr double kWindowTime = 0.02;       // s
constexpr double kLeastSteps = 32.0;
constexpr double kMostSteps = 65535.0;     // the step field's reach
constexpr std::uint32_t kCounted = 4;      // windows grown by kGrowth
constexpr double kGrowth = 1.1;            // of size
constexpr double kDoublings = 2.0;         // since the chain began
constexpr double kPace = 0.875;            // of the chain's mean doublings a window
constexpr double kSteady = 1.0 / 64.0;     // of the speed the window began at
constexpr double kLeastSpeed = 1.0 / 16.0;
constexpr double kFloor2 = 1e-18;          // squared pu of current, far above rounding
constexpr double kGrownScale = 64.0;       // doublings kept in 1/64, up to 7.98
constexpr double kSpeedScale = 8192.0;     // the window's speed in 1/8192 pu, within +-4 pu
constexpr std::uint64_t kMark = 0x07ULL << 59;  // top five bits 00111: a finite number

}  // namespace

// Slot a: mark (5 bits), step (16), unsteady (1), windows of the chain
// (5), of them grown by kGrowth (3), doublings in 1/64 (9), and the speed
// the window began at (16, signed); slot b: this window's peak and the
// last's, squared, as floats.
double count_zero_envelope(double& a, double& b, double x0, double w, double dt) {
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const auto sizes = std::bit_cast<std::uint64_t>(b);
  std::uint32_t step = 0, unsteady = 0, chain = 0, counted = 0, grown = 0;
  auto w_code = static_cast<std::int16_t>(bits & 0xffff);
  float peak = std::bit_cast<float>(static_cast<std::uint32_t>(sizes >> 32));
  float last = std::bit_cast<float>(static_cast<std::uint32_t>(sizes));
  const auto fine = [](float x) { return std::isfinite(x) && x >= 0.0f; };
  if ((bits >> 59) << 59 == kMark && fine(peak) && fine(last)) {
    step = static_cast<std::uint32_t>(bits >> 43) & 0xffff;
    unsteady = static_cast<std::uint32_t>(bits >> 42) & 1;
    chain = static_cast<std::uint32_t>(bits >> 37) & 0x1f;
    counted = static_cast<std::uint32_t>(bits >> 34) & 0x7;
    grown = static_cast<std::uint32_t>(bits >> 25) & 0x1ff;
  } else {
    peak = last = 0.0f;
  }
  if (step == 0) w_code = static_cast<std::int16_t>(std::lround(std::clamp(w, -3.99, 3.99) * kSpeedScale));
  const double w_start = w_code / kSpeedScale;
  if (!(std::abs(w_start) >= kLeastSpeed && std::abs(w - w_start) <= kSteady * std::abs(w_start))) unsteady = 1;
  // A size beyond a float's reach is far beyond any bound of the machine.
  peak = std::max(peak, static_cast<float>(std::min(x0 * x0, 1e30)));
  double ended = 0.0;
  ++step;
  const bool window_ends = (step >= kLeastSteps && step * dt >= kWindowTime * (1.0 - 1e-9)) || step >= kMostSteps;
  if (window_ends) {
    const double doublings = last > 0.0f ? 0.5 * std::log2(double{peak} / double{last}) : 0.0;
    const bool grew = doublings > std::log2(kGrowth);
    if (unsteady || !(last > kFloor2) || peak < last) {
      chain = counted = grown = 0;
    } else if (grew || counted > 0) {
      chain = std::min(chain + 1, 31u);
      counted = std::min(counted + (grew ? 1u : 0u), 7u);
      const double total = grown / kGrownScale + doublings;
      if (grew && counted >= kCounted && total >= kDoublings && doublings >= kPace * total / chain) {
        ended = std::exp2(doublings);
        chain = counted = grown = 0;
      } else {
        grown = static_cast<std::uint32_t>(std::min(total * kGrownScale, 511.0));
      }
    }
    last = peak;
    peak = 0.0f;
    step = unsteady = 0;
  }
  a = std::bit_cast<double>(kMark | std::uint64_t{step} << 43 | std::uint64_t{unsteady} << 42 |
                            std::uint64_t{chain} << 37 | std::uint64_t{counted} << 34 | std::uint64_t{grown} << 25 |
                            std::uint64_t{std::bit_cast<std::uint16_t>(w_code)});
  b = std::bit_cast<double>(std::uint64_t{std::bit_cast<std::uint32_t>(peak)} << 32 |
                            std::bit_cast<std::uint32_t>(last));
  return ended;
}

void watch_zero_envelope(const char* name, double& a, double& b, double x0, double w) {
  const double factor = count_zero_envelope(a, b, x0, w, e_s1::delt);
  if (factor > 0.0)
    kv::component_error(
        name, {"Zero-sequence current at a steady speed, its peak over 20 ms growing by a factor " +
                   kv::fmt::message_real(factor) + " a window" + at_present_time(),
               kZeroRunawayLine});
}

}  // namespace kv::machines
