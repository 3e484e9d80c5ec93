// engine/state/clvi.h: chatter detection counters and report flags.
#pragma once

#include "base/array.h"

namespace clvi {
inline Array<int, 2> icntv;        // (ND1, ND2) chatter counter per node
inline Array<int, 2> icntbr;       // (ND15, ND2) chatter counter per branch
inline Array<bool, 2> nchat_rep;   // (ND1, ND2) node chatter not yet reported
inline Array<bool, 2> brchat_rep;  // (ND15, ND2) branch chatter not yet reported
}  // namespace clvi
