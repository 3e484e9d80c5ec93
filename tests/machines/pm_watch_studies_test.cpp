// Permanent-magnet machines in the studies that measure their interface
// watches: run-ups from rest into a fault and into heavy loads (sound:
// they run to their end, their torque as the 5 us run's), and zero-sequence
// runaways as the speed runs down or reverses (ended before they pass ten
// times the crest voltage).
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "pm_studies.h"
#include "support/machine_sweep.h"
#include "support/snapshot_halves.h"

namespace {

using namespace pm_studies;

constexpr double kCrest = 11.0 * 0.816496580927726;  // kV, phase to ground

// Run-ups from rest into a fault of the three phases to ground for the
// first 20 ms (121 ohm load) and into heavy star loads (2 and 3 pu): the
// d/q currents rise with the speed a little slower at each level, which
// ended these at 1.4-4 ms (steps within the zero sequence's limits, 65 us
// for the configured forms' 1 pu interface and 79.7 us for the data-file
// form). They run to 30 ms, their d/q chains two rises
// or more short of the five that end a run, their torque's peak within 1 %
// of the 5 us run's.
TEST(PmWatchStudies, RunUpsIntoAFaultOrAHeavyLoadRunToTheirEnd) {
  struct Row {
    Form form;
    double step, ramp;
    const char* load;
    double fault;  // ohm, 0 for none
  };
  const Row rows[] = {
      {Form::data_file, 50e-6, 0.1, "121", 0.01},  {Form::data_file, 50e-6, 0.05, "121", 0.1},
      {Form::pmmac1, 50e-6, 0.05, "121", 0.001},   {Form::pmmac2, 50e-6, 0.1, "121", 0.01},
      {Form::pmmac1, 40e-6, 0.015, "6.05", 0.0},   {Form::pmmac2, 50e-6, 0.03, "4.03", 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(form_name(r.form)) + ", " + std::to_string(r.step * 1e6) + " us, ramp " +
                 std::to_string(r.ramp) + " s, " + r.load + " ohm, fault " + std::to_string(r.fault));
    Study s{r.form, r.step, 0.03, r.load, r.load, r.load, ramp_up(r.ramp), r.fault, 0.02, 0.0, r.fault > 0.0 ? 3 : 0};
    const Outcome o = run_study(s);
    EXPECT_TRUE(o.done) << o.error;
    EXPECT_NEAR(o.t, 0.03, 0.5 * r.step);
    EXPECT_LE(o.dq, 3);
    s.step = 5e-6;
    const Outcome fine = run_study(s);
    ASSERT_TRUE(fine.done) << fine.error;
    EXPECT_NEAR(o.te_peak / fine.te_peak, 1.0, 0.01);
  }
}

// Zero-sequence runaways beyond the limit of the unbalanced star of 12.1,
// 24.2 and 48.4 ohm, as the speed runs down or reverses: the data-file
// form at 500 us (at a steady 1 pu it ends at 0.4515 s) run down from 1 pu
// at 0.1 s over 0.5 s to 0.02 pu, alone (it ran to 0.537 s) and with a
// fault of phase a from 0.6 to 0.7 s; the configured forms at 300 us run
// down to 0.02 or 0.05 pu and held, where the slow rotation modulates the
// rises (the 0.02 pu run went on to the 1,000 pu bound at 1.98 s); the
// data-file form reversed from 1 to -1 pu (it ran to 0.8 s, 22 times the
// crest). Each ends before its finish, below 10 times the crest voltage;
// the run-down by 0.45 s.
TEST(PmWatchStudies, ZeroSequenceRunawaysEndAsTheSpeedRunsDownOrReverses) {
  const auto reversal = [](double t) { return t < 0.05 ? 1.0 : t < 0.45 ? 1.0 - 2.0 * (t - 0.05) / 0.4 : -1.0; };
  struct Row {
    const char* what;
    Study study;
    double by;  // s
  };
  const Row rows[] = {
      {"run-down", {Form::data_file, 500e-6, 1.1, "12.1", "24.2", "48.4", run_down(0.1, 0.5, 0.02)}, 0.45},
      {"run-down, phase-a fault",
       {Form::data_file, 500e-6, 1.0, "12.1", "24.2", "48.4", run_down(0.1, 0.5, 0.02), 0.5, 0.7, 0.6, 1},
       0.45},
      {"pmmac1 held at 0.02 pu", {Form::pmmac1, 300e-6, 1.3, "12.1", "24.2", "48.4", run_down(0.1, 0.5, 0.02)}, 1.3},
      {"pmmac2 held at 0.02 pu", {Form::pmmac2, 300e-6, 1.3, "12.1", "24.2", "48.4", run_down(0.1, 0.5, 0.02)}, 1.3},
      {"pmmac2 held at 0.05 pu", {Form::pmmac2, 300e-6, 1.3, "12.1", "24.2", "48.4", run_down(0.1, 0.5, 0.05)}, 1.3},
      {"reversal", {Form::data_file, 500e-6, 0.95, "12.1", "24.2", "48.4", reversal}, 0.95},
  };
  for (const Row& r : rows) {
    const Outcome o = run_study(r.study);
    EXPECT_FALSE(o.done) << r.what;
    EXPECT_NE(o.error.find("Zero-sequence current and voltage growing"), std::string::npos) << r.what << o.error;
    EXPECT_LT(o.t, r.by) << r.what;
    EXPECT_LT(o.v_peak, 10.0 * kCrest) << r.what;
    if (&r == rows) {
      EXPECT_EQ(o.error,
                " ***ERROR** Zero-sequence current and voltage growing at a steady rate (doubling every 236 steps), "
                "at t = 0.41850000 s");
    }
  }
}

// A runaway that ends early: with `message`, before `by`, below ten times
// the crest, or twice the 5 us run's peak where a fault drives it higher.
struct EarlyEnd {
  const char* what;
  Study study;
  double by;     // s
  bool faulted;  // judged against the 5 us run's peak too
};
void expect_early_ends(std::span<const EarlyEnd> rows, const char* message) {
  for (const EarlyEnd& r : rows) {
    const Outcome o = run_study(r.study);
    EXPECT_FALSE(o.done) << r.what;
    EXPECT_NE(o.error.find(message), std::string::npos) << r.what << o.error;
    EXPECT_LT(o.t, r.by) << r.what;
    double bound = 10.0 * kCrest;
    if (r.faulted) {
      Study fine = r.study;
      fine.step = 5e-6;
      const Outcome ref = run_study(fine);
      ASSERT_TRUE(ref.done) << r.what << ref.error;
      bound = std::max(bound, 2.0 * ref.v_peak);
    }
    EXPECT_LT(o.v_peak, bound) << r.what;
  }
}

// Runaways of the light load (121 ohm) at long steps end before their
// terminal voltage passes ten times the crest, or twice the 5 us run's
// peak where a fault drives it higher: pmmac1 at 300 us, its d/q currents
// doubling every 13 steps from the working point (ended at their fifth
// doubling, 198 kV at 22.8 ms); the data-file form at 500 us, doubling
// every 72 steps (left to the zero sequence: 167 kV at 0.21 s); pmmac1 run
// up over 0.05 s into a three-phase fault cleared at 20 ms, at 300 us, its
// zero sequence rising two levels a rise (833 kV at 44 ms).
TEST(PmWatchStudies, LightLoadRunawaysEndBeforeTheyShow) {
  const auto one = [](double) { return 1.0; };
  const EarlyEnd rows[] = {
      {"pmmac1, 300 us", {Form::pmmac1, 300e-6, 0.05, "121", "121", "121", one}, 0.016, false},
      {"pmmachine, 500 us", {Form::data_file, 500e-6, 0.3, "121", "121", "121", one}, 0.15, false},
      {"pmmac1, 300 us, run-up into a fault",
       {Form::pmmac1, 300e-6, 0.06, "121", "121", "121", ramp_up(0.05), 0.001, 0.02, 0.0, 3}, 0.037, true},
  };
  expect_early_ends(rows, "Stator d- and q-axis currents growing");
}

// Runaways that end a rise or more earlier than they did. pmmac1 run up over
// 0.1 s into a three-phase fault cleared at 20 ms, at 300 us: its d/q
// currents chain from the clearing on, while its zero sequence, shorted by
// the fault, runs away from rounding at 5 steps a level; both watches one
// rise short end it at 39 ms, 171 kV (it ended at the zero sequence's
// chain: 42.6 ms, 255 kV, beyond twice the 5 us run's peak). Zero-sequence runaways at full speed
// whose rises keep their pace within 1/32 end at their third rise: pmmac1
// on the unbalanced star after a three-phase fault cleared at 0.15 s
// (kicked near the crest, then 564 steps a level: 0.864 s, 166 kV) and
// reversed from 1 to -1 pu (1.302 s, 161 kV).
TEST(PmWatchStudies, RunawaysInBothWatchesOrAtASteadyPaceEndEarlier) {
  const auto one = [](double) { return 1.0; };
  const auto reversal = [](double t) { return t < 0.1 ? 1.0 : t < 0.5 ? 1.0 - 2.0 * (t - 0.1) / 0.4 : -1.0; };
  const EarlyEnd rows[] = {
      {"pmmac1, run-up into a fault",
       {Form::pmmac1, 300e-6, 0.06, "121", "121", "121", ramp_up(0.1), 0.001, 0.02, 0.0, 3}, 0.04, true},
      {"pmmac1, three-phase fault at 1 pu",
       {Form::pmmac1, 300e-6, 0.9, "12.1", "24.2", "48.4", one, 0.01, 0.15, 0.1, 3}, 0.75, false},
      {"pmmac1, reversal", {Form::pmmac1, 300e-6, 1.4, "12.1", "24.2", "48.4", reversal}, 1.2, false},
  };
  expect_early_ends(rows, "Zero-sequence current and voltage growing");
}

// Zero-sequence runaways of the data-file form whose rises are modulated,
// at a steady speed, end on their envelope over 20 ms: the unbalanced star
// at 500 us run up to 1.5 pu over 0.1 s (its rises formed no chain: it ran
// to 0.537 s, 469 kV, 52 times the crest; now 0.319 s), and run up over 2 s
// to 1 pu (2.2635 s, 186 kV; now 1.7395 s).
TEST(PmWatchStudies, ZeroSequenceRunawaysWhoseRisesAreModulatedEndOnTheirEnvelope) {
  const auto over_speed = [](double t) { return t < 0.1 ? 1.0 : t < 0.2 ? 1.0 + 5.0 * (t - 0.1) : 1.5; };
  const EarlyEnd rows[] = {
      {"pmmachine, to 1.5 pu", {Form::data_file, 500e-6, 0.6, "12.1", "24.2", "48.4", over_speed}, 0.33, false},
      {"pmmachine, run-up over 2 s", {Form::data_file, 500e-6, 2.3, "12.1", "24.2", "48.4", ramp_up(2.0)}, 1.75,
       false},
  };
  expect_early_ends(rows, "Zero-sequence current at a steady speed, its peak over 20 ms growing by a factor ");
}

// A d/q runaway whose pace moves at a fault's clearing: pmmac1 and pmmac2
// run up over 0.05 s into a three-phase fault of 0.1 ohm cleared at 0.1 s,
// at 300 us, light load. After the clearing the currents double every 8
// steps, then every 13 from four times the working point's; the second
// rise at that pace ends the run at 0.1146 s, 112 kV (it ran a rise on, to
// 0.1185 s and 201 kV, beyond twice the 5 us run's peak of 76 kV). Into
// 0.01 ohm the paces after the clearing are 7, 7, 12 and 14 steps: the 14,
// slower than the 12 but where the pace has just moved by more than a half,
// ends the run at 0.1128 s, 117 kV (it ran a rise on, to 0.1164 s and
// 196 kV, beyond twice the 5 us run's peak of 95 kV).
TEST(PmWatchStudies, ADqRunawayWhosePaceMovesAtAClearingEndsAtItsSecondSteadyRise) {
  const EarlyEnd rows[] = {
      {"pmmac1", {Form::pmmac1, 300e-6, 0.13, "121", "121", "121", ramp_up(0.05), 0.1, 0.1, 0.0, 3}, 0.116, true},
      {"pmmac2", {Form::pmmac2, 300e-6, 0.13, "121", "121", "121", ramp_up(0.05), 0.1, 0.1, 0.0, 3}, 0.116, true},
      {"pmmac1, 0.01 ohm", {Form::pmmac1, 300e-6, 0.13, "121", "121", "121", ramp_up(0.05), 0.01, 0.1, 0.0, 3},
       0.1135, true},
      {"pmmac2, 0.01 ohm", {Form::pmmac2, 300e-6, 0.13, "121", "121", "121", ramp_up(0.05), 0.01, 0.1, 0.0, 3},
       0.1135, true},
  };
  expect_early_ends(rows, "Stator d- and q-axis currents growing");
}

// Value k of the snapshot's store of reals, replaced by `value`; the value it held.
std::string replace_stored(const std::string& file, int k, const std::string& value) {
  std::vector<std::string> lines = testio::read_lines(file);
  std::size_t at = 0;
  while (at < lines.size() && lines[at].find("!STORF:") == std::string::npos) ++at;
  int seen = 0;
  for (++at; at < lines.size(); ++at) {
    std::string& line = lines[at];
    for (std::size_t p = 0; (p = line.find_first_not_of(' ', p)) != std::string::npos;) {
      const std::size_t end = std::min(line.find(' ', p), line.size());
      if (++seen == k) {
        const std::string held = line.substr(p, end - p);
        line.replace(p, end - p, value);
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        testio::write_file(file, text);
        return held;
      }
      p = end;
    }
  }
  return "";
}

// The run-down runaway of pmmac1 on the unbalanced star at 300 us, held at
// 0.02 pu, restarted half way (0.65 s) from a snapshot whose watch slot an
// earlier build wrote (a whole number): the counts start afresh at the low
// speed. Judged against that speed, the slow rotation's modulated rises
// formed no chain and the restart ran to its finish at 34 times the crest;
// judged against the rated speed it ends, at 1.18 s and 17 times the crest
// (the straight run: 0.886 s, 4.4 times).
TEST(PmWatchStudies, ARunawayRestartedFromAnEarlierBuildsSlotEnds) {
  namespace ms = machine_sweep;
  const std::vector<ms::Study> population = ms::pm_population(false);
  const auto it = std::find_if(population.begin(), population.end(), [](const ms::Study& s) {
    return s.family == "PM run-down" && s.name == "pmmac1, unbalanced, to 0.02 pu over 0.5 s, held";
  });
  ASSERT_NE(it, population.end());
  const ms::Study& study = *it;
  const double step = 300e-6, half = snapshot_halves::half_way(study.finish, step);
  testio::TempDir dir;
  ms::write_pm_case(study, step);
  const std::string first = snapshot_halves::first_answers("case.map", half);
  ASSERT_TRUE(snapshot_halves::run_first_half("", {}, first, "first.txt", [&] {
    if (!std::freopen("first.txt", "w", stdout)) std::_Exit(4);
    testsupport::reset_data_model();
    static ms::Outcome o;
    static ms::Recorder rec{&o, &study, 0.0};
    ms::set_pm_hooks(study, true, rec, half);
    ms::run_engine(first);
  }));
  // The machine's store is the only one: its watch slot is value 10, a
  // number of 2^513 or more where this build wrote it.
  const std::string held = replace_stored("snapF.snp", 10, "12345.0");
  ASSERT_GE(std::strtod(held.c_str(), nullptr), 0x1p513) << held;

  auto* o = static_cast<ms::Outcome*>(
      mmap(nullptr, sizeof(ms::Outcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  *o = ms::Outcome{};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("restart.txt", "w", stdout)) std::_Exit(4);
    testsupport::reset_data_model();
    ms::Recorder rec{o, &study, 0.0};
    rec.from = half;
    ms::set_pm_hooks(study, true, rec);
    ms::run_engine(snapshot_halves::restart_answers(study.finish - half));
    std::_Exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string log = testsupport::read_file("restart.txt");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << log;
  EXPECT_NE(log.find("Zero-sequence current and voltage growing"), std::string::npos) << log;
  EXPECT_GT(o->t_begun, half);
  EXPECT_LT(o->t_begun, study.finish);
  EXPECT_LT(o->t_begun, 1.2);
  EXPECT_LT(o->peak_v_after, 20.0 * kCrest) << o->t_begun;
  munmap(o, sizeof(ms::Outcome));
}

// The measurements behind the tables of the tests below (run by hand).
TEST(PmWatchStudies, DISABLED_Measure) {
  std::printf("run-ups into a three-phase fault for the first 20 ms, 121 ohm\n");
  int most_dq = 0, most_zero = 0;
  // One line a run against its 5 us run; the largest chains of the runs that ended normally.
  const auto report = [&](const char* what, double step, const Outcome& ref, const Outcome& o) {
    if (o.done) most_dq = std::max(most_dq, o.dq), most_zero = std::max(most_zero, o.zero);
    std::printf("%s %3.0f us: %s t %.5f te %.4f (5us %.4f, %+.2f%%) peak %.3f (%.3f) chains %d/%d at %d %s\n", what,
                step * 1e6, o.done ? "END " : "STOP", o.t, o.te, ref.te,
                100.0 * (o.te - ref.te) / std::max(std::abs(ref.te), 1e-9), o.te_peak, ref.te_peak, o.zero, o.dq,
                o.dq_level, o.error.c_str());
    std::fflush(stdout);
  };
  for (const Form f : {Form::data_file, Form::pmmac1, Form::pmmac2})
    for (const double ramp : {0.05, 0.1, 0.3})
      for (const double r : {0.001, 0.01, 0.1}) {
        Study s{f, 5e-6, 0.1, "121", "121", "121", ramp_up(ramp), r, 0.02, 0.0, 3};
        const Outcome ref = run_study(s);
        for (const double step : {30e-6, 50e-6, 90e-6, 120e-6}) {
          s.step = step;
          char what[64];
          std::snprintf(what, sizeof what, "%-9s ramp %.2f r %.3f", form_name(f), ramp, r);
          report(what, step, ref, run_study(s));
        }
      }
  std::printf("run-ups into heavy loads\n");
  for (const Form f : {Form::pmmac1, Form::pmmac2})
    for (const char* load : {"6.05", "4.03"})
      for (const double ramp : {0.015, 0.03}) {
        Study s{f, 5e-6, 0.1, load, load, load, ramp_up(ramp)};
        const Outcome ref = run_study(s);
        for (const double step : {40e-6, 50e-6}) {
          s.step = step;
          char what[64];
          std::snprintf(what, sizeof what, "%-9s %s ohm ramp %.3f", form_name(f), load, ramp);
          report(what, step, ref, run_study(s));
        }
      }
  std::printf("most chains in sound runs: zero %d, d/q %d\n", most_zero, most_dq);
  std::printf("runaways as the speed runs down\n");
  const auto show = [](const char* what, const Outcome& o) {
    std::printf("%-50s %s t %.5f peak %.1f kV (%.1f crests) chains %d/%d %s\n", what, o.done ? "END " : "STOP",
                o.t, o.v_peak, o.v_peak / kCrest, o.zero, o.dq, o.error.c_str());
    std::fflush(stdout);
  };
  show("run-down 500 us",
       run_study({Form::data_file, 500e-6, 1.1, "12.1", "24.2", "48.4", run_down(0.1, 0.5, 0.02)}));
  show("run-down 500 us, fault a 0.6-0.7",
       run_study({Form::data_file, 500e-6, 1.0, "12.1", "24.2", "48.4", run_down(0.1, 0.5, 0.02), 0.5, 0.7, 0.6,
                  1}));
  show("constant 1 pu",
       run_study({Form::data_file, 500e-6, 1.0, "12.1", "24.2", "48.4", [](double) { return 1.0; }}));
  for (const Form f : {Form::pmmac1, Form::pmmac2})
    for (const double to : {0.02, 0.05}) {
      char what[80];
      std::snprintf(what, sizeof what, "%s 300 us down to %.2f", form_name(f), to);
      show(what, run_study({f, 300e-6, 2.0, "12.1", "24.2", "48.4", run_down(0.1, 0.5, to)}));
    }
  const auto reversal = [](double t) { return t < 0.05 ? 1.0 : t < 0.45 ? 1.0 - 2.0 * (t - 0.05) / 0.4 : -1.0; };
  show("pmmachine 500 us reversal",
       run_study({Form::data_file, 500e-6, 0.95, "12.1", "24.2", "48.4", reversal}));
}

}  // namespace
