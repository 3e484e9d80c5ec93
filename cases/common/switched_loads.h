// cases/common/switched_loads.h: the switched-load pages L3, Load1 and Load4
// (one implementation, a table each): a three-phase breaker with
// pre-insertion resistors, opened for a short interval and reclosed through
// its resistors, sub-pages with one timed breaker each, and single-phase
// breakers of the page's own that switch further branches of the bus.
#pragma once

#include "common/breaker_pages.h"
#include "common/page_frame.h"

namespace pages {

// A timed single-phase breaker of the page: its signal (1 open, 0 closed)
// is `initial` at time zero and before steps[0].t, then each satisfied
// step's value in order.
struct OwnBreaker {
  int branch;       // the page's branch number
  double initial;
  int n_steps;      // 1 or 2
  TimedStep steps[2];
  int slot;         // integer page-store slot of the signal
  int id;
};

struct SwitchedPage {
  PageCounts counts;
  int id;                      // the three-phase breaker's identifier
  int far;                     // local node of phase A's far side (B, C follow)
  int signal_slot;             // integer slot of the three-phase breaker's signal
  double open_at, reclose_at;  // its open interval
  const BreakerPage* sub;      // sub-page instances, called after the three-phase reports
  int n_sub;
  int n_own;
  OwnBreaker own[6];
};
extern const SwitchedPage kSwitchedL3, kSwitchedLoad1, kSwitchedLoad4;

// `sub`, when given, stands for the table's sub-page (a program's own
// schedule of the same page).
void switched_page(const SwitchedPage& s, Pass pass, const BreakerPage* sub = nullptr);

// The three pages as sub-pages of a load page.
void l3_page(const CaseVariant& v, Pass pass);
void load1_page(const CaseVariant& v, Pass pass);
void load4_page(const CaseVariant& v, Pass pass);

}  // namespace pages
