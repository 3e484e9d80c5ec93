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
    const std::string out = run_to_stop(std::string(c.page) + ".map");
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by PM_MACHINE"), std::string::npos) << out;
  }
}

}  // namespace
