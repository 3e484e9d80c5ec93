// Machines in cases read from their map and page files and run on the
// console, with a probe case model that drives the sources and calls the
// machine models, opening the page data file at time zero as a page does.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "caseinput/data_lines.h"
#include "components/sources.h"
#include "machines/induction_machine.h"
#include "runctl/run.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/probe_model.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.141592653589793;
constexpr double kWb = 314.1592653589793;

// Page step 7 and 10 of a page that holds data-file models.
void open_page_data(const std::string& page) {
  fnames::filename = page;
  korva_openfile();
  fnames::section = "DATADSD:";
  korva_gotosection();
}

// Torque of the equivalent circuit at the given slip, 1 pu voltage.
double induction_torque(double slip, double rs, double rr, double xm, double xls, double xlr) {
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

  // Copies the fixture folder into a fresh working folder and runs the map
  // file `runs` times from the console.
  void run(const std::string& map, int runs = 1) {
    testio::TempDir dir;
    for (const auto& f : fs::directory_iterator(fs::path(KORVA_TEST_DIR) / "machines/fixtures" / fixture))
      fs::copy(f.path(), dir.path() / f.path().filename());
    testio::Console console("0\n0\n" + map + "\n" + std::to_string(runs) + "\n0\n0\n");
    korva(false, false);
    log = console.out();
  }

  // The same in a child process that must end by abnormal termination; its
  // standard output is returned.
  std::string run_to_stop(const std::string& map) {
    const std::string path = testsupport::make_temp_dir() + "out.txt";
    EXPECT_EXIT(
        {
          testio::TempDir dir;
          for (const auto& f :
               fs::directory_iterator(fs::path(KORVA_TEST_DIR) / "machines/fixtures" / fixture))
            fs::copy(f.path(), dir.path() / f.path().filename());
          testio::Console console("0\n0\n" + map + "\n1\n0\n0\n");
          testsupport::stdout_to_file(path);
          korva(false, false);
        },
        ::testing::ExitedWithCode(1), "");
    return testsupport::read_file(path);
  }

  std::string fixture;
  std::string log;
};

// ------------------------------------------------------------- induction

class Induction : public MachineCases {
 protected:
  Induction() { fixture = "induction"; }
  static constexpr double kVpeak = 0.69 * 0.816496580927726;  // kV, phase crest
  double te_expected(double speed) { return induction_torque(1.0 - speed, 0.01, 0.02, 3.0, 0.1, 0.12); }

  void source() { korva_3phvsrc(1, 1, 2, 3, 0.0, 1, kVpeak, kWb, 0.0); }
};

TEST_F(Induction, DataFileMachineGivesTheEquivalentCircuitTorque) {
  double te = 0.0;
  probe::hooks.dsdyn = [&] {
    if (e_s1::timezero) open_page_data("induction.dta");
    source();
    const int b = e_s2::nexc;
    inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 2, 0.0, 0);
    te = e_s2::stor(b + 81);
    if (e_s1::timezero) korva_closefile();
  };
  run("induction.map");
  ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;
  EXPECT_NEAR(te_expected(0.98), 0.8787, 5e-5);
  EXPECT_NEAR(te, te_expected(0.98), 0.005 * te_expected(0.98)) << log;
}

// The configured machine with damping branches of rs = 20 and ks = 10 is
// the data-file machine; its terminal and damping branches are read with
// values it replaces.
TEST_F(Induction, ConfiguredMachineMatchesTheDataFileMachine) {
  const double r[5] = {0.01, 0.02, 0, 0, 0};
  const double x[12] = {3.0, 0.1, 0.12, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const double cx[10] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0}, cy[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  double te = 0.0;
  probe::hooks.dsdyn_begin = [&] {
    inducmc1_cfg(0, 2.0, 0.69, kWb, 1.0, 0.0, 1.0, 20.0, 10.0, r, x, cx, cy, cx, cy);
  };
  probe::hooks.dsdyn = [&] {
    source();
    const int b = e_s2::nexc;
    inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.98, 2, 0.0);
    te = e_s2::stor(b + 61);
  };
  run("induction_cfg.map");
  ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;

  double te_data = 0.0;
  testsupport::reset_data_model();  // a new case in the same process
  probe::hooks.dsdyn = [&] {
    if (e_s1::timezero) open_page_data("induction.dta");
    source();
    const int b = e_s2::nexc;
    inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 2, 0.0, 0);
    te_data = e_s2::stor(b + 81);
    if (e_s1::timezero) korva_closefile();
  };
  run("induction.map");
  EXPECT_NEAR(te, te_data, 1e-4 * te_data);
}

// Two machines of one page, in two runs: each has its own state, the runs
// repeat each other exactly, and the stores are used as the case declares.
TEST_F(Induction, TwoInstancesInTwoRunsAreIndependentAndRepeat) {
  double te[3][2] = {};
  probe::hooks.dsdyn = [&] {
    if (e_s1::timezero) open_page_data("induction_two.dta");
    source();
    for (int k = 0; k < 2; ++k) {
      const int b = e_s2::nexc;
      inducmc(1, 1, 2, 3, 0, 0, 0, 0, k == 0 ? 0.98 : 0.97, 2, 0.0, 0);
      te[ctrl::mmm][k] = e_s2::stor(b + 81);
    }
    if (e_s1::timezero) korva_closefile();
  };
  run("induction_two.map", 2);
  ASSERT_NE(log.find("Completed run #     2 of     2"), std::string::npos) << log;
  EXPECT_EQ(log.find("exceeded"), std::string::npos) << log;
  EXPECT_EQ(log.find("Abnormal"), std::string::npos) << log;
  for (int k = 0; k < 2; ++k) EXPECT_EQ(te[1][k], te[2][k]);
  EXPECT_NEAR(te[1][0], te_expected(0.98), 0.005 * te_expected(0.98));
  EXPECT_NEAR(te[1][1], te_expected(0.97), 0.005 * te_expected(0.97));
}

TEST_F(Induction, BadDataStopsTheRun) {
  struct Case {
    const char* map;
    int nrc;
    const char* first_line;
  };
  for (const Case& c : {Case{"bad_curve.map", 0, " ERROR in saturation data\n"
                                                 " First point need to be 0,0 and Second point\n"
                                                 " should be in the unsaturated region\n"
                                                 " Points should be entered in ascending order.\n"},
                        Case{"induction.map", 4, " INDUCMC: data out of range: nrc\n"}}) {
    SCOPED_TRACE(c.map);
    probe::hooks.dsdyn = [&] {
      if (e_s1::timezero) open_page_data(c.map == std::string("bad_curve.map") ? "bad_curve.dta" : "induction.dta");
      source();
      inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 2, 0.0, c.nrc);
      if (e_s1::timezero) korva_closefile();
    };
    const std::string out = run_to_stop(c.map);
    EXPECT_NE(out.find(c.first_line), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by INDUCMC"), std::string::npos) << out;
  }
}

}  // namespace
