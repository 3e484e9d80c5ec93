// engine/state/e_s5.h: transformers read from the case.
#pragma once

#include "base/array.h"

namespace e_s5 {
inline int jset = 0;  // number of transformers read
inline Array<double, 2> ccmc;  // (ND3, ND4) winding history current, present step
inline Array<double, 2> ccmcd;  // (ND3, ND4) winding history current, previous step
inline Array<int, 1> numt;  // (ND2) number of transformers of each subsystem
inline Array<int, 1> nummag;  // (ND4) 1 when the transformer has a magnetic-circuit core
}  // namespace e_s5
