// engine/build2018/surge_ieee1_cfg.cpp: the surge configuration of the
// current build: front and tail times give a wave scaled to peak at the
// magnitude.
#include "controls/configured.h"

namespace {
constexpr kv::SurgeFrontTail kFrontTail{0.69315, 3.24318, 2.74653, true};
}  // namespace

void surge_ieee1_cfg(int shape, int flag, double p1, double p2, double amp, double tstart) {
  kv::surge_ieee1_config(shape, flag, p1, p2, amp, tstart, kFrontTail);
}
