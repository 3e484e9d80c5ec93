// engine/build2017/getbuildverstr.cpp: the build text of the earlier build.
#include "hostlink/clock.h"

namespace {
constexpr const char* kBuildDate = "May 11 2017";
constexpr const char* kBuildTime = "13:22:18";
}  // namespace

std::string getbuildverstr(int length) { return kv::build_text(kBuildDate, kBuildTime, length); }
