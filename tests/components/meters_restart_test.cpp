// Meters, blocks and generators keep all their state in the engine stores:
// a run continued from the stores as from a snapshot gives the outputs of
// the unbroken run.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "components/phasor_meters.h"
#include "components/rms_meters.h"
#include "components/sampled_meters.h"
#include "controls/enabled.h"
#include "controls/generators.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "support/block_driver.h"
#include "support/engine_state.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDt = 50e-6;

// Records the outputs of each dynamics pass in one sequence, from either 3000 unbroken steps or
// 2499 and then 501 more, so both ways cover the same time.
std::vector<double> outputs(bool restart) {
  testsupport::CaptureStdout quiet;  // the generator's description
  testsupport::BlockDriver drv(kDt);
  std::vector<double> y;
  drv.dsdyn_begin = [] { e_fwav1_cfg(1.0, 50.0, 0.1); };
  drv.dsdyn = [&] {
    // At 51 Hz the meters set for 50 Hz have a deviation to follow, so their stored state matters
    // at the restart.
    const double th = 2 * kPi * 51 * e_s1::time;
    const double v[3] = {std::sin(th), std::sin(th - 2 * kPi / 3), std::sin(th + 2 * kPi / 3)};
    const int on = ctrl::iii % 3 ? 1 : 0;
    double a, b, c, d;
    y.push_back(vrealp8(1.0, 0.001, v[0], 0.0, 0, on));
    y.push_back(vpi9(1.0, 0.01, -1.0, 1.0, 0.0, v[1], 0, on));
    y.push_back(ldlgpole(0, on, 0, 0.001, 0.002, 2.0, v[2], 0.0, 0.0, 0.0));
    y.push_back(sgen11(3, 1.0, 50.0, 1, 1, 10, 0.0));
    y.push_back(arms10(v[0], 0.01, 50.0, 0.0));
    y.push_back(v1max4(v[1], 1.0));
    y.push_back(d1ph10(v[2], 0.0, 2 * kPi * 50, 1.0));
    fwav22(v[0], v[1], v[2], 1.0, 2 * kPi * 50, 0.1, a, b, c, d);
    y.insert(y.end(), {a, b, c, d});
    e_fwav1_exe(v, a, b, c);
    y.insert(y.end(), {a, b, c});
    mphase1ps(0, 0, v[0], 0.01, 50.0, a);
    dgtl_rms(32, 50.0, v[0], 1.0, 0.0, b);
    y.insert(y.end(), {a, b, e_omegaref(300.0)});
  };
  if (restart) {
    drv.new_run(2499);
    // The first run is finished before the snapshot run starts; y is kept, so the second part
    // appends to the first.
    drv.finish();
    drv.snapshot_run(501);
  } else {
    drv.new_run(3000);
  }
  drv.finish();
  return y;
}

TEST(MetersRestart, ContinueFromTheStoresAsFromASnapshot) {
  const auto whole = outputs(false), restarted = outputs(true);
  ASSERT_EQ(whole.size(), restarted.size());
  // Exact equality, since a restored state must repeat the same arithmetic. Each pass adds 17
  // values, so k / 17 is the pass and k % 17 the output: k = 35 is vpi9 in the third pass.
  for (size_t k = 0; k < whole.size(); ++k) ASSERT_EQ(whole[k], restarted[k]) << k;
}

}  // namespace
