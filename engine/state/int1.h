// engine/state/int1.h: switching interpolation, per branch and per solution.
#pragma once

namespace int1 {
inline double solution_time = 0.0;  // time of the last accepted state of the present solution
}  // namespace int1
