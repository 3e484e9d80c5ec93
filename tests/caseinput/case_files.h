// tests/caseinput/case_files.h: a clean reader state, a temporary folder for
// case files, and output capture for the death tests of the case readers.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "runctl/allocation.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/fnames.h"
#include "state/ndde.h"
#include "state/options.h"
#include "support/death_text.h"

namespace caseinput_test {

using death_text::literal;
using death_text::stdout_to_stderr;

// Abnormal termination ends the process normally (not by a signal).
inline bool ended(int status) { return WIFEXITED(status); }

class CaseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    char pattern[] = "/tmp/korva_caseinput_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override {
    reset_state();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // No file open, the first run of a case from its case files, nothing allocated.
  static void reset_state() {
    kv::units().close_all();
    fnames::iunit = 49;
    fnames::section.clear();
    fnames::filename.clear();
    fnames::dumlin.clear();
    fnames::tnam.clear();
    options::echo = false;
    ctrl::mmm = 1;
    assorc::input = "DATA";
    ndde::e_ndim.fill(0);
    ndde::nd.fill(0);
    deallocate_nd();
  }

  // Writes a file in the test's folder and returns its path.
  std::string write(const std::string& name, std::string_view text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  // Pushes the file on the unit stack as the data-line reader's next input.
  void open(const std::string& path) {
    fnames::filename = path;
    korva_openfile();
  }

  std::string dir_;
};

}  // namespace caseinput_test
