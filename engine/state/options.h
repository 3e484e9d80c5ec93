// engine/state/options.h: solution options and print switches.
#pragma once

namespace options {
inline bool prndim = false;   // print the dimension table on the first step
inline bool prnparm = false;  // print the parameter block
inline bool echo = false;     // echo every line the data-line reader reads
}  // namespace options
