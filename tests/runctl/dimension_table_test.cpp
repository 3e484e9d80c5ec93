/*
 * Checks how put_nd turns the raw dimensions in ndde::e_ndim into the sizes in ndde::nd. Entry 13
 * goes up to a multiple of ten, entry 9 is at least ten, and the others are at least one, except
 * five display sizes that put_nd must not touch.
 */
#include "runctl/dimension_table.h"

#include <gtest/gtest.h>

#include "state/ndde.h"
#include "support/engine_state.h"

namespace {

using DimensionTable = testsupport::DataModelTest;

TEST_F(DimensionTable, OutputChannelsRoundUpToTheNextTen) {
  struct Case { int e, nd; };
  // An exact multiple still moves up, 10 to 20, and a negative value counts like 0.
  for (const Case c : {Case{0, 10}, Case{9, 10}, Case{10, 20}, Case{19, 20}, Case{20, 30},
                       Case{-5, 10}}) {
    ndde::e_ndim[13] = c.e;
    put_nd();
    EXPECT_EQ(ndde::nd[13], c.nd) << "e_ndim(13) = " << c.e;
  }
}

TEST_F(DimensionTable, MagneticCircuitsAtLeastTen) {
  struct Case { int e, nd; };
  for (const Case c : {Case{0, 10}, Case{5, 10}, Case{10, 10}, Case{12, 12}}) {
    ndde::e_ndim[9] = c.e;
    put_nd();
    EXPECT_EQ(ndde::nd[9], c.nd) << "e_ndim(9) = " << c.e;
  }
}

TEST_F(DimensionTable, OthersAtLeastOneDisplaySizesLeftAlone) {
  // Mixes negative, zero and positive entries: 6 holds -6 and 7 holds 0, both giving 1, while 8
  // holds 108 and keeps it.
  for (int k = 1; k <= 70; ++k) ndde::e_ndim[k] = (k % 3 == 0) ? -k : (k % 3 == 1 ? 0 : 100 + k);
  for (int k : {50, 65, 66, 67, 68}) ndde::nd[k] = 7 * k;  // as allocate_pf left them
  put_nd();
  for (int k = 1; k <= 70; ++k) {
    if (k == 9 || k == 13) continue;
    if (k == 50 || (k >= 65 && k <= 68)) {
      EXPECT_EQ(ndde::nd[k], 7 * k) << "ND" << k;
      continue;
    }
    EXPECT_EQ(ndde::nd[k], k % 3 == 2 ? 100 + k : 1) << "ND" << k;
  }
}

}  // namespace
