// engine/hostlink/clock.cpp: wall clock, processor time, build string, host name.
#include "hostlink/clock.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>

#include "base/format.h"
#include "base/text.h"

namespace {
// The longest label short_host_name returns; a label of 16 characters yields an empty string, not
// a shortened name.
constexpr std::size_t kMaxHostName = 15;
}  // namespace

// Local time, not UTC. The C library counts years from 1900 and months from 0, so March 2018
// arrives as 118 and 2.
void datetim(int& year, int& month, int& day, int& hour, int& minute, int& second) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  year = t.tm_year + 1900;
  month = t.tm_mon + 1;
  day = t.tm_mday;
  hour = t.tm_hour;
  minute = t.tm_min;
  second = t.tm_sec;
}

void cputime(int& hours, int& minutes, int& seconds, int& milliseconds) {
  hours = minutes = seconds = milliseconds = 0;
}

std::string getmyhostname() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the zero in the last byte still ends a name that
  // was cut off.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return kv::short_host_name(name);
}

namespace kv {

std::string build_string(std::string_view date, std::string_view time) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  // Lets mktime decide on summer time. With 0, a summer stamp of 23:30 would be taken as standard
  // time and could come back as 00:30 of the next day.
  t.tm_isdst = -1;
  const std::string d(date), h(time);
  char word[4] = {};
  int day = 0, year = 0;
  std::sscanf(d.c_str(), "%3s %d %d", word, &day, &year);
  bool known = false;
  for (int m = 0; m < 12 && !known; ++m) {
    if (std::string_view(word) == kMonths[m]) t.tm_mon = m, known = true;
  }
  // Only reported: tm_mon stays 0, so an unknown month counts as January.
  if (!known) std::cerr << "WARNING: wrong time stamp '" << d << "' in code!\n";
  t.tm_mday = day;
  t.tm_year = year - 1900;
  std::sscanf(h.c_str(), "%d:%d:%d", &t.tm_hour, &t.tm_min, &t.tm_sec);
  // Calendar time and back to local time normalises the fields.
  const std::time_t stamp = std::mktime(&t);
  std::tm local{};
  if (stamp != static_cast<std::time_t>(-1)) localtime_r(&stamp, &local);
  else local = t;
  // I2.2 keeps the leading zero: 14 March 2018 gives 20180314.
  return fmt::format_record("('Build# ',I4,I2.2,I2.2)", local.tm_year + 1900, local.tm_mon + 1,
                            local.tm_mday);
}

std::string build_text(std::string_view date, std::string_view time, int length) {
  return pad(build_string(date, time), length > 0 ? length : 0);
}

std::string short_host_name(std::string_view system_name) {
  const std::string_view label = system_name.substr(0, system_name.find('.'));
  return label.size() <= kMaxHostName ? std::string(label) : std::string();
}

}  // namespace kv
