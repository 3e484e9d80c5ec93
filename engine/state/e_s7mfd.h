// engine/state/e_s7mfd.h: space-discretised (MFDTD) lines.
#pragma once

#include <complex>
#include <string>

#include "base/array.h"

namespace e_s7mfd {
inline int linemfd = 0;  // MFDTD lines read
inline int nlmodeumfd = 0;  // conductor slots used

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 1> kssmfd;  // subsystem of the k end
inline Array<int, 1> mssmfd;  // subsystem of the m end
inline Array<int, 1> modemfd;  // number of conductors
inline Array<bool, 1> inflengthmfd;  // infinite-length option
inline Array<std::string, 1> tlnamemfd{200};  // name text from the line data
inline Array<int, 1> mnodemfd;  // per conductor slot: m-end node
inline Array<int, 1> knodemfd;  // per conductor slot: k-end node
inline Array<int, 1> nmfd;  // number of space segments
inline Array<int, 1> npolesmfd;  // number of poles of the fit
inline Array<std::complex<double>, 2> alphamfd;  // poles
inline Array<std::complex<double>, 4> aimfd;  // residue matrix of each pole
inline Array<double, 2> zeta2mfd;  // convolution coefficient per pole
inline Array<double, 2> xhi2mfd;  // convolution coefficient per pole
inline Array<double, 3> zeta1mfd;  // convolution coefficient matrix
inline Array<double, 3> xhi1mfd;  // convolution coefficient matrix
inline Array<double, 3> zplusimfd;  // inverse of the series matrix Z+
inline Array<double, 3> zminusmfd;  // series matrix Z-
inline Array<double, 3> yplusmfd;  // shunt matrix Y+
inline Array<double, 3> yplusimfd;  // inverse of Y+
inline Array<double, 3> yminusmfd;  // shunt matrix Y-
inline Array<double, 3> yhmfd;  // history admittance matrix
inline Array<double, 1> dxmfd;  // segment length
}  // namespace e_s7mfd
