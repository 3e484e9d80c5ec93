// engine/state/assorc.h: start kind and case title.
#pragma once

#include <string>

namespace assorc {
inline std::string input = "DATA";  // "DATA": read the case files; otherwise a snapshot
inline std::string title;
}  // namespace assorc
