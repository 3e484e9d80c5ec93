// cases/common/droop_lpf.h: the droop controller page droop_1 and its
// first-order low-pass filter page LPF.
#pragma once

#include "common/page_frame.h"

namespace pages {

// Frequency and voltage-magnitude references from the measured Q and P.
void droop_1dyn(const CaseVariant& v, double& f_ref, double& v_ref, const double& q,
                const double& p);
void droop_1out(const CaseVariant& v);
void droop_1dyn_begin(const CaseVariant& v);
void droop_1out_begin(const CaseVariant& v);

void lpfdyn(const CaseVariant& v, double& y, const double& x);
void lpfout(const CaseVariant& v);
void lpfdyn_begin(const CaseVariant& v);
void lpfout_begin(const CaseVariant& v);

}  // namespace pages
