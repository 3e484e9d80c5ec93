// engine/state/sock2.h: settings received from TELMA during a run.
#pragma once

namespace sock2 {
inline double rtpr = 0.0;  // the last plot step received (s)
}  // namespace sock2
