/*
 * Checks the clock and identity helpers: the build text made from a compile date, the CPU time,
 * the current date and time, and the shortened host name. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

#include "hostlink/clock.h"

namespace {

// The width pads with blanks or cuts: 32 and 10 characters of the same text. A day below ten,
// blank-padded in the date, gets a leading zero.
TEST(Clock, BuildString) {
  EXPECT_EQ(getbuildverstr(32), "Build# 20180314                 ");
  EXPECT_EQ(getbuildverstr(10), "Build# 201");
  EXPECT_EQ(kv::build_string("Dec  1 2017", "09:05:00"), "Build# 20171201");
  EXPECT_EQ(kv::build_string("Jan 31 2019", "23:59:59"), "Build# 20190131");
}

TEST(Clock, UnknownMonthWarnsAndTakesJanuary) {
  testing::internal::CaptureStderr();
  const std::string s = kv::build_string("Xyz 14 2018", "14:39:16");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: wrong time stamp 'Xyz 14 2018' in code!\n");
  EXPECT_EQ(s, "Build# 20180114");
}

TEST(Clock, CpuTimeIsZero) {
  int h = 1, m = 2, s = 3, ms = 4;
  cputime(h, m, s, ms);
  EXPECT_EQ(h + m + s + ms, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(ms, 0);
}

TEST(Clock, DateAndTimeAreNow) {
  const std::time_t before = std::time(nullptr);
  int year, month, day, hour, minute, second;
  datetim(year, month, day, hour, minute, second);
  // tm counts years from 1900 and months from 0; tm_isdst = -1 lets mktime work out daylight
  // saving for the local time.
  std::tm t{};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
  t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second, t.tm_isdst = -1;
  const std::time_t reported = std::mktime(&t);
  // mktime would normalise a month outside 1 to 12 without complaint, so the range is checked
  // separately.
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_LE(std::abs(std::difftime(reported, before)), 2.0);
}

// The limit of 15 characters applies to the part before the first dot: the 21 characters of
// node7.lab.example.org still give node7. A longer first part gives an empty name and is not cut.
TEST(Clock, HostName) {
  struct Case { const char* system; const char* want; };
  for (const Case& c : {Case{"node7", "node7"}, Case{"node7.lab.example.org", "node7"},
                        Case{"fifteen-chars15", "fifteen-chars15"}, Case{"sixteen-chars-16", ""},
                        Case{"", ""}})
    EXPECT_EQ(kv::short_host_name(c.system), c.want) << c.system;
  EXPECT_LE(getmyhostname().size(), 15u);
}

}  // namespace
