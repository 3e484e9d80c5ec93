// engine/state/options.h: print and echo switches and per-subsystem solution options.
#pragma once

namespace options {
inline bool echo = false;     // echo every line the data-line reader reads
inline bool prndim = false;   // print the dimension table on the first step
inline bool prnparm = false;  // print the parameter block
}  // namespace options
