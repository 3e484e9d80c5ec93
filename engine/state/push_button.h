// engine/state/push_button.h: push buttons pressed in the present step.
#pragma once

#include <array>

namespace push_button {
inline constexpr int kMax = 100;     // presses kept per step
inline std::array<double, kMax> saved{};  // value of the control before press k
inline int count = 0;                // presses pending
inline std::array<int, kMax> index{};     // control index of press k
}  // namespace push_button
