// Two data files and an X-Y table in a case model run from the console with
// the output channel files on: every file is read to the last step and every
// step reaches the output files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "controls/fileread.h"
#include "controls/xytable.h"
#include "runctl/run.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/int2.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

namespace fs = std::filesystem;

class UserFilesCase : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    int2::nmat = 0;
    DataModelTest::TearDown();
  }
};

std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

}  // namespace

TEST_F(UserFilesCase, FilesAreReadToTheLastStep) {
  std::vector<std::vector<double>> seen;
  probe::hooks.dsdyn = [&] {
    double wave[11], ramp[11], xy[10];
    fileread("wave.txt", 1, 2, 0, 0, 0.0, wave);
    fileread("ramp.txt", 1, 1, 1, 0, 100.0, ramp);
    xytable_f("table.txt", 1, 1, 0, e_s0::vdc(1, 1), xy);
    e_s4::pgb(1) = wave[1];
    e_s4::pgb(2) = ramp[0];
    e_s4::pgb(3) = xy[0];
    seen.push_back({e_s1::time, wave[1], ramp[0], xy[0], e_s0::vdc(1, 1)});
  };

  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("controls", "userfiles"));
  testio::Console console("0\n0\nuserfiles.map\n1\n1\nuserfiles.out\n0\n");
  korva(false, false);
  const std::string log = console.out();

  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  ASSERT_EQ(seen.size(), 101u) << log;
  for (const auto& s : seen) {
    const double t = s[0];
    // Triangle of period 0.08 s through the rows, held after 0.1 s.
    const double ph = std::fmod(t, 0.08) / 0.08;
    const double tri = ph < 0.25 ? 8 * ph : ph < 0.75 ? 4 - 8 * ph : 8 * ph - 8;
    EXPECT_NEAR(s[1], tri, 1e-9) << t;
    EXPECT_NEAR(s[2], std::min(100.0 * t, 10.0), 1e-9) << t;
  }
  EXPECT_NEAR(seen.back()[3], seen.back()[4] / 100.0, 1e-9);

  const auto lines = testio::read_lines("userfiles_01.out");
  ASSERT_GE(lines.size(), 102u) << log;
  int rows = 0;
  for (const auto& l : lines) {
    const auto v = numbers(l);
    if (v.size() != 4) continue;
    const int step = static_cast<int>(std::lround(v[0] / 1e-3));
    ASSERT_EQ(step, rows) << l;
    EXPECT_NEAR(v[2], seen[step][2], 1e-6) << l;
    ++rows;
  }
  EXPECT_EQ(rows, 101);
}
