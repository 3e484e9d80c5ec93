// engine/state/e_tlint.h: work arrays of the line reader.
#pragma once

#include "base/array.h"

namespace e_tlint {
inline Array<double, 2> rmfd;  // (ND55, ND55) R matrix of the MFDTD line being read
inline Array<double, 2> dlmfd;  // (ND55, ND55) L matrix of the MFDTD line being read
inline Array<double, 2> gmfd;  // (ND55, ND55) G matrix of the MFDTD line being read
inline Array<double, 2> cmfd;  // (ND55, ND55) C matrix of the MFDTD line being read
inline Array<double, 2> gamamfd;  // (ND55, ND55) gamma matrix of the MFDTD fit
}  // namespace e_tlint
