// engine/state/int2.h: subsystem counts and per-subsystem solution data.
#pragma once

namespace int2 {
inline int nmat = 0;  // number of subsystems
}  // namespace int2
