// engine/state/e_s7mfd.h: MFDTD line tables.
#pragma once

namespace e_s7mfd {
inline int linemfd = 0;  // MFDTD lines read
}  // namespace e_s7mfd
