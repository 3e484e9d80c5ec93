/*
 * Checks the table of engine arrays and the routines that allocate, release, resize and clear
 * those arrays as groups. A test typically sets raw dimensions in ndde::e_ndim, calls allocate_nd
 * or allocate_pf, which work out the sizes in ndde::nd, and then looks at the arrays by name or
 * through kv::ArrayBase. The arrays and both dimension tables are globals. Allocating a group that
 * is already allocated ends the process, so a test releases the group in between, unless that
 * ending is what it checks.
 */
#include "runctl/array_table.h"

#include <gtest/gtest.h>

#include <complex>
#include <set>
#include <string>
#include <type_traits>

#include "base/text.h"
#include "runctl/allocation.h"
#include "runctl/dimension_table.h"
#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s2.h"
#include "state/e_s4.h"
#include "state/e_s5.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_tldyn.h"
#include "state/ideal.h"
#include "state/outppp.h"
#include "state/pf_display.h"
#include "state/rt_config.h"
#include "state/sparse.h"
#include "state/storage.h"
#include "state/telmav3.h"
#include "state/umec.h"
#include "support/engine_state.h"

namespace {

using kv::ArraySpec;
using kv::Elem;
using EngineArrays = testsupport::DataModelTest;

// Dimensions are numbered from 1, so the loop includes rank() itself.
std::vector<int> shape_of(const kv::ArrayBase& a) {
  std::vector<int> s;
  for (int d = 1; d <= a.rank(); ++d) s.push_back(a.extent(d));
  return s;
}

TEST_F(EngineArrays, TableIsConsistent) {
  std::set<std::string> names;
  std::set<const kv::ArrayBase*> arrays;
  for (const ArraySpec& a : kv::engine_arrays()) {
    // insert() reports false for a value already present, so a name or an array entered twice in
    // the table shows here.
    EXPECT_TRUE(names.insert(a.name).second) << a.name;
    EXPECT_TRUE(arrays.insert(&a.array).second) << a.name;
    // Counts the leading extents in use, of at most four, so an entry with one too many or too few
    // for its array's rank is caught.
    int extents = 0;
    while (extents < 4 && a.extents[extents].used()) ++extents;
    EXPECT_EQ(extents, a.rank()) << a.name;
    // Compares addresses: the lookup must return the table's own entry, not a copy of it.
    EXPECT_EQ(kv::find_array(a.name), &a);
  }
  // Adding an array to the table or removing one means changing this count too.
  EXPECT_EQ(names.size(), 356u);
  EXPECT_EQ(kv::find_array("e_s0::nothing"), nullptr);
}

// Every dimension a different size, so that a wrong NDk shows.
void distinct_dimensions() {
  // Entry 13 gets 1 + 6 + 20 = 27, which the dimension table rounds up to 30. That is the 30
  // expected below for pgb and pgbname.
  for (int k = 1; k <= 70; ++k) ndde::e_ndim[k] = 1 + k % 7 + (k == 13 ? 20 : 0);
}

TEST_F(EngineArrays, ShapesAndElementTypesFromTheDimensionTable) {
  distinct_dimensions();
  allocate_nd();
  const auto& nd = ndde::nd;
  struct Case {
    const kv::ArrayBase& array;
    Elem elem;
    std::vector<int> shape;
  };
  // Built after allocate_nd because the expected shapes are read from nd at this point. Plain
  // numbers such as 2, 13 or 23 are extents that depend on no dimension. For tdatatmp, nd[3] is 1
  // + 3 = 4, so the array must have 2 * 4 = 8 elements.
  const Case cases[] = {
      {e_s0::ccin, Elem::real, {nd[1], nd[2]}},
      {e_s0::mbus, Elem::integer, {nd[2]}},
      {e_s0::idealss, Elem::logical, {nd[2]}},
      {e_s0::cdctl, Elem::real, {nd[5], 2, nd[58]}},
      {e_s2::stor, Elem::real, {nd[10]}},
      {e_s4::pgb, Elem::real, {30}},
      {outppp::pgbname, Elem::text, {30}},
      {sparse::lcol, Elem::integer, {nd[19], nd[2]}},
      {ideal::nodev, Elem::integer, {nd[15], 2}},
      {e_s5::tdatatmp, Elem::real, {2 * nd[3]}},
      {e_s5::sm, Elem::real, {nd[3], nd[3], nd[4]}},
      {umec::dphi, Elem::real, {23, nd[4]}},
      {umec::xt, Elem::real, {10, nd[4]}},
      {rt_config::tfdata, Elem::real, {2 * nd[3], nd[3]}},
      {rt_config::rtcc, Elem::complex, {nd[64]}},
      {telmav3::txfr, Elem::integer, {nd[22], 4}},
      {telmav3::stoc, Elem::complex, {nd[26]}},
      {storage::stxfrf, Elem::real, {nd[59]}},
      {branches::switch_, Elem::logical, {nd[15], nd[2]}},
      {branches::geqchange, Elem::logical, {nd[15]}},
      {e_s7::linemodel, Elem::integer, {nd[58], 13}},
      {e_s7::shapek, Elem::real, {2, nd[6]}},
      {e_s7::tlname, Elem::text, {nd[6]}},
      {e_s7lnk::lnk_host, Elem::text, {nd[69] + nd[70]}},
      {e_s7ph::alfayc, Elem::complex, {nd[49], nd[43], nd[41]}},
      {e_s7mfd::aimfd, Elem::complex, {nd[55], nd[55], nd[56], nd[53]}},
      {e_tldyn::psiihmfd, Elem::complex, {nd[55], nd[57], nd[56], nd[53]}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.array.allocated());
    EXPECT_EQ(c.array.elem(), c.elem);
    EXPECT_EQ(shape_of(c.array), c.shape);
  }
  // The width of a text element is not part of the shape, so it is checked separately. A newly
  // allocated element is blank over its full width.
  EXPECT_EQ(outppp::pgbname.text_width(), 200);
  EXPECT_EQ(e_s7lnk::lnk_host.text_width(), 72);
  EXPECT_EQ(outppp::pgbname(30), std::string(200, ' '));
  // These compare the declared types at compile time, where elem() reports only the kind of
  // element at run time.
  static_assert(std::is_same_v<decltype(e_s7ph::hserc), Array<std::complex<double>, 1>>);
  static_assert(std::is_same_v<decltype(storage::storl), Array<bool, 1>>);
  static_assert(std::is_same_v<decltype(storage::stori), Array<int, 1>>);
  // Only a start from a snapshot takes TELMA's start-up data array with the group.
  EXPECT_FALSE(telmav3::dx_array.allocated());
  // The display arrays come with allocate_pf only.
  EXPECT_FALSE(pf_display::pfdata.allocated());
}

TEST_F(EngineArrays, EmptyDimensionsGiveOneElementPerIndex) {
  allocate_nd();
  EXPECT_EQ(ndde::nd[9], 10);
  // No dimension is set in this test, and the output channels still come to ten, not one.
  EXPECT_EQ(e_s4::pgb.size(), 10u);
  EXPECT_EQ(shape_of(e_s7::linemodel), (std::vector<int>{1, 13}));
  // The extent is the sum of two dimensions, each raised to 1, hence 1 + 1 = 2.
  EXPECT_EQ(e_s7lnk::lnk_host.size(), 2u);
  EXPECT_EQ(e_s7mfd::aimfd.size(), 1u);
  EXPECT_EQ(e_tldyn::psiihmfd.size(), 1u);
  EXPECT_EQ(shape_of(umec::satflag), (std::vector<int>{23, 1}));
}

TEST_F(EngineArrays, ReleaseTwiceOrBeforeAllocationIsHarmless) {
  // Nothing is allocated yet, so both releases must do nothing.
  deallocate_nd();
  deallocate_pf();
  allocate_nd();
  allocate_pf(2, 1, 1, 1, 1);
  deallocate_nd();
  deallocate_nd();
  deallocate_pf();
  deallocate_pf();
  // Goes through the whole table, so an array that both release routines forget is reported by
  // name.
  for (const ArraySpec& a : kv::engine_arrays()) EXPECT_FALSE(a.array.allocated()) << a.name;
  allocate_nd();  // and again after a release
  EXPECT_TRUE(e_s0::vdc.allocated());
}

TEST_F(EngineArrays, SnapshotStartTakesOrKeepsTheStartUpDataArray) {
  assorc::input = "SNAP";
  // Entry 18 sizes the start-up data array, so the group must allocate four elements for a
  // snapshot start.
  ndde::e_ndim[18] = 4;
  allocate_nd();
  EXPECT_EQ(telmav3::dx_array.size(), 4u);
  deallocate_nd();
  EXPECT_FALSE(telmav3::dx_array.allocated());

  // TELMA's array came first (start-up dialog): the group keeps it.
  ndde::e_ndim[18] = 0;
  // Size 7 cannot come from the dimension, which is now 0, and the 2.5 in the last element shows
  // that the contents survive as well as the size.
  telmav3::dx_array.allocate(7);
  telmav3::dx_array(7) = 2.5;
  allocate_nd();
  EXPECT_EQ(telmav3::dx_array.size(), 7u);
  EXPECT_EQ(telmav3::dx_array(7), 2.5);
}

TEST_F(EngineArrays, SecondAllocationEndsTheRun) {
  allocate_nd();
  const std::string out = testsupport::make_temp_dir() + "stdout.txt";
  // EXPECT_EXIT runs the statement in a child process and matches only its standard error. The
  // child therefore sends standard output to a file, which the parent reads afterwards.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_file(out);
        allocate_nd();
      },
      ::testing::ExitedWithCode(1), "e_s0::ccin is already allocated");
  EXPECT_NE(testsupport::read_file(out).find(
                " ERROR: Abnormal termination of KORVA by ALLOCATION  \n"),
            std::string::npos);

  // Only the child ended, so this process goes on and tests the display group in the same way.
  allocate_pf(0, 0, 0, 0, 0);
  EXPECT_EXIT(allocate_pf(1, 1, 1, 1, 1), ::testing::ExitedWithCode(1),
              "pf_display::pfdata is already allocated");
}

TEST_F(EngineArrays, ExtentsTooLargeForMemoryAreAnAllocationFailure) {
  Array<double, 4> a;
  // The product is 2^120 elements. Computed in 64 bits it would wrap to 0 and pass for a tiny
  // request, so the overflow itself has to count as running out of memory.
  EXPECT_THROW(a.allocate(1 << 30, 1 << 30, 1 << 30, 1 << 30), std::bad_alloc);
  EXPECT_FALSE(a.allocated());
}

TEST_F(EngineArrays, DisplayArraysFromTelmasCounts) {
  allocate_pf(0, 0, 0, 0, 0);
  // The raw entries keep the counts of 0 as given, while the sizes used for allocation are raised
  // to 1.
  for (int k : {50, 65, 66, 67, 68}) {
    EXPECT_EQ(ndde::e_ndim[k], 0);
    EXPECT_EQ(ndde::nd[k], 1);
  }
  EXPECT_EQ(shape_of(pf_display::pftwindings), (std::vector<int>{1, 3, 1, 2}));
  deallocate_pf();

  // The five counts all differ, so swapped arguments show: 5 becomes nbus, 4 leads the branch
  // shapes, 2 is the third extent of pftwindings and 6 the third of pfconductors.
  allocate_pf(5, 4, 3, 2, 6);
  EXPECT_EQ(pf_display::nbus, 5);
  EXPECT_EQ(ndde::e_ndim[68], 6);
  EXPECT_EQ(shape_of(pf_display::pfsubs), (std::vector<int>{5, 2}));
  EXPECT_EQ(shape_of(pf_display::pfbranch), (std::vector<int>{4, 3, 3}));
  EXPECT_EQ(shape_of(pf_display::pftwindings), (std::vector<int>{4, 3, 2, 2}));
  EXPECT_EQ(shape_of(pf_display::pfconductors), (std::vector<int>{4, 3, 6, 2}));
  EXPECT_EQ(shape_of(pf_display::pfpqdata), (std::vector<int>{4, 3}));
  // The first run's dimensions leave the display sizes alone.
  put_nd();
  EXPECT_EQ(ndde::nd[65], 4);
}

TEST_F(EngineArrays, OutputChannelsResizedTogether) {
  ndde::e_ndim[13] = 5;
  allocate_nd();
  ASSERT_EQ(ndde::nd[13], 10);
  // Every channel gets its own values, so a resize that shifts or drops elements is noticed.
  for (int i = 1; i <= 10; ++i) {
    e_s4::pgb(i) = i;
    outppp::mpgbi(i) = 100 + i;
    outppp::pgbname(i) = kv::pad("CH" + std::to_string(i), 200);
  }
  reallocate_pgb(30);
  EXPECT_EQ(ndde::nd[13], 30);
  for (const kv::ArrayBase* a :
       {static_cast<kv::ArrayBase*>(&e_s4::pgb), static_cast<kv::ArrayBase*>(&outppp::mpgbi),
        static_cast<kv::ArrayBase*>(&outppp::pgbname)})
    EXPECT_EQ(a->size(), 30u);
  // Old channels keep their contents, here 100 + 10 = 110. Channels 11 to 30 are new and start
  // with the name PGB and the value 0.
  EXPECT_EQ(outppp::mpgbi(10), 110);
  EXPECT_EQ(outppp::pgbname(10), kv::pad("CH10", 200));
  EXPECT_EQ(outppp::pgbname(11), kv::pad("PGB", 200));
  EXPECT_EQ(outppp::pgbname(30), kv::pad("PGB", 200));
  EXPECT_EQ(outppp::mpgbi(30), 0);

  // A request for 0 gives one element. The rounding to tens that put_nd applies is not used here.
  reallocate_pgb(0);
  EXPECT_EQ(e_s4::pgb.size(), 1u);
  EXPECT_EQ(ndde::nd[13], 1);
}

TEST_F(EngineArrays, ClearingFollowsTheInitialisationFlags) {
  allocate_nd();
  e_s4::pgb(1) = 1.0;
  e_s4::var(1) = 2.0;
  e_s7::vdck(1) = 3.0;
  telmav3::stoc(1) = {1.0, 2.0};
  storage::storl(1) = true;
  // The two flags pick different sets of arrays: this call must leave var and vdck alone, and the
  // firstRun call below then clears var.
  kv::clear_arrays(kv::Cleared::everyRun);
  EXPECT_EQ(e_s4::pgb(1), 0.0);
  EXPECT_EQ(telmav3::stoc(1), std::complex<double>(0.0, 0.0));
  EXPECT_FALSE(storage::storl(1));
  EXPECT_EQ(e_s4::var(1), 2.0);  // kept from run to run
  EXPECT_EQ(e_s7::vdck(1), 3.0);
  kv::clear_arrays(kv::Cleared::firstRun);
  EXPECT_EQ(e_s4::var(1), 0.0);

  e_s7::tlname(1) = "LINE";
  e_s7::tlname.clear();
  // Clearing a text array writes blanks over the full width, not empty strings.
  EXPECT_EQ(e_s7::tlname(1), std::string(200, ' '));
}

}  // namespace
