// A line's energy balance is run state: the snapshot carries it, and a run
// restarted from a snapshot judges its lines as the run that never stopped,
// ending a runaway at the same step with the same message. A snapshot of
// an earlier layout, which did not carry it, still restarts: the line is
// then allowed, for a window, what it could have held at the snapshot.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "lines/mfdtd_step_check.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/e_s1.h"
#include "state/e_tldyn.h"
#include "state/telmav3.h"
#include "state/versin.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

using fixture_runs::replace_in;

class LineBalanceRestart : public fixture_runs::LineRuns {
 protected:
  // The case model: the source's EMF, and the node-table and transfer
  // cursors advanced by the map's NNODES and NPAGES in each pass, as a
  // page walk would (the restart checks them).
  static void model(std::function<double()> emf) {
    probe::hooks.dsdyn = [emf] {
      telmav3::nnode += 10;
      telmav3::ntxfr += 1;
      branches::ebr(1, 1) = emf();
    };
    probe::hooks.dsout = [] {
      telmav3::nnode += 10;
      telmav3::ntxfr += 1;
    };
  }

  // A run with `answers` in a death test's child, in the working folder,
  // that ends with status 1: its console.
  static std::string ended(const std::string& answers) {
    const std::string log = testsupport::make_temp_dir() + "log.txt";
    EXPECT_EXIT(fixture_runs::run_logged(answers, log), ::testing::ExitedWithCode(1), "");
    return testsupport::read_file(log);
  }

  // The first line of the message that ended the run.
  static std::string ending(const std::string& text) {
    const std::size_t at = text.find(" ***ERROR** Line/cable ");
    if (at == std::string::npos) return "(no line message)\n" + text;
    return text.substr(at, text.find('\n', at) - at);
  }

  // The answers of a restart from `snap` for `duration` seconds.
  static std::string restart(const std::string& snap, const std::string& duration = "0.2") {
    return "1\n0\n0\n1\n0\n0\n" + snap + "\n" + duration + "\n";
  }

  // The snapshot as a build of layout 1 wrote it: without the balances
  // and holdings (one line entity, one record each).
  static void layout_one(const std::string& snap) {
    const std::vector<std::string> lines = testio::read_lines(snap);
    std::string text;
    bool marked = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (lines[k] == " !*** Line energy balances" || lines[k] == " !*** Line holdings" ||
          lines[k] == " !*** Line scales" || lines[k] == " !*** Line growth") {
        ++k;
        continue;
      }
      marked = marked || lines[k] == "           2  / Layout";
      text += (lines[k] == "           2  / Layout" ? "           1  / Layout" : lines[k]) + "\n";
    }
    ASSERT_TRUE(marked);
    testio::write_file(snap, text);
  }
};

// The runaways of the line fixtures: the FRE-DEP line of attenuation 2
// behind 10 ohm or of 1.05 behind 1 Mohm, open at its far end, and the MFDTD line whose impedance
// pole's residue is too large for its grid behind 100 ohm with 860 ohm at
// its far end, fed with 100 kV.
struct Runaway {
  const char* fixture;
  void (*edit)();
  const char* every;  // the interval of the straight run's numbered snapshots
  const char* message;  // the start of the straight run's ending message
};

void PrintTo(const Runaway& r, std::ostream* os) { *os << r.fixture; }

void fredep_runaway() {
  replace_in("line.dta", " 0 1 RE 400.0", " 0 1 RE 10.0");
  replace_in("line1.tlo", " 0 1.0 0.0\n 0 1.0 0.0\n", " 0 2.0 0.0\n 0 1.0 0.0\n");
}
// A FRE-DEP line of attenuation 1.05 fed through 1 Mohm: it gives out
// little at its ends while what it holds grows.
void held_runaway() {
  replace_in("line.dta", " 0 1 RE 400.0", " 0 1 RE 1.0E6");
  replace_in("line1.tlo", " 0 1.0 0.0\n 0 1.0 0.0\n", " 0 1.05 0.0\n 0 1.0 0.0\n");
}
// Set-up refuses this grid at its step; here it runs, to be judged at run time.
void mfdtd_runaway() {
  kv::lines::step_judgement = false;
  replace_in("line.dta", " 0 1 RE 400.0 100.0 0 0 0 0 0 0 0 0\n",
             " 0 1 RE 100.0 100.0 0 0 0 0 0 0 0 0\n 2 0 R  860.0   0.0 0 0 0 0 0 0 0 0\n");
  replace_in("line1.tlo", "2.5E-11\n0\n", "2.5E-11\n1\n(-1000.0,0.0)\n(1.0,0.0)\n");
}

class RestartedRunaway : public LineBalanceRestart, public ::testing::WithParamInterface<Runaway> {
 protected:
  void TearDown() override {
    kv::lines::step_judgement = true;
    LineBalanceRestart::TearDown();
  }
};

// Snapshots every 0.5, 8 and 2 ms of the three runaways, which end at
// 2.45 ms and 35.4 ms (given out: the MFDTD line's data, which set-up
// clears, is judged by its net intake alone) and after 8 ms (grown inside,
// its held account carried by the snapshot): restarted from each of the
// four, the run ends at the straight run's step, with its message to the
// last digit. From the 1 ms
// snapshot as a build of layout 1 wrote it, the FRE-DEP line is allowed
// what it could have held there: it ends at 8 ms.
TEST_P(RestartedRunaway, EndsAtTheStraightRunsStepWithItsMessage) {
  const Runaway& r = GetParam();
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("lines", r.fixture == std::string("held") ? "fredep" : r.fixture));
  replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 0.2");
  r.edit();
  model([] { return 100.0; });
  const std::string straight = ending(ended("0\n-2\n" + std::string(r.every) + "\nsnapF\nline.map\n1\n0\n0\n"));
  ASSERT_NE(straight.find(r.message), std::string::npos) << straight;
  for (const char* snap : {"snapF_01", "snapF_02", "snapF_03", "snapF_04"}) {
    SCOPED_TRACE(snap);
    EXPECT_EQ(ending(ended(restart(snap))), straight);
  }
  if (std::string(r.fixture) != "fredep") return;
  layout_one("snapF_02.snp");
  const std::string later = ending(ended(restart("snapF_02")));
  EXPECT_NE(later.find(" more than it took in at its ends by t = 0.80000000E-02 s, beyond 1.0000000 times the "),
            std::string::npos)
      << later;
  EXPECT_NE(later.find(" MJ allowed for what it held at the restart (conductor 1 at the m end is at "),
            std::string::npos)
      << later;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RestartedRunaway,
                         ::testing::Values(Runaway{"fredep", fredep_runaway, "0.5E-3",
                                                   " ***ERROR** Line/cable 'line1' has given out "},
                                           Runaway{"mfdtd", mfdtd_runaway, "8E-3",
                                                   " ***ERROR** Line/cable 'line1' has given out "},
                                           Runaway{"held", held_runaway, "2E-3",
                                                   " ***ERROR** Line/cable 'line1' has grown inside: "}),
                         [](const auto& p) { return std::string(p.param.fixture); });

// A damaged balance would switch the judgement off: only the window's end
// can be infinite in a run. Infinity in the net intake, the most held or
// the allowance of the FRE-DEP runaway's 0.5 ms snapshot ends the restart
// at its first step, naming the file and the value.
TEST_F(LineBalanceRestart, AnInfiniteBalanceIsRefused) {
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("lines", "fredep"));
  replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 0.2");
  fredep_runaway();
  model([] { return 100.0; });
  ended("0\n-2\n0.5E-3\nsnapF\nline.map\n1\n0\n0\n");
  const std::vector<std::string> lines = testio::read_lines("snapF_01.snp");
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != " !*** Line energy balances") ++at;
  ASSERT_LT(at + 1, lines.size());
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    std::istringstream in(lines[at + 1]);
    std::vector<std::string> values{std::istream_iterator<std::string>(in), {}};
    ASSERT_EQ(values.size(), 5u);
    values[static_cast<std::size_t>(k - 1)] = k == 2 ? "-Infinity" : "Infinity";
    std::string text;
    for (std::size_t j = 0; j < lines.size(); ++j) {
      if (j != at + 1) {
        text += lines[j] + "\n";
        continue;
      }
      for (const std::string& v : values) text += " " + v;
      text += "\n";
    }
    testio::write_file("snapD.snp", text);
    const std::string out = ended(restart("snapD"));
    EXPECT_NE(out.find(" ***ERROR** Snapshot file snapD.snp: the energy balance of line/cable 'line1' holds " +
                       std::string(k == 2 ? "-" : "") + "Infinity in its value " + std::to_string(k) +
                       ", which no run holds. The file is damaged."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by DSLOUT"), std::string::npos) << out;
  }
}

// A pulse of 100 kV for 0.5 ms from 100 ohm on the fredep line (1 ms, open
// far end), its attenuation a + 50 / (s + 1000) a little above 1.25: each
// round trip gives back to the source a little less than it took (0.36
// of it reflected there, times a^4 and more). A layout-1 snapshot at 2.25
// ms, as the first return reaches the source; restarted, the line's
// window is 4 travel times and 2 time constants of its pole, to 8.25 ms,
// within the third return. With a = 1.2575 the line gives out 0.954 of its
// allowance by 0.1 s and runs on; with 1.2595, 1.026 of it: it ends. A
// window or an allowance 10 % longer or shorter moves one of the two to
// the other side.
TEST_F(LineBalanceRestart, AnEarlierLayoutsAllowanceFromBothSides) {
  struct Row {
    const char* a;
    bool runs;
  };
  for (const Row& row : {Row{"1.2575", true}, Row{"1.2595", false}}) {
    SCOPED_TRACE(row.a);
    testio::TempDir dir;
    fixture_runs::copy_files(fixture_runs::folder("lines", "fredep"));
    replace_in("line1.tlo", " 0 1.0 0.0\n 0 1.0 0.0\n",
               std::string(" 1 ") + row.a + " 0.0\n -1000.0\n 0.0\n 50.0\n 0.0\n 0 1.0 0.0\n");
    replace_in("line.dta", " 0 1 RE 400.0", " 0 1 RE 100.0");
    replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 2.5E-3");
    model([] { return e_s1::time < 0.5e-3 - 0.25 * e_s1::delt ? 100.0 : 0.0; });
    {
      testio::Console console("0\n1\n2.25E-3\nsnapF\nline.map\n1\n0\n0\n");
      korva(false, false);
    }
    layout_one("snapF.snp");
    testsupport::reset_data_model();
    versin::version = 4.6;
    model([] { return 0.0; });
    if (!row.runs) {
      const std::string text = ended(restart("snapF", "0.1"));
      EXPECT_NE(text.find(" MJ allowed for what it held at the restart "), std::string::npos) << text;
      EXPECT_NE(text.find("ERROR: Abnormal termination of KORVA by DSLOUT"), std::string::npos) << text;
      continue;
    }
    double used = 0.0, time = 0.0;
    probe::hooks.dsout = [&] {
      telmav3::nnode += 10;
      telmav3::ntxfr += 1;
      used = -e_tldyn::linebal(1, 1) / e_tldyn::linebal(3, 1);
      time = e_s1::time;
    };
    testio::Console console(restart("snapF", "0.1"));
    korva(false, false);
    EXPECT_NEAR(time, 0.10225, 1e-9) << console.out();
    EXPECT_NEAR(used, 0.954, 0.001);
  }
}

}  // namespace
