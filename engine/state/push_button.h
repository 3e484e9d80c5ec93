// engine/state/push_button.h: push buttons pressed in the present step.
#pragma once

namespace push_button {
inline int count = 0;  // presses pending
}  // namespace push_button
