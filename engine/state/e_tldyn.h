// engine/state/e_tldyn.h: per-step state and work of the phase-domain and MFDTD lines.
#pragma once

#include <complex>

#include "base/array.h"

namespace e_tldyn {
inline Array<double, 1> tmp1;  // (ND55) MFDTD work vector
inline Array<double, 1> tmp2;  // (ND55) MFDTD work vector
inline Array<double, 1> tmp3;  // (ND55) MFDTD work vector
inline Array<double, 1> ismfd;  // (ND55) sending-end current per conductor
inline Array<double, 1> irmfd;  // (ND55) receiving-end current per conductor
inline Array<double, 1> iomfd1;  // (ND55) copy of one column of ihmfd1
inline Array<double, 1> iomfd2;  // (ND55) copy of one column of ihmfd2
inline Array<double, 1> iomfd3;  // (ND55) copy of one column of ihmfd3
inline Array<double, 1> dvmfd;  // (ND55) voltage differences
inline Array<double, 1> dimfd;  // (ND55) current differences
inline Array<double, 1> psisummfd;  // (ND55) sum of the convolution states per conductor
inline Array<double, 2> ishmfd;  // (ND55, ND53) sending-end history term
inline Array<double, 2> irhmfd;  // (ND55, ND53) receiving-end history term
inline Array<double, 2> vmfd;  // (ND55, ND57) voltages along the line, present step
inline Array<double, 3> vhmfd;  // (ND55, ND57, ND53) history voltages along the line
inline Array<double, 3> ihmfd0;  // (ND55, ND57, ND53) currents of the present step
inline Array<double, 3> ihmfd1;  // (ND55, ND57, ND53) currents one step back
inline Array<double, 3> ihmfd2;  // (ND55, ND57, ND53) currents two steps back
inline Array<double, 3> ihmfd3;  // (ND55, ND57, ND53) currents three steps back
inline Array<std::complex<double>, 2> psiimfd;  // (ND55, ND56) convolution states of the present step
inline Array<std::complex<double>, 4> psiihmfd;  // (ND55, ND57, ND56, ND53) convolution history states
}  // namespace e_tldyn
