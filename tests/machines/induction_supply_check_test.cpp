// The induction machine's start check through the network its terminals
// see: machine D started through an 8 % resistive supply keeps a swing of
// the step at 573 and 630 us, and settles at 25 us and 500 us. Through the
// supply its check refuses 630 us, naming the supply and a step at which
// that start settles, and refuses a step at which machine F's slowly dying
// swing lasts; a stiff supply, or a subsystem the reduction cannot take,
// is judged as on a stiff supply.
#include <algorithm>
#include <string>

#include "machine_cases.h"
#include "support/machine_sweep.h"

namespace {

using namespace machine_cases;
using fixture_runs::edit_stored;

class InductionSupplyCheck : public MachineCases {
 protected:
  // D's study (or `machine`'s) started through `supply_r` (pu), run to `finish`.
  static machine_sweep::Study d_study(double supply_r, double finish, const std::string& machine = "D") {
    const std::vector<machine_sweep::Study> population = machine_sweep::im_population(false);
    const auto it = std::find_if(population.begin(), population.end(), [&](const machine_sweep::Study& s) {
      return s.name == machine + ", start through 8 % R" && !s.m.data_file;
    });
    EXPECT_NE(it, population.end());
    machine_sweep::Study study = it == population.end() ? machine_sweep::Study{} : *it;
    study.m.supply_r = supply_r;
    study.finish = finish;
    return study;
  }
  // The study's case run on the console with `dialog` in a child that
  // exits with `code`; the console's output.
  std::string run(const machine_sweep::Study& study, const std::string& dialog, int code) {
    machine_sweep::Outcome outcome;
    machine_sweep::Recorder rec{&outcome, &study, 0.0};
    return walked_run([&] { machine_sweep::set_im_hooks(study, rec); }, dialog, code);
  }
  // D (or `machine`) through `supply_r` at `step`, from set-up to
  // `finish`; `edit` changes the case files.
  std::string run_d(double supply_r, double step, double finish, int code,
                    const std::function<void()>& edit = {}, const std::string& machine = "D") {
    const machine_sweep::Study study = d_study(supply_r, finish, machine);
    testio::TempDir dir;
    machine_sweep::write_im_case(study, step);
    if (edit) edit();
    return run(study, fixture_runs::answers("case.map"), code);
  }
};

constexpr const char* kFirst = "the largest at which a start of the machine settles where the machine does";

// F's own swing through the same supply dies slowly (by e in 0.75 s), so
// its check judges how fast a swing dies at the step: at 100 us, where its
// run kept 0.08 pu for good, it keeps nearly all of it.
TEST_F(InductionSupplyCheck, ASwingThroughTheSupplyIsRefusedNamingItAndASettlingStep) {
  struct Case {
    const char* machine;
    double step;
    const char* refused;
    const char* swing;
  };
  const Case cases[] = {
      {"D", 630e-6, "Time step 0.00063 s beyond 0.00042",
       "(started from rest at rated voltage through the network's 0.0797 + j0.0000 pu at its terminals against "
       "0.5 pu of load, and after a supply interruption of 0.1 s, it settles "},
      {"F", 100e-6, "Time step 0.0001 s beyond 4.8",
       "(started from rest at rated voltage through the network's 0.0800 + j0.0000 pu at its terminals against "
       "0.5 pu of load, and after a supply interruption of 0.1 s, it keeps a swing of 0.07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    const std::string out = run_d(0.08, c.step, 0.05, 1, {}, c.machine);
    EXPECT_NE(out.find(c.refused), std::string::npos) << out;
    EXPECT_NE(out.find(kFirst), std::string::npos) << out;
    EXPECT_NE(out.find(c.swing), std::string::npos) << out;
    // At the step named, and at 25 us, the same study starts.
    const std::size_t from = out.find(" beyond ") + 8;
    ASSERT_NE(from, std::string::npos + 8) << out;
    const std::string named = out.substr(from, out.find(' ', from) - from);
    for (const double step : {std::stod(named), 25e-6}) {
      const std::string ok = run_d(0.08, step, 0.02, 0, {}, c.machine);
      EXPECT_EQ(ok.find("***ERROR**"), std::string::npos) << step << "\n" << ok;
      EXPECT_NE(ok.find("This run is 100% complete."), std::string::npos) << step << "\n" << ok;
    }
  }
}

// A restart's first step judges the step through the network as set-up
// does: D with an inertia of 0.3 s starts through the supply at 630 us; its
// snapshot, the inertia set to D's 0.08 s, is refused naming the supply.
TEST_F(InductionSupplyCheck, ARestartIsJudgedThroughTheSupplyAsSetUpIs) {
  machine_sweep::Study study = d_study(0.08, 0.5);
  study.m.mc.m = 0.3;
  testio::TempDir dir;
  machine_sweep::write_im_case(study, 630e-6);
  const std::string first = run(study, "0\n1\n0.25\nsnapIM\ncase.map\n1\n0\n0\n", 0);
  EXPECT_EQ(first.find("***ERROR**"), std::string::npos) << first;
  edit_stored("snapIM.snp", "!RTCF:", 21, "0.08");
  const std::string out = run(study, "1\n0\n0\n1\n0\n0\nsnapIM\n0.25\n", 1);
  EXPECT_NE(out.find(std::string("Time step 0.00063 s beyond 0.00042694 s, ") + kFirst), std::string::npos) << out;
  EXPECT_NE(out.find("through the network's 0.0797 + j0.0000 pu at its terminals against 0.5 pu of load"),
            std::string::npos)
      << out;
}

// On a stiff supply the check is the stiff one: 630 us starts, 1 ms is
// refused with the stiff start's text.
TEST_F(InductionSupplyCheck, AStiffSupplyIsJudgedAsBefore) {
  const std::string ok = run_d(0.0, 630e-6, 0.05, 0);
  EXPECT_EQ(ok.find("***ERROR**"), std::string::npos) << ok;
  const std::string out = run_d(0.0, 1e-3, 0.05, 1);
  EXPECT_NE(out.find(std::string("Time step 0.001 s beyond 0.00063731 s, ") + kFirst), std::string::npos) << out;
  EXPECT_NE(out.find("(started from rest at rated voltage against 0.5 pu of load, and after a supply "
                     "interruption of 0.1 s, it "),
            std::string::npos)
      << out;
}

// A current-source branch of another model at the machine's terminal (one
// that injects nothing) is beyond the reduction: the step is judged on a
// stiff supply, which accepts 630 us.
TEST_F(InductionSupplyCheck, ASubsystemTheReductionCannotTakeLeavesTheStiffCheck) {
  const std::string out = run_d(0.08, 630e-6, 0.05, 0, [] {
    machine_sweep::add_idle_source_branch();
  });
  EXPECT_EQ(out.find("***ERROR**"), std::string::npos) << out;
  EXPECT_NE(out.find("This run is 100% complete."), std::string::npos) << out;
}

}  // namespace
