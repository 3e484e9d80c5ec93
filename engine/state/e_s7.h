// engine/state/e_s7.h: travelling-wave and modal line tables.
#pragma once

namespace e_s7 {
inline int line = 0;             // line entities read
inline double tstepmin = 1e99;   // shortest line travel time seen
}  // namespace e_s7
