// engine/state/e_s2.h: model state store.
#pragma once

namespace e_s2 {
inline int nexc = 0;  // last used index of e_s2::stor
}  // namespace e_s2
