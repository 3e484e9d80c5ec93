/*
 * Runs the same checks of korva_initialz on arrays sized by the engine's own allocation instead of
 * by hand. The fixture sets dimensions in ndde::e_ndim, lets allocate_nd create the arrays and
 * then fills them with left-overs. DataModelTest prepares the shared state first, and the
 * first-run test relies on it for ctrl::mmm.
 */
#include "caseinput/initialz.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

#include "runctl/allocation.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s4.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/outppp.h"
#include "state/storage.h"
#include "state/telmav3.h"
#include "support/engine_state.h"

namespace {

// Engine arrays for two subsystems of three nodes, holding the left-overs of
// an earlier run in arrays of every element type.
class Initialz : public testsupport::DataModelTest {
 protected:
  void SetUp() override {
    DataModelTest::SetUp();
    // The dimensions must be in place before allocate_nd, and the fills must follow it because
    // they need allocated arrays.
    ndde::e_ndim[1] = 3;
    ndde::e_ndim[2] = 2;
    ndde::e_ndim[11] = 4;
    ndde::e_ndim[41] = ndde::e_ndim[43] = 2;
    allocate_nd();
    e_s0::vdc.fill(7.0);
    e_s4::var.fill(3.0);
    e_s4::pgb.fill(4.0);
    storage::storc.fill({1.0, 2.0});
    telmav3::stol.fill(true);
    e_s7ph::tauj.fill(9);
    e_s7mfd::aimfd.fill({5.0, 5.0});
    outppp::pgbname.fill("Vbus");
    int2::glvl.fill(1.0);
    ideal::gonmax.fill(1.0);
    // Only two of the four option arrays get the opposite of their default; the first-run test
    // still expects all four to be true.
    options::interpss.fill(false);
    options::dtchatter.fill(false);
    options::echo = options::prndim = options::prnparm = true;
    e_s7::img = 4;
    e_s7ph::npnt1[1] = 6;
  }
};

TEST_F(Initialz, FirstRunEmptiesTheStateAndSetsDefaults) {
  korva_initialz();
  EXPECT_EQ(e_s0::vdc(3, 2), 0.0);
  EXPECT_EQ(e_s4::var(4), 0.0);
  // ndde::nd[13] serves as the last index of both pgb and pgbname, so the checks follow the
  // allocated size rather than a fixed number.
  EXPECT_EQ(e_s4::pgb(ndde::nd[13]), 0.0);
  EXPECT_EQ(storage::storc(1), std::complex<double>(0.0, 0.0));
  EXPECT_FALSE(telmav3::stol(1));
  EXPECT_EQ(e_s7ph::tauj(2, 2), 0);
  EXPECT_EQ(e_s7mfd::aimfd(1, 1, 1, 1), std::complex<double>(0.0, 0.0));
  for (int ss = 1; ss <= 2; ++ss) {
    EXPECT_EQ(int2::glvl(ss), 0.001);
    EXPECT_EQ(ideal::gonmax(ss), 1.0e8);
    EXPECT_TRUE(options::interpss(ss) && options::xterpsrc(ss) && options::rmchatter(ss) &&
                options::dtchatter(ss));
  }
  EXPECT_EQ(outppp::pgbname(1), "PGB" + std::string(197, ' '));
  EXPECT_EQ(outppp::pgbname(ndde::nd[13]), outppp::pgbname(1));
  EXPECT_FALSE(options::echo || options::prndim || options::prnparm);
  EXPECT_EQ(e_s7::img, 0);
  EXPECT_EQ(e_s7ph::npnt1[1], 0);
}

TEST_F(Initialz, LaterRunKeepsTheVarValues) {
  // On a later run var keeps its 3.0 while pgb is still emptied, so the two arrays must not be
  // cleared under the same condition.
  ctrl::mmm = 2;
  korva_initialz();
  EXPECT_EQ(e_s4::var(1), 3.0);
  EXPECT_EQ(e_s4::pgb(1), 0.0);
}

}  // namespace
