// engine/state/e_s7lnk.h: LNK line ends.
#pragma once

namespace e_s7lnk {
inline int lnk_server = 0, lnk_client = 0;  // LNK server and client ends read
}  // namespace e_s7lnk
