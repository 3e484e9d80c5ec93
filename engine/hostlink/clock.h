// engine/hostlink/clock.h: clock, build string and host name.
#pragma once

#include <string>
#include <string_view>

void datetim(int& year, int& month, int& day, int& hour, int& minute, int& second);
// Processor time used: always zero.
void cputime(int& hours, int& minutes, int& seconds, int& milliseconds);
// The build text blank-padded to length; each engine build has its own
// (engine/build2017, build2018), with its build date.
std::string getbuildverstr(int length);
std::string getmyhostname();              // at most 15 characters; "" when unknown

namespace kv {
// "Build# YYYYMMDD" from a build date ("Mar 14 2018") and time ("14:39:16").
std::string build_string(std::string_view date, std::string_view time);
// The same blank-padded (or cut) to length.
std::string build_text(std::string_view date, std::string_view time, int length);
// The host label of a system host name; "" when it has more than 15 characters.
std::string short_host_name(std::string_view system_name);
}  // namespace kv
