// engine/state/e_s2.h: model state store.
#pragma once

#include "base/array.h"

namespace e_s2 {
inline int nexc = 0;  // last used index of e_s2::stor
inline Array<double, 1> stor;  // (ND10) model state store
}  // namespace e_s2
