// Control blocks of every family in a case model, run from the case files
// through the real reader and run loop as a multiple run: the storage checks
// pass in both runs and the second run repeats the first exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/complex_poles.h"
#include "controls/continuous.h"
#include "controls/filters.h"
#include "controls/interpolated.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/int2.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

namespace fs = std::filesystem;
using kv::InterpSignal;

class BlocksCase : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    // The hooks hold references to locals of the test body, which no longer exist at this point,
    // so they are cleared before the base class tears down.
    probe::reset_hooks();
    int2::nmat = 0;
    DataModelTest::TearDown();
  }
};

}  // namespace

TEST_F(BlocksCase, TwoRunsGiveTheSameOutputs) {
  std::vector<std::vector<double>> runs;
  // Points at the record of the current run. It is set again on each step because adding a run can
  // move the vectors, and the output hook appends through it, so the dynamics hook has to come
  // first in a step.
  std::vector<double>* row = nullptr;
  const double num[11] = {0, 2000}, den[11] = {98596.0, 0.314, 1.0}, x0[10] = {};

  // The configurations are made in the order in which the exe calls below use them.
  probe::hooks.dsdyn_begin = [] {
    e_xigen1_cfg(1, 1e-3, 0.5, 500.0);
    e_xsgen1_cfg(2, 45.0, 30.0, 1.0, -1.0);
  };
  probe::hooks.dsout_begin = [] { e_socmplxpole_cfg(1, 1.0, 0.7, 200.0); };
  probe::hooks.dsdyn = [&] {
    // The time-zero step opens a new record, so the number of records is the number of runs.
    if (e_s1::timezero) runs.emplace_back();
    row = &runs.back();
    branches::ebr(1, 1) = 100.0;
    const double v = e_s0::vdc(1, 1);
    double r = 0.0, f1 = 0.0, f2 = 0.0;
    InterpSignal c, sg, ig, xs;
    rate_limiter(2e4, 2e4, v, r);
    korva_x2comp(1, 0, v, 50.0, 1.0, 0.0, -1.0, c);
    korva_xsgen(1, 0, 0.0, 200.0, 50.0, 1.0, -1.0, sg);
    e_xigen1_exe(ig);
    e_xsgen1_exe(2, 300.0, xs);
    filn15(2, 100.0, 0.0, 0.0, 1, 1, 1, v, f1);
    tfnn35(2, num, den, x0, 1, 1.0, v, f2);
    // A braced list is evaluated from left to right, so the blocks called in it take their storage
    // in the same order on each step.
    const double out[] = {realp2(1.0, 1e-3, v),
                          delay(5 * e_s1::delt, 10, v),
                          pi3(0.1, 0.01, -50.0, 50.0, 0.0, 50.0 - v),
                          timer3(1e-3, 2e-3, v, 50.0, 0.0, 1.0),
                          r,
                          c.value,
                          c.time,
                          korva_xpi(1, 0.1, 0.01, -10.0, 10.0, 0.0, {50.0 - v, c.time}),
                          sg.value,
                          ig.value,
                          ig.time,
                          xs.value,
                          xs.time,
                          f1,
                          f2,
                          cmpx14(1, 1.0, 0.7, 628.0, v)};
    row->insert(row->end(), std::begin(out), std::end(out));
  };
  probe::hooks.dsout = [&] {
    double y = 0.0;
    e_socmplxpole_exe(e_s0::vdc(1, 1), y);
    row->push_back(y);
  };

  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("controls", "blocks"));
  // The answers must be in place before the run starts, since the program reads them as console
  // input.
  testio::Console console("0\n0\nblocks.map\n2\n0\n0\n");
  korva(false, false);
  const std::string log = console.out();

  ASSERT_EQ(runs.size(), 2u) << log;
  EXPECT_EQ(log.find("Abnormal termination"), std::string::npos) << log;
  // 401 steps, 0 to 400, with 16 values from the dynamics hook and one from the output hook.
  EXPECT_EQ(runs[0].size(), 401u * 17u);
  // Exact equality is meant: state left over from the first run would show as a difference, and a
  // NaN would fail too.
  EXPECT_EQ(runs[0], runs[1]);
  // The blocks saw the capacitor charge: the lag follows it toward 100 V.
  EXPECT_GT(runs[0][400 * 17], 50.0);
}
