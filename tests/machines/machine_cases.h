// tests/machines/machine_cases.h: machines in cases read from their map and
// page files and run on the console, with a probe case model that drives the
// sources and calls the machine models, opening the page data file at time
// zero as a page does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "caseinput/data_lines.h"
#include "components/sources.h"
#include "runctl/run.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace machine_cases {

namespace fs = std::filesystem;

constexpr double kWb = 314.1592653589793;

// Page step 7 and 10 of a page that holds data-file models.
inline void open_page_data(const std::string& page) {
  fnames::filename = page;
  korva_openfile();
  fnames::section = "DATADSD:";
  korva_gotosection();
}

// Torque of the equivalent circuit at the given slip, 1 pu voltage.
inline double induction_torque(double slip, double rs, double rr, double xm, double xls, double xlr) {
  using C = std::complex<double>;
  const C zr(rr / slip, xlr), zm(0.0, xm);
  const C zp = zr * zm / (zr + zm);
  const C i = 1.0 / (C(rs, xls) + zp);
  return std::norm(i) * zp.real();
}

class MachineCases : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    int2::nmat = 0;
    DataModelTest::TearDown();
  }

  // Copies the fixture folder into a fresh working folder, lets `edit`
  // change the copies and runs the map file `runs` times from the console.
  void run(const std::string& map, int runs = 1, const std::function<void()>& edit = {}) {
    log = fixture_runs::run_case(fixture_runs::folder("machines", fixture), fixture_runs::answers(map, runs),
                                 edit);
  }

  // The same for a run that must go to its end: no error, and complete.
  void expect_runs_to_end(const std::string& map, const std::function<void()>& edit = {}) {
    run(map, 1, edit);
    EXPECT_EQ(log.find("***ERROR**"), std::string::npos) << log;
    EXPECT_NE(log.find("This run is 100% complete."), std::string::npos) << log;
  }

  // The same in a child process that must end by abnormal termination; its
  // standard output is returned.
  std::string run_to_stop(const std::string& map, const std::function<void()>& edit = {}) {
    const std::string path = testsupport::make_temp_dir() + "out.txt";
    EXPECT_EXIT(
        {
          testio::TempDir dir;
          fixture_runs::copy_files(fixture_runs::folder("machines", fixture));
          if (edit) edit();
          fixture_runs::run_logged(fixture_runs::answers(map), path);
        },
        ::testing::ExitedWithCode(1), "");
    return testsupport::read_file(path);
  }

  // A stopped run's output: it holds `lines` and names `routine` as what
  // ended the run.
  static void expect_ended_by(const std::string& out, const std::string& lines, const std::string& routine) {
    EXPECT_NE(out.find(lines), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by " + routine + " "), std::string::npos) << out;
  }

  // A run that must stop: its map file, an edit of the copied case files,
  // the probe's calls at set-up and every step, and the lines it ends with.
  struct StopCase {
    const char* what;
    const char* map;
    std::function<void()> edit, begin, step;
    const char* out;
  };

  // Runs each case to its stop by `routine`.
  void expect_stops(std::span<const StopCase> cases, const std::string& routine) {
    for (const StopCase& c : cases) {
      SCOPED_TRACE(c.what);
      probe::hooks.dsdyn_begin = c.begin;
      probe::hooks.dsdyn = c.step;
      expect_ended_by(run_to_stop(c.map, c.edit), c.out, routine);
    }
  }

  // A case that carries one running state of a machine to its bound: given
  // 0.9 it runs to its end, the state's largest size close to 0.9 of the
  // bound; given 1.1 it ends at the first step beyond, with `beyond`.
  struct Approach {
    const char* what;
    const char* map;
    double bound;
    std::function<void(double)> edit, begin;
    std::function<double(double)> step;  // one step; returns the state
    const char* beyond;
  };

  // Runs each case from both sides of its bound; `routine` ends the run
  // beyond it.
  void expect_bounds_from_both_sides(std::span<const Approach> cases, const std::string& routine) {
    for (const Approach& c : cases) {
      SCOPED_TRACE(c.what);
      testsupport::reset_data_model();
      double largest = 0.0;
      probe::hooks.dsdyn_begin = [&c] { c.begin(0.9); };
      probe::hooks.dsdyn = [&] { largest = std::max(largest, std::abs(c.step(0.9))); };
      run(c.map, 1, [&c] { c.edit(0.9); });
      EXPECT_EQ(log.find("***ERROR**"), std::string::npos) << log;
      EXPECT_NEAR(e_s1::time, e_s1::fintim, 0.5 * e_s1::delt) << log;
      EXPECT_NEAR(largest / c.bound, 0.9, 0.005);
      probe::hooks.dsdyn_begin = [&c] { c.begin(1.1); };
      probe::hooks.dsdyn = [&c] { c.step(1.1); };
      expect_ended_by(run_to_stop(c.map, [&c] { c.edit(1.1); }), c.beyond, routine);
    }
  }

  // A run to restart from: each pass steps the machine and advances the
  // node-table and transfer cursors by the map's NNODES and NPAGES, as a
  // page walk would (the restart checks them).
  static void walk_pages(std::function<void()> step) {
    probe::hooks.dsdyn = [step = std::move(step)] {
      telmav3::nnode += 10;
      telmav3::ntxfr += 1;
      step();
    };
    probe::hooks.dsout = [] {
      telmav3::nnode += 10;
      telmav3::ntxfr += 1;
    };
  }

  // A run to restart from, on the console with `dialog` in a child that
  // exits with `code`, the case model's hooks set by `hooks` on a fresh
  // data model; the console's output.
  static std::string walked_run(const std::function<void()>& hooks, const std::string& dialog, int code) {
    testsupport::reset_data_model();
    hooks();
    walk_pages(probe::hooks.dsdyn);
    const std::string log = testsupport::make_temp_dir() + "out.txt";
    EXPECT_EXIT(
        {
          fixture_runs::run_logged(dialog, log);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(code), "");
    return testsupport::read_file(log);
  }

  // A run on the console that must end with status 1: its error line that
  // starts with `head` (the whole console when there is none).
  static std::string ending_line(const std::string& answers, const std::string& head) {
    const std::string out_file = testsupport::make_temp_dir() + "out.txt";
    EXPECT_EXIT(fixture_runs::run_logged(answers, out_file), ::testing::ExitedWithCode(1), "");
    const std::string out = testsupport::read_file(out_file);
    const std::size_t at = out.find(" ***ERROR** " + head);
    return at == std::string::npos ? out : out.substr(at, out.find("\n", at) - at);
  }

  std::string fixture;
  std::string log;
};

}  // namespace machine_cases
