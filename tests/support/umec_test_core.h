// The configured two-winding magnetic-circuit core that the transformer
// tests drive into saturation (and the restart tests restart there): its
// two-point curve and its ratings, set in the begin pass.
#pragma once

#include "state/rt_config.h"
#include "transformers/configured.h"

namespace testsupport {

// The curve's second point: `current` (percent of rated) at `flux` (per unit).
inline void configure_test_core(double current = 11.0, double flux = 1.2) {
  for (int p = 1; p <= 20; ++p) rt_config::umecsatdata(p) = 0.0;
  rt_config::umecsatdata(1) = 1.0;
  rt_config::umecsatdata(2) = current;
  rt_config::umecsatdata(11) = 1.0;
  rt_config::umecsatdata(12) = flux;
  umec2w_cfg(1, 100, 50, 0.1, 100, 10, 1.0, 1.0, 1.0);
}

}  // namespace testsupport
