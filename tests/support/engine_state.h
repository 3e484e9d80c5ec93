// tests/support/engine_state.h: helpers for tests of the engine state:
// standard-output capture (also across a death test) and a clean data model.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "runctl/allocation.h"
#include "runctl/ss_matrices.h"
#include "runctl/storage_checks.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s5.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_warn.h"
#include "state/harmimp.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/outppp.h"
#include "state/snpdat.h"
#include "state/telmav3.h"
#include "support/probe_model.h"

namespace testsupport {

// Standard output (std::cout) into a string while in scope.
class CaptureStdout {
 public:
  CaptureStdout() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  ~CaptureStdout() { std::cout.rdbuf(old_); }
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;
  std::string text() const { return buf_.str(); }

 private:
  std::ostringstream buf_;
  std::streambuf* old_;
};

// A fresh folder of the test's own under the test temporary directory.
inline std::string make_temp_dir() {
  std::string tmpl = ::testing::TempDir() + "korva_XXXXXX";
  const char* dir = mkdtemp(tmpl.data());
  return dir ? std::string(dir) + "/" : ::testing::TempDir();
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// For death tests: standard output of the child goes to `path` (an
// std::ofstream kept open until the process ends, flushed by the engine).
inline void stdout_to_file(const std::string& path) {
  static std::ofstream* file = nullptr;
  file = new std::ofstream(path, std::ios::binary);
  std::cout.rdbuf(file->rdbuf());
}

// Nothing allocated, dimensions and references as at program start.
inline void reset_data_model() {
  deallocate_nd();
  deallocate_pf();
  int status = 0;
  e_s0::deallocate_ss(status);
  ndde::e_ndim.fill(0);
  ndde::nd.fill(0);
  ndde::use_subsysdim = false;
  kv::reset_cursor_references();
  assorc::input = "DATA";
  assorc::title.clear();
  outppp::reset_console_progress();
  // The run options of the dialog and the output channels (their count,
  // which sizes their names, and the selected ones), as at program start.
  outppp::mplt = outppp::jplt = 0;
  outppp::outfil = outppp::snpfil = outppp::pplot = false;
  snpdat::newsnp = snpdat::rtsnap = false;
  ctrl::multirun = ctrl::mrunctrl = ctrl::not2trace = false;
  ctrl::rank = 1;
  outppp::pmin = -2.0;
  outppp::pmax = 2.0;
  telmav3::guisoc = false;
  e_warn::comp_id1 = e_warn::comp_id2 = 0;
  ctrl::mmm = 1;
  ctrl::nrun = 1;
  ctrl::iii = 0;
  ctrl::mruntype = 0;
  int2::nmat = 0;
  e_s5::jset = 0;
  // The line and harmonic counts a run leaves, which the program's start and
  // a run's initialisation clear; the snapshot sections address the
  // (released) line arrays by them.
  e_s7::line = e_s7::nlmodeu = e_s7::img = 0;
  e_s7::ntwbufu = e_s7::ntermtu = e_s7::npoltu = e_s7::npolzu = e_s7::npolau = 0;
  e_s7::tstepmin = 1e99;
  e_s7ph::lineph = e_s7ph::nlmodeuph = e_s7ph::npnt2 = e_s7ph::npnt4 = 0;
  e_s7ph::npnt1[0] = e_s7ph::npnt1[1] = 0;
  e_s7mfd::linemfd = e_s7mfd::nlmodeumfd = 0;
  e_s7lnk::lnk_server = e_s7lnk::lnk_client = 0;
  harmimp::harm_num = 0;
  snpdat::iiisnp = 0;
  snpdat::layout = snpdat::layout_now;
  probe::reset_hooks();
}

struct DataModelTest : ::testing::Test {
  void SetUp() override { reset_data_model(); }
  void TearDown() override { reset_data_model(); }
};

}  // namespace testsupport
