// Counts, ring positions and logic values that blocks keep in real slots:
// whatever a damaged snapshot leaves there, the restarted blocks go on
// without undefined behaviour (the test build traps it) and stay sane.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "controls/continuous.h"
#include "controls/enabled.h"
#include "controls/logic.h"
#include "state/ctrl.h"
#include "state/e_s2.h"
#include "support/block_driver.h"

namespace {

struct Block {
  const char* name;
  int slot;  // in e_s2::stor, behind the one slot of deriv1
  std::function<double()> call;
  std::function<bool(double)> sane;
};

bool finite(double y) { return std::isfinite(y); }

TEST(DamagedStore, IntegersTakenFromRealSlotsStayDefined) {
  const double inf = std::numeric_limits<double>::infinity();
  const Block blocks[] = {
      {"delay, ring position", 1 + 2, [] { return delay(5.0, 4, 1.0 + ctrl::iii); }, finite},
      {"vrealp8, steps since update", 1 + 6,
       [] { return vrealp8(1.0, 2.0, 1.0 + ctrl::iii, 0.0, 0, ctrl::iii % 2); }, finite},
      {"latck2, stored Q", 1 + 1,
       [] {
         int q = -1, qbar = -1;
         latck2(0, 0, 0, 0, 0, q, qbar);
         return (q == 0 || q == 1) && q + qbar == 1 ? 0.0 : 1.0;
       },
       [](double y) { return y == 0.0; }},
  };
  for (const Block& b : blocks)
    for (double bad : {std::nan(""), inf, -inf, 1e300, -1e300, 2147483647.5, -2147483648.5}) {
      testsupport::BlockDriver drv(0.5);
      std::vector<double> y;
      drv.dsdyn = [&] {
        deriv1(1.0, 1.0);  // the block's slots start past slot 1
        y.push_back(b.call());
      };
      drv.new_run(5);
      drv.finish();
      e_s2::stor(b.slot) = bad;
      drv.snapshot_run(5);
      drv.finish();
      for (double v : y) EXPECT_TRUE(b.sane(v)) << b.name << " holding " << bad;
    }
}

}  // namespace
