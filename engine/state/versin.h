// engine/state/versin.h: engine version and build text.
#pragma once

#include <string>

namespace versin {
inline std::string vername;   // 32-character build text
inline double version = 4.6;
}  // namespace versin
