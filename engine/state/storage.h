// engine/state/storage.h: component stores and their cursors.
#pragma once

#include "base/array.h"

namespace storage {
inline int nstorl = 1, nstori = 1, nstorf = 1, nstorc = 1;      // component stores
inline int nstxfrl = 1, nstxfri = 1, nstxfrf = 1, nstxfrc = 1;  // transfer stores
inline int this_ = 1;  // integer-store index of the current component record ("this")
inline Array<bool, 1> storl;    // (ND27)
inline Array<int, 1> stori;     // (ND28)
inline Array<double, 1> storf;  // (ND29)
}  // namespace storage
