// engine/state/e_s7lnk2.h: LNK line ends counted while the line sections are read.
#pragma once

#include <vector>

namespace e_s7lnk2 {
inline int nserver = 0, nclient = 0;  // LNK server and client ends of the case
// Per line entity: a link message brought more control signals than its
// receive range holds, already reported in this run (reset by lnk_init).
inline std::vector<bool> csc_surplus_told;
}  // namespace e_s7lnk2
