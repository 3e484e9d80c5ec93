// cases/common/dg.h: the inverter-interfaced generator pages DG1 and DG2.
// One implementation; each page is a table of its slots, links, limits,
// gains, gate times and component identifiers (DgPage).
#pragma once

#include "common/page_frame.h"

namespace pages {

struct DgPage;
extern const DgPage kDg1, kDg2;

void dg_dyn(const DgPage& g, const CaseVariant& v);
void dg_out(const DgPage& g, const CaseVariant& v);
void dg_dyn_begin(const DgPage& g, const CaseVariant& v);
void dg_out_begin(const DgPage& g, const CaseVariant& v);

}  // namespace pages
