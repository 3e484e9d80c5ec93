// engine/state/e_s4.h: output values.
#pragma once

namespace e_s4 {
inline bool update_ag = false;  // the output routines send their animated values this step
}  // namespace e_s4
