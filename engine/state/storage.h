// engine/state/storage.h: component stores and their cursors.
#pragma once

#include <complex>

#include "base/array.h"

namespace storage {
inline int nstorl = 1, nstori = 1, nstorf = 1, nstorc = 1;      // component stores
inline int nstxfrl = 1, nstxfri = 1, nstxfrf = 1, nstxfrc = 1;  // transfer stores
inline int this_ = 1;  // integer-store index of the current component record ("this")

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<bool, 1> storl;  // logical state of the component models
inline Array<int, 1> stori;  // integer state of the component models and the component records
inline Array<double, 1> storf;  // real state of the component models
inline Array<std::complex<double>, 1> storc;  // complex state of the component models
inline Array<bool, 1> stxfrl;  // transfer store from the dynamics pass to the output pass, logical
inline Array<int, 1> stxfri;  // transfer store, integer
inline Array<double, 1> stxfrf;  // transfer store, real
inline Array<std::complex<double>, 1> stxfrc;  // transfer store, complex
}  // namespace storage
