// engine/state/e_s5.h: coupled-winding transformers.
#pragma once

#include "base/array.h"

namespace e_s5 {
inline int jset = 0;  // number of transformers

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<double, 3> sm;  // history matrix on the winding currents of each transformer
inline Array<double, 3> hm;  // history matrix on the winding voltages (the winding conductance matrix)
inline Array<double, 2> ccmc;  // winding history current, present step
inline Array<double, 2> ccmcd;  // winding history current, previous step
inline Array<double, 1> tdatatmp;  // work row: the R and L values of one winding row being read
inline Array<int, 2> mcb;  // from-node of each winding (0 is ground)
inline Array<int, 2> ncb;  // to-node of each winding (0 is ground)
inline Array<int, 1> msiz;  // number of windings of each transformer
inline Array<int, 1> numt;  // number of transformers of each subsystem
inline Array<int, 1> nummag;  // 1 when the transformer has a magnetic-circuit core, else coupled windings
}  // namespace e_s5
