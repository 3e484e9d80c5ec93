/*
 * Checks the text helpers of kv, then the storage order, clearing and index checks of Array.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "base/array.h"

namespace {

TEST(Text, PadTrimWords) {
  // pad sets an exact length: it fills with blanks or cuts.
  EXPECT_EQ(kv::pad("abc", 5), "abc  ");
  EXPECT_EQ(kv::pad("abcdef", 3), "abc");
  EXPECT_EQ(kv::rtrim("ab  "), "ab");
  EXPECT_EQ(kv::trim("  ab c  "), "ab c");
  EXPECT_EQ(kv::first_word("   MAP: x"), "MAP:");
  EXPECT_EQ(kv::first_word("    "), "");
  EXPECT_TRUE(kv::iequals("-V4", "-v4"));
  EXPECT_FALSE(kv::iequals("-v4", "-v44"));
  EXPECT_TRUE(kv::istarts_with("Locale=de", "LOCALE="));
}

TEST(ArrayLayout, FirstIndexFastestAndOneBased) {
  Array<int, 3> a;
  a.allocate(2, 3, 4);
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 2; ++i) a(i, j, k) = i + 10 * j + 100 * k;
  // The digits of each element spell k, j, i, so 121 is a(1, 2, 1).
  EXPECT_EQ(a.data()[0], 111);
  EXPECT_EQ(a.data()[1], 112);  // first index fastest
  EXPECT_EQ(a.data()[2], 121);
  EXPECT_EQ(a.slice(2)[0], 211);  // slice of the last index is contiguous
  EXPECT_EQ(a.size(), 24u);
  a.clear();
  // clear zeroes the elements and keeps the extents; only release gives up the storage.
  EXPECT_EQ(a(2, 3, 4), 0);
  a.release();
  EXPECT_FALSE(a.allocated());
}

TEST(ArrayLayoutDeathTest, IndexOutsideExtentIsCaught) {
  Array<double, 2> a;
  a.allocate(3, 2);
  // One index is above its extent, the other below the base of one.
  EXPECT_DEATH(a(4, 1) = 1.0, "array index fault");
  EXPECT_DEATH(a(1, 0) = 1.0, "array index fault");
}

}  // namespace
