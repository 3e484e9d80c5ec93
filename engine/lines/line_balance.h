// engine/lines/line_balance.h: the energy balance that ends a run whose
// line has run away (line_balance.cpp).
#pragma once

#include <algorithm>

#include "lines/balance_slots.h"
#include "lines/fd_lines.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_tldyn.h"
#include "state/e_tlint.h"

namespace kv::lines {
// Off only in the line sweep's reference runs, which show what a study does
// with no line judged at run time.
inline bool run_time_judgement = true;

// A line of model code `code` and index l that can run away through its
// fit or its grid: frequency-dependent (FRE-DEP, FRE-PHASE) or MFDTD. A
// travelling-wave line with lumped losses is refused at set-up when its
// data would amplify and cannot.
inline bool judged_line(int code, int l) { return code == 2 || code == 3 || (code == 1 && e_s7::model(l) == 1); }

// The balance of entity e at a run's first step; its held account only
// when set-up could not show the line's data passive.
void first_balance(int e, int code, int l, int n);
// One step of both accounts of a line whose held account runs.
void held_balance(int e, int n, int kss, int mss, int role);
// The restart's allowance of one step (within its window).
void restart_allowance(int e, int n, int kss, int mss, int role);
// Ends the run: entity e has given out beyond the margin.
[[noreturn, gnu::cold]] void net_given_out(int e, int n, int kss, int mss, int role, double time);

// The net account of entity e judged at time `time`: the most it has held
// follows its net intake, and what it has given out net may exceed that
// most by the margin (and the restart's allowance).
inline void judge_net(int e, int n, int kss, int mss, int role, double time) {
  double* const b = &e_tldyn::linebal(1, e);
  b[kMost] = std::max(b[kMost], b[kNet]);
  // Given out beyond the margin (or a balance that is not a number).
  if (!(-b[kNet] <= kGivenOutMargin * b[kMost] + b[kAllowed])) net_given_out(e, n, kss, mss, role, time);
}

// One step of the balance of entity e (code, line l, n conductors, end
// subsystems kss and mss, LNK role), after its end currents in
// e_s0::cdctl are completed and e_tlint::knodet/mnodet hold its end nodes;
// ends the run when the line has run away. A line whose data set-up showed
// passive has its net intake judged alone, here, at the cost it had before
// the held account.
inline void line_balance(int e, int code, int l, int n, int kss, int mss, int role) {
  if (e_s1::firststep) first_balance(e, code, l, n);
  double* const b = &e_tldyn::linebal(1, e);
  if (b[kStarted] >= 0.0) {
    held_balance(e, n, kss, mss, role);
    return;
  }
  const double time = e_s1::time, dt = e_s1::delt;
  // Energy taken in at the ends in this step (kV kA s = MJ); a linked
  // line's far end comes with the next step's voltages, its balance judged
  // up to the last step before this step's k end goes in.
  double p = 0.0;
  for (int q = 1; q <= n; ++q) p += e_s0::vdc(e_tlint::knodet(q), kss) * e_s0::cdctl(q, 1, e);
  if (role == 0) {
    for (int q = 1; q <= n; ++q) p += e_s0::vdc(e_tlint::mnodet(q), mss) * e_s0::cdctl(q, 2, e);
  } else {
    judge_net(e, n, kss, mss, role, time - dt);
  }
  b[kNet] += p * dt;
  if (time <= b[kWindowEnd]) restart_allowance(e, n, kss, mss, role);
  if (role == 0) judge_net(e, n, kss, mss, role, time);
}

// The far ends of the judged lines held here for a linked process: their
// currents of the last step (the history part, still in e_s0::cdctl) are
// completed with the far end's voltages of that step, which have just come
// over the link, and their energy goes into the line's balance.
void far_end_energy();
}  // namespace kv::lines
