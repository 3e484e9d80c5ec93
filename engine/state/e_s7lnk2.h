// engine/state/e_s7lnk2.h: LNK line ends counted while the line sections are read.
#pragma once

namespace e_s7lnk2 {
inline int nserver = 0, nclient = 0;  // LNK server and client ends of the case
}  // namespace e_s7lnk2
