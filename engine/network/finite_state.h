// engine/network/finite_state.h: the end-of-step test that every node voltage
// and branch current of a subsystem is a finite number. Solver-internal.
//
// The passes that write the accepted state OR a mark of each value into an
// accumulator; only when the accumulator says so is the state searched for
// the first bad item. A mark is one product and one OR, which fold into a
// vectorised pass at almost no cost and leave every computed value as it
// was.
#pragma once

#include <bit>
#include <cstdint>

namespace kv::network {

// x times zero is a zero for every finite x (denormals included) and a NaN
// for an infinity or a NaN; the bits of such products OR-ed together have
// an exponent field only when one of them was a NaN.
inline std::uint64_t finite_mark(double x) { return std::bit_cast<std::uint64_t>(x * 0.0); }

// Marks OR-ed together hold a value that is not finite.
inline bool marks_not_finite(std::uint64_t marks) {
  return (marks & 0x7ff0'0000'0000'0000u) != 0;
}

// The marks of x[1..n] OR-ed together.
std::uint64_t finite_marks(const double* x, int n);

// to[i] = from[i] for i = 1..n; returns the marks of the values copied.
std::uint64_t copy_marked(const double* from, double* to, int n);

// Index of the first value of x[1..n] that is not finite, 0 when none is.
int first_not_finite(const double* x, int n);

// At the end of the step of ss, with the marks of every node voltage and
// branch current it accepted: a value that is not finite ends the run,
// naming the subsystem, the first such node (or else branch) and the time.
// Returns when the marks hold none.
void check_step_end(int ss, std::uint64_t marks);

}  // namespace kv::network
