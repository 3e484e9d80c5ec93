// engine/state/options.h: solution options and print switches.
#pragma once

namespace options {
inline bool prndim = false;  // print the dimension table on the first step
}  // namespace options
