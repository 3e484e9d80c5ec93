// The case files bundled with case_a are read on every run of a multiple run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "pages/case_a_bundle.h"
#include "runctl/run.h"
#include "state/assorc.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/outppp.h"
#include "state/radiolinks.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/probe_model.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;

// The case files of case_a in dir, run for 10 ms (200 steps).
void copy_bundle(const fs::path& dir) {
  bundle::copy(dir);
  bundle::run_for(dir, "0.01");
}

// Console answers for a start from the case files with `runs` runs.
std::string answers(int runs) { return "0\n0\ncase_a.map\n" + std::to_string(runs) + "\n0\n0\n"; }

struct RunView {
  int branches, switches, last_node, last_slot, plotted, unit;
  double delt, print, fintim;
  std::string title, first_name, last_name;
};

class BundledCase : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    ctrl::nrun = 1;
    ctrl::multirun = false;
    int2::nmat = 0;
    DataModelTest::TearDown();
  }
};

// At time zero of each run the case is there as its files give it, although
// the end of the run before spoiled what it had read.
TEST_F(BundledCase, EveryRunReadsTheCaseFiles) {
  std::vector<RunView> runs;
  probe::hooks.dsdyn_begin = [&] {
    runs.push_back({int2::insb(1), branches::nsw(1), telmav3::node(123), radiolinks::txrx(90), outppp::mplt,
                    fnames::iunit, e_s1::delt, e_s1::print, e_s1::fintim, assorc::title,
                    kv::trim(outppp::pgbname(1)), kv::trim(outppp::pgbname(54))});
  };
  probe::hooks.dsout = [] {
    if (!e_s1::laststep) return;
    int2::insb(1) = 0;
    branches::nsw(1) = 0;
    telmav3::node(123) = 0;
    radiolinks::txrx(90) = 0;
    assorc::title.clear();
    outppp::mplt = 0;
    outppp::pgbname(54) = "PGB";
  };
  {
    testio::TempDir dir;
    copy_bundle(dir.path());
    testio::Console console(answers(3));
    korva(false, false);
  }
  ASSERT_EQ(runs.size(), 3u);
  for (const RunView& r : runs) {
    EXPECT_EQ(r.branches, 96);
    EXPECT_EQ(r.switches, 12);  // the breaker contacts of Main
    EXPECT_EQ(r.last_node, 48);   // load_3's bus, phase c, on the last normal
    EXPECT_EQ(r.last_slot, 47);   // load_3's positive-sequence current
    EXPECT_EQ(r.plotted, 54);
    EXPECT_EQ(r.unit, 49);
    EXPECT_DOUBLE_EQ(r.delt, 50e-6);
    EXPECT_DOUBLE_EQ(r.print, 1e-3);
    EXPECT_DOUBLE_EQ(r.fintim, 0.01);
    EXPECT_EQ(r.title, "case_a microgrid");
    EXPECT_EQ(r.first_name, "DG1 capacitor voltage phase a (V)");
    EXPECT_EQ(r.last_name, "DG2 frequency reference (Hz)");
  }
}

// The program on the console: the README's command with three runs.
TEST(BundledCaseProgram, MultipleRunOnTheConsole) {
  testio::TempDir dir;
  copy_bundle(dir.path());
  testio::write_file("three_runs.answers", answers(3));
  const auto r = testsupport::run_program(std::string(KORVA_BIN_DIR) + "/case_a", "case_a", {"-startup:alone"},
                                          (dir.path() / "three_runs.answers").string(), dir.path().string());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  for (int run = 1; run <= 3; ++run)
    EXPECT_EQ(testio::count(r.out, "=> Completed run #     " + std::to_string(run) + " of     3"), 1) << r.out;
  // The solution method is announced while the first run's flag holds: the
  // cases of runs 1 and 2.
  EXPECT_EQ(testio::count(r.out, " Solution Method: Trapezoidal Integration\n"), 2) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
}

}  // namespace
