// engine/machines/svc_firing.h: firing control, phase-locked loop and
// capacitor-stage switching of the static var compensator.
//
// Gates are 1.0 (fire) or 0.0 in the compensator's slots: s[1..6] group 1
// valves 1-6, s[31..36] group 2 valves 1-6, with s[29], s[30] the loop
// angle (0 <= angle < 2 pi) and the integral of its phase error; s is the
// view whose s[1] follows the cursor when the firing runs. Arm k of group 1
// fires forward on valve k and reverse on valve k + 3; arm k + 3 the same
// with group 2.
#pragma once

#include "controls/block_support.h"
#include "machines/svc_core.h"

// Phase-locked loop on the terminal voltages; one call per step.
void pll2(double va, double vb, double vc, double& sint, double& cost, double kp, double ki,
          double vbase, double f0, double& theta, kv::Slots s);

// The 12 gates from the loop angle (60 Hz nominal, voltages normalised by
// 100): a valve fires while its reference runs from alpha to pi, and only
// with enable >= 1.
void firctl(double alpha, double kp, double ki, int enable, double va, double vb, double vc,
            kv::Slots s);

// Stage switching of arm k (1..6) in an operation of direction dir towards
// ntarget stages; flag 1 when a stage was switched.
void capsw(svc::Swc& w, int k, int ntarget, double cstage, double cmin, int dir, int& flag);

// The request logic and the six capsw calls of one piece. req is cleared
// while an operation runs, when it is refused and when the operation it
// started is complete; changed is the number of arms switched, set only
// while a request or an operation is on. Returns the number of arms that
// switched in this call.
int stage_operation(svc::Swc& w, const svc::Params& p, int& req, int& dir, int& ntarget,
                     int& changed);
