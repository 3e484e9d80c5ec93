// Cases with travelling-wave lines read from their map, page and
// line-constants files and run on the console, with the probe case model
// recording the node voltages; set-up tables inspected while the run holds
// them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runctl/run.h"
#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/int2.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/probe_model.h"

namespace {

namespace fs = std::filesystem;

constexpr double kDt = 50e-6;

struct Sample {
  double time;
  std::vector<double> v;  // node voltages of subsystem 1
};

class LineCases : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    int2::nmat = 0;
    DataModelTest::TearDown();
  }

  // Copies the fixture folder, lets `edit` replace some of its files, and
  // runs the map once from the console with a source EMF of `emf`.
  std::vector<Sample> run(const std::string& fixture, double emf,
                          const std::function<void()>& edit = {},
                          const std::string& extra_answers = "") {
    std::vector<Sample> out;
    probe::hooks.dsdyn = [emf] { branches::ebr(1, 1) = emf; };
    probe::hooks.dsout = [&out] {
      Sample s{e_s1::time, {}};
      for (int i = 1; i <= e_s0::mbus(1); ++i) s.v.push_back(e_s0::vdc(i, 1));
      out.push_back(s);
    };
    testio::TempDir dir;
    for (const auto& f : fs::directory_iterator(fs::path(KORVA_TEST_DIR) / "lines/fixtures" / fixture))
      fs::copy(f.path(), dir.path() / f.path().filename());
    if (edit) edit();
    testio::Console console("0\n0\nline.map\n1\n0\n0\n" + extra_answers);
    korva(false, false);
    log = console.out();
    return out;
  }

  std::string log;
};

// Step k of a run: its time is k steps.
int step_of(const Sample& s) { return static_cast<int>(std::lround(s.time / kDt)); }

TEST_F(LineCases, LosslessLineDoublesTheWaveAtItsOpenEnd) {
  const auto out = run("lossless", 100.0);
  ASSERT_EQ(out.size(), 61u) << log;
  for (const Sample& s : out) {
    const int k = step_of(s);
    EXPECT_NEAR(s.v[1], k < 20 ? 0.0 : 100.0, 1e-9 * 100.0) << s.time;
    EXPECT_NEAR(s.v[0], k < 40 ? 50.0 : 100.0, 1e-9 * 100.0) << s.time;
  }
}

}  // namespace
