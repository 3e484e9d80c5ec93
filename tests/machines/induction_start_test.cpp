// The induction machine's time step judged at set-up by a start of the
// machine itself, and the set-up refusals on a restart's first step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "machine_cases.h"
#include "machines/induction_machine.h"
#include "support/checksum.h"
#include "support/machine_sweep.h"

namespace {

using namespace machine_cases;
using fixture_runs::edit_stored;

class InductionStart : public MachineCases {
 protected:
  InductionStart() { fixture = "induction"; }
  static constexpr double kVpeak = 0.69 * 0.816496580927726;  // kV, rated phase crest
  void source(double scale = 1.0) { korva_3phvsrc(1, 1, 2, 3, 0.0, 1, scale * kVpeak, kWb, 0.0); }
};

// A machine with one rotor circuit, its speed integrated.
struct Machine {
  double rs, rr, xm, xls, xlr, m, wb = kWb;
  void cfg() const {
    const double r[5] = {rs, rr, 0, 0, 0};
    const double x[12] = {xm, xls, xlr, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const double cx[10] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0}, cy[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    inducmc1_cfg(0, 2.0, 0.69, wb, m, 0.0, 1.0, 20.0, 10.0, r, x, cx, cy, cx, cy);
  }
  // Where the machine settles against the load: the equivalent circuit's
  // torque (rated voltage) equal to it on the stable side.
  double settled_speed(double load) const {
    double lo = 0.5, hi = 1.5;
    for (int k = 0; k < 60; ++k) {
      const double w = 0.5 * (lo + hi), slip = 1.0 - w;
      const double te = slip == 0.0 ? 0.0 : induction_torque(slip, rs, rr, xm, xls, xlr);
      (te > load ? lo : hi) = w;
    }
    return 0.5 * (lo + hi);
  }
};

// Machines of small inertia and low reactances, whose speed and flux
// steps swing together in a start at a long step: A and B, started from
// rest against 0.5 pu. At 0.6 to 1.2 ms A swung for good between 0.52 and
// 1.12 pu of speed, B at 0.75 ms between 0.78 and 0.97 pu, each to its
// finish. Now refused at set-up, naming the largest step at which their
// start settles; at that step a start against 0.5 pu, as a generator
// against -0.5 pu and through a supply dip to half its voltage for 0.1 s
// ends within 0.02 pu of the speed the machine settles at, its torque
// peaking within 1.5 times what a 20 us run gives (6.70 pu for A, 7.95
// and 6.72 for B, from rest on this supply).
constexpr Machine kA{0.005, 0.05, 2.0, 0.05, 0.05, 0.06};
constexpr Machine kB{0.004, 0.08, 2.5, 0.045, 0.05, 0.1};

std::function<void()> timing(const char* step, const char* finish, const char* map = "induction_cfg.map") {
  return [=] {
    fixture_runs::replace_in(map, "TIME_STEP = 50E-6", std::string("TIME_STEP = ") + step);
    fixture_runs::replace_in(map, "FINISH_TIME = 1.0", std::string("FINISH_TIME = ") + finish);
  };
}

TEST_F(InductionStart, StepsAtWhichAStartSwingsAreRefused) {
  const auto started = [this](double load) {
    return [this, load] {
      source();
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, load);
    };
  };
  const char* a_named =
      " s beyond 0.00025634 s, the largest at which a start of the machine settles where the "
      "machine does\n";
  const StopCase cases[] = {
      {"A, 1 ms", "induction_cfg.map", timing("1E-3", "3.0"), [] { kA.cfg(); }, started(0.5),
       " ***ERROR** Time step 0.001 s beyond 0.00025634 s, the largest at which a start of the "
       "machine settles where the machine does\n"
       " ***ERROR** (started from rest at rated voltage against 0.5 pu of load, and after a supply "
       "interruption of 0.1 s, it settles 0.44894 pu off its speed of 0.97352 pu with a torque "
       "swinging by 6.2902 pu)\n"},
      {"A, 0.6 ms", "induction_cfg.map", timing("6E-4", "3.0"), [] { kA.cfg(); }, started(0.5), a_named},
      {"B, 0.75 ms", "induction_cfg.map", timing("7.5E-4", "3.0"), [] { kB.cfg(); }, started(0.5),
       " s beyond 0.00039815 s, the largest at which a start of the machine settles where the "
       "machine does\n"},
      {"data file, A, 2 ms", "induction.map",
       [] {
         timing("2E-3", "3.0", "induction.map")();
         fixture_runs::replace_in("induction.dta", " 0.01 0.02 0", " 0.005 0.05 0");
         fixture_runs::replace_in("induction.dta", " 3.0 0.1 0.12", " 2.0 0.05 0.05");
         fixture_runs::replace_in("induction.dta", " 1.0 0.0 1.0", " 0.06 0.0 1.0");
       },
       [] {},
       [this] {
         if (e_s1::timezero) open_page_data("induction.dta");
         source();
         inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.0, 0, 0.5, 0);
         if (e_s1::timezero) korva_closefile();
       },
       a_named},
  };
  expect_stops(cases, "INDUCMC");
}

// The step a refusal names runs, and its start, generator and dip follow
// the fine run.
TEST_F(InductionStart, TheNamedStepRunsAndFollowsTheFineRun) {
  struct Case {
    const char* what;
    const Machine* m;
    const char* step;
    double load;
    bool dip;
    double fine_peak;
  };
  const Case cases[] = {
      {"A, start", &kA, "0.00025634", 0.5, false, 6.70},
      {"B, generator", &kB, "0.00039815", -0.5, false, 6.72},
      {"B, dip", &kB, "0.00039815", 0.5, true, 7.95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    double w = 0.0, peak = 0.0;
    probe::hooks.dsdyn_begin = [&c] { c.m->cfg(); };
    probe::hooks.dsdyn = [&] {
      source(c.dip && e_s1::time >= 2.0 && e_s1::time < 2.1 ? 0.5 : 1.0);
      const int b = e_s2::nexc;
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, c.load);
      w = e_s2::stor(b + 71);
      peak = std::max(peak, std::abs(e_s2::stor(b + 61)));
    };
    expect_runs_to_end("induction_cfg.map", timing(c.step, c.dip ? "3.0" : "2.0"));
    EXPECT_NEAR(w, c.m->settled_speed(c.load), 0.02);
    EXPECT_LT(peak, 1.5 * c.fine_peak);
  }
}

// Published textbook machines of 3 and 2,250 hp (60 Hz; per unit on their
// rated output, inertias 1.41 and 1.35 s), started from rest on a 60 Hz
// supply against 0.5 pu and 0.15 pu: accepted, and their speed and torque
// at every step as the step has always given them (checksums).
TEST_F(InductionStart, TextbookMachinesStartAsBefore) {
  constexpr double kW60 = 376.99111843077515;
  const Machine hp3{0.435 / 21.63, 0.816 / 21.63, 26.13 / 21.63, 0.754 / 21.63, 0.754 / 21.63, 1.41, kW60};
  const Machine hp2250{0.029 / 3.152, 0.022 / 3.152, 13.04 / 3.152, 0.226 / 3.152, 0.226 / 3.152, 1.35, kW60};
  struct Case {
    const char* what;
    const Machine* m;
    double load;
    const char* step;
    const char* finish;
    std::uint64_t sum;
  };
  const Case cases[] = {
      {"3 hp, 1 ms", &hp3, 0.5, "1E-3", "2.0", 0xeaa19b2e29e4eaf6ull},
      {"3 hp, 50 us", &hp3, 0.5, "50E-6", "0.3", 0x9d71919647ff5712ull},
      {"2250 hp, 1 ms", &hp2250, 0.15, "1E-3", "5.0", 0xba1984cf35585becull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    testsupport::Checksum sum;
    probe::hooks.dsdyn_begin = [&c] { c.m->cfg(); };
    probe::hooks.dsdyn = [&] {
      korva_3phvsrc(1, 1, 2, 3, 0.0, 1, kVpeak, kW60, 0.0);
      const int b = e_s2::nexc;
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, c.load);
      sum.num(e_s2::stor(b + 23));
      sum.num(e_s2::stor(b + 61));
    };
    expect_runs_to_end("induction_cfg.map", timing(c.step, c.finish));
    EXPECT_EQ(sum.h, c.sum) << std::hex << " 0x" << sum.h;
  }
}

// ------------------------------------------------------------- restarts

// A restart takes the machine's data from the snapshot, so what set-up
// refuses is refused of them on the restart's first step: the data-file
// machine's inertia (slot 82) edited to 0, -1 and a subnormal value, and
// to 0.03 s, above the speed equation's limit at 0.5 ms (0.025 s) but
// light enough that the machine's start swings at that step; its
// magnetising curve's first point moved off (0, 0) (slot 87); its
// magnetising reactance (slot 6) edited to 0, -1 and a subnormal. Unedited,
// the restart runs to its end.
TEST_F(InductionStart, ARestartRefusesWhatSetUpRefuses) {
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("machines", fixture));
  timing("5E-4", "0.5", "induction.map")();
  const auto pages = [this] {
    walk_pages([this] {
      if (e_s1::timezero) open_page_data("induction.dta");
      source();
      inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.0, 0, 0.05, 0);
      if (e_s1::timezero) korva_closefile();
    });
  };
  pages();
  {
    testio::Console console("0\n1\n0.25\nsnapIM\ninduction.map\n1\n0\n0\n");
    korva(false, false);
    ASSERT_NE(console.out().find("This run is 100% complete."), std::string::npos) << console.out();
  }
  const std::string snapshot = "snapIM.snp", restart = "1\n0\n0\n1\n0\n0\nsnapIM\n0.25\n";
  const std::vector<std::string> written = testio::read_lines(snapshot);
  struct Case {
    int slot;
    const char* value;
    const char* out;
  };
  const Case cases[] = {
      {82, "0.0", " INDUCMC: data out of range: M\n"},
      {82, "-1.0", " INDUCMC: data out of range: M\n"},
      {82, "1.0E-310", " ***ERROR** Inertia 1.0E-310 s below 0.025 s, the stability limit of the speed "
                       "equation at the time step 0.0005 s\n"},
      {82, "0.03", " ***ERROR** Time step 0.0005 s beyond 0.0004184 s, the largest at which a start of "
                   "the machine settles where the machine does\n"},
      {87, "0.5", " ERROR in saturation data\n First point need to be 0,0 and Second point\n"},
      {6, "0.0", " INDUCMC: data out of range: X(1) = 0.0\n"},
      {6, "-1.0", " INDUCMC: data out of range: X(1) = -1.0\n"},
      {6, "1.0E-320", " INDUCMC: data out of range: X(1) = 1.0E-320\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string text;
    for (const std::string& l : written) text += l + "\n";
    testio::write_file(snapshot, text);
    edit_stored(snapshot, "!STOR:", c.slot, c.value);
    testsupport::reset_data_model();
    pages();
    const std::string log = testsupport::make_temp_dir() + "out.txt";
    EXPECT_EXIT(fixture_runs::run_logged(restart, log), ::testing::ExitedWithCode(1), "");
    expect_ended_by(testsupport::read_file(log), c.out, "INDUCMC");
  }
  std::string text;
  for (const std::string& l : written) text += l + "\n";
  testio::write_file(snapshot, text);
  testsupport::reset_data_model();
  pages();
  testio::Console console(restart);
  korva(false, false);
  EXPECT_NE(console.out().find("This run is 100% complete."), std::string::npos) << console.out();
  EXPECT_EQ(console.out().find("***ERROR**"), std::string::npos) << console.out();
}

// The configured form takes its data from the configuration store, which
// the snapshot holds: its inertia (value 21) edited to 0, or to 0.03 s (the
// start check's refusal, as in the data-file form), its magnetising
// reactance (value 6) edited to -1, and sqrt(3) / V (value 19) edited to
// 1e4, a rated voltage below 0.001 kV, are refused on the restart's first
// step.
TEST_F(InductionStart, ARestartOfTheConfiguredFormRefusesWhatSetUpRefuses) {
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("machines", fixture));
  timing("5E-4", "0.5")();
  const Machine fixture_machine{0.01, 0.02, 3.0, 0.1, 0.12, 1.0};
  const auto pages = [&] {
    probe::hooks.dsdyn_begin = [&] { fixture_machine.cfg(); };
    walk_pages([this] {
      source();
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, 0.05);
    });
  };
  pages();
  {
    testio::Console console("0\n1\n0.25\nsnapIM\ninduction_cfg.map\n1\n0\n0\n");
    korva(false, false);
    ASSERT_NE(console.out().find("This run is 100% complete."), std::string::npos) << console.out();
  }
  const std::vector<std::string> written = testio::read_lines("snapIM.snp");
  struct Case {
    int value;
    const char* edited;
    const char* out;
  };
  const Case cases[] = {
      {21, "0.0", " ***ERROR** Data out of range: M\n"},
      {21, "0.03", " ***ERROR** Time step 0.0005 s beyond 0.0004184 s, the largest at which a start of "
                   "the machine settles where the machine does\n"},
      {6, "-1.0", " ***ERROR** Data out of range: X(1) = -1.0\n"},
      {19, "10000.0", " ***ERROR** Unrealistic rated voltage\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edited);
    std::string text;
    for (const std::string& l : written) text += l + "\n";
    testio::write_file("snapIM.snp", text);
    edit_stored("snapIM.snp", "!RTCF:", c.value, c.edited);
    testsupport::reset_data_model();
    pages();
    const std::string log = testsupport::make_temp_dir() + "out.txt";
    EXPECT_EXIT(fixture_runs::run_logged("1\n0\n0\n1\n0\n0\nsnapIM\n0.25\n", log), ::testing::ExitedWithCode(1), "");
    expect_ended_by(testsupport::read_file(log), c.out, "INDUCMC");
  }
}

// The run-time accounts of the speed's swings are run state. F after a
// 0.15 s supply fault at 105 us keeps reversing by more than 1 pu (count
// in value 74 of the store): a snapshot taken while the count builds
// restarts to the same end, at the same step with the same lines. D
// through an 8 % resistive supply at 630 us keeps a swing of 0.15 pu
// (account in value 73) and warns once at about 1.8 s: a snapshot taken
// after the warning restarts without a second one, though the swing goes
// on 2.5 s, long enough to count to the warning afresh. A snapshot of an
// earlier build, without the account (0), starts it afresh: F's restart
// runs on past its end to its finish, and D's warns once more; one that
// holds the warning beside a flux growth being followed does not. (D's
// start check through its supply refuses 630 us: a current-source branch
// that injects nothing at its terminal leaves that check on a stiff supply.)
TEST_F(InductionStart, ARestartCarriesTheSwingAccounts) {
  struct Case {
    const char* study;
    double step;
    const char* snap;
    const char* on;  // the time the restart runs on
    int value;
    bool warns;  // a lasting swing, else the 1 pu guard's end
  };
  const Case cases[] = {
      {"F, supply at 0 for 0.15 s", 105e-6, "1.8", "0.5", 74, false},
      {"D, start through 8 % R", 630e-6, "1.9", "2.5", 73, true},
  };
  const std::string warning = " ***WARN*** Speed swinging by ";
  const std::vector<machine_sweep::Study> population = machine_sweep::im_population(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.study);
    const auto it = std::find_if(population.begin(), population.end(),
                                 [&c](const machine_sweep::Study& s) { return s.name == c.study && !s.m.data_file; });
    ASSERT_NE(it, population.end());
    machine_sweep::Study study = *it;
    study.finish = 2.3;
    testio::TempDir dir;
    machine_sweep::write_im_case(study, c.step);
    if (c.warns) machine_sweep::add_idle_source_branch();
    machine_sweep::Outcome outcome;
    machine_sweep::Recorder rec{&outcome, &study, 0.0};
    const auto run = [&](const std::string& dialog, int code) {
      return walked_run([&] { machine_sweep::set_im_hooks(study, rec); }, dialog, code);
    };
    const auto ended = [&](const std::string& dialog) {
      const std::string out = run(dialog, 1);
      const std::size_t at = out.find(" ***ERROR** Speed swinging");
      return at == std::string::npos ? out : out.substr(at, out.find("\n", out.find("\n", at) + 1) - at);
    };
    const auto finished = [&](const std::string& dialog, int warnings) {
      const std::string out = run(dialog, 0);
      EXPECT_NE(out.find("This run is 100% complete."), std::string::npos) << out;
      EXPECT_EQ(out.find("***ERROR**"), std::string::npos) << out;
      EXPECT_EQ(testio::count(out, warning), warnings) << out;
    };
    const std::string first = std::string("0\n1\n") + c.snap + "\nsnapIM\ncase.map\n1\n0\n0\n";
    const std::string restart = std::string("1\n0\n0\n1\n0\n0\nsnapIM\n") + c.on + "\n";
    if (c.warns) {
      finished(first, 1);
      finished(restart, 0);
    } else {
      const std::string end = ended(first);
      ASSERT_EQ(end.rfind(" ***ERROR** Speed swinging", 0), 0u) << end;
      EXPECT_EQ(ended(restart), end);
    }
    edit_stored("snapIM.snp", "!STOR:", c.value, "0.0");
    finished(restart, c.warns ? 1 : 0);
    if (!c.warns) continue;
    // Warned, and a growth of the flux integration being followed in the
    // same slot: once the growth is gone the warning still stands.
    edit_stored("snapIM.snp", "!STOR:", c.value, "-1024.01");
    finished(restart, 0);
  }
}

}  // namespace
