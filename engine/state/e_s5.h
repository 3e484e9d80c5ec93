// engine/state/e_s5.h: transformers read from the case.
#pragma once

namespace e_s5 {
inline int jset = 0;  // number of transformers read
}  // namespace e_s5
