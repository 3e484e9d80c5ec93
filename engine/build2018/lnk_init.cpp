// engine/build2018/lnk_init.cpp: LNK link start-up of the current build.
#include "lines/lines.h"

namespace {
constexpr int kClientPasses = 1000;  // passes beyond the number of client ends
}  // namespace

void lnk_init() { kv::lnk_start(kClientPasses); }
