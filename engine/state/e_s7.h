// engine/state/e_s7.h: travelling-wave and modal line tables.
#pragma once

#include "base/array.h"

namespace e_s7 {
inline int line = 0;             // line entities read
inline double tstepmin = 1e99;   // shortest line travel time seen
inline int ntwbufu = 0;  // travelling-wave buffer entries used
inline int ntermtu = 0;  // transformation entries used
inline int npoltu = 0;  // transformation poles used
inline int npolzu = 0;  // surge-impedance poles used
inline int npolau = 0;  // attenuation poles used
inline int nlmodeu = 0;  // conductor slots used
inline int img = 0;  // line entities read
inline Array<int, 2> linemodel;  // (ND58, 13) per line entity: model code, index, first slot, ...
inline Array<double, 3> globaldm;  // (ND5, ND5, ND58) conductance matrix of each line entity
}  // namespace e_s7
