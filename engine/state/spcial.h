// engine/state/spcial.h: new solution of the subsystem being solved.
#pragma once

#include "base/array.h"

namespace spcial {
inline Array<double, 1> vdcnew;  // (ND1) node voltages
inline Array<double, 1> cbrnew;  // (ND15) branch currents
}  // namespace spcial
