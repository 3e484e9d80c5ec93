// tests/support/fixture_runs.h: what the end-to-end tests share: a case of
// a fixture folder run once on the console with the probe case model, edits
// to the copied case files, and one small subsystem with the branch fields
// the model set-up routines write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "components/sources.h"
#include "network/network_fixture.h"
#include "network/solution.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_s4.h"
#include "state/e_s5.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/harmimp.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/options.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/probe_model.h"

namespace fixture_runs {

// Fixture folder `name` of a test area ("lines", "network", "transformers").
inline std::filesystem::path folder(const std::string& area, const std::string& name) {
  return std::filesystem::path(KORVA_TEST_DIR) / area / "fixtures" / name;
}

// The console dialog of a run from data: no snapshot, the map, `runs`
// runs, no output file, no screen plot; then `more` (LNK ports).
inline std::string answers(const std::string& map, int runs = 1, const std::string& more = "") {
  return "0\n0\n" + map + "\n" + std::to_string(runs) + "\n0\n0\n" + more;
}

// Copies of the files of `from` into the folder `to` (the working folder
// unless given), over any of the same name (a test may copy the fixture
// again to start over).
inline void copy_files(const std::filesystem::path& from,
                       const std::filesystem::path& to = std::filesystem::current_path()) {
  for (const auto& f : std::filesystem::directory_iterator(from))
    std::filesystem::copy(f.path(), to / f.path().filename(), std::filesystem::copy_options::overwrite_existing);
}

// Runs the case of folder `from` once on the console, in a fresh working
// folder holding copies of its files, after `edit` has changed them; returns
// what the run wrote to the console.
inline std::string run_case(const std::filesystem::path& from, const std::string& dialog,
                            const std::function<void()>& edit = {}) {
  testio::TempDir dir;
  copy_files(from);
  if (edit) edit();
  testio::Console console(dialog);
  korva(false, false);
  return console.out();
}

// For a death test's child: a console run with `dialog` as its input and
// standard output going to the file `log`.
inline void run_logged(const std::string& dialog, const std::string& log) {
  static std::istringstream in;  // the child never returns to the caller
  in.str(dialog);
  std::cin.rdbuf(in.rdbuf());
  testsupport::stdout_to_file(log);
  korva(false, false);
}

// The data records of an output file: every line after the title, each as
// its numbers (the time first); a word that is not a number fails the test.
inline std::vector<std::vector<double>> output_records(const std::string& path) {
  std::vector<std::vector<double>> records;
  const std::vector<std::string> lines = testio::read_lines(path);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::istringstream words(lines[k]);
    std::vector<double>& r = records.emplace_back();
    for (std::string w; words >> w;) {
      char* end = nullptr;
      r.push_back(std::strtod(w.c_str(), &end));
      EXPECT_EQ(*end, '\0') << path << ": " << lines[k];
    }
  }
  return records;
}

// The first `from` in a file of the working folder becomes `to`.
inline void replace_in(const std::string& file, const std::string& from, const std::string& to) {
  std::string text;
  for (const std::string& l : testio::read_lines(file)) text += l + "\n";
  const std::size_t p = text.find(from);
  ASSERT_NE(p, std::string::npos) << from;
  text.replace(p, from.size(), to);
  testio::write_file(file, text);
}

// Value k of the store `block` ("!STOR:", "!RTCF:") written to `file`,
// replaced by `value`.
inline void edit_stored(const std::string& file, const std::string& block, int k, const std::string& value) {
  std::vector<std::string> lines = testio::read_lines(file);
  std::size_t at = 0;
  while (at < lines.size() && lines[at].find(block) == std::string::npos) ++at;
  ASSERT_LT(at, lines.size());
  int seen = 0;
  for (++at; at < lines.size(); ++at) {
    std::string& line = lines[at];
    std::size_t p = 0;
    while ((p = line.find_first_not_of(' ', p)) != std::string::npos) {
      const std::size_t end = std::min(line.find(' ', p), line.size());
      if (++seen == k) {
        line.replace(p, end - p, value);
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        testio::write_file(file, text);
        return;
      }
      p = end;
    }
  }
  FAIL() << "no value " << k;
}

// A test that runs cases: the probe hooks it set and the matrices of its
// last run are gone for the next test; `log` holds the console of its last run.
class CaseRuns : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    int2::nmat = 0;
    DataModelTest::TearDown();
  }
  std::string log;
};

// What the output pass put into the output channels at one step: the node
// voltages of subsystem 1, the current of every winding of every
// transformer, then the branch currents of subsystem 1.
struct Channels {
  double time, solved_to;
  std::vector<double> channels;
};

class ChannelRuns : public CaseRuns {
 protected:
  std::vector<Channels> run_channels(const std::filesystem::path& from, const std::string& dialog,
                                     const std::function<void()>& edit = {}) {
    std::vector<Channels> out;
    probe::hooks.dsout = [&out] {
      int ch = 0;
      for (int i = 1; i <= e_s0::mbus(1); ++i) e_s4::pgb(++ch) = e_s0::vdc(i, 1);
      for (int k = 1; k <= e_s5::jset; ++k)
        for (int i = 1; i <= e_s5::msiz(k); ++i) e_s4::pgb(++ch) = e_s0::cdctr(i, k);
      for (int k = 1; k <= int2::insb(1); ++k) e_s4::pgb(++ch) = branches::cbr(k, 1);
      out.push_back({e_s1::time, int1::solution_time,
                     std::vector<double>(e_s4::pgb.data(), e_s4::pgb.data() + ch)});
    };
    log = run_case(from, dialog, edit);
    return out;
  }
};

// Node voltages of subsystem 1 at one output step.
struct NodeVoltages {
  double time;
  std::vector<double> v;
};

// Line cases: a source of EMF `emf` on branch 1 of the line fixture, the
// node voltages recorded at every output step. `edit` may change the files
// and set hooks of its own.
class LineRuns : public CaseRuns {
 protected:
  void TearDown() override {
    // Run totals of the phase-domain and MFDTD lines that a run start
    // clears, left for the tests that follow.
    e_s7ph::lineph = e_s7ph::nlmodeuph = e_s7ph::npnt2 = e_s7ph::npnt4 = 0;
    e_s7ph::npnt1[0] = e_s7ph::npnt1[1] = 0;
    e_s7mfd::linemfd = e_s7mfd::nlmodeumfd = 0;
    CaseRuns::TearDown();
  }
  std::vector<NodeVoltages> run(const std::string& fixture, double emf, const std::function<void()>& edit = {},
                                const std::string& more_answers = "") {
    std::vector<NodeVoltages> out;
    probe::hooks.dsdyn = [emf] { branches::ebr(1, 1) = emf; };
    probe::hooks.dsout = [&out] {
      NodeVoltages s{e_s1::time, {}};
      for (int i = 1; i <= e_s0::mbus(1); ++i) s.v.push_back(e_s0::vdc(i, 1));
      out.push_back(s);
    };
    log = run_case(folder("lines", fixture), answers("line.map", 1, more_answers), edit);
    return out;
  }
};

// The case model of the switched circuits: on branch 1 a source of crest vm
// and angular frequency w, on branch 2 a breaker (ON resistance ron) closed
// at time zero and, at t_command, told to open at the next zero of its
// current. Without interpolation the breaker looks at its current itself and
// opens at the first step after it has reversed.
inline void breaker_opening_at_current_zero(double vm, double w, double ron, double t_command) {
  probe::hooks.dsdyn = [=, sign = 0]() mutable {
    korva_1pvsrc(1, 1, 0.0, 1, vm, w, 0.0);
    if (e_s1::timezero) {
      korva_initswbr(1, 2, ron, 1e8, 0.0, 0.0, "BREAKER");
      korva_turnon(1, 2, 6, 0.0);
    }
    const double i = branches::cbr(2, 1);
    if (std::abs(e_s1::time - t_command) < 0.5 * e_s1::delt) {
      sign = i > 0.0 ? 1 : -1;
      int1::iorv(2, 1) = i > 0.0 ? -13 : 13;
      branches::swlevl(2, 1) = 0.0;
    }
    if (!options::interpss(1) && sign != 0 && !branches::openbr(2, 1) && i * sign < 0.0)
      korva_turnoff(1, 2, 6, 0.0);
  };
}

// One subsystem of four nodes and eight branches, with the branch fields the
// set-up routines of the machine models write, and `stor` slots of the model
// store.
struct MachineArrays : testsupport::DataModelTest {
  explicit MachineArrays(int stor) : stor_(stor) {}
  void SetUp() override {
    DataModelTest::SetUp();
    nettest::allocate(4, 1, 8, 16);
    using namespace branches;
    for (auto* a : {&g2c, &rcg, &rsl}) nettest::fresh(*a, 8, 1);
    for (auto* a : {&resistor, &inductor, &capacitr, &switch_}) nettest::fresh(*a, 8, 1);
    for (auto* a : {&harmimp::branch_r, &harmimp::branch_c}) nettest::fresh(*a, 8, 1);
    nettest::fresh(e_s2::stor, stor_);
    e_s2::nexc = 0;
    harmimp::harm_num = 0;
    e_s0::mbus(1) = 4;
    int2::insb(1) = 8;
  }

 private:
  int stor_;
};

}  // namespace fixture_runs
