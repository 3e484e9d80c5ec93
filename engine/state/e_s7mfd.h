// engine/state/e_s7mfd.h: MFDTD line tables.
#pragma once

#include <complex>

#include "base/array.h"

namespace e_s7mfd {
inline int linemfd = 0;  // MFDTD lines read
inline int nlmodeumfd = 0;  // conductor slots used
inline Array<int, 1> kssmfd;  // (ND53) subsystem of the k end
inline Array<int, 1> mssmfd;  // (ND53) subsystem of the m end
inline Array<int, 1> modemfd;  // (ND53) number of conductors
inline Array<int, 1> nmfd;  // (ND53) number of space segments
inline Array<int, 1> npolesmfd;  // (ND53) number of poles of the fit
inline Array<bool, 1> inflengthmfd;  // (ND53) infinite-length option
inline Array<double, 1> dxmfd;  // (ND53) segment length
inline Array<std::complex<double>, 2> alphamfd;  // (ND56, ND53) poles
inline Array<double, 2> zeta2mfd;  // (ND56, ND53) convolution coefficient per pole
inline Array<double, 2> xhi2mfd;  // (ND56, ND53) convolution coefficient per pole
inline Array<int, 1> knodemfd;  // (ND54) per conductor slot: k-end node
inline Array<int, 1> mnodemfd;  // (ND54) per conductor slot: m-end node
inline Array<double, 3> zeta1mfd;  // (ND55, ND55, ND53) convolution coefficient matrix
inline Array<double, 3> xhi1mfd;  // (ND55, ND55, ND53) convolution coefficient matrix
inline Array<double, 3> zplusimfd;  // (ND55, ND55, ND53) inverse of the series matrix Z+
inline Array<double, 3> zminusmfd;  // (ND55, ND55, ND53) series matrix Z-
inline Array<double, 3> yplusmfd;  // (ND55, ND55, ND53) shunt matrix Y+
inline Array<double, 3> yplusimfd;  // (ND55, ND55, ND53) inverse of Y+
inline Array<double, 3> yminusmfd;  // (ND55, ND55, ND53) shunt matrix Y-
inline Array<double, 3> yhmfd;  // (ND55, ND55, ND53) history admittance matrix
inline Array<std::complex<double>, 4> aimfd;  // (ND55, ND55, ND56, ND53) residue matrix of each pole
}  // namespace e_s7mfd
