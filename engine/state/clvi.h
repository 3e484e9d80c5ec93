// engine/state/clvi.h: chatter counters.
#pragma once

#include "base/array.h"

namespace clvi {
// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<int, 2> icntv;  // chatter counter per node
inline Array<int, 2> icntbr;  // chatter counter per branch
inline Array<bool, 2> nchat_rep;  // node chatter not yet reported
inline Array<bool, 2> brchat_rep;  // branch chatter not yet reported
}  // namespace clvi
