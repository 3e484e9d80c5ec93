/*
 * Exercises the storage of the subsystem matrices in both layouts: one record per subsystem, sized
 * by ssdim, when use_subsysdim is on, and global matrices of one common size when it is off. A
 * test sets the dimensions and the ssdim table first, then allocates, then reads the result
 * through views fetched by subsystem number. The last test runs korva_buildgm on such matrices
 * under both layouts. All of this state is global, so the order of calls within a test matters.
 */
#include "runctl/ss_matrices.h"

#include <gtest/gtest.h>

#include <string>

#include "runctl/buildgm.h"
#include "runctl/dimension_table.h"
#include "state/e_s0.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "support/engine_state.h"

namespace {

using SubsystemMatrices = testsupport::DataModelTest;

// rdc, gm zero, temfil false, filled true exactly on the diagonal.
void expect_cleared(int subsystem, int n) {
  // The sizes are asserted before the loops because these index up to n. Mismatches go into one
  // count, so a wrong 200 by 200 matrix gives one failure instead of up to 40000. With n = 0 the
  // loops do nothing and only the sizes are tested.
  e_s0::RealView rdc, gm;
  e_s0::FlagView filled, temfil;
  e_s0::assign_rdc_ptr(subsystem, rdc);
  e_s0::assign_gm_ptr(subsystem, gm);
  e_s0::assign_filled_ptr(subsystem, filled);
  e_s0::assign_temfil_ptr(subsystem, temfil);
  ASSERT_EQ(rdc.size(), n);
  ASSERT_EQ(gm.size(), n);
  ASSERT_EQ(filled.size(), n);
  ASSERT_EQ(temfil.size(), n);
  int wrong = 0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      wrong += rdc(i, j) != 0.0 || gm(i, j) != 0.0 || temfil(i, j) || filled(i, j) != (i == j);
  EXPECT_EQ(wrong, 0) << "subsystem " << subsystem;
}

void sizes(std::initializer_list<int> n) {
  // Starting from -1 shows that the allocation itself reports 0. The table counts from 1, so {3,
  // 200} gives ssdim(1) = 3 and ssdim(2) = 200.
  int status = -1;
  e_s0::allocate_ssdim_array(static_cast<int>(n.size()), status);
  EXPECT_EQ(status, 0);
  int i = 0;
  for (int v : n) e_s0::ssdim(++i) = v;
}

TEST_F(SubsystemMatrices, PerSubsystemLayoutSizesEachSubsystem) {
  ndde::use_subsysdim = true;
  sizes({3, 200, 0});
  int status = -1;
  e_s0::allocate_ss_matrices(3, e_s0::ssdim, status);
  EXPECT_EQ(status, 0);
  expect_cleared(1, 3);
  expect_cleared(2, 200);
  expect_cleared(3, 0);
  e_s0::SsMatrices* rec = nullptr;
  e_s0::assign_ss_ptr(2, rec);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->gm.extent(1), 200);

  // Writes through a view reach the stored matrix; the next run clears
  // them without allocating again.
  e_s0::RealView gm;
  e_s0::FlagView filled;
  e_s0::assign_gm_ptr(2, gm);
  e_s0::assign_filled_ptr(2, filled);
  gm(200, 1) = 4.0;
  filled(3, 7) = true;
  EXPECT_EQ(rec->gm(200, 1), 4.0);
  const double* before = gm.data();
  e_s0::allocate_ss_matrices(3, e_s0::ssdim, status);
  // The view is fetched again after the second allocation, so an equal address means that the
  // storage was reused.
  e_s0::assign_gm_ptr(2, gm);
  EXPECT_EQ(gm.data(), before);
  expect_cleared(2, 200);
}

TEST_F(SubsystemMatrices, GlobalLayoutGivesEverySubsystemTheFullSize) {
  ndde::e_ndim[1] = 200;
  ndde::e_ndim[2] = 2;
  put_nd();
  sizes({3, 200});
  int status = -1;
  e_s0::allocate_ss_matrices(2, e_s0::ssdim, status);
  expect_cleared(1, 200);
  expect_cleared(2, 200);
  e_s0::SsMatrices unused;
  // A non-null start value proves that the null below was written by assign_ss_ptr.
  e_s0::SsMatrices* rec = &unused;
  e_s0::assign_ss_ptr(1, rec);
  EXPECT_EQ(rec, nullptr);

  e_s0::RealView gm;
  e_s0::assign_gm_ptr(2, gm);
  gm(5, 9) = 1.5;
  // The third index of the global matrix is the subsystem number.
  EXPECT_EQ(e_s0::gm(5, 9, 2), 1.5);
  const double* before = gm.data();
  e_s0::allocate_ss_matrices(2, e_s0::ssdim, status);
  e_s0::assign_gm_ptr(2, gm);
  EXPECT_EQ(gm.data(), before);
  expect_cleared(2, 200);
}

TEST_F(SubsystemMatrices, SizeChangedOnALaterRunNeverOverruns) {
  ndde::use_subsysdim = true;
  sizes({2, 3});
  int status = 0;
  e_s0::allocate_ss_matrices(2, e_s0::ssdim, status);
  // Growing from 3 to 5 means that the matrices of the first run no longer fit and cannot be
  // reused.
  e_s0::ssdim(2) = 5;
  e_s0::allocate_ss_matrices(2, e_s0::ssdim, status);
  expect_cleared(1, 2);
  expect_cleared(2, 5);
  // The layout switched off: only the global matrices remain.
  put_nd();
  ndde::use_subsysdim = false;
  e_s0::allocate_ss_matrices(2, e_s0::ssdim, status);
  EXPECT_EQ(e_s0::ss, nullptr);
  expect_cleared(1, 1);
}

TEST_F(SubsystemMatrices, MatricesTooLargeEndTheRunWithTheMemoryMessage) {
  ndde::use_subsysdim = true;
  // 2147483647 squared is about 4.6e18 elements, or 3.7e19 bytes of doubles, more than a 64-bit
  // size can express.
  sizes({2, 2147483647});
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  // The statement runs in a child process, and the pattern is matched against stderr only. The
  // message goes to stdout, hence the file that the parent reads afterwards.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(path);
        int status = 0;
        e_s0::allocate_ss_matrices(2, e_s0::ssdim, status);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(testsupport::read_file(path),
            " ***ERROR** Memory requirement too high, Errors in allocation.\n"
            " ***ERROR** Try optimize memory allocation in Project Settings or use 64-bit build of "
            "library.\n"
            " =========================================================\n"
            " ERROR: Abnormal termination of KORVA by ALLOCATION  \n"
            " =========================================================\n"
            " \n");
}

TEST_F(SubsystemMatrices, ReleaseIsSafeAnyTime) {
  int status = 0;
  e_s0::deallocate_ss(status);
  EXPECT_NE(status, 0);  // nothing was allocated
  ndde::use_subsysdim = true;
  sizes({4});
  e_s0::allocate_ss_matrices(1, e_s0::ssdim, status);
  e_s0::deallocate_ss(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(e_s0::ss, nullptr);
  EXPECT_FALSE(e_s0::ssdim.allocated());
  // A repeated release only has to return; its status is not looked at.
  e_s0::deallocate_ss(status);
}

TEST_F(SubsystemMatrices, TimeZeroCompletionSumsEachColumn) {
  for (bool per_subsystem : {false, true}) {
    testsupport::reset_data_model();
    ndde::use_subsysdim = per_subsystem;
    ndde::e_ndim[1] = 4;
    ndde::e_ndim[2] = 2;
    allocate_nd();
    sizes({3, 4});
    int status = 0;
    e_s0::allocate_ss_matrices(2, e_s0::ssdim, status);
    int2::nmat = 2;
    // The node counts may be smaller than the allocated sizes: subsystem 2 has room for 4 nodes
    // and uses 1.
    e_s0::mbus(1) = 3;
    e_s0::mbus(2) = 1;
    // Branch conductances between nodes off the diagonal (negative, as the
    // assembly stamps them) and to ground on it.
    const double g[3][3] = {{0.5, -2.0, 0.0}, {-2.0, 0.25, -4.0}, {0.0, -4.0, 1.0}};
    e_s0::RealView gm;
    e_s0::assign_gm_ptr(1, gm);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) gm(i, j) = g[i - 1][j - 1];
    e_s0::RealView gm2;
    e_s0::assign_gm_ptr(2, gm2);
    gm2(1, 1) = 3.0;
    korva_buildgm();
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(ideal::gms(i, 1), g[i - 1][i - 1]);
      // The old diagonal is kept in gms and replaced by the column sum: -1.5, -5.75 and -3.0 here.
      // These binary fractions add up without rounding, so exact comparison works.
      EXPECT_EQ(gm(i, i), g[0][i - 1] + g[1][i - 1] + g[2][i - 1]) << i;
    }
    EXPECT_EQ(gm(1, 2), -2.0);
    // With a single node the column sum is the diagonal itself, so 3.0 stays.
    EXPECT_EQ(gm2(1, 1), 3.0);
    EXPECT_EQ(ideal::gms(1, 2), 3.0);
  }
}

}  // namespace
