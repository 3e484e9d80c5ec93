// engine/state/e_tlint.h: work arrays of the line reader.
#pragma once

#include <complex>

#include "base/array.h"

namespace e_tlint {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<std::complex<double>, 1> rc;  // residues being read
inline Array<std::complex<double>, 1> pc;  // poles being read
inline Array<std::complex<double>, 2> ycsera;  // characteristic-admittance residues read (phase domain)
inline Array<std::complex<double>, 3> yckladd;  // per-pole conductor matrix of the phase-domain reader
inline Array<std::complex<double>, 2> lambyc;  // characteristic-admittance convolution coefficients being formed
inline Array<std::complex<double>, 2> muyc;  // characteristic-admittance convolution coefficients being formed
inline Array<std::complex<double>, 2> hsera;  // propagation residues read
inline Array<double, 2> ycserd;  // characteristic-admittance constant matrix read
inline Array<double, 1> tau;  // group delays read
inline Array<int, 1> knodet;  // k-end nodes of the line being processed
inline Array<int, 1> mnodet;  // m-end nodes of the line being processed
inline Array<double, 2> rmfd;  // R matrix of the MFDTD line being read
inline Array<double, 2> dlmfd;  // L matrix of the MFDTD line being read
inline Array<double, 2> gmfd;  // G matrix of the MFDTD line being read
inline Array<double, 2> cmfd;  // C matrix of the MFDTD line being read
inline Array<double, 2> gamamfd;  // gamma matrix of the MFDTD fit
}  // namespace e_tlint
