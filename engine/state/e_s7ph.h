// engine/state/e_s7ph.h: frequency-dependent phase-domain lines.
#pragma once

#include <complex>
#include <string>

#include "base/array.h"

namespace e_s7ph {
inline int lineph = 0;  // phase-domain lines read
inline int nlmodeuph = 0;  // conductor slots used
inline int npnt1[2] = {0, 0};  // residues stored, residues consumed
inline int npnt2 = 0;  // characteristic-admittance coefficients stored
inline int npnt4 = 0;  // propagation constant terms stored

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 2> tauj;  // travel time of each delay group in whole steps
inline Array<int, 1> maxtauj;  // largest group delay of each line
inline Array<double, 2> epsarr;  // fractional delay of each group (interpolation weight)
inline Array<double, 2> ihisk;  // characteristic-admittance convolution history current per conductor, k end
inline Array<double, 2> ihism;  // the same, m end
inline Array<double, 2> iki;  // incident current per conductor, k end
inline Array<double, 2> imi;  // incident current per conductor, m end
inline Array<double, 3> gyc;  // constant term matrix of the characteristic-admittance fit
inline Array<double, 3> oldinterpk;  // previous step's interpolated far-end values, k end
inline Array<double, 3> oldinterpm;  // previous step's interpolated far-end values, m end
inline Array<double, 1> ikr;  // history buffers of all lines, k end
inline Array<double, 1> imr;  // history buffers of all lines, m end
inline Array<double, 1> gh;  // constant terms of the propagation fits
inline Array<std::complex<double>, 1> hserc;  // propagation-fit residues, packed
inline Array<std::complex<double>, 1> ycserc;  // characteristic-admittance-fit residues, packed
inline Array<std::complex<double>, 1> xhk;  // propagation convolution states, k end
inline Array<std::complex<double>, 1> xhm;  // propagation convolution states, m end
inline Array<std::complex<double>, 3> alfayc;  // characteristic-admittance convolution coefficients
inline Array<std::complex<double>, 3> alfah;  // propagation convolution coefficients
inline Array<std::complex<double>, 3> xyck;  // characteristic-admittance convolution states, k end
inline Array<std::complex<double>, 3> xycm;  // characteristic-admittance convolution states, m end
inline Array<int, 2> nyc;  // number of characteristic-admittance poles per conductor
inline Array<int, 2> nh;  // number of propagation poles per group
inline Array<int, 1> ng;  // number of delay groups of each line
inline Array<int, 2> pek2;  // read position of each group in the history buffers
inline Array<int, 1> ppek;  // present write position in the line's history buffers
inline Array<int, 1> kssph;  // subsystem of the k end
inline Array<int, 1> mssph;  // subsystem of the m end
inline Array<int, 1> modeph;  // number of conductors
inline Array<bool, 1> inflengthph;  // infinite-length option
inline Array<std::string, 1> tlnameph{200};  // name text from the line data
inline Array<int, 1> mnodeph;  // per conductor slot: m-end node
inline Array<int, 1> knodeph;  // per conductor slot: k-end node
inline Array<std::complex<double>, 3> betah;  // propagation convolution coefficients
inline Array<std::complex<double>, 3> gammah;  // propagation convolution coefficients
}  // namespace e_s7ph
