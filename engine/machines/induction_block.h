// engine/machines/induction_block.h: where the induction machine's two
// forms keep their state in their block, and the machine constants of one
// step, shared by the machine's step and its watches.
#pragma once

#include "machines/induction_step_check.h"

namespace kv::machines::induction {

inline constexpr const char* kName = "INDUCMC";

// Where one form keeps its state in e_s2::stor, relative to its block.
// The last three are spare slots: the speed up to which the flux integration
// is stable (0 until known), the growth it has given the free response
// since the speed passed it (natural logarithm) or the account of lasting
// swings, and the speed's swings.
// `five`: three more spare slots where a machine of five windings, whose
// matrix fills its area, keeps its d/q counts (0: none in the block; the
// data-file form keeps them in its rotor damping histories).
struct Layout {
  int psid, psiq, psiz, id, iq, iz, w, theta, dpsid, dpsiq, dpsiz, gamma, te, wdot, km, vdqz, kl,
      valbe, shaft, wcopy, stable, grown, swing, five;
};
inline constexpr Layout kDataFile{21, 26, 31, 32, 37, 42, 43, 44, 45, 50, 55, 56, 81, 84, 106, 107, 130,
                           132, 136, 137, 138, 139, 140, 0};
inline constexpr Layout kConfigured{1, 6, 11, 12, 17, 22, 23, 24, 25, 30, 35, 36, 61, 62, 63, 64, 67,
                             68, 70, 71, 72, 73, 74, 75};

// Machine constants of one step.
struct Machine : kv::machines::InductionConstants {
  // The two saturation curves (their A(1)) and how their errors are told.
  const double* mag_curve = nullptr;
  const double* leak_curve = nullptr;
  bool configured = false;
};

}  // namespace kv::machines::induction
