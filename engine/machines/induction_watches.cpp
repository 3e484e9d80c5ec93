#include "machines/induction_watches.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "base/format.h"
#include "hostlink/messages.h"
#include "machines/dense_matrix.h"
#include "machines/induction_equations.h"
#include "machines/induction_forced.h"
#include "machines/machine_data.h"
#include "state/e_s1.h"
#include "state/e_warn.h"

namespace kv::machines::induction {
namespace {

// The improved-Euler step of the flux linkages multiplies the machine's free
// response by I + hA + (hA)^2 / 2, h the time step and A the matrix of the
// flux equations at the speed w: -R Gamma on each axis, and the stator's
// speed voltages, wb w, turning d into q. In the rotor's frame the stator's
// free flux turns at w wb and decays only through the stator's resistance;
// where w wb h is large against that decay, the step takes the decay away
// and then grows it. Before it grows it, the flux rings with so little
// damping left that the torque comes in bursts which hold a reversed
// machine at a speed no sound run keeps. So beyond the working speeds
// (kWorkingSpeed: reversed, or driven far over speed) each mode is judged
// against half the damping the step gives its decay alone (kKept): the
// largest of |eigenvalue of the step| / |step of the mode's decay|^kKept,
// for the matrix Gamma given. A mode that only decays is never judged (its
// ratio is below 1). Within them only a growth is judged: a machine of low
// stator resistance at a long step can keep less than half that damping at
// its rated speed, and runs soundly there while nothing rings its flux.
constexpr double kKept = 0.5;
constexpr double kWorkingSpeed = 1.2;
bool against_half(double w) { return std::abs(w) > kWorkingSpeed; }
double free_response_growth(const Machine& mc, const Mat5& gamma, double w, double h) {
  const int n = mc.n, m = 2 * n;
  double a[100] = {}, wr[10], wi[10];
  const auto at = [&a, m](int i, int j) -> double& { return a[(j - 1) * m + i - 1]; };
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) at(i, j) = at(n + i, n + j) = -mc.r[i - 1] * gamma(i, j);
  at(1, n + 1) = -mc.wb * w;
  at(n + 1, 1) = mc.wb * w;
  if (!eigenvalues(a, m, wr, wi)) return 1.0;
  const double kept = against_half(w) ? kKept : 0.0;
  double growth = 0.0;
  for (int k = 0; k < m; ++k) {
    const std::complex<double> z(h * wr[k], h * wi[k]);
    const double decay = std::abs(1.0 + z.real() + 0.5 * z.real() * z.real());
    growth = std::max(growth, std::abs(1.0 + z + 0.5 * z * z) / std::pow(decay, kept));
  }
  return growth;
}

// The largest speed, up to the speed bound, at which the step keeps half
// the damping of the free response (within the working speeds, does not
// grow it), from the unsaturated matrix (saturation lowers the stator's
// reactance and so damps its flux the more).
double free_limit(const Machine& mc, const Mat5& gamma, double h) {
  const auto grows = [&](double w) { return free_response_growth(mc, gamma, w, h) > 1.0; };
  if (!grows(kSpeedBound)) return kSpeedBound;
  return std::max(boundary(0.0, kSpeedBound, grows), 1e-9);
}

// The speed up to which the step is followed by nothing: the free
// response's limit, or beyond the working speeds the speed at which the
// step's steady torque leaves the machine's, the lower (in any mode: a
// page may let the speed follow the torque later in the run).
double stable_speed(const Machine& mc) {
  const Mat5 gamma = unsaturated_gamma(mc);
  const double h = e_s1::delt;
  return std::min(free_limit(mc, gamma, h), forced_limit(mc, gamma, h, kWorkingSpeed, kSpeedBound));
}

// Beyond the working speeds, where the speed follows the torque, a steady
// torque of the step off the machine's at the speed ends the run: a
// reversed machine held there by it is held by a torque it does not have.
void judge_forced_torque(const Machine& mc, int mode, double w) {
  if (mode != 0 || !against_half(w)) return;
  const Mat5 gamma = unsaturated_gamma(mc);
  const double h = e_s1::delt;
  const double departure = forced_departure(mc, gamma, w, h);
  if (!(departure > kForcedOff)) return;
  const double largest =
      boundary(0.0, h, [&](double dt) { return forced_departure(mc, gamma, w, dt) > kForcedOff; });
  forced_torque_off(kName, w, forced_limit(mc, gamma, h, kWorkingSpeed, kSpeedBound), departure, largest,
                    mc.wb);
}

// Where the speed is beyond the stable one, the growth of the step at it
// with the matrix in force adds to the account; back within, the step's
// damping at its speed takes from it, down to nothing, so that a speed
// swinging through the stable one keeps what each swing grew beyond the
// damping between. A free response doubled against half its damping ends
// the run: the machine's own circuits damp it, and a ringing kept by the
// step alone is not theirs. Within the stable speed with nothing grown,
// one comparison a step.
// The growth shares its slot with the account of lasting swings (below):
// a growth is kept negated, and while there is one that account is set
// aside; a value between 0 and 1 is a growth an earlier build kept. A
// growth followed after the swing warning is kept beyond -kWarnedGrowth,
// and gives back the warned account when it is gone, so that the warning
// stays once a run.
constexpr double kWarnedGrowth = 1024.0;
// The lasting-swing account at its warned count (127), all else 0.
constexpr double kWarnedAccount = 254.0 * 2048.0 * 65536.0 * 65536.0;
bool warned_in(double slot) { return slot >= kWarnedAccount || slot <= -kWarnedGrowth; }
double growth_in(double slot) {
  return slot <= -kWarnedGrowth ? -slot - kWarnedGrowth : slot < 0.0 ? -slot : slot < 1.0 ? slot : 0.0;
}

}  // namespace

void watch_flux_integration(const kv::Slots& s, const Layout& at, const Machine& mc,
                            const Mat5& gamma, int mode, double w) {
  // Found at the run's step, and anew on a restart's first step.
  if (!(s[at.stable] > 0.0) || e_s1::firststep) s[at.stable] = stable_speed(mc);
  const double stable = s[at.stable];
  double& slot = s[at.grown];
  double grown = growth_in(slot);
  // Nothing grown and within the stable speed: nothing to follow.
  if (std::abs(w) <= stable && !(grown > 0.0)) return;
  judge_forced_torque(mc, mode, w);
  const double h = e_s1::delt;
  const bool warned = warned_in(slot);
  grown = std::max(0.0, grown + std::log(free_response_growth(mc, gamma, w, h)));
  if (grown > 0.0)
    slot = warned ? -(grown + kWarnedGrowth) : -grown;
  else if (slot < 1.0)
    slot = warned ? kWarnedAccount : 0.0;
  if (!(grown > std::log(2.0))) return;
  const double largest =
      boundary(0.0, h, [&](double dt) { return free_response_growth(mc, gamma, w, dt) > 1.0; });
  flux_integration_unstable(kName, w, free_limit(mc, unsaturated_gamma(mc), h), largest, against_half(w));
}

namespace {

// The speed's swings (mode 0). A swing is a reversal of the speed by more
// than kSwingBand from its last extreme; each adds one to a count that
// drains at one per kSwingDrain seconds, so only swings that keep coming
// build it up. A switching can set the speed of a light machine reversing
// by its rated value a dozen times or two before the machine's own circuits
// damp it; one that keeps doing so for dozens of cycles is the step's.
// The account is one slot, so that a snapshot carries it:
// (count in 2^-22nds * 2 + rising) * 2^22 + (extreme + 10) * 1e5.
constexpr double kSwingBand = 1.0;
constexpr double kSwingDrain = 0.25;
constexpr double kSwingEnd = 64.0;
constexpr double kCountUnit = 4194304.0;  // 2^22
constexpr double kLow = 4194304.0;        // 2^22

}  // namespace

void watch_speed_swing(const kv::Slots& s, const Layout& at, double w) {
  double& slot = s[at.swing];
  double count = 0.0, extreme = w;
  bool rising = true;
  if (slot > 0.0 && std::isfinite(slot)) {
    const double high = std::floor(slot / kLow), half = std::floor(high / 2.0);
    extreme = (slot - high * kLow) * 1e-5 - 10.0;
    rising = high - 2.0 * half > 0.5;  // exact, where fmod loops over the exponent
    count = half / kCountUnit;
  }
  count = std::max(0.0, count - e_s1::delt / kSwingDrain);
  if (rising ? w > extreme : w < extreme) {
    extreme = w;
  } else if (std::abs(w - extreme) > kSwingBand) {
    rising = !rising;
    count += 1.0;
    if (count >= kSwingEnd)
      kv::component_error(
          kName, {"Speed swinging by more than " + kv::fmt::real_free(kSwingBand) +
                      " pu for good (the last swing from " + kv::fmt::message_real(extreme) +
                      " pu, now " + kv::fmt::message_real(w) + " pu)" + at_present_time(),
                  "The machine's own circuits damp such swings: likely the time step " +
                      kv::fmt::real_free(e_s1::delt) +
                      " s is too long for its equations after this switching: try a shorter one"});
    extreme = w;
  }
  const double q = std::round((std::clamp(extreme, -9.0, 9.0) + 10.0) * 1e5);
  slot = (std::round(std::min(count, 127.0) * kCountUnit) * 2.0 + (rising ? 1.0 : 0.0)) * kLow + q;
}

namespace {

// Lasting swings (mode 0). On a steady supply and load the machine's own
// swings die out, each smaller than the one before. At a step too long for
// the machine against its network (through a supply impedance, say) one of
// them can keep its size for good where a small step damps it: a cycle of
// the step, which no sound run holds. A half-swing is a reversal of the
// speed by more than kTurn from its last extreme; one of at least
// kLastingSize, and no smaller than kLastingRatio of the one before, adds
// one to a count; a smaller one takes two off; one below kLastingSize, one
// that reaches below kRunning of the rated speed in either direction (a
// swing through standstill is the 1 pu guard's), or a change of the load
// torque (a driven swing), clears it. At kLastingEnd the run warns, once:
// a machine can also hunt against its supply for good at any step, and the
// run cannot tell that from a swing the step keeps, so the run goes on. The
// count is then set to kWarned and no longer kept, so neither a driven or
// small swing nor a restart from a later snapshot warns again. A machine
// held near standstill keeps the supply-frequency torque of its stator's
// decaying DC flux for seconds at any step; alternate half-swings differ
// while the mean speed drifts, so a start or a run-down keeps the count low.
// At kFineStep or less a lasting swing is taken as the machine's own.
// The account, in the growth's slot (at least 1 there):
// ((count * 2 + rising) * 2048 + last half-swing) * 2^32 + previous
// extreme * 2^16 + extreme; extremes in 1e-4 pu from -3.2 (0: none yet),
// a half-swing in steps of 0.5 % from 1e-3 pu (0: below).
constexpr double kTurn = 0.01;
constexpr double kLastingSize = 0.05;
constexpr double kLastingRatio = 0.985;
constexpr double kLastingEnd = 64.0;
constexpr double kWarned = 127.0;
constexpr double kRunning = 0.5;
constexpr double kExtremeCodes = 65536.0;  // 2^16
constexpr double kSwingCodes = 2048.0;

double extreme_code(double w) { return std::round((std::clamp(w, -3.2, 3.2) + 3.2) * 1e4) + 1.0; }
double extreme_of(double code) { return (code - 1.0) * 1e-4 - 3.2; }
double swing_code(double a) {
  return a < 1e-3 ? 0.0 : std::min(kSwingCodes - 1.0, 1.0 + std::round(std::log(a * 1e3) / 0.005));
}
double swing_of(double code) { return code > 0.0 ? 1e-3 * std::exp((code - 1.0) * 0.005) : 0.0; }

}  // namespace

void watch_lasting_swing(const kv::Slots& s, const Layout& at, double w, bool driven) {
  double& slot = s[at.grown];
  if (slot < 0.0) return;  // the flux integration's growth is being followed
  double count = 0.0, rising = 1.0, last = 0.0, before = 0.0, extreme = extreme_code(w);
  if (slot >= 1.0 && std::isfinite(slot)) {
    const double high = std::floor(slot / (kExtremeCodes * kExtremeCodes));
    const double low = slot - high * kExtremeCodes * kExtremeCodes;
    before = std::floor(low / kExtremeCodes);
    extreme = low - before * kExtremeCodes;
    const double head = std::floor(high / kSwingCodes);
    last = high - head * kSwingCodes;
    count = std::floor(head / 2.0);
    rising = head - 2.0 * count;
  }
  if (count >= kWarned) return;
  if (driven) count = 0.0;
  const double e = extreme_of(extreme);
  if (rising > 0.5 ? w > e : w < e) {
    extreme = extreme_code(w);
  } else if (std::abs(w - e) > kTurn) {
    if (before > 0.0) {
      const double b = extreme_of(before), a = std::abs(e - b);
      const bool running = std::min(e, b) >= kRunning || std::max(e, b) <= -kRunning;
      if (!(a >= kLastingSize) || !running)
        count = 0.0;
      else if (a >= kLastingRatio * swing_of(last))
        count += 1.0;
      else
        count = std::max(0.0, count - 2.0);
      if (count >= kLastingEnd) {
        korva_warn(e_warn::comp_id1, e_warn::comp_id2, 2,
                   "Speed swinging by " + kv::fmt::message_real(a) + " pu for good (" +
                       std::to_string(static_cast<int>(kLastingEnd)) +
                       " swings, none dying out, the last from " + kv::fmt::message_real(b) + " to " +
                       kv::fmt::message_real(e) + " pu)" + at_present_time() +
                       ", time step " + kv::fmt::real_free(e_s1::delt) + " s:");
        korva_warn(e_warn::comp_id1, e_warn::comp_id2, -1,
                   "a run at " + kv::fmt::real_free(kFineStep) +
                       " s or less shows whether the swing is the machine's own (hunting against its "
                       "supply) or the step's");
        count = kWarned;
      }
      last = swing_code(a);
    }
    before = extreme;
    extreme = extreme_code(w);
    rising = rising > 0.5 ? 0.0 : 1.0;
  }
  slot = ((std::min(count, 127.0) * 2.0 + rising) * kSwingCodes + last) * kExtremeCodes * kExtremeCodes +
         before * kExtremeCodes + extreme;
}

}  // namespace kv::machines::induction
