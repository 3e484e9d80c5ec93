// Surge and energisation studies on frequency-dependent and MFDTD lines, and
// the energy balance that ends a line whose model runs away: a sound study
// runs to its end however far its voltages go beyond its sources' EMF, and
// a line that gives out net more than it held ends the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runctl/run.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/int2.h"
#include "state/telmav3.h"
#include "state/versin.h"
#include "support/checksum.h"
#include "support/console_io.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

using fixture_runs::replace_in;
constexpr double kPi = 3.141592653589793;

// A double-exponential stroke of crest `crest` kA from t0: a tail that
// halves in 69 us, a front of about half a microsecond.
double stroke(double crest, double t) {
  if (t < 0.0) return 0.0;
  constexpr double a = 1.0e4, b = 6.0e6;
  const double peak = std::log(b / a) / (b - a);
  return crest * (std::exp(-a * t) - std::exp(-b * t)) / (std::exp(-a * peak) - std::exp(-b * peak));
}

struct Study {
  const char* name;
  const char* map;
  std::function<void()> edit;        // of the copied case files
  std::function<void()> sources;     // in each dynamics pass
  std::uint64_t sum;                 // of every step's node voltages
};

// The 20 kV system (16.33 kV crest behind 1 ohm) with a stroke of `ka` kA
// at 0.5 ms on branch 3.
std::function<void()> system_and_stroke(double ka) {
  return [ka] {
    branches::ebr(1, 1) = 16.33 * std::sin(2.0 * kPi * 50.0 * e_s1::time);
    branches::ccbr(3, 1) = stroke(ka, e_s1::time - 0.5e-3);
  };
}

// A 10 kV crest source closed on its crest at 5 ms.
void closed_at_crest() {
  const double t = e_s1::time;
  branches::ebr(1, 1) = t >= 5e-3 - 0.5 * e_s1::delt ? 10.0 * std::sin(2.0 * kPi * 50.0 * t) : 0.0;
}

// The winding line of a 1:n step-up (0.01 ohm and 1 H on the primary).
void ratio(const char* n) {
  replace_in("energise.dta", " 2 0 0.0 35.964 12.96 1296.0\n", n);
}

class LineStudies : public fixture_runs::LineRuns {
 protected:
  // Runs the study to its end: its checksum, its steps and its largest
  // node voltage.
  struct Result {
    std::uint64_t sum = 0;
    int steps = 0;
    double peak = 0.0;
  };
  Result run(const Study& s) {
    Result r;
    testsupport::Checksum c;
    probe::hooks.dsdyn = s.sources;
    probe::hooks.dsout = [&] {
      for (int i = 1; i <= e_s0::mbus(1); ++i) {
        c.num(e_s0::vdc(i, 1));
        r.peak = std::max(r.peak, std::abs(e_s0::vdc(i, 1)));
      }
      ++r.steps;
    };
    log = fixture_runs::run_case(fixture_runs::folder("lines", "studies"), fixture_runs::answers(s.map), s.edit);
    r.sum = c.h;
    return r;
  }
};

// Every step as the engine computed it before the run-time line check was
// added. The strokes reach about I Zc (2.0 and 4.0 MV on the 400 ohm line,
// 1.8 MV on the 40 ohm cable), 100 times the system's crest; the
// energisations settle at a series resonance of the transformer's leakage
// with the line, about 1.1 MV at 1:36 (0.3 s, ended at 50 ms and at 70 ms by
// a bound of 100 times the source EMF).
TEST_F(LineStudies, SoundStudiesRunToTheirEnd) {
  const Study studies[] = {
      {"5 kA stroke on a FRE-DEP line", "lightning.map", {}, system_and_stroke(5.0), 0x3edf9693a6db807aull},
      {"10 kA stroke on a FRE-DEP line", "lightning.map", {}, system_and_stroke(10.0), 0x2cfd92c96fe5453eull},
      {"45 kA surge on an MFDTD cable", "cable.map", {}, system_and_stroke(45.0), 0x8eb897aa828a0ec8ull},
      {"energisation at 1:36", "energise.map", {}, closed_at_crest, 0xd3b63155c9eab4eaull},
      {"energisation at 1:38", "energise.map", [] { ratio(" 2 0 0.0 37.962 14.44 1444.0\n"); }, closed_at_crest,
       0x6fea6cc04f5a6d1eull},
  };
  for (const Study& s : studies) {
    const Result r = run(s);
    EXPECT_GT(r.steps, 1000) << s.name << "\n" << log;
    EXPECT_EQ(r.sum, s.sum) << s.name << std::hex << " 0x" << r.sum << std::dec << " peak " << r.peak
                            << " kV, steps " << r.steps;
  }
}

}  // namespace

namespace {

// A 100 kV pulse of 0.5 ms from a source matched to the 400 ohm line of the
// fredep fixture (1 ms, open far end): the line takes in E^2/4Zc for 0.5
// ms, all it ever holds, and, two travel times later, gives out all of it,
// times a^4 for an attenuation constant a. The run ends once it has given
// out net more than the most it held.
class LineBalance : public fixture_runs::LineRuns {
 protected:
  static void pulse() {
    probe::hooks.dsdyn = [] { branches::ebr(1, 1) = e_s1::time < 0.5e-3 - 0.25 * e_s1::delt ? 100.0 : 0.0; };
  }
  static std::function<void()> attenuation(const std::string& a) {
    return [a] {
      replace_in("line1.tlo", " 0 1.0 0.0\n 0 1.0 0.0\n", " 0 " + a + " 0.0\n 0 1.0 0.0\n");
      pulse();
    };
  }
};

// a^4 = 1.9 and 2.1: 0.9 and 1.1 times the margin beyond what it held.
TEST_F(LineBalance, GivingOutBeyondTwiceWhatWasHeldEndsTheRun) {
  const auto out = run("fredep", 0.0, attenuation("1.1740548859440185"));
  ASSERT_EQ(out.size(), 61u) << log;
  EXPECT_NEAR(out[44].v[0], 0.5 * 100.0 * std::sqrt(1.9), 1e-9) << "the pulse is back, a^2 E/2";

  const std::string file = testsupport::make_temp_dir() + "log.txt";
  EXPECT_EXIT(
      {
        testio::TempDir dir;
        fixture_runs::copy_files(fixture_runs::folder("lines", "fredep"));
        attenuation("1.203801343502716")();
        fixture_runs::run_logged(fixture_runs::answers("line.map"), file);
      },
      ::testing::ExitedWithCode(1), "");
  const std::string text = testsupport::read_file(file);
  EXPECT_NE(text.find(" ***ERROR** Line/cable 'line1' has given out "), std::string::npos) << text;
  EXPECT_NE(text.find(" MJ more than it took in at its ends by t = 0.24500000E-02 s, beyond 1.0000000 times "
                      "the 0.31250000E-02 MJ it held at most (conductor 1 at the k end is at "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" ***ERROR** A passive line cannot give out energy it never took in: its model has run "
                      "away. Check its fitted poles and residues (an attenuation above 1), or its R, L, G and C "
                      "and its fit against the time step.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ERROR: Abnormal termination of KORVA by DSLOUT"), std::string::npos) << text;
}

// A restart while the pulse is on its way: the line then gives out what it
// held at the snapshot, which it took in before the restart, lossless or
// through the attenuation fit of the studies above; the snapshot carries
// the balance that counted it. The source has 100 ohm: the pulse comes
// back to it again and again (a reflection of -0.6), and the restarted run
// goes on to 10 ms as the straight run does.
TEST_F(LineBalance, RestartWithTheLineChargedRunsOn) {
  for (const char* fit : {" 0 1.0 0.0\n", " 1 0.0 0.0\n -1000.0\n 0.0\n 950.0\n 0.0\n"}) {
    testio::TempDir dir;
    fixture_runs::copy_files(fixture_runs::folder("lines", "fredep"));
    replace_in("line1.tlo", " 0 1.0 0.0\n 0 1.0 0.0\n", std::string(fit) + " 0 1.0 0.0\n");
    replace_in("line.dta", " 0 1 RE 400.0", " 0 1 RE 100.0");
    replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 10E-3");
    std::vector<double> last;
    double time = 0.0;
    auto run_with = [&](const std::string& answers) {
      // The node-table and transfer cursors advance by the map's NNODES and
      // NPAGES in each pass, as a page walk would: the restart checks them.
      probe::hooks.dsdyn = [] {
        telmav3::nnode += 10;
        telmav3::ntxfr += 1;
        branches::ebr(1, 1) = e_s1::time < 0.5e-3 - 0.25 * e_s1::delt ? 100.0 : 0.0;
      };
      probe::hooks.dsout = [&] {
        telmav3::nnode += 10;
        telmav3::ntxfr += 1;
        time = e_s1::time;
        last.assign(e_s0::vdc.slice(1), e_s0::vdc.slice(1) + e_s0::mbus(1));
      };
      testio::Console console(answers);
      korva(false, false);
      log = console.out();
    };
    run_with("0\n1\n0.001\nsnapF\nline.map\n1\n0\n0\n");
    const std::vector<double> straight = last;
    ASSERT_NEAR(time, 10e-3, 1e-9) << log;
    testsupport::reset_data_model();
    versin::version = 4.6;
    run_with("1\n0\n0\n1\n0\n0\nsnapF\n0.009\n");
    ASSERT_NEAR(time, 10e-3, 1e-9) << fit << log;
    ASSERT_EQ(last.size(), straight.size());
    for (std::size_t i = 0; i < last.size(); ++i) EXPECT_NEAR(last[i], straight[i], 1e-9) << fit;
  }
}

}  // namespace
