// engine/runctl/state_check.h: the check that no store holds a NaN, and the
// page walk that lets it name the owner of a slot.
//
// Stores may hold infinities (the off-resistance of an open contact, a
// limiter fed log(0)); a NaN is never a state of any model. The check reads
// the used part of every real and complex store (model, component,
// configuration, transfer and page stores). That is some ten per cent of a
// plain step of the microgrid, so the time step makes it on print steps
// only, where records and frames to TELMA leave the run, and the run loop
// once more at the end of a run whose last step was not one.
#pragma once

#include "state/e_s1.h"

namespace kv::walk {

// On while the step passes of a run's first step run: the page frames write
// down where the walk enters and leaves each page instance, with every
// store's cursor there. The storage rule keeps each slot where that step
// took it, so this one walk names the owner of a slot in every later step.
inline bool tracing = false;

// Entering page instance `call` (before it takes anything), or leaving the
// instance entered last (`call` 0).
void note_page(int call);
inline void enter_page(int call) {
  if (tracing) [[unlikely]] note_page(call);
}
inline void leave_page() {
  if (tracing) [[unlikely]] note_page(0);
}

void note_pass(bool dynamics);
void note_end();

// Called by the time step before its dynamics pass and before its output
// pass; the walk is written down in a run's first step.
inline void start_pass(bool dynamics) {
  if (dynamics) tracing = e_s1::firststep;
  if (tracing) [[unlikely]] note_pass(dynamics);
}
// After the output pass: the walk written down is complete.
inline void end_step() {
  if (tracing) [[unlikely]] note_end();
}

}  // namespace kv::walk

// A NaN in a store ends the run (abnormal termination by "CHKSTATE"),
// naming the store element, the page instance that takes it when the walk
// names one, and the time of the step that found it.
void korva_chkstate();
