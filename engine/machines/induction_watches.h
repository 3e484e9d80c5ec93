// engine/machines/induction_watches.h: the induction machine's run-time
// watches on its step: the flux integration at the speed (its free
// response, and beyond the working speeds its steady torque), the speed's
// swings by more than its rated speed, and swings that last at a long step.
#pragma once

#include "controls/block_support.h"
#include "machines/induction_block.h"

namespace kv::machines::induction {

// The step's flux integration at the speed w, with the matrix Gamma in
// force; ends the run where the step has doubled the free response (beyond
// the working speeds, against half its damping) or, mode 0, gives a steady
// torque off the machine's beyond kForcedOff.
void watch_flux_integration(const kv::Slots& s, const Layout& at, const Machine& mc, const Mat5& gamma,
                            int mode, double w);
// Mode 0: ends the run where the speed keeps reversing by more than 1 pu.
void watch_speed_swing(const kv::Slots& s, const Layout& at, double w);
// Mode 0, a step above the fine one: warns of a swing that lasts (`driven`:
// the load torque changed this step).
void watch_lasting_swing(const kv::Slots& s, const Layout& at, double w, bool driven);

}  // namespace kv::machines::induction
