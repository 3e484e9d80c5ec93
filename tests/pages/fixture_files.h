// tests/pages/fixture_files.h: edits to the page tests' fixture files,
// copied into the test's working folder.
#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace fixture_files {

// Every match of the pattern `from` in the file becomes `to`.
inline void replace_in_file(const std::string& file, const std::string& from, const std::string& to) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  in.close();
  std::ofstream(file) << std::regex_replace(s.str(), std::regex(from), to);
}

}  // namespace fixture_files
