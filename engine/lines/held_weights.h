// engine/lines/held_weights.h: what a line holds, judged at its ends, as
// two factors of its end voltages and currents (held_weights.cpp).
#pragma once

#include <vector>

namespace kv::lines {
// A FRE-DEP line's modes are weighed one by one only while its
// transformation's condition number (1-norm) is at most this: what a mode
// holds grows with the square of the condition, and its rounding with it.
constexpr double kModalCondition = 1e4;
// A FRE-PHASE line's delay groups are weighed one by one only where each
// group's split of the propagation at DC, P_g = M_g (sum M)^-1, is a
// projector: |P_g^2 - P_g| (Frobenius) at most this, so that each
// eigenvalue of P_g lies within about as much of 0 or 1.
constexpr double kProjectorTolerance = 0.02;

// Forms e_tldyn::heldw(., ., 1, e) (Fv) and (., ., 2, e) (Fi) of line
// entity e (model code `code`, line l, n conductors), stored transposed
// (heldw(j, r, ., e) is F(r, j)): a line whose voltage and current are the
// same along it holds |Fv v|^2 + |Fi i|^2, each mode weighed with half its
// own travel time, its own admittance for the voltage and its impedance
// for the current.
void form_held_weights(int e, int code, int l, int n);

// The 1-norm condition number of the n x n column-major matrix t (infinite
// when singular).
double transformation_condition(const double* t, int n);
// The largest |P_g^2 - P_g| (Frobenius) of the split of the sum of the
// n x n column-major matrices m into P_g = m_g (sum m)^-1 (infinite when
// the sum is singular).
double split_departure(const std::vector<std::vector<double>>& m, int n);
}  // namespace kv::lines
