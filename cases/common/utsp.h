// cases/common/utsp.h: the signal-tracking pages UTSP_I1_1 and UTSP_I1_2,
// adaptive estimators of a three-phase signal as positive-, negative- and
// zero-sequence components with a common frequency. One implementation; the
// two pages differ in where they keep their sets and in the order of their
// blocks (UtspPage).
#pragma once

#include "common/page_frame.h"

namespace pages {

struct UtspPage;
extern const UtspPage kUtspI1_1, kUtspI1_2;

// Ports: p1 frequency (Hz); e the three-phase error (input); p3 .. p8 three
// elements each: positive, negative, zero sequence, angles, estimate,
// amplitudes.
struct UtspPorts {
  double* p1;
  const double* e;
  double *p3, *p4, *p5, *p6, *p7, *p8;
};

void utsp_dyn(const UtspPage& u, const CaseVariant& v, const UtspPorts& ports);
void utsp_out(const UtspPage& u);
void utsp_dyn_begin(const UtspPage& u);
void utsp_out_begin(const UtspPage& u);

}  // namespace pages
