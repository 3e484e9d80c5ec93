// Induction machines in cases run from their map and page files.
#include "machines/induction_machine.h"

#include "machine_cases.h"
#include "state/ctrl.h"

namespace {

using namespace machine_cases;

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

// Rotor terminals through 0.02 pu to ground: the torque of a rotor of
// 0.04 pu at the same slip.
TEST_F(Induction, WoundRotorCarriesItsExternalResistance) {
  double te = 0.0, te_cfg = 0.0;
  probe::hooks.dsdyn = [&] {
    if (e_s1::timezero) open_page_data("wound_rotor.dta");
    source();
    const int b = e_s2::nexc;
    inducmc(1, 1, 2, 3, 0, 4, 5, 6, 0.98, 2, 0.0, 0);
    te = e_s2::stor(b + 81);
    if (e_s1::timezero) korva_closefile();
  };
  run("wound_rotor.map");
  ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;
  const double want = induction_torque(0.02, 0.01, 0.04, 3.0, 0.1, 0.12);
  EXPECT_NEAR(te, want, 0.005 * want);

  testsupport::reset_data_model();
  const double r[5] = {0.01, 0.02, 0, 0, 0};
  const double x[12] = {3.0, 0.1, 0.12, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const double cx[10] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0}, cy[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  probe::hooks.dsdyn_begin = [&] {
    inducmc1_cfg(0, 2.0, 0.69, kWb, 1.0, 0.0, 1.0, 20.0, 10.0, r, x, cx, cy, cx, cy);
  };
  probe::hooks.dsdyn = [&] {
    source();
    const int b = e_s2::nexc;
    inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0.98, 2, 0.0);
    te_cfg = e_s2::stor(b + 61);
  };
  run("wound_rotor_cfg.map");
  ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;
  EXPECT_NEAR(te_cfg, te, 1e-3 * te);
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
