// The page walk of case_a on its bundled case files: the counters every
// pass leaves, the stores one step uses, and a map or page file that does
// not fit the walk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "case_a_bundle.h"
#include "common/station.h"
#include "common/variants.h"
#include "runctl/run.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/int2.h"
#include "state/radiolinks.h"
#include "state/rt_config.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/probe_model.h"

namespace {

struct Counters {
  int ncall_no = -1, nnode = -1, ntxrx = -1, ntxfr = -1, nstoi = -1, nstof = -1, npgb = -1;
  int nbrch = -1, nexc = -1, constants = -1;

  static Counters now() {
    return {telmav3::ncall_no, telmav3::nnode, radiolinks::ntxrx, telmav3::ntxfr,
            telmav3::nstoi,    telmav3::nstof, telmav3::npgb,     telmav3::nbrch(1),
            e_s2::nexc,        rt_config::nrtcf - 1};
  }
};

class CaseAWalk : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    int2::nmat = 0;
    DataModelTest::TearDown();
  }

  // Runs the bundled case for two steps with case_a's own entry points;
  // `edit` may change the copied files first. Returns the console output,
  // or writes it to `stdout_file` (for a run that ends the process).
  std::string run(const std::function<void(const std::filesystem::path&)>& edit = nullptr,
                  const std::string& stdout_file = "") {
    probe::hooks.dsdyn_begin = [] { pages::station_dyn_begin(pages::kCaseA); };
    probe::hooks.dsout_begin = [this] {
      pages::station_out_begin(pages::kCaseA);
      start = Counters::now();
    };
    probe::hooks.dsdyn = [] { pages::station_dyn(pages::kCaseA); };
    probe::hooks.dsout = [this] {
      pages::station_out(pages::kCaseA);
      if (e_s1::firststep) first_step = Counters::now();
    };
    testio::TempDir dir;
    bundle::copy(dir.path());
    bundle::run_for(dir.path(), "50E-6", "50E-6");
    if (edit) edit(dir.path());
    testio::Console console("0\n0\ncase_a.map\n1\n0\n0\n");
    if (!stdout_file.empty()) testsupport::stdout_to_file(stdout_file);  // a death test's child
    korva(false, false);
    return console.out();
  }

  Counters start, first_step;
};

TEST_F(CaseAWalk, StartPassesAndOneStepUseWhatTheMapGives) {
  const std::string out = run();
  EXPECT_EQ(out.find("Abnormal termination"), std::string::npos) << out;

  // The start passes walk all 18 instances but take no page-store range,
  // transfer row or channel.
  EXPECT_EQ(start.ncall_no, 19);
  EXPECT_EQ(start.nnode, 123);
  EXPECT_EQ(start.ntxrx, 90);
  EXPECT_EQ(start.nbrch, 96);
  EXPECT_EQ(start.ntxfr, 0);
  EXPECT_EQ(start.nstoi, 0);
  EXPECT_EQ(start.nstof, 0);
  EXPECT_EQ(start.npgb, 0);
  EXPECT_EQ(start.constants, 88);

  // After the output pass of the first step.
  EXPECT_EQ(first_step.ncall_no, 19);
  EXPECT_EQ(first_step.nnode, 123);
  EXPECT_EQ(first_step.ntxrx, 90);
  EXPECT_EQ(first_step.nbrch, 96);
  EXPECT_EQ(first_step.ntxfr, 18);
  EXPECT_EQ(first_step.nstoi, 22);
  EXPECT_EQ(first_step.nstof, 1442);
  EXPECT_EQ(first_step.npgb, 54);
  EXPECT_EQ(first_step.nexc, 3060);
  EXPECT_EQ(first_step.constants, 88);
}

// A map or page file that does not fit the walk ends the run after the first
// dynamics pass, naming what differs.
TEST_F(CaseAWalk, CaseFilesThatDoNotFitEndTheRun) {
  struct Misfit {
    const char* name;
    std::function<void(const std::filesystem::path&)> edit;
    const char* line;
  };
  const Misfit cases[] = {
      {"last node block one node longer",
       [](const std::filesystem::path& d) {
         bundle::replace(d / "case_a.map", " NNODES = 123\n", " NNODES = 124\n");
         bundle::replace(d / "case_a.map", "MAP: normal.dta\n1 3 46 47 48\n",
                         "MAP: normal.dta\n1 4 46 47 48 48\n");
       },
       " node-table entries: walk 123, map 124\n"},
      // normal is placed three times: each instance loses a branch.
      {"normal.dta without a branch line",
       [](const std::filesystem::path& d) {
         bundle::replace(d / "normal.dta", "  3   0 RL   2.0 0.0194 0 0 0 0 0 0 0 0\n", "");
       },
       " branches of subsystem 1: walk 96, map 93\n"},
  };
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  for (const Misfit& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    EXPECT_EXIT(run(c.edit, path), ::testing::ExitedWithCode(1), "");
    const std::string out = testsupport::read_file(path);
    EXPECT_NE(out.find(std::string(" Case model and map file do not match:\n") + c.line), std::string::npos)
        << out;
    EXPECT_NE(out.find("Abnormal termination of KORVA by CASEMAP"), std::string::npos) << out;
  }
}

}  // namespace
