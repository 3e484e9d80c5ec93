// engine/state/clvi.h: chatter counters and report flags.
#pragma once

#include "base/array.h"

namespace clvi {
inline Array<int, 2> icntv;        // (ND1, ND2) per node voltage
inline Array<int, 2> icntbr;       // (ND15, ND2) per branch current
inline Array<bool, 2> nchat_rep;   // (ND1, ND2) node chatter not yet reported
inline Array<bool, 2> brchat_rep;  // (ND15, ND2) branch chatter not yet reported
}  // namespace clvi
