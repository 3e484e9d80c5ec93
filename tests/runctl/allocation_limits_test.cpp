// Sizes that cannot be had are refused before anything is allocated: a size
// above the largest, an array above 2^31 - 1 elements, or more bytes than the
// machine has.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "runctl/allocation.h"
#include "runctl/array_table.h"
#include "runctl/dimension_table.h"
#include "runctl/ss_matrices.h"
#include "state/e_s0.h"
#include "state/e_s4.h"
#include "state/ndde.h"
#include "support/engine_state.h"

namespace {

using AllocationLimits = testsupport::DataModelTest;

// e_ndim(k) = v with every other dimension at its least.
void only(int k, int v) {
  ndde::e_ndim.fill(0);
  ndde::e_ndim[k] = v;
}

TEST_F(AllocationLimits, NormalSizesAreGranted) {
  EXPECT_EQ(kv::allocation_refusal(), "");  // the empty section
  // A large but ordinary case.
  for (auto [k, v] : {std::pair{1, 2000}, {2, 40}, {15, 4000}, {10, 2000000}, {13, 5000}, {21, 100000},
                      {25, 1000000}, {3, 6}, {4, 200}})
    ndde::e_ndim[k] = v;
  ndde::e_ndim[19] = 2000 * 1999 / 2 + 1;
  EXPECT_EQ(kv::allocation_refusal(), "");
}

TEST_F(AllocationLimits, DerivedSizesDoNotOverflow) {
  EXPECT_EQ(kv::derived_size(13, INT_MAX), 2147483650);
  EXPECT_EQ(kv::derived_size(13, INT_MAX - 1), 2147483650);
  EXPECT_EQ(kv::derived_size(9, INT_MAX), INT_MAX);
  EXPECT_EQ(kv::derived_size(25, INT_MIN), 1);
  only(13, INT_MAX);
  put_nd();  // held at the largest integer, not wrapped
  EXPECT_EQ(ndde::nd[13], INT_MAX);
}

TEST_F(AllocationLimits, RefusalNamesTheReasonTheBytesAndTheKeysThatAskMost) {
  const std::string memory = std::to_string(kv::physical_memory_bytes());
  struct Case {
    std::array<int, 3> k, v;  // up to three dimensions set (k = 0: none)
    std::string line;
  };
  const Case cases[] = {
      // One array of the largest size is granted by this rule, one more is not.
      {{16, 0, 0}, {kv::kLargestSize + 1, 0, 0},
       "engine arrays of 8589941465 bytes asked for, and CX = 1073741824 is above the largest size "
       "1073741823; most by CX = 1073741824 (8589934584 bytes)"},
      // The channel count is rounded up past the largest size.
      {{13, 0, 0}, {kv::kLargestSize - 2, 0, 0},
       "engine arrays of 263066752781 bytes asked for, and PGBS = 1073741821 (ND13 = 1073741830) is "
       "above the largest size 1073741823; most by PGBS = 1073741821 (263066745900 bytes)"},
      // A size that sizes nothing is held to the same bound.
      {{9, 0, 0}, {INT_MAX, 0, 0},
       "engine arrays of 6881 bytes asked for, and UMEC = 2147483647 is above the largest size "
       "1073741823; most by UMEC = 2147483647 (0 bytes)"},
      // Each size is fine, the product is not a 32-bit index.
      {{3, 4, 0}, {2000, 600, 0},
       "engine arrays of 77130136333 bytes asked for, and e_s5::sm would hold 2400000000 elements, "
       "more than 2147483647; most by WINDINGS = 2000 (77129623896 bytes), TRAFOS = 600 "
       "(76777857676 bytes)"},
      // Each size and each array is fine; all of them need more than the
      // machine has (some 40 arrays of (BRANCHES, SUBSYS) at 16 GB each).
      {{15, 2, 0}, {2000000, 1000, 0}, " bytes of physical memory; most by BRANCHES = 2000000 ("},
  };
  for (const Case& c : cases) {
    ndde::e_ndim.fill(0);
    for (int i = 0; i < 3; ++i)
      if (c.k[i] != 0) ndde::e_ndim[c.k[i]] = c.v[i];
    const std::string line = kv::allocation_refusal();
    if (c.k[0] == 15) {
      EXPECT_NE(line.find(", more than the " + memory + c.line), std::string::npos) << line;
      EXPECT_NE(line.find(" bytes), SUBSYS = 1000 ("), std::string::npos) << line;
    } else {
      EXPECT_EQ(line, c.line);
    }
    // Nothing was allocated to find out.
    EXPECT_EQ(kv::allocated_bytes(), 0);
  }
}

TEST_F(AllocationLimits, AllocateNdStopsBeforeItAllocates) {
  only(21, INT_MAX);
  EXPECT_EXIT(allocate_nd(), ::testing::ExitedWithCode(1),
              "KORVA: engine arrays of [0-9]+ bytes asked for, and NNODES = 2147483647 is above the "
              "largest size 1073741823; most by NNODES = 2147483647 \\(17179869168 bytes\\)");
}

TEST_F(AllocationLimits, DisplayCountsFromTelmaAreCheckedAlike) {
  allocate_nd();
  EXPECT_EXIT(allocate_pf(1, 1, 1, 1, INT_MAX), ::testing::ExitedWithCode(1),
              "KORVA: engine arrays of [0-9]+ bytes asked for, and ND68 = 2147483647 is above the "
              "largest size 1073741823; most by ND68 = 2147483647 ");
  EXPECT_EXIT(allocate_pf(1, 100000, 100000, 1, 1), ::testing::ExitedWithCode(1),
              "pf_display::pfbranch would hold 30000000000 elements, more than 2147483647; most by "
              "ND65 = 100000 \\([0-9]+ bytes\\), ND66 = 100000 ");
  allocate_pf(2, 3, 4, 5, 6);  // ordinary counts
  EXPECT_EQ(ndde::nd[65], 3);
}

TEST_F(AllocationLimits, ChannelResizeIsCheckedAlike) {
  allocate_nd();
  EXPECT_EXIT(reallocate_pgb(INT_MAX), ::testing::ExitedWithCode(1),
              "KORVA: engine arrays of [0-9]+ bytes asked for, and PGBS = 2147483647 is above the largest "
              "size 1073741823; most by PGBS = 2147483647 ");
  reallocate_pgb(30);
  EXPECT_EQ(e_s4::pgb.size(), 30u);
}

TEST_F(AllocationLimits, SubsystemMatricesAreCountedBeforeTheyAreAllocated) {
  allocate_nd();
  Array<int, 1> none;
  int status = 0;
  // The global layout: (ND1, ND1, ND2) in each of the four matrices.
  ndde::nd[1] = 50000;
  EXPECT_EXIT(e_s0::allocate_ss_matrices(0, none, status), ::testing::ExitedWithCode(1),
              "KORVA: subsystem matrices of 45000000000 bytes asked for, and one matrix would hold "
              "2500000000 elements, more than 2147483647; NODES = 50000, SUBSYS = 1 \\(ND1 x ND1 x ND2\\)");
  ndde::nd[1] = 40000;
  ndde::nd[2] = 1000;
  EXPECT_EXIT(e_s0::allocate_ss_matrices(0, none, status), ::testing::ExitedWithCode(1),
              "one matrix would hold 1600000000000 elements");
  // One set per subsystem: the sizes of all of them together.
  ndde::use_subsysdim = true;
  ndde::nd[1] = 40000;
  Array<int, 1> sizes;
  sizes.allocate(1000);
  sizes.fill(40000);
  EXPECT_EXIT(e_s0::allocate_ss_matrices(1000, sizes, status), ::testing::ExitedWithCode(1),
              "KORVA: subsystem matrices of 28800000000000 bytes asked for, more than the [0-9]+ bytes of "
              "physical memory with the engine arrays; SUBSYSDIM sizes of 1000 subsystems");
}

}  // namespace
