// Permanent-magnet machines in cases run from their map and page files.
#include "machines/pm_machine.h"

#include <array>

#include "base/format.h"
#include "state/telmav3.h"
#include "support/checksum.h"
#include "components/breakers.h"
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
// for the step is warned of (its swings against the source grow from
// PSIM^2 delt / (Rs + Rkq (Xmq/Xkq)^2) = 1.2424 ms down), and the speed
// that then runs away ends the run; so do currents that run away, here of
// a machine without interface conductance on an open circuit.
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
       " ***WARN*** Inertia 1.0E-05 s below 0.0012424 s: with the speed integrated from the torques "
       "(MODE 0) its swings against a stiff network grow at the time step 5.0E-05 s\n"
       " ***ERROR** Speed 3.0246436 pu beyond 3.0 pu, at t = 0.40000000E-03 s\n"
       " ***ERROR** The load torque is beyond the machine's pull-out torque, or its inertia is too "
       "small for the time step (warned at set-up)\n"},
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

// ------------------------------------------------ zero sequence, step

// The forms with the fixture's machine, for the tables below.
void pm1_cfg(double rint_ohm) {
  pmmac1_cfg(11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0, rint_ohm, 1000.0, 1.0);
}
void pm2_cfg(double rint_pu, double m = 1.0) {
  pmmac2_cfg(11.0, 10.0, 50.0, 1.0, 0.8, 1.1, 0.9, 0.1, 0.01, 0.05, 0.05, 1.0, rint_pu, 1000.0, 1.0, 0.0, m);
}
void pm1_step() {
  double te = 0.0;
  pmmac1_exe(1, 7, 8, 9, 4, 5, 6, 1.0, te);
}
void pm2_step() { pmmac2_exe(1, 7, 8, 9, 4, 5, 6, 1, 1.0, 0.0); }
void data_file_step() {
  static const int nodes[3] = {1, 2, 3};
  if (e_s1::timezero) open_page_data("pm.dta");
  double te = 0.0;
  pmmachine(1, nodes, 4, 5, 6, 1.0, te);
  if (e_s1::timezero) korva_closefile();
}
// The fixture's step and finish time.
std::function<void()> timing(const char* map, const char* step, const char* finish) {
  return [=] {
    fixture_runs::replace_in(map, "TIME_STEP = 50E-6", std::string("TIME_STEP = ") + step);
    fixture_runs::replace_in(map, "FINISH_TIME = 0.6", std::string("FINISH_TIME = ") + finish);
  };
}

// Loads of the fixture: each phase's resistance (star, to ground) or the
// three in delta; and the data-file form's Norton resistance.
std::function<void()> star(const char* dta, const char* a, const char* b, const char* c) {
  return [=] {
    fixture_runs::replace_in(dta, " 1 0 R  121 ", std::string(" 1 0 R  ") + a + " ");
    fixture_runs::replace_in(dta, " 2 0 R  121 ", std::string(" 2 0 R  ") + b + " ");
    fixture_runs::replace_in(dta, " 3 0 R  121 ", std::string(" 3 0 R  ") + c + " ");
  };
}
void delta_121() {
  fixture_runs::replace_in("pm.dta", " 1 0 R  121 ", " 1 2 R  121 ");
  fixture_runs::replace_in("pm.dta", " 2 0 R  121 ", " 2 3 R  121 ");
  fixture_runs::replace_in("pm.dta", " 3 0 R  121 ", " 3 1 R  121 ");
}
void norton(const char* ohm) { fixture_runs::replace_in("pm.dta", " 1.21\n", std::string(" ") + ohm + "\n"); }
std::function<void()> both(std::function<void()> a, std::function<void()> b) {
  return [a, b] {
    a();
    b();
  };
}

// The machine's currents follow the last solution's voltages one step late
// against its conductance G to the terminals (interface or Norton).
// - The zero sequence: with the load's G0 = 0.1 pu to ground the loop grows
//   beyond dt = 2 X0 G0 / (wb (1 - Rs (G0 + 2 G))), 65.03 us for G = 1 pu
//   and 79.68 us for the data-file form's G = 10 pu. The runs the loop
//   takes past it end a few tenths of a second in, at about 1.5 times the
//   crest voltage of the start (before, they ended with exit 0 at 119 times
//   the crest and beyond). A light load, 302.5, 605 and 1210 ohm, puts the
//   limit of the data-file form below 20 us: its zero sequence grows 2.5
//   times in 0.2 s and ends at 1.5 times the crest, where it ran to 25 times
//   it. Without a path to ground (a delta load) it grows from rounding at
//   any step; with a Norton resistance of 121 ohm, 2.4 times a step at
//   200 us, 12 MV by 12.5 ms: it ends at 6.2 ms, before it shows.
// - The d and q axes: a load of 121 ohm (10 pu) beside an interface
//   resistance of 10 pu at 300 us turns the machine's d/q currents away
//   1.22 times a step from the start; they end at 5.4 ms (the run went to
//   9.6 MV by 12 ms). A light load of 1210 ohm beside an interface of 1 pu:
//   the data-file form at 300 us ends at 7.5 ms (run on, 3.7 MV by 25 ms),
//   the second form at 200 us at 12 ms (7.7 MV by 25 ms). Their currents'
//   rises slow as they grow, which the d/q watch counts as any other, and
//   a steady rise above twice the working point's currents counts two
//   (above eight times, no slower than the last, four).
TEST_F(PmMachine, InterfaceRunawaysEnd) {
  const char* end = " ***ERROR** The zero sequence of the machine and its network has run away: the time "
                    "step is too long for the conductance to ground at the machine's terminals\n";
  const auto grown = [end](const char* first) { return std::string(first) + end; };
  const std::string at100 = grown(
      " ***ERROR** Zero-sequence current and voltage growing at a steady rate (doubling every "
      "29 steps), at t = 0.45900000E-01 s\n");
  const std::string at70 = grown(
      " ***ERROR** Zero-sequence current and voltage growing at a steady rate (doubling every "
      "202 steps), at t = 0.21595000 s\n");
  const std::string data_file = grown(
      " ***ERROR** Zero-sequence current and voltage growing at a steady rate (doubling every "
      "93 steps), at t = 0.27900000 s\n");
  const std::string delta = grown(
      " ***ERROR** Zero-sequence current and voltage growing at a steady rate (doubling 8 times in "
      "the last 8 steps), at t = 0.62000000E-02 s\n");
  const char* dq =
      " ***ERROR** Stator d- and q-axis currents growing at a steady rate (doubling every 4 steps), "
      "at t = 0.54000000E-02 s\n"
      " ***ERROR** The machine and its network have run away through the one-step interface: the "
      "time step is too long for the resistance that the network presents at the machine's "
      "terminals\n";
  const auto dq_at = [dq](const char* first) {
    return std::string(first) + std::string(dq).substr(std::string(dq).find('\n') + 1);
  };
  const std::string light_300 = dq_at(
      " ***ERROR** Stator d- and q-axis currents growing at a steady rate (doubling every 7 steps), "
      "at t = 0.75000000E-02 s\n");
  const std::string light_200 = dq_at(
      " ***ERROR** Stator d- and q-axis currents growing at a steady rate (doubling every 12 steps), "
      "at t = 0.12000000E-01 s\n");
  const StopCase cases[] = {
      {"pmmac1, 1 pu, 100 us", "pm.map", timing("pm.map", "100E-6", "0.17"), [] { pm1_cfg(12.1); }, pm1_step,
       at100.c_str()},
      {"pmmac2, 1 pu, 100 us", "pm.map", timing("pm.map", "100E-6", "0.17"), [] { pm2_cfg(1.0); }, pm2_step,
       at100.c_str()},
      {"pmmac1, 1 pu, 70 us", "pm.map", timing("pm.map", "70E-6", "0.3"), [] { pm1_cfg(12.1); }, pm1_step,
       at70.c_str()},
      {"pmmac2, 1 pu, 70 us", "pm.map", timing("pm.map", "70E-6", "0.3"), [] { pm2_cfg(1.0); }, pm2_step,
       at70.c_str()},
      {"pmmachine, 200 us", "pm.map", timing("pm.map", "200E-6", "1.0"), [] {}, data_file_step,
       data_file.c_str()},
      {"pmmachine, Norton 121 ohm, delta load, 200 us", "pm.map",
       both(timing("pm.map", "200E-6", "0.0125"), [] {
         delta_121();
         norton("121");
       }),
       [] {}, data_file_step, delta.c_str()},
      {"pmmac2, 10 pu, 300 us", "pm.map", timing("pm.map", "300E-6", "0.012"), [] { pm2_cfg(10.0); }, pm2_step,
       dq},
      {"pmmachine, Norton 12.1 ohm, light load, 300 us", "pm.map",
       both(timing("pm.map", "300E-6", "0.025"), both(star("pm.dta", "1210", "1210", "1210"), [] { norton("12.1"); })),
       [] {}, data_file_step, light_300.c_str()},
      {"pmmac2, 1 pu, light load, 200 us", "pm.map",
       both(timing("pm.map", "200E-6", "0.025"), star("pm.dta", "1210", "1210", "1210")), [] { pm2_cfg(1.0); },
       pm2_step, light_200.c_str()},
  };
  expect_stops(cases, "PM_MACHINE");
}

// The speed run down from 1 to 0.02 pu over 0.05 to 0.5 s and then held,
// or reversed to -1 pu over 0.05 to 0.45 s. Beyond its zero sequence's
// limit (the unbalanced 12.1, 24.2 and 48.4 ohm at 500 us) the run-down
// ends at 0.445 s, its last rise below half the speed (judged against the
// falling speed's cube it ran on to 237 kV); within the limit (a Norton
// resistance of 121 ohm at 100 us) both run to their end.
TEST_F(PmMachine, RunawaysEndAsTheSpeedFallsAndSoundRunDownsRun) {
  const auto at_speed = [](double (*speed)(double)) {
    return [speed] {
      static const int nodes[3] = {1, 2, 3};
      if (e_s1::timezero) open_page_data("pm.dta");
      double te = 0.0;
      pmmachine(1, nodes, 4, 5, 6, speed(e_s1::time), te);
      if (e_s1::timezero) korva_closefile();
    };
  };
  const auto run_down = [](double t) { return t < 0.05 ? 1.0 : t < 0.5 ? 1.0 - 0.98 * (t - 0.05) / 0.45 : 0.02; };
  const auto reversal = [](double t) { return t < 0.05 ? 1.0 : t < 0.45 ? 1.0 - 2.0 * (t - 0.05) / 0.4 : -1.0; };
  const auto unbalanced = [] { return star("pm.dta", "12.1", "24.2", "48.4"); };
  const StopCase runaway[] = {
      {"run down, 500 us", "pm.map", both(timing("pm.map", "500E-6", "0.7"), unbalanced()), [] {},
       at_speed(run_down),
       " ***ERROR** Zero-sequence current and voltage growing at a steady rate (doubling every 239 steps), "
       "at t = 0.44500000 s\n"
       " ***ERROR** The zero sequence of the machine and its network has run away: the time step is too "
       "long for the conductance to ground at the machine's terminals\n"},
  };
  expect_stops(runaway, "PM_MACHINE");
  for (double (*speed)(double) : {+run_down, +reversal}) {
    testsupport::reset_data_model();
    probe::hooks.dsdyn = at_speed(speed);
    expect_runs_to_end("pm.map", both(timing("pm.map", "100E-6", "1.0"), both(unbalanced(), [] { norton("121"); })));
  }
}

// The light load's slow growth (the case of its own: 45,000 steps; its
// third rise keeps the second's pace within 1/32 and ends it).
TEST_F(PmMachine, ASlowZeroSequenceRunawayEnds) {
  const StopCase cases[] = {
      {"pmmachine, light load, 20 us", "pm.map",
       both(timing("pm.map", "20E-6", "2.0"), star("pm.dta", "302.5", "605", "1210")), [] {}, data_file_step,
       " ***ERROR** Zero-sequence current and voltage growing at a steady rate (doubling every 8000 steps), "
       "at t = 0.90686000 s\n"
       " ***ERROR** The zero sequence of the machine and its network has run away: the time step is too "
       "long for the conductance to ground at the machine's terminals\n"},
  };
  expect_stops(cases, "PM_MACHINE");
}

// The watches' counts are run state: a run restarted from a snapshot taken
// in the middle of the light load's slow growth ends at the straight run's
// step, with its message.
TEST_F(PmMachine, ARestartedRunawayEndsAtTheStraightRunsStep) {
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("machines", fixture));
  both(timing("pm.map", "20E-6", "2.0"), star("pm.dta", "302.5", "605", "1210"))();
  walk_pages(data_file_step);
  const auto ends = [](const std::string& answers) {
    return ending_line(answers, "Zero-sequence");
  };
  const std::string straight = ends("0\n1\n0.9\nsnapPM\npm.map\n1\n0\n0\n");
  EXPECT_EQ(straight,
            " ***ERROR** Zero-sequence current and voltage growing at a steady rate (doubling every "
            "8000 steps), at t = 0.90686000 s");
  EXPECT_EQ(ends("1\n0\n0\n1\n0\n0\nsnapPM\n1.1\n"), straight);
}

// The same limit from both sides, at 0.9 and 1.1 of it: 58.5 and 71.5 us
// for G = 1 pu, the configured form's 1 pu interface resistance and the
// data-file form given a Norton resistance of 12.1 ohm. Below it the runs
// go to their end (0.3 s, where above it they have ended by 0.2 s).
TEST_F(PmMachine, ZeroSequenceLimitFromBothSides) {
  const double wb = 100.0 * std::acos(-1.0), x0 = 0.1, rs = 0.01, g0 = 0.1, g = 1.0;
  const double limit = 2.0 * x0 * g0 / (wb * (1.0 - rs * (g0 + 2.0 * g)));
  EXPECT_NEAR(58.5e-6 / limit, 0.9, 0.001);
  EXPECT_NEAR(71.5e-6 / limit, 1.1, 0.001);
  const auto norton_1pu = [] { fixture_runs::replace_in("pm.dta", " 1.21\n", " 12.1\n"); };
  struct Side {
    const char* what;
    std::function<void()> begin, step, edit;
  };
  const Side forms[] = {{"pmmac1", [] { pm1_cfg(12.1); }, pm1_step, {}},
                        {"pmmachine", [] {}, data_file_step, norton_1pu}};
  const StopCase beyond[] = {
      {"pmmac1, 71.5 us", "pm.map", timing("pm.map", "71.5E-6", "0.4"), forms[0].begin, forms[0].step,
       " ***ERROR** Zero-sequence current and voltage growing at a steady rate (doubling every "
       "156 steps), at t = 0.18046600 s\n"},
      {"pmmachine, 71.5 us", "pm.map",
       [&] {
         timing("pm.map", "71.5E-6", "0.4")();
         norton_1pu();
       },
       forms[1].begin, forms[1].step,
       " ***ERROR** Zero-sequence current and voltage growing at a steady rate (doubling every "
       "155 steps), at t = 0.18425550 s\n"},
  };
  expect_stops(beyond, "PM_MACHINE");
  for (const Side& f : forms) {
    SCOPED_TRACE(f.what);
    testsupport::reset_data_model();
    probe::hooks.dsdyn_begin = f.begin;
    probe::hooks.dsdyn = f.step;
    run("pm.map", 1, [&] {
      timing("pm.map", "58.5E-6", "0.3")();
      if (f.edit) f.edit();
    });
    EXPECT_EQ(log.find("***ERROR**"), std::string::npos) << log;
    EXPECT_NEAR(e_s1::time, 0.3, 58.5e-6) << log;
  }
}

// What a sound run does to the zero sequence and the d/q currents does not
// end it, and every step is as the earlier build computed it (checksums of
// the terminal voltages at each output step): a load of 60.5, 121 and 242
// ohm in the three phases, a fault of phase a to ground through 0.5 ohm
// from 0.1 to 0.2 s (6.5 times the crest voltage as it clears), the second
// form run up from standstill by its shaft into the unbalanced load, the
// light load of 302.5, 605 and 1210 ohm at 10 us, a load of 121 ohm on phase
// a switched in and out, a fault between phases a and b, and a fault at
// 0.96 of the zero sequence's limit (62.5 us for G = 1 pu). The earlier
// build ended the run-up at 20 us (interface 1 pu) at 0.14 s: its zero
// sequence grows as the speed, by levels each slower than the last, which
// that build compared with the first only.
TEST_F(PmMachine, SoundStudiesRunToTheEnd) {
  const auto unbalanced = [](const char* dta) { return star(dta, "60.5", "121", "242"); };
  const auto switched = [](double r, std::function<void()> step) {
    return [r, step] {
      const double t = e_s1::time;
      korva_breaker(1, 10, r, 1e8, t >= 0.2 ? 1 : 0, t >= 0.1 && t < 0.2 ? 1 : 0);
      step();
    };
  };
  const auto fault_data_file = [] {
    static const int nodes[3] = {1, 2, 3};
    if (e_s1::timezero) open_page_data("pm_fault.dta");
    double te = 0.0;
    pmmachine(1, nodes, 4, 5, 6, 1.0, te);
    if (e_s1::timezero) korva_closefile();
  };
  const auto fault_map = [](const char* step, const char* finish) {
    return [=] {
      fixture_runs::replace_in("pm_fault.map", "TIME_STEP = 50E-6", std::string("TIME_STEP = ") + step);
      fixture_runs::replace_in("pm_fault.map", "FINISH_TIME = 0.6", std::string("FINISH_TIME = ") + finish);
    };
  };
  const auto phases_a_b = [] { fixture_runs::replace_in("pm_fault.dta", " 1 0 S ", " 1 2 S "); };
  struct Case {
    const char* what;
    const char* map;
    std::function<void()> edit, begin, step;
    std::uint64_t sum;
  };
  const auto pm2_speed = [](double tm) { return [tm] { pmmac2_exe(1, 7, 8, 9, 4, 5, 6, 0, 0.0, tm); }; };
  const Case cases[] = {
      {"pmmac1, unbalanced load", "pm.map", unbalanced("pm.dta"), [] { pm1_cfg(12.1); }, pm1_step,
       0x0d5b28d8f1b2a66full},
      {"pmmachine, unbalanced load", "pm.map", unbalanced("pm.dta"), [] {}, data_file_step,
       0x82c945567ecd9544ull},
      {"pmmac2, fault", "pm_fault.map", {}, [] { pm2_cfg(0.2); }, switched(0.5, pm2_step),
       0x585be571d7b8a1adull},
      {"pmmachine, fault", "pm_fault.map", {}, [] {}, switched(0.5, fault_data_file), 0x5038c6f8d6c564a7ull},
      {"pmmac2 run up", "pm.map", both(unbalanced("pm.dta"), timing("pm.map", "50E-6", "1.0")),
       [] { pm2_cfg(10.0, 0.5); }, pm2_speed(-0.3), 0xffc3dc5e88bc5752ull},
      {"pmmac2 run up, 20 us", "pm.map", both(unbalanced("pm.dta"), timing("pm.map", "20E-6", "1.0")),
       [] { pm2_cfg(1.0, 0.5); }, pm2_speed(-0.5), 0xe575c07f1fb30ff4ull},
      {"pmmachine, light load, 10 us", "pm.map",
       both(star("pm.dta", "302.5", "605", "1210"), timing("pm.map", "10E-6", "0.5")), [] {}, data_file_step,
       0x6e3221953c80eac0ull},
      {"pmmachine, load switched", "pm_fault.map", {}, [] {}, switched(121.0, fault_data_file),
       0x1e4bff1dc4b1c4d6ull},
      {"pmmac1, fault between phases", "pm_fault.map", phases_a_b, [] { pm1_cfg(12.1); },
       switched(0.5, pm1_step), 0x94e263fd2e3013e6ull},
      {"pmmac2, fault at 0.96 of the limit", "pm_fault.map", fault_map("62.5E-6", "0.6"), [] { pm2_cfg(1.0); },
       switched(0.5, pm2_step), 0x8a08f047614f49b6ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    testsupport::Checksum sum;
    probe::hooks.dsdyn_begin = c.begin;
    probe::hooks.dsdyn = c.step;
    probe::hooks.dsout = [&sum] {
      for (int i = 1; i <= 3; ++i) sum.num(e_s0::vdc(i, 1));
    };
    expect_runs_to_end(c.map, c.edit);
    EXPECT_EQ(sum.h, c.sum) << std::hex << " 0x" << sum.h;
  }
}

// The interface resistance's limit, 10 max(Xd, Xq) wb delt = 1.9007 ohm at
// 50 us, from both sides (0.9 of it refused, 1.1 of it run to the end),
// and the values a refusal names run to the end: the smallest resistance
// at 50 us, and the largest step for 0.121 ohm (where the zero sequence's
// loop is stable at any step).
TEST_F(PmMachine, InterfaceResistanceFromBothSides) {
  const StopCase below[] = {
      {"pmmac1, 0.9 of the limit", "pm.map", {}, [] { pm1_cfg(0.9 * 1.9007); }, pm1_step,
       " ***ERROR** Interface resistance 1.71063 ohm below 1.9007 ohm, the stability limit of its "
       "one-step compensation at the time step 5.0E-05 s\n"},
  };
  expect_stops(below, "PM_MACHINE");
  struct Case {
    const char* what;
    double rint;
    std::function<void()> edit;
  };
  const Case cases[] = {{"1.1 of the limit", 1.1 * 1.9007, timing("pm.map", "50E-6", "0.3")},
                        {"the smallest resistance named", 1.9007, timing("pm.map", "50E-6", "0.3")},
                        {"the largest step named", 0.121, timing("pm.map", "3.183E-06", "0.005")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    probe::hooks.dsdyn_begin = [&] { pm1_cfg(c.rint); };
    probe::hooks.dsdyn = pm1_step;
    expect_runs_to_end("pm.map", c.edit);
  }
}

// The second form's inertia warning from both sides of 1.2424 ms at 50 us.
TEST_F(PmMachine, InertiaWarningFromBothSides) {
  for (const double f : {0.9, 1.1}) {
    SCOPED_TRACE(f);
    testsupport::reset_data_model();
    probe::hooks.dsdyn_begin = [f] { pm2_cfg(1.0, f * 1.2424e-3); };
    probe::hooks.dsdyn = pm2_step;
    run("pm.map", 1, timing("pm.map", "50E-6", "0.01"));
    const std::string warning =
        " ***WARN*** Inertia " + std::string(f < 1.0 ? "0.00111816" : "") +
        " s below 0.0012424 s: with the speed integrated from the torques (MODE 0) its swings against "
        "a stiff network grow at the time step 5.0E-05 s\n";
    EXPECT_EQ(log.find(warning) != std::string::npos, f < 1.0) << log;
    EXPECT_EQ(log.find("***WARN***") != std::string::npos, f < 1.0) << log;
  }
}

// ------------------------------------------------------- running bounds

// Each running bound from both sides, on a stiff source (pm_stiff): a case
// carries one state to 0.9 of its bound, where the run goes to its end, and
// to 1.1 of it, where the run ends at the first step beyond.
// - The speed of the second form (3 pu): driven by 5 pu, beyond its
//   pull-out torque, from 0.1 s on, it runs up through 2.7 pu at 0.304 s;
//   the run to 0.37 s would reach 3.3 pu.
// - The stator currents and the torque (100 / X0 = 1000 pu, the zero
//   sequence's reactance below Xd'' and Xq'' of 0.26 pu). The machine's
//   states on a stiff source are the same in both forms, but each form takes
//   the reactances for its bound its own way. The magnet's sudden short
//   circuit gives a torque of 3.4637 pu at rated flux, its square at larger
//   ones, with currents of 137 pu at the bound. A source common to the three
//   phases, ramped up over 0.05 s, drives the zero sequence, 14.229 pu at
//   rated voltage. The stator currents in d and q meet their bound before
//   the torque only where the magnet and the saliency give no torque and the
//   dampers take almost none: a round rotor without magnet, dampers of
//   1e-4 pu, held at standstill, with the source ramped up over 0.2 s
//   (5.433 pu at rated voltage, and a torque of 5e-5 of the current squared).
TEST_F(PmMachine, RunningBoundsFromBothSides) {
  const auto finish = [](const char* t) {
    return [t](double) {
      fixture_runs::replace_in("pm_stiff.map", "FINISH_TIME = 0.1", std::string("FINISH_TIME = ") + t);
    };
  };
  const auto source = [](double scale, double tramp, double phase) {
    korva_3phvsrc(1, 1, 2, 3, tramp, 1, scale * 11.0 * 0.816496580927726, kWb, phase);
  };
  const auto common = [](double scale) {
    for (int br = 1; br <= 3; ++br) korva_1pvsrc(1, br, 0.05, 1, scale * 11.0 * 0.816496580927726, kWb, 0.0);
  };
  // The magnet's flux, PSIM, for a short-circuit torque of f times the bound.
  const auto psim = [](double f) { return std::sqrt(f * 1000.0 / 3.4637); };
  const auto configured = [](double psim_pu, double r_damper, double xq, double xkq) {
    pmmac1_cfg(11.0, 10.0, 50.0, 1.0, xq, 1.1, xkq, 0.1, 0.01, r_damper, r_damper, psim_pu, 12.1, 1000.0, 1.0);
  };
  // One step of each form at speed w; the states d, q, zero sequence and the torque.
  const auto pm1 = [](double w) {
    const int s = storage::nstorf;
    double te = 0.0;
    pmmac1_exe(1, 7, 8, 9, 4, 5, 6, w, te);
    return std::array<double, 4>{storage::storf(s + 4), storage::storf(s + 5), storage::storf(s + 6), te};
  };
  const auto data_file = [] {
    static const int nodes[3] = {1, 2, 3};
    if (e_s1::timezero) open_page_data("pm_stiff.dta");
    const int s = storage::nstorf;
    double te = 0.0;
    pmmachine(1, nodes, 4, 5, 6, 1.0, te);
    if (e_s1::timezero) korva_closefile();
    return std::array<double, 4>{storage::storf(s + 21), storage::storf(s + 22), storage::storf(s + 23), te};
  };
  // The round rotor without magnet at standstill, the source at `phase`.
  const auto round_rotor = [configured](double) { configured(0.0, 1e-4, 1.0, 1.1); };
  const auto standstill = [=](double phase) {
    return [=](double f) {
      source(f * 1000.0 / 5.433, 0.2, phase);
      const auto x = pm1(0.0);
      return std::max(std::abs(x[0]), std::abs(x[1]));
    };
  };
  const auto short_circuit = [source](const std::function<std::array<double, 4>()>& step) {
    return [source, step](double) {
      source(0.0, 0.0, 0.0);
      return step()[3];
    };
  };
  const auto zero_sequence = [common](const std::function<std::array<double, 4>()>& step) {
    return [common, step](double f) {
      common(f * 1000.0 / 14.229);
      return step()[2];
    };
  };
  const auto pm1_at_speed_1 = [pm1] { return pm1(1.0); };
  const char* torque =
      " ***ERROR** Electrical torque -1005.2761 pu beyond 1000.0000 pu, at t = 0.34500000E-02 s\n"
      " ***ERROR** The states of the machine have run away (bound: 100.0 times the short-circuit current at "
      "rated voltage)\n";
  const char* zero =
      " ***ERROR** Stator zero-sequence current 1004.6038 pu beyond 1000.0000 pu, at t = 0.48600000E-01 s\n";
  const Approach cases[] = {
      {"pmmac2, speed, driven beyond its pull-out torque", "pm_stiff.map", 3.0,
       [=](double f) { finish(f < 1.0 ? "0.304" : "0.37")(f); }, [](double) { pm2_cfg(10.0, 0.5); },
       [source](double) {
         source(1.0, 0.0, 0.0);
         const int s = storage::nstorf;
         pmmac2_exe(1, 7, 8, 9, 4, 5, 6, e_s1::time < 0.1 ? 1 : 0, 1.0, -5.0);
         return storage::storf(s + 10);
       },
       " ***ERROR** Speed 3.0004350 pu beyond 3.0 pu, at t = 0.33585000 s\n"
       " ***ERROR** The load torque is beyond the machine's pull-out torque, or its inertia is too small for "
       "the time step (warned at set-up)\n"},
      {"pmmac1, d-axis current", "pm_stiff.map", 1000.0, finish("0.3"), round_rotor, standstill(80.0),
       " ***ERROR** Stator d-axis current 1000.9761 pu beyond 1000.0000 pu, at t = 0.18510000 s\n"},
      {"pmmac1, q-axis current", "pm_stiff.map", 1000.0, finish("0.3"), round_rotor, standstill(0.0),
       " ***ERROR** Stator q-axis current 1000.3754 pu beyond 1000.0000 pu, at t = 0.18485000 s\n"},
      {"pmmac1, torque", "pm_stiff.map", 1000.0, finish("0.02"),
       [=](double f) { configured(psim(f), 0.05, 0.8, 0.9); }, short_circuit(pm1_at_speed_1), torque},
      {"pmmac1, zero sequence", "pm_stiff.map", 1000.0, finish("0.1"),
       [=](double) { configured(1.0, 0.05, 0.8, 0.9); }, zero_sequence(pm1_at_speed_1), zero},
      {"pmmachine, torque", "pm_stiff.map", 1000.0,
       [=](double f) {
         finish("0.02")(f);
         fixture_runs::replace_in("pm_stiff.dta", " 1.414213562373095\n",
                                  " " + kv::fmt::real_free(std::sqrt(2.0) * psim(f)) + "\n");
       },
       [](double) {}, short_circuit(data_file), torque},
      {"pmmachine, zero sequence", "pm_stiff.map", 1000.0, finish("0.1"), [](double) {},
       zero_sequence(data_file), zero},
  };
  expect_bounds_from_both_sides(cases, "PM_MACHINE");
}

}  // namespace
