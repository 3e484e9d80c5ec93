// tests/support/death_text.h: what a death test needs to match the engine's
// messages, which it writes to standard output.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace death_text {

// Standard output joins standard error, where a death test looks for its text.
inline void stdout_to_stderr() {
  std::cout.flush();
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// The text as a POSIX extended regular expression that matches it literally.
inline std::string literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace death_text
