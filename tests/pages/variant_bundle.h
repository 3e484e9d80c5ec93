// tests/pages/variant_bundle.h: copies of the case files bundled with
// case_b, case_c and case_d (cases/<program>), shortened for a test.
#pragma once

#include <filesystem>
#include <string>

#include "case_a_bundle.h"

namespace variant_bundle {

namespace fs = std::filesystem;

// The map, page data and answer files of `program`, copied into dir.
inline void copy(const std::string& program, const fs::path& dir) {
  for (const auto& f : fs::directory_iterator(fs::path(KORVA_SOURCE_DIR) / "cases" / program)) {
    const std::string ext = f.path().extension().string();
    if (ext == ".map" || ext == ".dta" || ext == ".answers") fs::copy(f.path(), dir / f.path().filename());
  }
}

// A shorter run of the copied case: its finish time and print step.
inline void run_for(const std::string& program, const fs::path& dir, const std::string& finish,
                    const std::string& print = "1E-3") {
  const fs::path map = dir / (program + ".map");
  bundle::replace(map, " FINISH_TIME = 31.0\n", " FINISH_TIME = " + finish + "\n");
  bundle::replace(map, " PRINT_STEP = 1E-3\n", " PRINT_STEP = " + print + "\n");
}

}  // namespace variant_bundle
