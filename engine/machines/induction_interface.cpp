#include "machines/induction_interface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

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
constexpr double kGrown = 3.0;     // doublings since the count began that end the run
constexpr double kScale = 16777216.0;  // of the doublings kept (2^24, up to 15)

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

}  // namespace

double count_alternating(double& slot, double x_old, double x_new) {
  Alternating a = held(slot);
  const double r = std::abs(x_old) > kFloor && std::abs(x_new) > kFloor ? -x_new / x_old : 0.0;
  if (!(r > kGrowth)) {
    a = {};
  } else {
    const bool steady = a.count > 0 && std::abs(r - a.factor) <= kAgree * a.factor;
    const double grown = (steady ? a.grown / kScale : 0.0) + std::log2(r);
    a.count = steady ? std::min(a.count + 1, kSteps) : 1;
    a.grown = static_cast<std::uint32_t>(std::min(grown, 15.0) * kScale);
    a.factor = static_cast<float>(r);
  }
  const double ended = a.count >= kSteps && a.grown >= kGrown * kScale ? r : 0.0;
  if (ended > 0.0) a = {};
  slot = stored(a);
  return ended;
}

void watch_interface(const kv::Slots& s, const Layout& at, int n, double id_old, double iq_old,
                     double iz_old, double id, double iq, double iz) {
  if (n >= 5) return;
  kv::machines::watch_interface(kName, s[at.gamma + 24], {0.0, 0.0, 0.0, 0.0, id_old, id, iq_old, iq, 1.0});
  const double factor = count_alternating(s[at.gamma + 23], iz_old, iz);
  if (factor > 0.0)
    kv::component_error(
        kName, {"Zero-sequence current changing sign at every step and growing by a factor " +
                    kv::fmt::message_real(factor) + " a step" + at_present_time(),
                "The zero sequence of the machine and its network has run away through the one-step "
                "interface: the time step is too long for the conductance to ground at the machine's "
                "terminals"});
}

}  // namespace kv::machines::induction
