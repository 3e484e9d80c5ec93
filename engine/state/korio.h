// engine/state/korio.h: console units.
#pragma once

namespace korio {
inline int iin = 5;   // console input unit
inline int iout = 6;  // console output unit
}  // namespace korio
