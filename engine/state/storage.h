// engine/state/storage.h: component stores and their cursors.
#pragma once

namespace storage {
inline int nstorl = 1, nstori = 1, nstorf = 1, nstorc = 1;      // component stores
inline int nstxfrl = 1, nstxfri = 1, nstxfrf = 1, nstxfrc = 1;  // transfer stores
inline int this_ = 1;  // integer-store index of the current component record ("this")
}  // namespace storage
