// Induction machines in cases run from their map and page files.
#include "machines/induction_machine.h"

#include <cstdint>

#include "machine_cases.h"
#include "state/ctrl.h"
#include "state/telmav3.h"
#include "support/checksum.h"

namespace {

using namespace machine_cases;

// ------------------------------------------------------------- induction

class Induction : public MachineCases {
 protected:
  Induction() { fixture = "induction"; }
  static constexpr double kVpeak = 0.69 * 0.816496580927726;  // kV, phase crest
  double te_expected(double speed) { return induction_torque(1.0 - speed, 0.01, 0.02, 3.0, 0.1, 0.12); }

  void source() { korva_3phvsrc(1, 1, 2, 3, 0.0, 1, kVpeak, kWb, 0.0); }
  // The configured machine's page, its speed held at w.
  std::function<void()> held_at(double w) {
    return [this, w] {
      source();
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, w, 2, 0.0);
    };
  }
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
    std::function<void()> edit = {};
  };
  const auto no_leakage = [] { fixture_runs::replace_in("induction.dta", " 3.0 0.1 0.12", " 3.0 0 0.12"); };
  for (const Case& c : {Case{"bad_curve.map", 0, " ERROR in saturation data\n"
                                                 " First point need to be 0,0 and Second point\n"
                                                 " should be in the unsaturated region\n"
                                                 " Points should be entered in ascending order.\n"},
                        Case{"induction.map", 4, " INDUCMC: data out of range: nrc\n"},
                        Case{"induction.map", 0, " INDUCMC: data out of range: X(2)\n", no_leakage}}) {
    SCOPED_TRACE(c.map);
    probe::hooks.dsdyn = [&] {
      if (e_s1::timezero) open_page_data(c.map == std::string("bad_curve.map") ? "bad_curve.dta" : "induction.dta");
      source();
      inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 2, 0.0, c.nrc);
      if (e_s1::timezero) korva_closefile();
    };
    expect_ended_by(run_to_stop(c.map, c.edit), c.first_line, "INDUCMC");
  }
}

// ---------------------------------------------------- against the time step

// The configured form with the fixture's data but for what a case changes.
struct ImSettings {
  double r[5] = {0.01, 0.02, 0, 0, 0};
  double x[12] = {3.0, 0.1, 0.12, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  double m = 1.0;
  double lsx[10] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0}, lsy[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  double cx[10] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0}, cy[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  void cfg() const { inducmc1_cfg(0, 2.0, 0.69, kWb, m, 0.0, 1.0, 20.0, 10.0, r, x, lsx, lsy, cx, cy); }
};

// Settings the explicit integrations cannot carry at the time step are
// refused at set-up with their limits: a stator resistance 200 times the
// leakage reactance (the zero sequence's explicit step diverges: a torque
// of 1e175 pu when the run ends first) and inertias of 1 and 0.5 ms at
// 50 us (speeds swinging between -3 and +5 pu). A run whose state leaves
// its bounds later ends there: a load torque beyond the machine's largest
// drives it backwards past -3 pu; leakage saturation carries the zero
// sequence past its step limit.
TEST_F(Induction, SettingsAgainstTheTimeStep) {
  const auto data_file = [this](int mode, double tm) {
    return [this, mode, tm] {
      if (e_s1::timezero) open_page_data("induction.dta");
      source();
      inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.98, mode, tm, 0);
      if (e_s1::timezero) korva_closefile();
    };
  };
  const auto configured = [this](int mode, double tm) {
    return [this, mode, tm] {
      source();
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.98, mode, tm);
    };
  };
  const char* zero_sequence =
      " ***ERROR** Time step 5.0E-05 s beyond 3.183E-05 s, the stability limit of the flux "
      "integration\n"
      " ***ERROR** (twice the shortest time constant of the machine's circuits, 1.5915E-05 s, of "
      "the stator zero sequence)\n";
  ImSettings rs200, m1ms, heavy, leak;
  rs200.r[0] = 0.02;
  rs200.x[1] = 1e-4;
  m1ms.m = 1e-3;
  leak.r[0] = 0.01;
  leak.x[1] = 1e-4;
  const double lsx[10] = {0, 0.5, 1, -1}, lsy[10] = {0, 0.5, 0.6};
  for (int k = 0; k < 10; ++k) {
    leak.lsx[k] = lsx[k];
    leak.lsy[k] = lsy[k];
  }
  const StopCase cases[] = {
      {"data file, Rs/Xls 200", "induction.map",
       [] {
         fixture_runs::replace_in("induction.dta", " 0.01 0.02 0", " 0.02 0.02 0");
         fixture_runs::replace_in("induction.dta", " 3.0 0.1 0.12", " 3.0 1E-4 0.12");
       },
       [] {}, data_file(2, 0.0), zero_sequence},
      {"configured, Rs/Xls 200", "induction_cfg.map", {}, [&] { rs200.cfg(); }, configured(2, 0.0),
       zero_sequence},
      {"configured, M 1 ms", "induction_cfg.map", {}, [&] { m1ms.cfg(); }, configured(0, 0.05),
       " ***ERROR** Inertia 0.001 s below 0.0025 s, the stability limit of the speed equation at "
       "the time step 5.0E-05 s\n"
       " ***ERROR** (the time step times the sum of 1/R of the rotor circuits and D, in per unit); "
       "the largest time step for this inertia is 2.0E-05 s\n"},
      {"data file, M 0.5 ms", "induction.map",
       [] { fixture_runs::replace_in("induction.dta", " 1.0 0.0 1.0", " 5E-4 0.0 1.0"); }, [] {},
       data_file(0, 0.05),
       " ***ERROR** Inertia 0.0005 s below 0.0025 s, the stability limit of the speed equation at "
       "the time step 5.0E-05 s\n"
       " ***ERROR** (the time step times the sum of 1/R of the rotor circuits and D, in per unit); "
       "the largest time step for this inertia is 1.0E-05 s\n"},
      {"configured, load torque 5 pu", "induction_cfg.map", {}, [&] { heavy.cfg(); },
       configured(0, 5.0),
       " ***ERROR** Speed -3.0000195 pu beyond 3.0 pu, at t = 0.63595000 s\n"
       " ***ERROR** The load torque is beyond the largest torque of the machine at its voltage (its "
       "breakdown torque): it stalls and turns backwards, or, driven, runs up; or the inertia is so "
       "small that the torque of a switching swings the speed this far\n"},
      {"configured, leakage saturation", "induction_cfg.map", {}, [&] { leak.cfg(); },
       configured(2, 0.0),
       " ***ERROR** Stator zero-sequence current 1940100.6 pu beyond 1000000.0 pu, at t = "
       "0.13000000E-01 s\n"
       " ***ERROR** The states of the machine have run away (bound: 100.0 times the short-circuit "
       "current at rated voltage)\n"},
  };
  expect_stops(cases, "INDUCMC");
}

// Within the limits every form runs as it always did, to the last bit.
TEST_F(Induction, SettingsWithinTheLimitsRunAsBefore) {
  struct Case {
    const char* what;
    const char* map;
    std::function<void()> edit, begin;
    std::function<int()> step;  // returns the block's first slot
    int te_slot, w_slot;
    double te, w;  // at the end of the run
  };
  ImSettings light;
  light.m = 0.05;
  const Case cases[] = {
      {"data file", "induction.map", {}, [] {},
       [this] {
         if (e_s1::timezero) open_page_data("induction.dta");
         source();
         const int b = e_s2::nexc;
         inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 2, 0.0, 0);
         if (e_s1::timezero) korva_closefile();
         return b;
       },
       81, 137, 0.87861254870757977, 0.98},
      {"data file, speed integrated", "induction.map", {}, [] {},
       [this] {
         if (e_s1::timezero) open_page_data("induction.dta");
         source();
         const int b = e_s2::nexc;
         inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.0, 0, 0.05, 0);
         if (e_s1::timezero) korva_closefile();
         return b;
       },
       81, 137, 0.51011205349809852, 0.23412036143160345},
      {"configured, speed integrated, 20 us", "induction_cfg.map",
       [] {
         fixture_runs::replace_in("induction_cfg.map", "TIME_STEP = 50E-6", "TIME_STEP = 20E-6");
         fixture_runs::replace_in("induction_cfg.map", "FINISH_TIME = 1.0", "FINISH_TIME = 0.5");
       },
       [&] { light.cfg(); },
       [this] {
         source();
         const int b = e_s2::nexc;
         inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, 0.05);
         return b;
       },
       61, 71, 0.043958548210431603, 0.99093701738417261},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    double te = 0.0, w = 0.0;
    probe::hooks.dsdyn_begin = c.begin;
    probe::hooks.dsdyn = [&] {
      const int b = c.step();
      te = e_s2::stor(b + c.te_slot);
      w = e_s2::stor(b + c.w_slot);
    };
    expect_runs_to_end(c.map, c.edit);
    EXPECT_EQ(te, c.te);
    EXPECT_EQ(w, c.w);
  }
}

// The set-up limits from both sides, at 0.9 and 1.1 of them, and the value
// a refusal names run to the end: the time step against the stator zero
// sequence's rate wb R(1) / X(2) (twice its inverse: X(2) = wb R(1) delt /
// 2.2 is refused at 50 us, wb R(1) delt / 1.8 runs), and against the speed
// equation's inertia, delt / R(2) = 2.5 ms at 50 us.
TEST_F(Induction, SetUpLimitsFromBothSides) {
  const auto configured = [this](int mode, double tm) {
    return [this, mode, tm] {
      source();
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.98, mode, tm);
    };
  };
  const auto step_and_finish = [](const char* step, const char* finish) {
    return [=] {
      fixture_runs::replace_in("induction_cfg.map", "TIME_STEP = 50E-6", std::string("TIME_STEP = ") + step);
      fixture_runs::replace_in("induction_cfg.map", "FINISH_TIME = 1.0", std::string("FINISH_TIME = ") + finish);
    };
  };
  ImSettings fast, slow, heavy_m, light_m, rs200, m1ms;
  fast.x[1] = kWb * 0.02 * 50e-6 / 2.2;
  slow.x[1] = kWb * 0.02 * 50e-6 / 1.8;
  fast.r[0] = slow.r[0] = rs200.r[0] = 0.02;
  rs200.x[1] = 1e-4;
  light_m.m = 0.00225;
  heavy_m.m = 0.00275;
  m1ms.m = 1e-3;
  const StopCase refused[] = {
      {"X(2) at 1.1 of the step limit", "induction_cfg.map", {}, [&] { fast.cfg(); }, configured(2, 0.0),
       " ***ERROR** Time step 5.0E-05 s beyond 4.5454E-05 s, the stability limit of the flux "
       "integration\n"},
      {"M 0.9 of its limit", "induction_cfg.map", {}, [&] { light_m.cfg(); }, configured(0, 0.05),
       " ***ERROR** Inertia 0.00225 s below 0.0025 s, the stability limit of the speed equation at "
       "the time step 5.0E-05 s\n"},
  };
  expect_stops(refused, "INDUCMC");
  // The inertia's runs take the speed up at 0.3 s, once the energising
  // has passed: its torque swings an inertia this small by more than 3 pu.
  struct Case {
    const char* what;
    const ImSettings* m;
    int mode;
    std::function<void()> edit;
  };
  const Case runs[] = {
      {"X(2) at 0.9 of the step limit", &slow, 2, step_and_finish("50E-6", "0.2")},
      {"M 1.1 of its limit", &heavy_m, 0, step_and_finish("50E-6", "0.8")},
      {"the step named for Rs/Xls 200", &rs200, 2, step_and_finish("3.183E-05", "0.05")},
      {"the step named for M 1 ms", &m1ms, 0, step_and_finish("2.0E-05", "0.8")},
  };
  for (const Case& c : runs) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    probe::hooks.dsdyn_begin = [&c] { c.m->cfg(); };
    probe::hooks.dsdyn = [this, &c] {
      source();
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.98, c.mode == 0 && e_s1::time >= 0.3 ? 0 : 1, 0.05);
    };
    expect_runs_to_end("induction_cfg.map", c.edit);
  }
}

// ---------------------------------------- the flux integration at speed

// In the rotor's frame the stator's free flux turns at the speed; the
// improved-Euler step takes away the decay the stator's resistance gives
// it where w wb delt is large against that decay, and beyond grows it. At
// 1 ms it keeps less than half of it beyond 1.6299 pu for the machine
// below, 1.6545 pu for the fixture's (it grows it beyond 1.9081 and 1.9359
// pu); at 0.5 ms and less, beyond the speed bound. The supply's forced
// response turns at the slip: reversed, the step's steady torque leaves
// the machine's by a factor 1.5 beyond 1.7787 and 1.7745 pu at 1 ms. A
// machine turned backwards by its load, its speed following the torque,
// ends at the first of them: the machine of Rs 0.01, Rr 0.005, Xm 2.0,
// Xls 0.15 and Xlr 0.08 pu with a load torque of 0.3 pu, above its
// starting torque (0.089 pu), at 1 ms at -1.78 pu, where its free response
// kept less than half its damping (it went on to torque bursts of 100 pu
// near -2.9 pu and ended with exit 0); at 0.5 ms it reaches the speed
// bound as before. The fixture's machine driven back by 5 pu ends alike.
struct LowSlipMachine : ImSettings {
  LowSlipMachine() {
    r[1] = 0.005;
    x[0] = 2.0;
    x[1] = 0.15;
    x[2] = 0.08;
    m = 0.2;
  }
};

std::function<void()> timing(const char* map, const char* step, const char* finish) {
  return [=] {
    fixture_runs::replace_in(map, "TIME_STEP = 50E-6", std::string("TIME_STEP = ") + step);
    fixture_runs::replace_in(map, "FINISH_TIME = 1.0", std::string("FINISH_TIME = ") + finish);
  };
}

TEST_F(Induction, AMachineTurnedBackwardsEndsWhereItsStepFailsIt) {
  const LowSlipMachine low_slip;
  const ImSettings fixture_machine;
  ImSettings three_hp;
  three_hp.r[0] = 0.0201;
  three_hp.r[1] = 0.0377;
  three_hp.x[0] = 1.208;
  three_hp.x[1] = three_hp.x[2] = 0.0349;
  three_hp.m = 1.05;
  const auto configured = [this](double tm) {
    return [this, tm] {
      source();
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, tm);
    };
  };
  const auto data_file = [this] {
    if (e_s1::timezero) open_page_data("induction.dta");
    source();
    inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.0, 0, 0.3, 0);
    if (e_s1::timezero) korva_closefile();
  };
  const auto low_slip_data = [](const char* step) {
    return [step] {
      timing("induction.map", step, "3.0")();
      fixture_runs::replace_in("induction.dta", " 0.01 0.02 0", " 0.01 0.005 0");
      fixture_runs::replace_in("induction.dta", " 3.0 0.1 0.12", " 2.0 0.15 0.08");
      fixture_runs::replace_in("induction.dta", " 1.0 0.0 1.0", " 0.2 0.0 1.0");
    };
  };
  const char* low_slip_end =
      " ***ERROR** Flux integration off the machine's torque at the speed -1.7788704 pu, at t = 1.6270000 s: "
      "beyond 1.7787 pu its step of 0.001 s gives a steady torque off the machine's by more than a factor 1.5 "
      "at rated voltage (1.5001 at this speed, where the rotor sees its supply at 138.9 Hz, 7.2 steps a cycle)\n"
      " ***ERROR** The time step is too long for this speed: the largest step at which the flux "
      "integration gives the machine's torque within that factor at it is 0.00099994 s\n";
  const StopCase cases[] = {
      {"data file, 1 ms", "induction.map", low_slip_data("1E-3"), [] {}, data_file, low_slip_end},
      {"configured, 1 ms", "induction_cfg.map", timing("induction_cfg.map", "1E-3", "3.0"),
       [&] { low_slip.cfg(); }, configured(0.3), low_slip_end},
      {"data file, 0.5 ms", "induction.map", low_slip_data("5E-4"), [] {}, data_file,
       " ***ERROR** Speed -3.0000845 pu beyond 3.0 pu, at t = 2.5455000 s\n"},
      {"configured, fixture's machine, 5 pu, 1 ms", "induction_cfg.map",
       timing("induction_cfg.map", "1E-3", "1.0"), [&] { fixture_machine.cfg(); }, configured(5.0),
       " ***ERROR** Flux integration off the machine's torque at the speed -1.7768492 pu, at t = 0.38600000 s: "
       "beyond 1.7745 pu its step of 0.001 s gives a steady torque off the machine's by more than a factor 1.5 "
       "at rated voltage (1.5017 at this speed, where the rotor sees its supply at 138.8 Hz, 7.2 steps a "
       "cycle)\n"},
      // A machine whose step keeps half the free response's damping far
      // beyond where its torque leaves the machine's, held at rest at first
      // (mode 2), its speed then let follow the torque: judged from there.
      {"configured, 3 hp, held at rest to 0.2 s, 1 ms", "induction_cfg.map",
       timing("induction_cfg.map", "1E-3", "3.0"), [&] { three_hp.cfg(); },
       [this] {
         source();
         inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, e_s1::time < 0.2 ? 2 : 0, 5.35);
       },
       " ***ERROR** Flux integration off the machine's torque at the speed -1.7720039 pu, at t = 1.2130000 s: "
       "beyond 1.7708 pu"},
  };
  expect_stops(cases, "INDUCMC");
  // Its speed imposed beyond that limit, nothing is held by the torque,
  // and the run goes to its end.
  probe::hooks.dsdyn_begin = [&] { three_hp.cfg(); };
  probe::hooks.dsdyn = held_at(-2.0);
  expect_runs_to_end("induction_cfg.map", timing("induction_cfg.map", "1E-3", "1.0"));
}

// The stable speed from both sides, imposed on the fixture's machine at
// 1 ms: 0.99 of it runs to its end, 1.05 of it ends once the step has
// doubled the free response against half its damping.
TEST_F(Induction, StableSpeedFromBothSides) {
  const ImSettings fixture_machine;
  const StopCase beyond[] = {
      {"1.05", "induction_cfg.map", timing("induction_cfg.map", "1E-3", "1.0"),
       [&] { fixture_machine.cfg(); }, held_at(1.05 * 1.6545),
       " ***ERROR** Flux integration unstable at the speed 1.7372250 pu, at t = 0.38900000 s: beyond "
       "1.6545 pu its step of 0.001 s keeps less than half the damping of the machine's free response, "
       "and has doubled it against that half\n"
       " ***ERROR** The time step is too long for this speed: the largest step at which the flux "
       "integration keeps half that damping at it is 0.00093489 s\n"},
  };
  expect_stops(beyond, "INDUCMC");
  probe::hooks.dsdyn_begin = [&] { fixture_machine.cfg(); };
  probe::hooks.dsdyn = held_at(0.99 * 1.6545);
  expect_runs_to_end("induction_cfg.map", timing("induction_cfg.map", "1E-3", "1.0"));
}

// Within its working speeds (to 1.2 pu) only a growth ends a run: the
// fixture's machine with Rs 0.002 pu keeps half the damping of its
// stator's flux at 1 ms only up to 1.07 pu, and does not grow it below
// 1.25 pu. Held at 1.15 pu it runs to its end; at 1.25 pu, beyond the
// working speeds, it ends. At 1.25 ms the step grows the flux at 1.15 pu,
// and the run ends so.
TEST_F(Induction, WithinItsWorkingSpeedsOnlyAGrowthEndsARun) {
  ImSettings low_rs;
  low_rs.r[0] = 0.002;
  const StopCase beyond[] = {
      {"1.25", "induction_cfg.map", timing("induction_cfg.map", "1E-3", "2.0"), [&] { low_rs.cfg(); },
       held_at(1.25),
       " ***ERROR** Flux integration unstable at the speed 1.2500000 pu, at t = 0.53300000 s: beyond "
       "1.2 pu its step of 0.001 s keeps less than half the damping of the machine's free response, "
       "and has doubled it against that half\n"
       " ***ERROR** The time step is too long for this speed: the largest step at which the flux "
       "integration keeps half that damping at it is 0.00081305 s\n"},
      {"1.15 at 1.25 ms", "induction_cfg.map", timing("induction_cfg.map", "1.25E-3", "2.0"),
       [&] { low_rs.cfg(); }, held_at(1.15),
       " ***ERROR** Flux integration unstable at the speed 1.1500000 pu, at t = 0.72000000 s: beyond "
       "1.0731 pu its step of 0.00125 s has doubled the machine's free response\n"
       " ***ERROR** The time step is too long for this speed: the largest step at which the flux "
       "integration is stable at it is 0.0011387 s\n"},
  };
  expect_stops(beyond, "INDUCMC");
  probe::hooks.dsdyn_begin = [&] { low_rs.cfg(); };
  probe::hooks.dsdyn = held_at(1.15);
  expect_runs_to_end("induction_cfg.map", timing("induction_cfg.map", "1E-3", "2.0"));
}

// A speed that swings through the stable one: the growth of the steps
// beyond it outweighs the damping of those within, and the free response
// doubles over the swings. The fixture's machine at 1 ms, its speed
// imposed at 1.02 of the stable speed give or take 0.05, a swing each
// 20 ms, ends; swinging about 0.97 of it, it runs to its end.
TEST_F(Induction, ASpeedSwingingThroughTheStableSpeedEnds) {
  const ImSettings fixture_machine;
  const auto swinging = [this](double middle) {
    return [this, middle] {
      source();
      const double w = 1.6545 * (middle + 0.05 * std::sin(2.0 * std::acos(-1.0) * e_s1::time / 0.02));
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, w, 2, 0.0);
    };
  };
  const StopCase beyond[] = {
      {"about 1.02", "induction_cfg.map", timing("induction_cfg.map", "1E-3", "2.0"),
       [&] { fixture_machine.cfg(); }, swinging(1.02),
       " ***ERROR** Flux integration unstable at the speed 1.7662662 pu, at t = 0.92400000 s: beyond "
       "1.6545 pu its step of 0.001 s keeps less than half the damping of the machine's free response, "
       "and has doubled it against that half\n"},
  };
  expect_stops(beyond, "INDUCMC");
  probe::hooks.dsdyn_begin = [&] { fixture_machine.cfg(); };
  probe::hooks.dsdyn = swinging(0.97);
  expect_runs_to_end("induction_cfg.map", timing("induction_cfg.map", "1E-3", "2.0"));
}

// A light machine (inertia 0.05 s, Rs 0.003 pu) loaded with 1 pu, its
// speed integrated: at 2 ms the speed equation and the flux step swing
// together, the torque at 10 pu by 10 ms and 62 pu by 52 ms, while the
// speed stays within the flux's stable one for the first swings. Refused
// at set-up in both forms, as at 0.68 ms, where its start swings for good
// between 0.48 and 0.97 pu of speed; the step the refusal names runs, its
// torque within the 7.4 pu of a start at 20 us.
TEST_F(Induction, SpeedAndFluxSwingingTogetherRefusedAtSetUp) {
  ImSettings light;
  light.r[0] = 0.003;
  light.r[1] = 0.06;
  light.x[0] = 1.5;
  light.x[1] = 0.04;
  light.x[2] = 0.05;
  light.m = 0.05;
  double largest = 0.0;
  const auto loaded = [this, &largest] {
    source();
    const int b = e_s2::nexc;
    inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, 1.0);
    largest = std::max(largest, std::abs(e_s2::stor(b + 61)));
  };
  const char* limit =
      " s beyond 0.00015925 s, the largest at which a start of the machine settles where the machine does\n";
  const StopCase cases[] = {
      {"2 ms", "induction_cfg.map", timing("induction_cfg.map", "2E-3", "0.053"), [&] { light.cfg(); }, loaded,
       " ***ERROR** Time step 0.002 s beyond 0.00015925 s, the largest at which a start of the machine settles "
       "where the machine does\n"
       " ***ERROR** (started from rest at rated voltage against 0.5 pu of load, and after a supply "
       "interruption of 0.1 s, it runs away (its speed beyond 3.0 pu))\n"},
      {"0.68 ms", "induction_cfg.map", timing("induction_cfg.map", "6.8E-4", "0.053"), [&] { light.cfg(); },
       loaded, limit},
      {"data file, 2 ms", "induction.map",
       [] {
         timing("induction.map", "2E-3", "0.053")();
         fixture_runs::replace_in("induction.dta", " 0.01 0.02 0", " 0.003 0.06 0");
         fixture_runs::replace_in("induction.dta", " 3.0 0.1 0.12", " 1.5 0.04 0.05");
         fixture_runs::replace_in("induction.dta", " 1.0 0.0 1.0", " 0.05 0.0 1.0");
       },
       [] {},
       [this] {
         if (e_s1::timezero) open_page_data("induction.dta");
         source();
         inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.0, 0, 1.0, 0);
         if (e_s1::timezero) korva_closefile();
       },
       limit},
  };
  expect_stops(cases, "INDUCMC");
  probe::hooks.dsdyn_begin = [&] { light.cfg(); };
  probe::hooks.dsdyn = loaded;
  expect_runs_to_end("induction_cfg.map", timing("induction_cfg.map", "1.5925E-4", "0.2"));
  EXPECT_GT(largest, 7.0);
  EXPECT_LT(largest, 9.0);
}

// Starts and reversals at ordinary steps run as before, to the last bit
// (checksums of the speed and torque at every step): the fixture's machine
// started with 0.05 pu and, from 1 s to 1.4 s, loaded with 3 pu, which
// turns it backwards to -0.6 pu, at 50 us and 1 ms; the machine above
// started at 1 ms; the fixture's held at -1 pu at 1 ms.
TEST_F(Induction, StartsAndReversalsRunAsBefore) {
  const LowSlipMachine low_slip;
  const ImSettings fixture_machine;
  const auto loaded = [this](double speed, int mode, std::function<double(double)> tm) {
    return [this, speed, mode, tm] {
      source();
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, speed, mode, tm(e_s1::time));
    };
  };
  const auto start = [](double) { return 0.05; };
  const auto reversal = [](double t) { return t >= 1.0 && t < 1.4 ? 3.0 : 0.05; };
  struct Case {
    const char* what;
    const ImSettings* m;
    const char* step;
    const char* finish;
    std::function<void()> step_fn;
    std::uint64_t sum;
  };
  const Case cases[] = {
      {"start, 50 us", &fixture_machine, "50E-6", "2.0", loaded(0.0, 0, start), 0xc3e2ebfb5e501bfaull},
      {"start, 1 ms", &fixture_machine, "1E-3", "2.0", loaded(0.0, 0, start), 0x643eb5a585b8db69ull},
      {"reversal, 50 us", &fixture_machine, "50E-6", "2.5", loaded(0.0, 0, reversal), 0xf279a2fed3b51ef7ull},
      {"reversal, 1 ms", &fixture_machine, "1E-3", "2.5", loaded(0.0, 0, reversal), 0x4d5b68c5a6cfb9f1ull},
      {"Rr 0.005, start, 1 ms", &low_slip, "1E-3", "3.0", loaded(0.0, 0, start), 0xff74f7e707815d5aull},
      {"held at -1 pu, 1 ms", &fixture_machine, "1E-3", "1.0", loaded(-1.0, 2, start), 0xb906fbf3dbd64fefull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    testsupport::Checksum sum;
    probe::hooks.dsdyn_begin = [&c] { c.m->cfg(); };
    probe::hooks.dsdyn = [&] {
      const int b = e_s2::nexc;
      c.step_fn();
      sum.num(e_s2::stor(b + 23));
      sum.num(e_s2::stor(b + 61));
    };
    expect_runs_to_end("induction_cfg.map", timing("induction_cfg.map", c.step, c.finish));
    EXPECT_EQ(sum.h, c.sum) << std::hex << " 0x" << sum.h;
  }
}

// The account of the growth is run state: the fixture's machine held at
// 1.05 of its stable speed, restarted from a snapshot at 0.3 s, after
// 0.3 s beyond it, ends at the straight run's step. The limits are found
// anew on a restart's first step: the machine above turned backwards,
// restarted at 1.5 s, ends where its step's torque leaves its own as the
// straight run does.
TEST_F(Induction, ARestartedUnstableIntegrationEndsAtTheStraightRunsStep) {
  struct Case {
    const char* name;
    std::function<void()> cfg;
    std::function<void()> page;
    const char* snapshot_at;
    const char* ends_at;
  };
  const LowSlipMachine low_slip;
  const ImSettings fixture_machine;
  const Case cases[] = {
      {"held beyond its stable speed", [&] { fixture_machine.cfg(); }, held_at(1.05 * 1.6545), "0.3",
       "at t = 0.38900000 s"},
      {"turned backwards", [&] { low_slip.cfg(); },
       [this] {
         source();
         inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, 0.3);
       },
       "1.5", "at t = 1.6270000 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::reset_data_model();
    testio::TempDir dir;
    fixture_runs::copy_files(fixture_runs::folder("machines", fixture));
    timing("induction_cfg.map", "1E-3", "3.0")();
    probe::hooks.dsdyn_begin = c.cfg;
    walk_pages(c.page);
    const auto ends = [](const std::string& answers) { return ending_line(answers, "Flux"); };
    const std::string straight =
        ends(std::string("0\n1\n") + c.snapshot_at + "\nsnapIM\ninduction_cfg.map\n1\n0\n0\n");
    EXPECT_NE(straight.find(c.ends_at), std::string::npos) << straight;
    EXPECT_EQ(ends("1\n0\n0\n1\n0\n0\nsnapIM\n1.2\n"), straight);
  }
}

// A snapshot continues at its own step only. The fixture's machine held at
// 1.6 pu runs at 1 ms (stable up to 1.6545 pu); restarted from its snapshot
// it finds that speed anew on the restart's first step and runs to its end.
// The snapshot edited to 1.25 ms, a step at which the machine would run
// unstable, is refused before a step is taken.
TEST_F(Induction, ARestartRunsOnAtItsOwnStepAndIsRefusedAtALongerOne) {
  testio::TempDir dir;
  const ImSettings fixture_machine;
  fixture_runs::copy_files(fixture_runs::folder("machines", fixture));
  timing("induction_cfg.map", "1E-3", "0.5")();
  const auto pages = [&] {
    probe::hooks.dsdyn_begin = [&] { fixture_machine.cfg(); };
    walk_pages([this] {
      source();
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 1.6, 2, 0.0);
    });
  };
  const auto run = [&](const std::string& answers) {
    testsupport::reset_data_model();
    pages();
    testio::Console console(answers);
    korva(false, false);
    EXPECT_NE(console.out().find("This run is 100% complete."), std::string::npos) << console.out();
    EXPECT_EQ(console.out().find("***ERROR**"), std::string::npos) << console.out();
  };
  run("0\n1\n0.25\nsnapIM\ninduction_cfg.map\n1\n0\n0\n");
  const std::string snapshot = "snapIM.snp";
  ASSERT_TRUE(fs::exists(snapshot));
  const std::vector<std::string> written = testio::read_lines(snapshot);
  run("1\n0\n0\n1\n0\n0\nsnapIM\n0.25\n");
  EXPECT_NEAR(e_s1::time, 0.5, 1e-9);

  std::string text;
  for (const std::string& l : written)
    text += (l.rfind(" TIME_STEP", 0) == 0 ? " TIME_STEP      =  0.125E-002" : l) + "\n";
  testio::write_file(snapshot, text);
  testsupport::reset_data_model();
  pages();
  const std::string log = testsupport::make_temp_dir() + "out.txt";
  EXPECT_EXIT(fixture_runs::run_logged("1\n0\n0\n1\n0\n0\nsnapIM\n0.5\n", log),
              ::testing::ExitedWithCode(1), "");
  const std::string out = testsupport::read_file(log);
  EXPECT_NE(out.find(" ***ERROR** KORVA: A snapshot continues at the time step it was written at\n"
                     " TIME_STEP 0.00125 s, written at 0.001 s (the header's step): run the case from "
                     "time zero to take another step\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by READSNP"), std::string::npos) << out;
  EXPECT_EQ(out.find("Flux"), std::string::npos) << out;
}

// ------------------------------------------------------- running bounds

// Each running bound from both sides: a case carries one state to 0.9 of
// its bound, where the run goes to its end, and to 1.1 of it, where the run
// ends at the first step beyond.
// - The speed (3 pu): a load torque of 5 pu, beyond the breakdown torque,
//   stalls the machine and turns it backwards at about 4.9 pu/s, through
//   -2.7 pu at 0.575 s; the run to 0.70 s would reach -3.3 pu.
// - The stator currents and the torque (100 / X(2) = 1000 pu), the speed
//   held and the source ramped up over 0.2 s so that no offset of the
//   energising comes in; each state scales with the source, the torque with
//   its square. At standstill a rotor of 1e-4 pu carries 6.65 pu in d and q
//   at rated voltage and a torque of 6e-5 of the current squared: the
//   current meets its bound first, on the axis the source's phase puts the
//   crossing on. The fixture's rotor at standstill gives 0.431 pu of torque
//   at rated voltage, so at its bound the currents are 300 pu. A source
//   common to the three phases drives the zero sequence alone, 14.1 pu at
//   rated voltage.
TEST_F(Induction, RunningBoundsFromBothSides) {
  const auto finish = [](const char* t) {
    fixture_runs::replace_in("induction_cfg.map", "FINISH_TIME = 1.0", std::string("FINISH_TIME = ") + t);
  };
  const auto ramped = [finish](double) { finish("0.3"); };
  ImSettings fixture_rotor, low_rotor;
  low_rotor.r[1] = 1e-4;
  // One step at a held speed; returns the block's first slot.
  const auto held = [](double speed) {
    const int b = e_s2::nexc;
    inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, speed, 2, 0.0);
    return b;
  };
  const auto balanced = [](double scale, double phase) {
    korva_3phvsrc(1, 1, 2, 3, 0.2, 1, scale * kVpeak, kWb, phase);
  };
  const auto dq = [](int b) { return std::max(std::abs(e_s2::stor(b + 12)), std::abs(e_s2::stor(b + 17))); };
  const auto low_standstill = [&](double at_bound, double phase) {
    return [=](double f) {
      balanced(f * at_bound, phase);
      return dq(held(0.0));
    };
  };
  const Approach cases[] = {
      {"speed, load torque beyond the breakdown torque", "induction_cfg.map", 3.0,
       [finish](double f) { finish(f < 1.0 ? "0.575" : "0.70"); }, [&](double) { fixture_rotor.cfg(); },
       [this](double) {
         source();
         const int b = e_s2::nexc;
         inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.98, 0, 5.0);
         return e_s2::stor(b + 71);
       },
       " ***ERROR** Speed -3.0000195 pu beyond 3.0 pu, at t = 0.63595000 s\n"},
      {"d-axis current", "induction_cfg.map", 1000.0, ramped, [&](double) { low_rotor.cfg(); },
       low_standstill(1000.0 / 6.6502, 80.0),
       " ***ERROR** Stator d-axis current -1000.1208 pu beyond 1000.0000 pu, at t = 0.18500000 s\n"
       " ***ERROR** The states of the machine have run away (bound: 100.0 times the short-circuit "
       "current at rated voltage)\n"},
      {"q-axis current", "induction_cfg.map", 1000.0, ramped, [&](double) { low_rotor.cfg(); },
       low_standstill(1000.0 / 6.6502, 0.0),
       " ***ERROR** Stator q-axis current 1000.4927 pu beyond 1000.0000 pu, at t = 0.18480000 s\n"},
      {"torque", "induction_cfg.map", 1000.0, ramped, [&](double) { fixture_rotor.cfg(); },
       [&](double f) {
         balanced(std::sqrt(f * 1000.0 / 0.43062), 0.0);
         return e_s2::stor(held(0.0) + 61);
       },
       " ***ERROR** Electrical torque 1000.7345 pu beyond 1000.0000 pu, at t = 0.19600000 s\n"},
      {"zero sequence", "induction_cfg.map", 1000.0, ramped, [&](double) { fixture_rotor.cfg(); },
       [&](double f) {
         for (int br = 1; br <= 3; ++br) korva_1pvsrc(1, br, 0.2, 1, f * 1000.0 / 14.104 * kVpeak, kWb, 0.0);
         return e_s2::stor(held(0.98) + 22);
       },
       " ***ERROR** Stator zero-sequence current 1001.7837 pu beyond 1000.0000 pu, at t = "
       "0.18885000 s\n"},
  };
  expect_bounds_from_both_sides(cases, "INDUCMC");
}

}  // namespace
