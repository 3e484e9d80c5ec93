// engine/state/sparse.h: row lists of the triangular factors.
#pragma once

#include "base/array.h"

namespace sparse {
inline Array<int, 2> lcol, ucol;      // (ND19, ND2) columns of L below / U above the diagonal
inline Array<int, 2> lbegin, lend;    // (ND1, ND2) positions of each row of L in lcol
inline Array<int, 2> ubegin, uend;    // (ND1, ND2) positions of each row of U in ucol
}  // namespace sparse
