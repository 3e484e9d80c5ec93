// tests/pages/output_records.h: the six output files of a microgrid program
// read back side by side.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/console_io.h"

namespace records {

// Per print step the time, the 54 channel values and their texts as written.
struct Records {
  std::vector<double> time;
  std::vector<std::vector<double>> ch;         // ch[c][k], c = 1..54
  std::vector<std::vector<std::string>> text;  // as written, same indexing

  // Reads <program>_01.out .. <program>_06.out in dir; false when a file is
  // missing, short, or out of step with the first.
  bool read(const std::filesystem::path& dir, const std::string& program) {
    time.clear();
    ch.assign(55, {});
    text.assign(55, {});
    for (int file = 1; file <= 6; ++file) {
      const auto lines =
          testio::read_lines((dir / (program + "_0" + std::to_string(file) + ".out")).string());
      if (lines.empty()) return false;
      std::size_t k = 0;
      for (std::size_t l = 1; l < lines.size(); ++l, ++k) {  // after the title
        std::istringstream in(lines[l]);
        std::string t;
        in >> t;
        if (file == 1) time.push_back(std::stod(t));
        else if (k >= time.size() || std::stod(t) != time[k]) return false;
        for (int c = 10 * file - 9; c <= std::min(10 * file, 54); ++c) {
          std::string v;
          if (!(in >> v)) return false;
          text[c].push_back(v);
          ch[c].push_back(std::stod(v));
        }
      }
      if (k != time.size()) return false;
    }
    return true;
  }

  // Index of the first record at or after t (the record count when none).
  std::size_t at(double t) const {
    return std::lower_bound(time.begin(), time.end(), t - 1e-9) - time.begin();
  }

  // Mean of channel c over the records with t0 <= time <= t1.
  double mean(int c, double t0, double t1) const {
    double sum = 0.0;
    int n = 0;
    for (std::size_t k = at(t0); k < time.size() && time[k] <= t1 + 1e-9; ++k) {
      sum += ch[c][k];
      ++n;
    }
    return n ? sum / n : NAN;
  }
};

}  // namespace records
