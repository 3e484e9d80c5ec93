// engine/base/nint.h: the one conversion of a real into an int, for counts,
// positions and logic values kept in reals. Every double gives an int: a
// snapshot or a store may hold anything, and a cast out of range is undefined.
#pragma once

namespace kv {

// Nearest integer, halves away from zero; NaN gives 0, values beyond the
// integer range the nearest end of it. Within the range the whole part and
// the remainder x - whole are exact, so the remainder decides as std::round
// would, without its call.
inline int nint(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  const long long whole = static_cast<long long>(x);
  const double rest = x - static_cast<double>(whole);
  return static_cast<int>(rest >= 0.5 ? whole + 1 : (rest <= -0.5 ? whole - 1 : whole));
}

}  // namespace kv
