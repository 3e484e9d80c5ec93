// The self-check of the line tables after a section: positions of a line's
// packed data, and a broken table ending the run.
#include <gtest/gtest.h>

#include <iostream>

#include "lines/line_tables.h"
#include "runctl/allocation.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/ndde.h"
#include "support/engine_state.h"

namespace {

class LineTables : public testsupport::DataModelTest {
 protected:
  // Two model 0 lines of 2 and 1 conductors, as the reader leaves them.
  void SetUp() override {
    DataModelTest::SetUp();
    auto& e = ndde::e_ndim;
    e[1] = e[2] = 1;
    e[5] = 2;
    e[6] = 2;
    e[31] = 20;
    e[32] = 5;
    e[36] = 3;
    e[58] = 2;
    allocate_nd();
    const int rows[2][5] = {{0, 1, 0, 0, 2}, {0, 2, 2, 0, 1}};
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 5; ++c) e_s7::linemodel(r, c) = rows[r - 1][c - 1];
    e_s7::mode(1) = 2;
    e_s7::mode(2) = 1;
    const int nt[3] = {4, 5, 6};
    for (int s = 1; s <= 3; ++s) e_s7::nt(s) = nt[s - 1];
    e_s7::img = e_s7::line = 2;
    e_s7::nlmodeu = 3;
    e_s7::ntwbufu = 15;
    e_s7::ntermtu = 5;
    // Totals that earlier runs in this process may have left.
    e_s7::npolau = e_s7::npolzu = 0;
    e_s7ph::lineph = 0;
    e_s7mfd::linemfd = 0;
  }
};

TEST_F(LineTables, BasesOfALine) {
  const kv::lines::ModalBases b = kv::lines::modal_bases(2);
  EXPECT_EQ(b.slot0, 2);
  EXPECT_EQ(b.trans0, 4);
  EXPECT_EQ(b.buf0, 9);
  EXPECT_EQ(kv::lines::trans(kv::lines::modal_bases(1), 2, 2, 1), 3);  // T(2, 1) of line 1
  kv::lines::check_line_tables();  // consistent: returns
}

TEST_F(LineTables, BrokenTotalEndsTheRun) {
  e_s7::ntwbufu = 14;
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        kv::lines::check_line_tables();
      },
      ::testing::ExitedWithCode(1), "line tables inconsistent: buffer total, entries 14");
}

TEST_F(LineTables, SlotBaseOutOfOrderEndsTheRun) {
  e_s7::linemodel(2, 3) = 1;
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        kv::lines::check_line_tables();
      },
      ::testing::ExitedWithCode(1), "slot base out of order, entity 2");
}

}  // namespace
