// engine/lines/balance_slots.h: the slots of a line's energy balance,
// e_tldyn::linebal(1..kBalanceSize, e), and the blocks the snapshot
// carries them in. The array's extent, the snapshot's records and the
// code all number the slots from here.
#pragma once

namespace kv::lines {
// Slots of e_tldyn::linebal (0-based here; the array is 1-based).
enum BalanceSlot {
  // The net account ("Line energy balances").
  kNet,         // net energy taken in at the ends (MJ)
  kMost,        // the most kNet has been
  kAllowed,     // what it may give out besides, after an earlier layout's restart
  kWindowEnd,   // end of that restart's window (s)
  kInvLeast,    // one over the least eigenvalue of the end conductance (1/S)
  // The held account ("Line holdings").
  kHeldLess,    // held now less the net intake, filtered over a travel time (MJ)
  kSlowLess,    // kHeldLess filtered again, over kSlowTravels travel times (MJ)
  kHeld,        // held now, filtered over a travel time (MJ)
  kLeast,       // the least kSlowLess has been
  kHeldAtLeast, // kHeld then
  kTimeAtLeast, // and its time (s)
  kHeldMost,    // the most kSlowHeld has been
  kStarted,     // 1 once the held account runs, 0 before; -1 when it does not
  // Its scales ("Line scales"); a file that carries them carries set-up's
  // verdict in kStarted.
  kSlowHeld,    // kHeld filtered again, as kSlowLess is (MJ)
  kPeak,        // the most kSlowHeld has been lately, decaying by kScaleDecay
  // Its growth watch ("Line growth"): what it holds, read at its ends
  // unfiltered, at its most per window of a travel time and at each step.
  kWindowMost,  // the most it has held in this window (MJ)
  kWindowLast,  // and in the window before (MJ)
  kWindowSteps, // steps into this window
  kWindowTaken, // kMost at its start (MJ)
  kRises,       // windows in a row, each holding more than the one before
  kRiseHeld,    // the most of the window before the first of them (MJ)
  kStepHeld,    // held at the last step (MJ)
  kStepRise,    // its rise in that step (the factor), 0 when not known
  kSlots,       // (the snapshot carries the slots before this one)
  // Found anew on every run's first step.
  kWeight = kSlots,  // one step's weight of the filter: dt over the longest travel time
  kBalanceSize,      // the extent of linebal's first index
};

// The snapshot's blocks: first and last slot of each.
struct BalanceBlock {
  int first, last;
};
inline constexpr BalanceBlock kNetBlock{kNet, kInvLeast};
inline constexpr BalanceBlock kHoldingsBlock{kHeldLess, kStarted};
inline constexpr BalanceBlock kScalesBlock{kSlowHeld, kPeak};
inline constexpr BalanceBlock kGrowthBlock{kWindowMost, kStepRise};
static_assert(kNetBlock.first == 0 && kHoldingsBlock.first == kNetBlock.last + 1 &&
                  kScalesBlock.first == kHoldingsBlock.last + 1 && kGrowthBlock.first == kScalesBlock.last + 1 &&
                  kGrowthBlock.last + 1 == kSlots,
              "the snapshot's blocks carry every slot before kSlots, once");
}  // namespace kv::lines
