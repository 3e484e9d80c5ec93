// Permanent-magnet machines in cases run from their map and page files.
#include "machines/pm_machine.h"

#include "machine_cases.h"

namespace {

using namespace machine_cases;

// ----------------------------------------------------- permanent magnet

class PmMachine : public MachineCases {
 protected:
  PmMachine() { fixture = "pm"; }

  // Records the line voltage a-b over the last two cycles of the run.
  void record_line_voltage() {
    probe::hooks.dsout = [this] {
      if (e_s1::time > 0.56 + 1e-9) vab.push_back(e_s0::vdc(1, 1) - e_s0::vdc(2, 1));
    };
  }
  double rms() const {
    double s = 0.0;
    for (const double v : vab) s += v * v;
    return std::sqrt(s / vab.size());
  }
  int zero_crossings() const {
    int n = 0;
    for (std::size_t k = 1; k < vab.size(); ++k) n += (vab[k - 1] < 0.0) != (vab[k] < 0.0);
    return n;
  }
  std::vector<double> vab;
};

// Steady state with the load: 10.937 kV between phases at 50 Hz.
TEST_F(PmMachine, DataFileMachineFeedsItsLoad) {
  const int nodes[3] = {1, 2, 3};
  double te = 0.0;
  probe::hooks.dsdyn = [&] {
    if (e_s1::timezero) open_page_data("pm.dta");
    pmmachine(1, nodes, 4, 5, 6, 1.0, te);
    if (e_s1::timezero) korva_closefile();
  };
  record_line_voltage();
  run("pm.map");
  ASSERT_EQ(vab.size(), 800u) << log;
  EXPECT_NEAR(rms(), 10.937, 0.005 * 10.937);
  EXPECT_EQ(zero_crossings(), 4);
  // The torque is the motor's: negative for a generator, close to the load's
  // 0.0989 pu. The Norton conductance, a hundred times the load's, turns the
  // first-order voltage advance into about one per cent more power in the
  // network than at the shaft.
  const double p_load = rms() * rms() / 121.0 / 10.0;  // MW over 10 MVA
  EXPECT_NEAR(-te, p_load, 0.02 * p_load);
}

TEST_F(PmMachine, ConfiguredMachineMatchesTheDataFileMachine) {
  double te = 0.0;
  probe::hooks.dsdyn_begin = [] {
    pmmac1_cfg(11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0, 121.0, 1000.0, 1.0);
  };
  probe::hooks.dsdyn = [&] { pmmac1_exe(1, 7, 8, 9, 4, 5, 6, 1.0, te); };
  record_line_voltage();
  run("pm.map");
  ASSERT_EQ(vab.size(), 800u) << log;
  EXPECT_NEAR(rms(), 10.937, 0.005 * 10.937);
  EXPECT_EQ(zero_crossings(), 4);
}

TEST_F(PmMachine, BadDataStopsTheRun) {
  struct Case {
    const char* page;
    const char* line;
  };
  for (const Case& c : {Case{"pm_short", " Unexpected end of data encountered by PM_MACHINE\n"},
                        Case{"pm_rn0", " PM_MACHINE: data out of range: Rn\n"},
                        Case{"pm_daxis", " Unrealistic D axis data\n"}}) {
    SCOPED_TRACE(c.page);
    const int nodes[3] = {1, 2, 3};
    probe::hooks.dsdyn = [&] {
      if (e_s1::timezero) open_page_data(std::string(c.page) + ".dta");
      double te = 0.0;
      pmmachine(1, nodes, 4, 5, 6, 1.0, te);
      if (e_s1::timezero) korva_closefile();
    };
    expect_ended_by(run_to_stop(std::string(c.page) + ".map"), c.line, "PM_MACHINE");
  }
}

// ---------------------------------------------------- against the time step

// The configured forms compensate their interface conductance with the last
// solution's voltage, a capacitance delt / R across each terminal: at
// 0.01 pu and 50 us it self-excites the machine (the voltage grows without
// limit), at 0.03 pu it doubles the voltage. Both are refused at set-up
// with the smallest resistance and the largest step. An inertia too small
// for the step is warned of, and the speed that then runs away ends the
// run; so do currents that run away, here of a machine without interface
// conductance on an open circuit.
TEST_F(PmMachine, ConfiguredFormsAgainstTheTimeStep) {
  const StopCase cases[] = {
      {"pmmac1, 0.01 pu", "pm.map", {},
       [] { pmmac1_cfg(11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0, 0.121, 1000.0, 1.0); },
       [] {
         double te = 0.0;
         pmmac1_exe(1, 7, 8, 9, 4, 5, 6, 1.0, te);
       },
       " ***ERROR** Interface resistance 0.121 ohm below 1.9007 ohm, the stability limit of its "
       "one-step compensation at the time step 5.0E-05 s\n"
       " ***ERROR** (ten times the larger of Xd and Xq times wb delt, in per unit); the largest "
       "time step for this resistance is 3.183E-06 s\n"},
      {"pmmac2, 0.03 pu", "pm.map", {},
       [] {
         pmmac2_cfg(11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0, 0.03, 1000.0, 1.0,
                    0.0, 1.0);
       },
       [] { pmmac2_exe(1, 7, 8, 9, 4, 5, 6, 1, 1.0, 0.0); },
       " ***ERROR** Interface resistance 0.03 pu below 0.15708 pu, the stability limit of its "
       "one-step compensation at the time step 5.0E-05 s\n"
       " ***ERROR** (ten times the larger of Xd and Xq times wb delt, in per unit); the largest "
       "time step for this resistance is 9.5492E-06 s\n"},
      {"pmmac2, M = 1e-5 s", "pm_source.map", {},
       [] {
         pmmac2_cfg(11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0, 10.0, 1000.0, 1.0,
                    0.0, 1e-5);
       },
       [] {
         korva_3phvsrc(1, 1, 2, 3, 0.0, 1, 11.0 * 0.816496580927726, kWb, 0.0);
         pmmac2_exe(1, 4, 5, 6, 7, 8, 9, 0, 0.0, 0.0);
       },
       " ***WARN*** Inertia 1.0E-05 s below 0.002 s, the stability limit of the speed equation at "
       "the time step 5.0E-05 s: a speed integrated from the torques (MODE 0) runs away\n"
       " ***ERROR** Speed 3.0246436 pu beyond 3.0 pu, at t = 0.40000000E-03 s\n"
       " ***ERROR** The speed integrated from the torques has run away\n"},
      {"pmmac1 without interface conductance, open", "pm.map",
       [] {
         for (int k = 0; k < 3; ++k) fixture_runs::replace_in("pm.dta", " 0 R  121 ", " 0 R  1E9 ");
       },
       [] { pmmac1_cfg(11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0, 0.0, 1000.0, 1.0); },
       [] {
         double te = 0.0;
         pmmac1_exe(1, 7, 8, 9, 4, 5, 6, 1.0, te);
       },
       " ***ERROR** Stator q-axis current 4124.3633 pu beyond 1000.0000 pu, at t = 0.15000000E-03 s\n"
       " ***ERROR** The states of the machine have run away (bound: 100.0 times the short-circuit "
       "current at rated voltage)\n"},
  };
  expect_stops(cases, "PM_MACHINE");
}

// Within the limits every form runs as it always did, to the last bit: the
// three forms feeding their load, and the second variant as a motor with
// its speed integrated.
TEST_F(PmMachine, SettingsWithinTheLimitsRunAsBefore) {
  struct Case {
    const char* what;
    const char* map;
    std::function<void()> begin;
    std::function<double()> step;  // returns the torque
    double te, v1;  // at the end of the run
  };
  const int nodes[3] = {1, 2, 3};
  const auto pm2 = [](double rint, double m) {
    pmmac2_cfg(11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0, rint, 1000.0, 1.0, 0.0, m);
  };
  const Case cases[] = {
      {"pmmachine", "pm.map", [] {},
       [&] {
         if (e_s1::timezero) open_page_data("pm.dta");
         double te = 0.0;
         pmmachine(1, nodes, 4, 5, 6, 1.0, te);
         if (e_s1::timezero) korva_closefile();
         return te;
       },
       -0.097749625308098095, -0.70262953016393115},
      {"pmmac1", "pm.map",
       [] { pmmac1_cfg(11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0, 2.42, 1000.0, 1.0); },
       [] {
         double te = 0.0;
         pmmac1_exe(1, 7, 8, 9, 4, 5, 6, 1.0, te);
         return te;
       },
       -0.1170654807679898, -0.83529228896171415},
      {"pmmac2", "pm.map", [&] { pm2(0.2, 1.0); },
       [] {
         const int s = storage::nstorf;
         pmmac2_exe(1, 7, 8, 9, 4, 5, 6, 1, 1.0, 0.0);
         return storage::storf(s + 12);
       },
       -0.11706548076798959, -0.83529228896171037},
      {"pmmac2, speed integrated", "pm_source.map", [&] { pm2(10.0, 0.5); },
       [] {
         korva_3phvsrc(1, 1, 2, 3, 0.0, 1, 11.0 * 0.816496580927726, kWb, 0.0);
         const int s = storage::nstorf;
         pmmac2_exe(1, 4, 5, 6, 7, 8, 9, e_s1::time < 0.1 ? 1 : 0, 1.0, 0.2);
         return storage::storf(s + 12);
       },
       0.20074990464668299, -0.14107453770607986},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    double te = 0.0, v1 = 0.0;
    probe::hooks.dsdyn_begin = c.begin;
    probe::hooks.dsdyn = [&] {
      te = c.step();
      v1 = e_s0::vdc(1, 1);
    };
    run(c.map);
    EXPECT_EQ(log.find("***WARN***"), std::string::npos) << log;
    EXPECT_NE(log.find("This run is 100% complete."), std::string::npos) << log;
    EXPECT_EQ(te, c.te);
    EXPECT_EQ(v1, c.v1);
  }
}

}  // namespace
