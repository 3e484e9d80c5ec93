// engine/state/e_s7ph.h: phase-domain line tables.
#pragma once

#include <complex>

#include "base/array.h"

namespace e_s7ph {
inline int lineph = 0;  // phase-domain lines read
inline int nlmodeuph = 0;  // conductor slots used
inline int npnt1[2] = {0, 0};  // residues stored, residues consumed
inline int npnt2 = 0;  // characteristic-admittance coefficients stored
inline int npnt4 = 0;  // propagation constant terms stored
inline Array<std::complex<double>, 3> alfayc;  // (ND49, ND43, ND41) characteristic-admittance convolution coefficients
inline Array<std::complex<double>, 3> alfah;  // (ND49, ND43, ND41) propagation convolution coefficients
inline Array<std::complex<double>, 3> xyck;  // (ND49, ND43, ND41) characteristic-admittance convolution states, k end
inline Array<std::complex<double>, 3> xycm;  // (ND49, ND43, ND41) characteristic-admittance convolution states, m end
inline Array<std::complex<double>, 1> xhk;  // (ND48) propagation convolution states, k end
inline Array<std::complex<double>, 1> xhm;  // (ND48) propagation convolution states, m end
inline Array<std::complex<double>, 1> ycserc;  // (ND47) characteristic-admittance-fit residues, packed
inline Array<std::complex<double>, 1> hserc;  // (ND46) propagation-fit residues, packed
inline Array<double, 3> gyc;  // (ND43, ND43, ND41) constant term matrix of the characteristic-admittance fit
inline Array<double, 3> oldinterpk;  // (ND43, ND43, ND41) previous interpolated far-end values, k end
inline Array<double, 3> oldinterpm;  // (ND43, ND43, ND41) previous interpolated far-end values, m end
inline Array<double, 1> gh;  // (ND45) constant terms of the propagation fits
inline Array<double, 2> epsarr;  // (ND41, ND43) fractional delay of each group
inline Array<int, 2> tauj;  // (ND41, ND43) travel time of each delay group in whole steps
inline Array<double, 2> ihisk;  // (ND43, ND41) history current per conductor, k end
inline Array<double, 2> ihism;  // (ND43, ND41) history current per conductor, m end
inline Array<double, 2> iki;  // (ND43, ND41) incident current per conductor, k end
inline Array<double, 2> imi;  // (ND43, ND41) incident current per conductor, m end
inline Array<int, 2> nyc;  // (ND43, ND41) characteristic-admittance poles per conductor
inline Array<int, 2> nh;  // (ND43, ND41) propagation poles per group
inline Array<int, 2> pek2;  // (ND43, ND41) read position of each group
inline Array<double, 1> ikr;  // (ND44) history buffers, k end
inline Array<double, 1> imr;  // (ND44) history buffers, m end
inline Array<int, 1> ng;  // (ND41) number of delay groups of each line
inline Array<int, 1> maxtauj;  // (ND41) largest group delay of each line
inline Array<int, 1> ppek;  // (ND41) present write position in the history buffers
}  // namespace e_s7ph
