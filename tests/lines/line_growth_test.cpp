// A line whose scheme runs away within a few steps, and a FRE-DEP travel
// time that takes no time. Each run is a child process of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/console_io.h"
#include "support/fixture_runs.h"
#include "support/line_sweep.h"
#include "support/spawn.h"

namespace {

using namespace line_sweep;

// The two-conductor FRE-PHASE line whose characteristic admittance is not
// passive above about 36 kHz, 100 and -50 kV behind 400 ohm, its far end on
// 1 Mohm. At 5 and 10 us the wave's arrival at the far end grows 2.2 to 5
// times a step: the net account alone let it reach 88 and 215 times the
// source. It ends now on its second fast step, below ten times; at 20 and
// 50 us it stays at 94 kV and runs with the records of the run without
// judgements.
TEST(LineGrowth, ASchemeThatRunsAwayWithinStepsEndsBelowTenTimesItsSource) {
  static const Population pop =
      population(std::string(KORVA_TEST_DIR) + "/lines/fixtures", "", {}, false);
  std::vector<Study> studies;
  for (const Study& s : pop.studies)
    if (std::string(s.family->name) == "fed from DC behind 400 ohm") studies.push_back(s);
  ASSERT_EQ(studies.size(), 8u);
  const std::vector<Outcome> out = run_all(studies, 2, [](std::size_t, const Outcome&) {});
  for (std::size_t k = 0; k < studies.size(); k += 2) {
    const Study& s = studies[k];
    const Outcome &j = out[k], &r = out[k + 1];
    SCOPED_TRACE(std::to_string(s.step * 1e6) + " us: " + j.message + " / " + r.message);
    const double crest = s.fit->crest;
    if (s.step < 15e-6) {
      ASSERT_TRUE(runaway(r, crest));
      EXPECT_NE(j.status, 0);
      EXPECT_LT(j.peak, 10.0 * crest);
      EXPECT_NE(std::string(j.message).find(" ***ERROR** Line/cable 'fit' has grown inside: at t = "),
                std::string::npos);
      EXPECT_NE(std::string(j.message).find(" times in a step, to "), std::string::npos);
    } else {
      ASSERT_TRUE(sound(r, crest));
      EXPECT_EQ(j.status, 0);
      EXPECT_TRUE(j.finished);
      EXPECT_EQ(j.sum, r.sum);
    }
  }
}

// A FRE-DEP travel time of 0 or below is refused with the abort alone: no
// warning asks for a step of 0 or below.
TEST(LineGrowth, AFreDepTravelTimeOfNoTimeIsRefusedWithoutAStepAdvice) {
  for (const char* tau : {"0.0", "-0.05"}) {
    testio::TempDir dir;
    fixture_runs::copy_files(fixture_runs::folder("lines", "fredep"));
    fixture_runs::replace_in("line1.tlo", " 0 0  1.0\n", std::string(" 0 0  ") + tau + "\n");
    testio::write_file("answers", fixture_runs::answers("line.map"));
    const auto r = testsupport::run_program(std::string(KORVA_BIN_DIR) + "/korva_probe", "korva_probe",
                                            {"-startup:alone"}, (dir.path() / "answers").string(),
                                            dir.path().string());
    EXPECT_EQ(r.exit_code, 1) << tau;
    EXPECT_NE(r.out.find(" Aborting: a travel time of 0 or below was read; a line must take time to cross."),
              std::string::npos)
        << tau << "\n" << r.out;
    EXPECT_EQ(r.out.find("Reduce the time step to"), std::string::npos) << tau << "\n" << r.out;
    EXPECT_EQ(r.out.find("Time step is too large"), std::string::npos) << tau << "\n" << r.out;
  }
}

}  // namespace
