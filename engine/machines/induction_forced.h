// engine/machines/induction_forced.h: the torque an induction machine's
// step gives at a held speed on its rated supply, against the machine's
// own.
#pragma once

#include "machines/induction_step_check.h"

namespace kv::machines {

// Beyond the working speeds the rotor sees its supply at (1 - w) wb, a few
// steps a cycle at a long step, and the step's forced response drifts off
// the machine's: a reversed machine's torque grows several times its own,
// and holds it against a load it cannot carry. Its steady torque there is
// judged against the machine's within this factor either way.
inline constexpr double kForcedOff = 1.5;

// The steady torque the machine's own step of h gives at the held speed w
// on a stiff supply at rated voltage, unsaturated, rotor short-circuited:
// the fixed point of the step in the supply's frame, where it is time-
// invariant. NaN where the step has none.
double step_steady_torque(const InductionConstants& mc, const Mat5& gamma, double w, double h);

// How far that torque is off the machine's at w: the larger of their ratio
// and its inverse; infinite where they differ in sign or either is not a
// number.
double forced_departure(const InductionConstants& mc, const Mat5& gamma, double w, double h);

// The least speed beyond `from` (pu, either direction) at which the
// departure at the step h passes kForcedOff; `to` where it does not up to it.
double forced_limit(const InductionConstants& mc, const Mat5& gamma, double h, double from, double to);

}  // namespace kv::machines
