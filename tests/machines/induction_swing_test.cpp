// An induction machine whose speed keeps swinging by its rated value after
// a supply fault, at a step its start check accepts, ends with a message;
// at a small step the same study swings for a few cycles and settles. One
// that keeps a smaller swing through a supply impedance warns once and runs
// on, while a swing that dies out, or one a pulsating load drives, runs to
// its end without a word.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/machine_sweep.h"

namespace {

using namespace machine_sweep;

constexpr const char* kWarning = " ***WARN*** Speed swinging by ";
// F through an 8 % resistive supply at 100 us warns at 1.86 s.
constexpr double kFFinish = 2.3;
constexpr const char* kFSwing = "Speed swinging by 0.106";
constexpr const char* kFWarnedAt = ", at t = 1.85";

// The sweep keeps only a run's error lines: each child's whole output goes
// to <folder>/<job>.txt here instead.
struct Logs {
  std::string folder = testsupport::make_temp_dir();
  std::function<void()> prepare() const {
    return [f = folder] {
      testsupport::reset_data_model();
      testsupport::stdout_to_file(f + std::filesystem::current_path().filename().string() + ".txt");
    };
  }
  std::string of(std::size_t job) const { return testsupport::read_file(folder + std::to_string(job) + ".txt"); }
};

TEST(InductionSwing, ASwingThatLastsEndsTheRunOneThatDiesOutDoesNot) {
  std::vector<Study> studies;
  for (const Study& s : im_population(false))
    if (s.name == "F, supply at 0 for 0.15 s" && !s.m.data_file) studies.push_back(s);
  ASSERT_EQ(studies.size(), 1u);
  // 105 us: 0.9 of the step the start check names for F.
  studies[0].reference_step = 20e-6;
  studies[0].steps = {20e-6, 105e-6};
  studies[0].finish = 2.3;
  const std::vector<Row> rows = sweep(studies, 2, 100.0, [] { testsupport::reset_data_model(); });
  ASSERT_EQ(rows.size(), 2u);
  SCOPED_TRACE(describe(rows[0]));
  SCOPED_TRACE(describe(rows[1]));
  // The small step runs to its end (it is its own reference, so no more is judged of it).
  EXPECT_EQ(rows[0].run.status, 0);
  EXPECT_STREQ(verdict_name(rows[1].verdict), "ended");
  const std::string message = rows[1].run.message;
  EXPECT_NE(message.find("Speed swinging"), std::string::npos) << message;
  EXPECT_NE(message.find("at t ="), std::string::npos) << message;
  EXPECT_NE(message.find("time step"), std::string::npos) << message;
  // Reclosed at 1.29 s: ended within a second of it.
  EXPECT_GT(rows[1].run.t_end, 1.29);
  EXPECT_LT(rows[1].run.t_end, 2.29);
  EXPECT_NE(message.find("0.000105 s"), std::string::npos) << message;
}

// D started through an 8 % resistive supply swings at 21 Hz as it settles.
// At 20 us the swing dies out by a fifth a cycle, at 300 us more slowly;
// its start check through the supply refuses the steps at which it keeps
// it. F through the same supply swings at 23 Hz, its own mode dying out
// slowly (0.95 a cycle at 10 us); its check refuses 100 us, at which it
// keeps 0.1 pu for good, but with a branch of another model at its
// terminal the check cannot take its supply and judges it on a stiff one:
// then the run warns once, at about 1.86 s, and goes on to its end. At
// 100 us a load pulsating between 0.1 and 0.9 pu at 20 Hz drives a lasting
// swing of 0.06 pu, which runs to its end unwarned. The data-file form
// warns at 100 us as the configured one does.
TEST(InductionSwing, ASwingThatKeepsItsSizeWarnsOnceOneThatDiesOrIsDrivenDoesNot) {
  std::vector<Study> studies;
  for (const std::string name : {"D, start through 8 % R", "F, start through 8 % R"})
    for (const Study& s : im_population(false))
      if (s.name == name && !s.m.data_file) studies.push_back(s);
  ASSERT_EQ(studies.size(), 2u);
  studies[0].finish = 2.3;
  studies[1].finish = kFFinish;
  studies[1].edit = add_idle_source_branch;
  Study pulsating = studies[0];
  pulsating.name = "D, pulsating load";
  pulsating.m.supply_r = 0.0;
  pulsating.finish = 3.0;
  pulsating.m.tm = constant(0.5);
  for (double t = 0.6; t < pulsating.finish; t += 0.025)
    pulsating.m.tm.points.push_back({t, std::fmod(t + 1e-9, 0.05) < 0.025 ? 0.1 : 0.9});
  studies.push_back(pulsating);
  Study data_file = studies[1];
  data_file.m.data_file = true;
  studies.push_back(data_file);
  const std::vector<Job> jobs = {{&studies[0], 20e-6, true},  {&studies[0], 300e-6, true},
                                 {&studies[1], 100e-6, true}, {&studies[2], 100e-6, true},
                                 {&studies[3], 100e-6, true}};
  const Logs logs;
  const std::vector<Outcome> runs = run_jobs(jobs, 2, 100.0, logs.prepare());
  ASSERT_EQ(runs.size(), 5u);
  std::string seen;
  for (std::size_t k = 0; k < runs.size(); ++k)
    seen += describe({jobs[k].study, jobs[k].step, Verdict::sound, runs[k], runs[k], runs[0]}) + "\n";
  SCOPED_TRACE(seen);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(k);
    const std::string log = logs.of(k);
    EXPECT_EQ(runs[k].status, 0) << log;
    EXPECT_NEAR(runs[k].t_end, jobs[k].study->finish, jobs[k].step) << log;
    EXPECT_EQ(testio::count(log, kWarning), k == 2 || k == 4 ? 1 : 0) << log;
  }
  EXPECT_LT(std::abs(runs[1].end_w - runs[0].end_w), 0.02);
  // The swing named, where and when it is, and what shows whose it is.
  const std::string log = logs.of(2);
  const std::size_t at = log.find(kWarning);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string warning = log.substr(at, log.find('\n', log.find('\n', at) + 1) - at);
  EXPECT_NE(warning.find(kFSwing), std::string::npos) << warning;
  EXPECT_NE(warning.find("for good (64 swings, none dying out, the last from "), std::string::npos) << warning;
  EXPECT_NE(warning.find(kFWarnedAt), std::string::npos) << warning;
  EXPECT_NE(warning.find("time step 0.0001 s:\n ***WARN*** a run at 2.0E-05 s or less shows whether the "
                         "swing is the machine's own (hunting against its supply) or the step's"),
            std::string::npos)
      << warning;
  // It keeps swinging to its end.
  EXPECT_GT(runs[2].end_w_hi - runs[2].end_w_lo, 0.05);
  EXPECT_GT(runs[3].end_w_hi - runs[3].end_w_lo, 0.05);
  // The data-file form keeps its account in its own block: warned alike.
  EXPECT_NE(logs.of(4).find(warning), std::string::npos) << logs.of(4);
}

// random 2 of the sweep, started through an 8 % resistive supply, hunts
// against it at any step: at 10 us as at 500 us its speed swings by
// 0.45-0.51 pu at 14 Hz for good, after growing from its start. At 20 us
// such a swing is not judged, so the run the lasting-swing warning sends a
// user to runs to its end unwarned and shows the swing as the machine's
// own. At 50 us the count reaches its end at 3.74 s: a warning, and the run
// goes on hunting.
TEST(InductionSwing, AMachineThatHuntsOnItsOwnRunsToItsEnd) {
  std::vector<Study> studies;
  for (const Study& s : im_population(false))
    if (s.name == "random 2, start through 8 % R" && !s.m.data_file) studies.push_back(s);
  ASSERT_EQ(studies.size(), 1u);
  studies[0].finish = 4.0;
  const std::vector<Job> jobs = {{&studies[0], 20e-6, true}, {&studies[0], 50e-6, true}};
  const Logs logs;
  const std::vector<Outcome> runs = run_jobs(jobs, 2, 100.0, logs.prepare());
  ASSERT_EQ(runs.size(), 2u);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(describe({&studies[0], jobs[k].step, Verdict::sound, runs[k], runs[k], runs[0]}));
    const std::string log = logs.of(k);
    EXPECT_EQ(runs[k].status, 0) << log;
    EXPECT_NEAR(runs[k].t_end, 4.0, jobs[k].step);
    EXPECT_GT(runs[k].end_w_hi - runs[k].end_w_lo, 0.4);
    EXPECT_LT(runs[k].end_w_lo, 0.8);
    EXPECT_GT(runs[k].end_w_hi, 1.2);
    EXPECT_EQ(testio::count(log, kWarning), k == 0 ? 0 : 1) << log;
  }
  EXPECT_NE(logs.of(1).find(", at t = 3.7"), std::string::npos) << logs.of(1);
}

}  // namespace
