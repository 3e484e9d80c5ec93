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
// The switched-load forms: load_1, load and load_3 of case_b, case_c, case_d.
extern const LoadPage kLoad1B, kLoadB, kLoad3B;
extern const LoadPage kLoad1C, kLoadC, kLoad3C;
extern const LoadPage kLoad1D, kLoadD, kLoad3D;

// The variant's bus load pages.
inline const LoadPage& load_1_of(const CaseVariant& v) { return v.load_1 ? *v.load_1 : kLoad1; }
inline const LoadPage& load_of(const CaseVariant& v) { return v.load ? *v.load : kLoad; }
inline const LoadPage& load_3_of(const CaseVariant& v) { return v.load_3 ? *v.load_3 : kLoad3; }

void load_dyn(const LoadPage& l, const CaseVariant& v);
void load_out(const LoadPage& l, const CaseVariant& v);
void load_dyn_begin(const LoadPage& l, const CaseVariant& v);
void load_out_begin(const LoadPage& l, const CaseVariant& v);

}  // namespace pages
