#include "common/loads.h"

namespace pages {

// Bookkeeping only, until the load pages are written: each instance and its
// normal take their rows, stores, nodes, branches and link slots.
struct LoadPage {
  PageCounts counts;
};

const LoadPage kLoad1{{"load_1", 2, 129, 0, 5, 9, 6}};
const LoadPage kLoad{{"load", 8, 129, 0, 5, 9, 6}};
const LoadPage kLoad3{{"load_3", 2, 129, 0, 5, 9, 6}};

namespace {

constexpr PageCounts kNormal{"normal", 0, 0, 0, 0, 3, 6};

void walk(const LoadPage& l, Pass pass) {
  const PageFrame page(pass, l.counts);
  const PageFrame normal(pass, kNormal);
  normal.finish();
  page.finish();
}

}  // namespace

void load_dyn(const LoadPage& l, const CaseVariant&) { walk(l, Pass::dyn); }
void load_out(const LoadPage& l, const CaseVariant&) { walk(l, Pass::out); }
void load_dyn_begin(const LoadPage& l, const CaseVariant&) { walk(l, Pass::dyn_begin); }
void load_out_begin(const LoadPage& l, const CaseVariant&) { walk(l, Pass::out_begin); }

}  // namespace pages
