// engine/lines/line_balance.h: the energy balance that ends a run whose
// line has run away (line_balance.cpp).
#pragma once

namespace kv::lines {
// A line of model code `code` and index l that can run away through its
// fit or its grid: frequency-dependent (FRE-DEP, FRE-PHASE) or MFDTD. A
// travelling-wave line with lumped losses is refused at set-up with a
// negative resistance and cannot.
bool judged_line(int code, int l);
// One step of the balance of entity e (code, line l, n conductors, end
// subsystems kss and mss, LNK role), after its end currents in
// e_s0::cdctl are completed and e_tlint::knodet/mnodet hold its end nodes;
// ends the run when the line has run away.
void line_balance(int e, int code, int l, int n, int kss, int mss, int role);
// The far ends of the judged lines held here for a linked process: their
// currents of the last step (the history part, still in e_s0::cdctl) are
// completed with the far end's voltages of that step, which have just come
// over the link, and their energy goes into the line's balance.
void far_end_energy();
}  // namespace kv::lines
