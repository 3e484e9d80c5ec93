// engine/state/e_s7lnk.h: LNK line ends joining two simulation processes.
#pragma once

#include <string>

#include "base/array.h"

namespace e_s7lnk {
inline int lnk_server = 0, lnk_client = 0;  // LNK server and client ends read

// Case-sized arrays (shapes and groups: runctl/array_table.cpp).
inline Array<std::string, 1> line_name{200};  // per line entity: display name (line-constants file name up to its first ".")
inline Array<int, 1> lnk_server_port;  // TCP port of each server end
inline Array<bool, 1> lnk_server_receive;  // per server end: this step's voltage message received
inline Array<double, 2> lnk_server_vol;  // per server end: far-end terminal voltages received this step
inline Array<int, 1> lnk_client_ss;  // subsystem of each client end
inline Array<int, 2> lnk_client_nodes;  // terminal nodes of each client end
inline Array<int, 1> lnk_client_port;  // TCP port of each client end
inline Array<bool, 1> lnk_client_receive;  // per client end: this step's current message received
inline Array<std::string, 1> lnk_host{72};  // host name of each link end: server ends first, then client ends
}  // namespace e_s7lnk
