// engine/state/harmimp.h: harmonic-impedance list.
#pragma once

namespace harmimp {
inline int harm_num = 0;  // entries in the harmonic-impedance list
}  // namespace harmimp
