// engine/state/e_s7ph.h: phase-domain line tables.
#pragma once

namespace e_s7ph {
inline int lineph = 0;  // phase-domain lines read
}  // namespace e_s7ph
