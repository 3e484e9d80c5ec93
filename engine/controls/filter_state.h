// engine/controls/filter_state.h: the state of a transfer function carried
// across a redesign into the terms of the form its new design is stepped
// in, and the stored step recognised on a run from a snapshot.
#pragma once

#include "controls/block_support.h"
#include "controls/realisations.h"

namespace kv::tf {

// A design the calling block kept (its last, ascending as the block gave
// it), and the block's name for a refusal.
struct Kept {
  const double* num;
  const double* den;
  const char* block;
};

// Whether the slots hold r already (the first step of a run from a
// snapshot, or a design that came back): its state goes on as it is.
bool stored_as(const kv::Slots& s, int n, const Realisation& r);

// The state in tfdn10's slots s (N^2 + 2N + 2 of them) carried into the
// terms of the form `to`: from the companion form's terms where the state
// is given so (an initial state, a snapshot of layout 0), else from the
// stored step's form, told from the design the block kept (null for
// none). The state keeps its meaning: the free response and its first
// n - 1 derivatives.
void carry_state(const kv::Slots& s, int n, bool given, const Kept* kept, const Chosen& to);

}  // namespace kv::tf
