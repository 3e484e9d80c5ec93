// cases/common/loads.h: the load-bus pages load, load_1 and load_3 (one
// family, each page a table), with their sub-page normal.
#pragma once

#include "common/page_frame.h"

namespace pages {

struct LoadPage;
extern const LoadPage kLoad1, kLoad, kLoad3;

void load_dyn(const LoadPage& l, const CaseVariant& v);
void load_out(const LoadPage& l, const CaseVariant& v);
void load_dyn_begin(const LoadPage& l, const CaseVariant& v);
void load_out_begin(const LoadPage& l, const CaseVariant& v);

}  // namespace pages
