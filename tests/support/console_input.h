// tests/support/console_input.h: console answers and a working folder for
// tests that run the engine in the test process.
#pragma once

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

namespace testsupport {

// Standard input (std::cin) reads `text` while in scope.
class ScopedStdin {
 public:
  explicit ScopedStdin(const std::string& text) : buf_(text), old_(std::cin.rdbuf(buf_.rdbuf())) {}
  ~ScopedStdin() {
    std::cin.rdbuf(old_);
    std::cin.clear();
  }
  ScopedStdin(const ScopedStdin&) = delete;
  ScopedStdin& operator=(const ScopedStdin&) = delete;

 private:
  std::istringstream buf_;
  std::streambuf* old_;
};

// The working folder is `dir` while in scope (case files name each other
// relative to it, and the console dialog takes names of 34 characters).
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

// Console answers for a start from the case files: no snapshot, the map
// file, the number of runs, no output files, no screen plot.
inline std::string data_start_answers(const std::string& map, int runs) {
  return "0\n0\n" + map + "\n" + std::to_string(runs) + "\n0\n0\n";
}

}  // namespace testsupport
