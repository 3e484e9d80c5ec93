// engine/state/sparse.h: sparse structure of the triangular factors.
#pragma once

#include "base/array.h"

namespace sparse {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 2> lcol;  // column numbers of the non-zeros of L below the diagonal
inline Array<int, 2> lbegin;  // first position in `sparse::lcol` of each row of L
inline Array<int, 2> lend;  // last position in `sparse::lcol` of each row of L
inline Array<int, 2> ucol;  // column numbers of the non-zeros of U above the diagonal
inline Array<int, 2> ubegin;  // first position in `sparse::ucol` of each row of U
inline Array<int, 2> uend;  // last position in `sparse::ucol` of each row of U
}  // namespace sparse
