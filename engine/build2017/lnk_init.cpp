// engine/build2017/lnk_init.cpp: LNK link start-up of the earlier build,
// which gives up on the client ends sooner.
#include "lines/lines.h"

namespace {
constexpr int kClientPasses = 10;  // passes beyond the number of client ends
}  // namespace

void lnk_init() { kv::lnk_start(kClientPasses); }
