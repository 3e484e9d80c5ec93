// engine/state/e_tldyn.h: per-step state and work of the phase-domain and MFDTD lines.
#pragma once

#include <complex>

#include "base/array.h"

namespace e_tldyn {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 3> interpk;  // phase domain: interpolated far-end values arriving at the k end
inline Array<double, 3> interpm;  // phase domain: interpolated far-end values arriving at the m end
inline Array<double, 1> iik;  // phase domain: per-conductor work, k end
inline Array<double, 1> iim;  // phase domain: per-conductor work, m end
inline Array<int, 2> pek1;  // phase domain: previous step's read positions
inline Array<double, 3> vhmfd;  // MFDTD: history voltages along the line
inline Array<double, 1> ismfd;  // MFDTD: sending-end current per conductor
inline Array<double, 1> irmfd;  // MFDTD: receiving-end current per conductor
inline Array<double, 2> ishmfd;  // MFDTD: sending-end history term
inline Array<double, 2> irhmfd;  // MFDTD: receiving-end history term
inline Array<double, 1> iomfd1;  // MFDTD work: copy of one column of `e_tldyn::ihmfd1`
inline Array<double, 1> iomfd2;  // MFDTD work: copy of one column of `e_tldyn::ihmfd2`
inline Array<double, 1> iomfd3;  // MFDTD work: copy of one column of `e_tldyn::ihmfd3`
inline Array<double, 3> ihmfd1;  // MFDTD: currents along the line one step back
inline Array<double, 3> ihmfd2;  // MFDTD: currents two steps back
inline Array<double, 3> ihmfd3;  // MFDTD: currents three steps back
inline Array<double, 3> ihmfd0;  // MFDTD: currents of the present step
inline Array<std::complex<double>, 2> psiimfd;  // MFDTD: convolution states of the present step
inline Array<double, 1> psisummfd;  // MFDTD: sum of the convolution states per conductor
inline Array<std::complex<double>, 4> psiihmfd;  // MFDTD: convolution history states
inline Array<double, 1> tmp1;  // MFDTD work vector
inline Array<double, 1> tmp2;  // MFDTD work vector
inline Array<double, 1> tmp3;  // MFDTD work vector
inline Array<double, 1> dvmfd;  // MFDTD work: voltage differences
inline Array<double, 1> dimfd;  // MFDTD work: current differences
inline Array<double, 2> vmfd;  // MFDTD: voltages along the line, present step
// Energy balance of each line entity judged for a runaway: (1) the net
// energy taken in at its ends in this run (MJ; the far end of a line held
// for a linked process one step behind, until the next step brings its
// voltages), (2) the most (1) has been, (3) what it may give out besides,
// for what it held at a restart from a snapshot without the balance, (4)
// the end of the restart's window in which (3) grows (s), (5) one over the
// least eigenvalue of its end conductance matrix (1/S), for (3); for a
// line whose data set-up could not show passive, what it holds now,
// judged at its ends, less (1): (6) filtered over a travel time and (7)
// again over four, (8) what it holds, filtered, (9) the least (7) has
// been, (10) (14) and (11) the time (s) when it was, (12) the most (14)
// has been, (13) 1 once (6) to (15) run, -1 when they do not, (14) (8)
// filtered again as (7) is, (15) the most (14) has been lately, decaying.
// Run state: the snapshot carries (1) to (15). (16) one step's weight of
// the filter is found anew on every run's first step.
inline Array<double, 2> linebal;
// The factors of what a line entity holds, judged at its ends: |F1 v|^2 +
// |F2 i|^2 at each end, F stored transposed (heldw(j, r, k, e) is Fk(r, j);
// found on every run's first step).
inline Array<double, 4> heldw;
}  // namespace e_tldyn
