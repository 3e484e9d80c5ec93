// cases/common/station.h: the root page Station, whose four routines are the
// case model's entry points; each program forwards to them with its variant.
#pragma once

#include "common/page_frame.h"

namespace pages {

void station_dyn(const CaseVariant& v);
void station_out(const CaseVariant& v);
void station_dyn_begin(const CaseVariant& v);
void station_out_begin(const CaseVariant& v);

}  // namespace pages
