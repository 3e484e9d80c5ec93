// engine/build2017/surge_ieee1_cfg.cpp: the surge configuration of the
// earlier build: in the front-and-tail form the two front constants are the
// other way round and the peak factor is 1.
#include "controls/configured.h"

namespace {
constexpr kv::SurgeFrontTail kFrontTail{0.693147, 2.74653, 3.24318, false};
}  // namespace

void surge_ieee1_cfg(int shape, int flag, double p1, double p2, double amp, double tstart) {
  kv::surge_ieee1_config(shape, flag, p1, p2, amp, tstart, kFrontTail);
}
