// tests/pages/case_a_bundle.h: copies of the case files bundled with case_a
// (cases/pages), with the edits a test needs.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bundle {

namespace fs = std::filesystem;

// The map, page data and answer files of case_a, copied into dir.
inline void copy(const fs::path& dir) {
  for (const auto& f : fs::directory_iterator(fs::path(KORVA_SOURCE_DIR) / "cases/pages")) {
    const std::string ext = f.path().extension().string();
    if (ext == ".map" || ext == ".dta" || ext == ".answers") fs::copy(f.path(), dir / f.path().filename());
  }
}

// Replaces the one occurrence of `from` in the file; a copy that no longer
// holds the text is a broken test, not a quiet no-op.
inline void replace(const fs::path& file, const std::string& from, const std::string& to) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  const auto at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
    throw std::runtime_error(file.string() + " does not hold \"" + from + "\" exactly once");
  text.replace(at, from.size(), to);
  std::ofstream(file) << text;
}

// A shorter run of the copied case: its finish time and print step.
inline void run_for(const fs::path& dir, const std::string& finish, const std::string& print = "1E-3") {
  replace(dir / "case_a.map", " FINISH_TIME = 11.0\n", " FINISH_TIME = " + finish + "\n");
  replace(dir / "case_a.map", " PRINT_STEP = 1E-3\n", " PRINT_STEP = " + print + "\n");
}

}  // namespace bundle
