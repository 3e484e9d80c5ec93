// cases/common/breaker_pages.h: the single-phase breaker pages BRK_L2 and
// Untitled (one implementation, a table each), and the passive page normal.
#pragma once

#include "common/page_frame.h"

namespace pages {

// A page holding one timed single-phase breaker between its two local
// nodes. Its signal (integer slot 1; 1 open, 0 closed) is 1 at time zero,
// 0 from close_at and 1 again from open_at.
struct BreakerPage {
  PageCounts counts;
  int id;                   // the breaker's component identifier
  double close_at, open_at; // seconds
};
extern const BreakerPage kBrkL2, kUntitled;
extern const BreakerPage kBrkL2D;  // case_d's BRK_L2: closed from 20.7 s to 20.85 s

void breaker_page(const BreakerPage& b, Pass pass);

// normal: six passive branches of the case data on three local nodes; its
// routines only take their place in the walk.
void normal_page(const CaseVariant& v, Pass pass);

}  // namespace pages
