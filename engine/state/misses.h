// engine/state/misses.h: invalid console answers.
#pragma once

namespace misses {
inline int imis = 0;
}  // namespace misses
