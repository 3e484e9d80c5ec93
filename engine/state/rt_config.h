// engine/state/rt_config.h: configuration stores written by the _cfg routines.
#pragma once

namespace rt_config {
inline int nrtcl = 1, nrtci = 1, nrtcf = 1, nrtcc = 1;
}  // namespace rt_config
