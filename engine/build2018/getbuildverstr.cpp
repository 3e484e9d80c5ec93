// engine/build2018/getbuildverstr.cpp: the build text of the current build.
#include "hostlink/clock.h"

namespace {
constexpr const char* kBuildDate = "Mar 14 2018";
constexpr const char* kBuildTime = "14:39:16";
}  // namespace

std::string getbuildverstr(int length) { return kv::build_text(kBuildDate, kBuildTime, length); }
