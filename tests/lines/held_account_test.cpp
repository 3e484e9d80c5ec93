// The held account of a line set-up warned of: what it reads the line to
// hold is a sum of squares of the ends' state, each mode weighed by its own
// travel time only where the fit keeps the modes apart; a sound study of a
// warned line runs to its end with the records of a run that judges no
// line; a restart from a file that carries no verdict judges its lines by
// their net intake alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lines/balance_slots.h"
#include "lines/held_weights.h"
#include "lines/line_balance.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_tldyn.h"
#include "state/telmav3.h"
#include "support/checksum.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

using fixture_runs::replace_in;
namespace kl = kv::lines;

double slot(int k) { return e_tldyn::linebal(k + 1, 1); }

// The propagation at DC of two delay groups, split as a modal fit splits
// it (each group one mode of the transformation [1 1; 1 -1], gains 0.99 and
// 0.97), as a fit of close delays splits it (parts of 10.4 that cancel to
// 0.999 I), and a modal split off by the fit's error.
TEST(HeldMeasure, DelayGroupsAreWeighedApartOnlyWhereTheirSplitIsAProjector) {
  struct Row {
    const char* what;
    std::vector<std::vector<double>> m;
    bool apart;
  };
  const double a = 0.5 * 0.99, b = 0.5 * 0.97;
  const Row rows[] = {
      {"modal split", {{a, a, a, a}, {b, -b, -b, b}}, true},
      {"modal split off by 1e-3", {{a + 1e-3, a, a, a - 1e-3}, {b, -b, -b, b}}, true},
      {"close delays, cancelling parts", {{10.4, -9.9, -9.9, 10.4}, {-9.401, 9.9, 9.9, -9.401}}, false},
      {"singular sum", {{1.0, 1.0, 1.0, 1.0}, {0.0, 0.0, 0.0, 0.0}}, false},
  };
  for (const Row& r : rows) {
    const double d = kl::split_departure(r.m, 2);
    EXPECT_EQ(d <= kl::kProjectorTolerance, r.apart) << r.what << ": " << d;
  }
  // A FRE-DEP transformation: its modes apart while it is well
  // conditioned.
  const double t1[] = {1.0, 0.0, 0.0, 1.0}, t2[] = {1.0, 1.0, 1.0, 1.0 + 1e-11}, t3[] = {1.0, 2.0, 2.0, 4.0};
  EXPECT_NEAR(kl::transformation_condition(t1, 2), 1.0, 1e-15);
  EXPECT_GT(kl::transformation_condition(t2, 2), 1e11);
  EXPECT_FALSE(kl::transformation_condition(t3, 2) <= kl::kModalCondition);
}

// What a study of the real fixtures gives: its end, a checksum of every
// step's node voltages, its largest node voltage, the largest ratio of the
// held account's judged rise to its margin times its scale (1 ends the run),
// and the least held read.
struct Record {
  double time = 0.0, peak = 0.0, ratio = 0.0, least_held = 1e300;
  std::uint64_t sum = 0;
};

class HeldAccount : public fixture_runs::LineRuns {
 protected:
  void TearDown() override {
    kl::run_time_judgement = true;
    LineRuns::TearDown();
  }

  // Observes each step of the run into `r`.
  static void observe(Record& r, testsupport::Checksum& c) {
    probe::hooks.dsout = [&r, &c] {
      for (int i = 1; i <= e_s0::mbus(1); ++i) {
        c.num(e_s0::vdc(i, 1));
        r.peak = std::max(r.peak, std::abs(e_s0::vdc(i, 1)));
      }
      r.time = e_s1::time;
      if (slot(kl::kStarted) > 0.0) {
        r.least_held = std::min(r.least_held, slot(kl::kHeld));
        const double scale = std::max({slot(kl::kPeak), 0.25 * slot(kl::kHeld), slot(kl::kHeldAtLeast),
                                       1e-3 * slot(kl::kHeldMost)});
        if (scale > 0.0)
          r.ratio = std::max(r.ratio, (slot(kl::kSlowLess) - slot(kl::kLeast)) / (kl::kGrownMargin * scale));
      }
    };
  }

  // The case of the real fixtures with `map`, after `edit`, judged or not.
  Record run(const std::string& map, const std::function<void()>& edit, bool judged = true) {
    Record r;
    testsupport::Checksum c;
    observe(r, c);
    kl::run_time_judgement = judged;
    log = fixture_runs::run_case(fixture_runs::folder("lines", "real"), fixture_runs::answers(map), edit);
    kl::run_time_judgement = true;
    r.sum = c.h;
    return r;
  }
};

// The 400 kV line without shunt conductance (FRE-PHASE, warned at set-up,
// its delay groups 0.3 % apart and split at DC into parts of up to 10.4
// that cancel): charged from three DC sources, energised at a crest and
// reclosed onto its trapped charge. Each runs to its end, step for step as
// the run that judges no line, the held account far within its margin.
TEST_F(HeldAccount, TheWarnedOverheadLineRunsItsStudies) {
  struct Study {
    const char* what;
    double finish;
    std::function<void()> edit;
  };
  // The sources' EMFs driven as 50 Hz cosines from t = 0: closed at a crest.
  const auto energise = [](double finish) {
    return [=] {
      replace_in("oh400_charge.map", "FINISH_TIME = 0.1", "FINISH_TIME = " + std::to_string(finish));
      probe::hooks.dsdyn = [] {
        const double w = 2.0 * 3.141592653589793 * 50.0 * e_s1::time;
        for (int q = 1; q <= 3; ++q) branches::ebr(q, 1) = 326.6 * std::cos(w - (q - 1) * 2.0943951023931953);
      };
    };
  };
  const Study studies[] = {
      {"charged from DC", 0.1, {}},
      {"energised at a crest", 0.06, energise(0.06)},
  };
  for (const Study& s : studies) {
    SCOPED_TRACE(s.what);
    const Record judged = run("oh400_charge.map", s.edit);
    EXPECT_NEAR(judged.time, s.finish, 1e-9) << log;
    EXPECT_LT(judged.ratio, 0.5);
    const Record free = run("oh400_charge.map", s.edit, false);
    EXPECT_EQ(judged.sum, free.sum);
    std::cout << s.what << ": peak " << judged.peak << " kV, held ratio " << judged.ratio << "\n";
  }
}

}  // namespace

namespace {

// The balance's slots carried by the snapshot, at one step.
std::vector<double> carried() {
  std::vector<double> b;
  for (int k = 0; k < kl::kSlots; ++k) b.push_back(slot(k));
  return b;
}

// The charging study of the warned 400 kV line, a snapshot at 40 ms; its
// run restarted from the file as written, from it without the growth
// watch, without the held account's scales (as a build before them wrote
// it) and without its holdings too. The scales are read back: the restart's first step holds
// every slot of the straight run's. A file without them carries no verdict:
// the line is judged by its net intake alone, and runs to its end.
TEST_F(HeldAccount, ARestartReadsTheScalesBackAndWithoutThemJudgesByTheNetIntake) {
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("lines", "real"));
  replace_in("oh400_charge.map", "FINISH_TIME = 0.1", "FINISH_TIME = 0.06");
  std::vector<std::pair<double, std::vector<double>>> straight;
  const auto walk = [] {
    telmav3::nnode += 80;
    telmav3::ntxfr += 1;
  };
  probe::hooks.dsdyn = walk;
  probe::hooks.dsout = [&] {
    walk();
    straight.emplace_back(e_s1::time, carried());
  };
  {
    testio::Console console("0\n1\n0.04\nsnapF\noh400_charge.map\n1\n0\n0\n");
    korva(false, false);
    ASSERT_NEAR(straight.back().first, 0.06, 1e-9) << console.out();
  }
  const std::vector<std::string> file = testio::read_lines("snapF.snp");
  // The file less the blocks whose labels are given (one line entity: one
  // record each).
  const auto without = [&file](std::vector<std::string> labels) {
    std::string text;
    for (std::size_t k = 0; k < file.size(); ++k) {
      if (std::find(labels.begin(), labels.end(), file[k]) != labels.end()) {
        ++k;
        continue;
      }
      text += file[k] + "\n";
    }
    return text;
  };
  struct Row {
    const char* what;
    std::vector<std::string> dropped;
  };
  for (const Row& r : {Row{"as written", {}}, Row{"without the growth watch", {" !*** Line growth"}},
                       Row{"without the scales", {" !*** Line scales", " !*** Line growth"}},
                       Row{"without the holdings", {" !*** Line holdings", " !*** Line scales", " !*** Line growth"}}}) {
    SCOPED_TRACE(r.what);
    testio::write_file("snapR.snp", without(r.dropped));
    ASSERT_EQ(testio::read_lines("snapR.snp").size(), file.size() - 2 * r.dropped.size());
    testsupport::reset_data_model();
    std::vector<std::pair<double, std::vector<double>>> restarted;
    double started = -2.0;
    probe::hooks.dsdyn = walk;
    probe::hooks.dsout = [&] {
      walk();
      restarted.emplace_back(e_s1::time, carried());
      started = std::max(started, slot(kl::kStarted));
    };
    testio::Console console("1\n0\n0\n1\n0\n0\nsnapR\n0.02\n");
    korva(false, false);
    ASSERT_FALSE(restarted.empty()) << console.out();
    EXPECT_NEAR(restarted.back().first, 0.06, 1e-9) << console.out();
    if (r.dropped.empty()) {
      const auto same = std::find_if(straight.begin(), straight.end(),
                                     [&](const auto& s) { return s.first == restarted.front().first; });
      ASSERT_NE(same, straight.end());
      EXPECT_EQ(restarted.front().second, same->second);
      EXPECT_EQ(started, 1.0);
    } else {
      // A file without the growth watch (as a build before it wrote it)
      // still carries the verdict: the watch starts afresh.
      EXPECT_EQ(started, r.dropped.size() == 1 ? 1.0 : -1.0);
    }
  }
}

}  // namespace

namespace {

// The warned FRE-DEP cable with its two modes' transformation columns
// 1e-11 apart (condition about 3e11), energised: what its modes hold, read
// through T^-1, would be rounding of terms 1e22 times the line's energy;
// weighed with one travel time, what it holds is never read below zero and
// the study runs to its end as the run that judges no line.
TEST_F(HeldAccount, AnIllConditionedTransformationReadsNoHeldEnergyBelowZero) {
  const auto edit = [] {
    replace_in("cable_energise.map", "FINISH_TIME = 0.3", "FINISH_TIME = 0.04");
    replace_in("cable220_fredep_8.tlo", " 0 5.506138953622984e-11 0.0\n 0 -0.7071067811149309 0.0\n",
               " 0 1.0 0.0\n 0 0.70710678126523 0.0\n");
    probe::hooks.dsdyn = [] {
      branches::ebr(1, 1) = 179.6 * std::cos(2.0 * 3.141592653589793 * 50.0 * e_s1::time);
    };
  };
  const Record judged = run("cable_energise.map", edit);
  EXPECT_NEAR(judged.time, 0.04, 1e-9) << log;
  EXPECT_GE(judged.least_held, 0.0);
  EXPECT_EQ(judged.sum, run("cable_energise.map", edit, false).sum);
  std::cout << "peak " << judged.peak << " kV, held ratio " << judged.ratio << ", least held " << judged.least_held
            << "\n";
}

}  // namespace

namespace {

// The sources' EMFs on branches 1 .. n: 0 until 5 ms, `e` from then.
void step(int n, double e) {
  probe::hooks.dsdyn = [n, e] {
    for (int q = 1; q <= n; ++q) branches::ebr(q, 1) = e_s1::time < 0.005 - 0.5 * e_s1::delt ? 0.0 : e;
  };
}

// Warned lines energised from rest by a step at 5 ms: a 326.6 kV DC source
// behind 1 ohm on each phase of the 400 kV line, 179.6 kV behind 1 ohm on the
// cable's core. A front just sent into an empty line shows at its end as if
// it filled the line, where the line has taken in only a part of that: the
// held account's scale is at least a quarter of what the line is read to
// hold, and neither run ends.
TEST_F(HeldAccount, AStepIntoAnEmptyLineEndsNoRun) {
  struct Study {
    const char* what;
    const char* map;
    std::function<void()> edit;
  };
  const Study studies[] = {
      {"400 kV line", "oh400_charge.map",
       [] {
         replace_in("oh400_charge.map", "FINISH_TIME = 0.1", "FINISH_TIME = 0.02");
         for (int q = 0; q < 3; ++q) replace_in("oh400_charge.dta", " RLE 1.0 0.05 326.6", " RLE 1.0 0.0 326.6");
         step(3, 326.6);
       }},
      {"cable", "cable_energise.map",
       [] {
         replace_in("cable_energise.map", "FINISH_TIME = 0.3", "FINISH_TIME = 0.02");
         replace_in("cable_energise.dta", " 0 1 RLE 1.0 0.05 0.0", " 0 1 RLE 1.0 0.0 179.6");
         step(1, 179.6);
       }},
  };
  for (const Study& s : studies) {
    SCOPED_TRACE(s.what);
    // An end of the run ends the process.
    EXPECT_EXIT(
        {
          const Record r = run(s.map, s.edit);
          std::exit(std::abs(r.time - 0.02) < 1e-9 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
