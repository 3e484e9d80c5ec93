// The power meters on a case read from its map and page files and run on
// the console by the run loop; a probe model drives the three-phase source
// in its dynamics pass and reads the meters in its output pass.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <string>

#include "components/power_meters.h"
#include "components/sources.h"
#include "runctl/run.h"
#include "state/e_s1.h"
#include "state/int2.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.141592653589793;

class MeterCase : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    int2::nmat = 0;
    DataModelTest::TearDown();
  }
};

TEST_F(MeterCase, LoadPowerAtTheLoadNodesMatchesTheAnalyticValue) {
  const double w = 2 * kPi * 50;
  double p = 0.0, q = 0.0, time = 0.0;
  int steps = 0;
  probe::hooks.dsdyn = [&] { korva_3phvsrc(1, 1, 2, 3, 0.0, 1, 10.0, w, 0.0); };
  probe::hooks.dsout = [&] {
    // Far nodes 0: the currents into the load nodes from ground, so the
    // meters read the load's power with the sign turned.
    p = p3ph2(1, 4, 5, 6, 0, 0, 0, 0.02);
    q = q3ph2(1, 4, 5, 6, 0, 0, 0, 0.02);
    time = e_s1::time;
    ++steps;
  };
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("components", "three_phase_load"));
  testio::Console console("0\n0\nload.map\n1\n0\n0\n");
  korva(false, false);
  ASSERT_EQ(steps, 6001) << console.out();
  EXPECT_NEAR(time, 0.3, 1e-9);

  const std::complex<double> z_load(20.0, w * 0.03), z(20.5, w * 0.035);
  const double i2 = 100.0 / std::norm(z);  // peak current squared
  const double p_load = 1.5 * i2 * z_load.real(), q_load = 1.5 * i2 * z_load.imag();
  EXPECT_NEAR(p_load, 5.5437, 1e-4);
  EXPECT_NEAR(q_load, 2.6124, 1e-4);
  EXPECT_NEAR(p, -p_load, 1e-3 * p_load);
  EXPECT_NEAR(q, -q_load, 1e-3 * q_load);
}

}  // namespace
