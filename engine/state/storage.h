// engine/state/storage.h: component stores and their cursors.
#pragma once

#include <complex>

#include "base/array.h"

namespace storage {
inline int nstorl = 1, nstori = 1, nstorf = 1, nstorc = 1;      // component stores
inline int nstxfrl = 1, nstxfri = 1, nstxfrf = 1, nstxfrc = 1;  // transfer stores
inline int this_ = 1;  // integer-store index of the current component record ("this")
inline Array<bool, 1> storl;  // (ND27) logical state of the component models
inline Array<int, 1> stori;  // (ND28) integer state and component records
inline Array<double, 1> storf;  // (ND29) real state
inline Array<std::complex<double>, 1> storc;  // (ND30) complex state
inline Array<bool, 1> stxfrl;  // (ND51) transfer store, logical
inline Array<int, 1> stxfri;  // (ND52) transfer store, integer
inline Array<double, 1> stxfrf;  // (ND59) transfer store, real
inline Array<std::complex<double>, 1> stxfrc;  // (ND60) transfer store, complex
}  // namespace storage
