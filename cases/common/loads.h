// cases/common/loads.h: the load-bus pages load, load_1 and load_3 (one
// family, each page a table). In the output pass a page measures its bus:
// voltages, currents, P and Q, harmonics 1 to 7 of each with a frequency
// tracker per group of three, and the sequence components; it keeps them
// in its real page store and sends five of them over its radio links.
#pragma once

#include "common/page_frame.h"

namespace pages {

// A sub-page's routine for one pass (normal, or a switched-load page).
using PageRoutine = void (*)(const CaseVariant&, Pass);

struct LoadPage {
  PageCounts counts;
  PageRoutine sub;
  // 1: the sub-page is called once, after load's first two timed signals
  // (after Q in the output pass); 2: once more before anything else.
  int sub_calls;
  bool timed;             // load's six timed signals in integer slots 3 to 8
  int bus;                // local node of bus phase 1 (2 and 3 follow)
  bool variant_q_order;   // slots 121 and 122 in the variant's load_1 order
};
extern const LoadPage kLoad1, kLoad, kLoad3;

void load_dyn(const LoadPage& l, const CaseVariant& v);
void load_out(const LoadPage& l, const CaseVariant& v);
void load_dyn_begin(const LoadPage& l, const CaseVariant& v);
void load_out_begin(const LoadPage& l, const CaseVariant& v);

}  // namespace pages
