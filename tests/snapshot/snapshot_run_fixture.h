// tests/snapshot/snapshot_run_fixture.h: console runs of the small RC case
// (50 us steps to 30 ms) in a folder of their own, with the probe case model
// driving the source and copying the node voltage and branch currents into
// the output channels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "runctl/run.h"
#include "snapshot/snapshot_io.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s4.h"
#include "state/int2.h"
#include "state/outppp.h"
#include "state/snpdat.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace snaptest {

namespace fs = std::filesystem;

class SnapshotRun : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    kv::snap::set_write_limit(-1);
    probe::reset_hooks();
    int2::nmat = 0;
    outppp::snpfil = false;
    snpdat::newsnp = false;
    snpdat::snapatend = false;
    DataModelTest::TearDown();
  }

  // Copies the fixture into the working folder (a TempDir of the caller).
  static void copy_fixture() { fixture_runs::copy_files(fixture_runs::folder("snapshot", "small")); }

  // One console run with the given snapshot answers (kind, then time and
  // name unless the kind is 0) and output files named "out".
  std::string run(const std::string& snapshot_answers, bool output_files = false) {
    testio::Console console(answers(snapshot_answers, output_files));
    korva(false, false);
    return console.out();
  }

  // The same run in a death test's child: the console goes to file `log`.
  void run_logged(const std::string& snapshot_answers, const std::string& log) {
    fixture_runs::run_logged(answers(snapshot_answers, false), log);
  }

  std::string answers(const std::string& snapshot_answers, bool output_files) {
    probe::hooks.dsdyn = [this] {
      branches::ebr(1, 1) = 100.0;
      if (extra_dyn) extra_dyn();
    };
    probe::hooks.dsout = [this] {
      int ch = 0;
      e_s4::pgb(++ch) = e_s0::vdc(1, 1);
      e_s4::pgb(++ch) = branches::cbr(1, 1);
      e_s4::pgb(++ch) = branches::cbr(2, 1);
      if (extra_out) extra_out();
    };
    copy_fixture();
    const std::string files = output_files ? "1\nout\n" : "0\n";
    return "0\n" + snapshot_answers + "small.map\n1\n" + files + "0\n";
  }

  // The probe case's hooks and its files, with `dimensions` (such as
  // " STOR = 83\n") added to the map's DIMENSIONS; the node-table and
  // transfer cursors advance by the map's NNODES and NPAGES in each pass,
  // as a case's page walk would.
  void walk_as_pages(const std::string& dimensions) {
    answers("", false);
    for (auto* pass : {&probe::hooks.dsdyn, &probe::hooks.dsout})
      *pass = [hook = *pass] {
        telmav3::nnode += 10;
        telmav3::ntxfr += 1;
        hook();
      };
    std::string map = testsupport::read_file("small.map");
    map.replace(map.find("DIMENSIONS:\n"), 12, "DIMENSIONS:\n" + dimensions);
    testio::write_file("small.map", map);
  }

  // Snapshot `file` with its layout record replaced by `record` (none: no
  // lines).
  static void replace_layout_record(const std::string& file, const std::vector<std::string>& record) {
    std::vector<std::string> lines = testio::read_lines(file);
    std::size_t k = 0;
    while (k < lines.size() && lines[k] != " !*** Layout of the stored values") ++k;
    ASSERT_LT(k + 1, lines.size());
    lines.erase(lines.begin() + static_cast<long>(k), lines.begin() + static_cast<long>(k) + 2);
    lines.insert(lines.begin() + static_cast<long>(k), record.begin(), record.end());
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    testio::write_file(file, text);
  }

  // More of the dynamics and output passes, when a test needs it.
  std::function<void()> extra_dyn, extra_out;

  // Files of the working folder, by name.
  static std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(".")) names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace snaptest
