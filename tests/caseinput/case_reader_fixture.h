// tests/caseinput/case_reader_fixture.h: whole cases read through
// korva_readdata from files written into the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "caseinput/case_files.h"
#include "caseinput/case_reader.h"
#include "runctl/ss_matrices.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/outppp.h"
#include "state/telmav3.h"
#include "support/engine_state.h"

namespace caseinput_test {

// Time step 50 us, print step 100 us, finish 10 ms.
inline const std::string kParameters =
    " TIME_STEP = 50e-6\n PRINT_STEP = 100e-6\n FINISH_TIME = 0.01\n";

class CaseReader : public CaseFiles {
 protected:
  void SetUp() override {
    CaseFiles::SetUp();
    reset_reader();
  }
  void TearDown() override {
    reset_reader();
    CaseFiles::TearDown();
  }

  // Nothing open or allocated: a new case in a new process.
  static void reset_reader() {
    reset_state();
    int status = 0;
    e_s0::deallocate_ss(status);
    ndde::use_subsysdim = false;
    int2::nmat = 0;
    ctrl::mmm = 1;
    ctrl::firstrun = true;
    fnames::inam.clear();
    telmav3::nnode = telmav3::nsubs = 0;
    outppp::jplt = 0;
  }

  // A page data file; returns the name a "MAP:" line gives for it.
  std::string page(const std::string& name, const std::string& text) {
    return write(name, text);
  }

  // The map file: DIMENSIONS keys (after room for 20 node-table entries and
  // 10 branches per subsystem), PARAMETERS keys, the rest, ENDCASE.
  std::string map(const std::string& dims, const std::string& rest,
                  const std::string& params = kParameters, const std::string& name = "case.map") {
    // Keys are indented: a line with C in column 1 ("CX = 3") is a comment.
    std::string keys;
    for (std::size_t b = 0, e; b < dims.size(); b = e + 1) {
      e = dims.find('\n', b);
      keys += " " + dims.substr(b, e - b + 1);
    }
    return write(name,
                 "DIMENSIONS:\n NNODES = 20\n BRANCHES = 10\n" + keys + "PARAMETERS:\n" + params + rest + "ENDCASE\n");
  }

  // Reads the case; returns what it printed.
  std::string read(const std::string& map_path) {
    fnames::inam = map_path;
    testsupport::CaptureStdout out;
    korva_readdata();
    return out.text();
  }

  // For death tests: reads the case with standard output on standard error.
  void read_to_stderr(const std::string& map_path) {
    stdout_to_stderr();
    fnames::inam = map_path;
    korva_readdata();
  }
};

}  // namespace caseinput_test
