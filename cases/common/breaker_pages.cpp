/*
 * Runs pages holding one timed breaker, each described by a table, and a page of passive branches.
 * The dynamics pass derives the breaker's command from its close and open times and reports the
 * resulting state. The dynamics begin pass sets its resistances, and the output passes only open
 * and finish the page frame.
 */
#include "common/breaker_pages.h"

#include "components/access.h"
#include "components/breakers.h"
#include "hostlink/messages.h"
#include "state/branches.h"

namespace pages {

const BreakerPage kBrkL2{{"BRK_L2", 1, 0, 0, 0, 2, 1}, 1453898319, 0.7, 0.85};
const BreakerPage kBrkL2D{{"BRK_L2", 1, 0, 0, 0, 2, 1}, 1453898319, 20.7, 20.85};
const BreakerPage kUntitled{{"Untitled", 1, 0, 0, 0, 2, 1}, 1087769622, 1.2, 1.35};

namespace {

constexpr double kRon = 0.001, kRoff = 1e6, kChop = 0.0;
constexpr PageCounts kNormal{"normal", 0, 0, 0, 0, 3, 6};

void breaker_dyn(const BreakerPage& b) {
  const PageFrame page(Pass::dyn, b.counts);
  const int ss = page.ss(), br = page.branch(1);
  const double signal = timed_signal(1.0, 1.0, {{b.close_at, 0.0}, {b.open_at, 1.0}});
  e1pbrkr1_exe(ss, br, kRon, kRoff, 0, single_phase_command(signal));
  report_state(page.call(), b.id, 2 * e_btoi(branches::openbr(br, ss)), "BOpen");
  page.i(1) = nint(signal);
  page.finish();
}

}  // namespace

void breaker_page(const BreakerPage& b, Pass pass) {
  // Returns before the frame below is built, because breaker_dyn opens its own frame for this
  // pass.
  if (pass == Pass::dyn) return breaker_dyn(b);
  const PageFrame page(pass, b.counts);
  if (pass == Pass::dyn_begin) {
    component_id(page.call(), b.id);
    e1pbrkr1_cfg(kRon, kRoff, kChop);
  }
  page.finish();
}

void normal_page(const CaseVariant&, Pass pass) {
  const PageFrame page(pass, kNormal);
  page.finish();
}

}  // namespace pages
