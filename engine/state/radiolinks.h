// engine/state/radiolinks.h: wireless signal links.
#pragma once

namespace radiolinks {
inline int ntxrx = 0;  // running pointer into the radio-link slots
}  // namespace radiolinks
