// Slots taken per call, the interface the pages address: one table through
// the block driver, with inputs and parameters that walk every path (the
// driver fails a step whose use differs from the first step's).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "controls/complex_poles.h"
#include "controls/continuous.h"
#include "controls/filters.h"
#include "controls/interpolated.h"
#include "support/block_driver.h"

namespace {

using testsupport::StoreUse;
using kv::InterpSignal;

constexpr double kDt = 50e-6;

// A signal that rises, falls, crosses zero and jumps.
double x() { return std::sin(2 * 3.141592653589793 * 500.0 * e_s1::time) + (ctrl::iii > 30 ? 0.5 : 0.0); }
// Parameters that move now and then, so that designs are redone.
double moving(double v) { return ctrl::iii % 7 == 3 ? v * 1.01 : v; }

// One row of the table. begin holds the separate _cfg call of the blocks that have one and is an
// empty function for the others; call is the block call whose slots are counted. A row names only
// the slot kinds it expects, and the fields left out of want keep the defaults of StoreUse.
struct Entry {
  const char* name;
  std::function<void()> begin, call;
  StoreUse want;
};

}  // namespace

TEST(StoreUse, EveryBlockTakesItsSlotsOnEveryPath) {
  // Elements without an initialiser are zero, so num is 0, 2000 and nine zeros, and x0 is all
  // zeros. The tfnn35 row passes order 2, matching the three coefficients given in den.
  const double num[11] = {0, 2000}, den[11] = {98596.0, 0.314, 1.0}, x0[10] = {};
  // The lambdas capture y and s by reference, so both must outlive the table. Their values are not
  // checked, only the slots taken.
  double y = 0.0;
  InterpSignal s;
  // Where a size varies, the counts follow it. The delay rows fit min(N, delay / step) + 2: N 4
  // gives 6, while N 100 over ten steps gives 10 + 2 = 12. The storf counts of filn15 and tfnn35
  // fit n * n + 2 * n + 2: order 2 gives 10, order 4 gives 26 and order 10 gives 122.
  const Entry table[] = {
      {"delay 10dt N 4", {}, [] { delay(10 * kDt, 4, x()); }, {.stor = 6}},
      {"delay 10dt N 100", {}, [] { delay(10 * kDt, 100, x()); }, {.stor = 12}},
      {"delayi 10dt N 100", {}, [] { delayi(10 * kDt, 100, x()); }, {.stor = 13}},
      {"deriv1", {}, [] { deriv1(2.0, x()); }, {.stor = 1}},
      {"difpl2", {}, [] { difpl2(moving(5 * kDt), x()); }, {.stor = 2}},
      {"intgl3", {}, [] { intgl3(0.0, -0.001, 0.001, 0.01, x()); }, {.stor = 3}},
      {"limit, ramp2st", {}, [] { (void)(limit(-0.5, 0.5, x()) + ramp2st(x(), 0, 0, 1, 1)); }, {}},
      {"cmpxp5", {}, [] { cmpxp5(ctrl::iii % 11, 1.0, 2.0, 300.0, x()); }, {.stor = 5}},
      {"realp2", {}, [] { realp2(1.0, moving(5 * kDt), x()); }, {.stor = 2}},
      {"ldlag2", {}, [] { ldlag2(0.01, ctrl::iii % 3 == 0 ? 0.0 : moving(5 * kDt), 1.0, x()); }, {.stor = 2}},
      {"ramp3", {}, [] { ramp3(100.0, 100.0, x()); }, {.stor = 3}},
      {"timer3", {}, [] { timer3(3 * kDt, 5 * kDt, x(), 0.0, 0.0, 1.0); }, {.stor = 3}},
      {"pi3", {}, [] { pi3(5.0, 0.01, -1.0, 1.0, 0.0, x()); }, {.stor = 3}},
      {"rate_limiter", {}, [&] { rate_limiter(100.0, 100.0, x(), y); }, {.storf = 1}},
      {"korva_xzcd", {}, [&] { korva_xzcd(x(), s); }, {.storf = 1}},
      {"korva_x2comp", {}, [&] { korva_x2comp(1, ctrl::iii % 2, x(), 0.2, 1, 0, -1, s); }, {.storf = 1}},
      {"korva_xint", {}, [&] { korva_xint(1, 1, 1, 0.0, 0.01, 0.0, -1, 1, {x(), 0.3 * kDt}, {x(), 0.5 * kDt}); },
       {.storf = 3}},
      {"korva_xpi", {}, [] { korva_xpi(1, 5.0, 0.01, -1.0, 1.0, 0.0, {x(), 0.0}); }, {.storf = 3}},
      {"korva_xigen", {}, [&] { korva_xigen(1, 1, 0.0, 1.0, 3 * kDt, s); }, {.stori = 1, .storf = 2}},
      {"korva_xsgen", {}, [&] { korva_xsgen(2, 1, 0.0, ctrl::iii < 20 ? 500.0 : -700.0, 30.0, 1, 0, s); },
       {.storl = 1, .storf = 6}},
      {"e_xigen1", [] { e_xigen1_cfg(1, 0.0, 1.0, 2000.0); }, [&] { e_xigen1_exe(s); }, {.stori = 1, .rtcf = 4}},
      {"e_xsgen1", [] { e_xsgen1_cfg(2, 30.0, 40.0, 1.0, 0.0); }, [&] { e_xsgen1_exe(2, 1000.0, s); },
       {.storl = 1, .storf = 6, .rtcf = 4}},
      {"filn15 band-pass 4", {}, [&] { filn15(4, moving(60.0), 2.0, 0.5, 2, 3, 1, x(), y); },
       {.stor = 25, .storf = 16 + 8 + 2}},
      {"filn15 low-pass 10", {}, [&] { filn15(10, moving(10.0), 0.0, 0.0, 1, 1, 0, x(), y); },
       {.stor = 25, .storf = 100 + 20 + 2}},
      {"tfnn35 2", {}, [&] { tfnn35(2, num, den, x0, 1, moving(1.0), x(), y); }, {.stor = 56, .storf = 10}},
      {"cmpx14", {}, [] { cmpx14(5, 1.0, 0.5, 300.0, x()); }, {.stor = 14}},
      {"cmpx2ord", {}, [] { cmpx2ord(6, 1.0, moving(0.5), 300.0, x()); }, {.stor = 12}},
      {"e_socmplxpole", [] { e_socmplxpole_cfg(1, 1.0, 7.0, 100.0); }, [&] { e_socmplxpole_exe(x(), y); },
       {.stor = 12, .rtcf = 6}},
  };
  // Declared outside the loop so that it covers all rows; the korva_xsgen row turns to -700 once
  // ctrl::iii reaches 20.
  testsupport::CaptureStdout quiet;  // the generator's negative-frequency warning
  for (const Entry& e : table) {
    SCOPED_TRACE(e.name);
    // A new driver for each row, so that first_use() belongs to this block alone.
    testsupport::BlockDriver drv(kDt);
    drv.dsdyn_begin = e.begin;
    drv.dsdyn = e.call;
    // At 50 us a step, 60 steps are 3 ms: one and a half periods of the 500 Hz input, and long
    // enough to pass the jump in x() after ctrl::iii 30.
    drv.new_run(60);
    drv.finish();
    drv.new_run(3);  // a second run from data
    drv.finish();
    // Comparing the first step is enough, since the driver itself fails a later step that differs
    // from it.
    EXPECT_EQ(drv.first_use(), e.want);
  }
}
