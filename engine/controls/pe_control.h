// engine/controls/pe_control.h: power-electronics control blocks.
//
// Phase-locked oscillators on a three-phase voltage: tvekt3 (projection
// error), tveka3 and tvekn3 (angle error with a phase offset and a snap onto
// the measured angle while t <= T_snap; frequency limited to 0.8..1.2 and
// 0.5..1.5 of F0), the configured tveka1 with its own bounds. Angles in
// radians in [0, 2 pi), errors in degrees, frequencies in Hz.
// State: tvekt3 / tveka3 / tvekn3 3 model-store slots (angle, integral,
// 1/Vbase); samp5 5; tveka1_exe 2 storf and the 2 rtcf of tveka1_cfg
// (1/Vbase, 2 pi F0); tvpuln and aplin none.
#pragma once

void tvekt3(double va, double vb, double vc, double kp, double ki, double vbase, double f0,
            double& f, double& theta, double& err);
void tveka3(double va, double vb, double vc, double kp, double ki, double vbase, double f0,
            double phi, double tsnap, double& theta, double& err, double& f);
void tvekn3(double va, double vb, double vc, double kp, double ki, double vbase, double f0,
            double phi, double tsnap, double& theta, double& err, double& f);
void tveka1_cfg(double vbase, double f0);
void tveka1_exe(double va, double vb, double vc, double kp, double ki, double phi, double tsnap,
                double upper, double lower, double& theta, double& err, double& f);
// The six firing references 60 degrees apart from angle 1 (unit 0 radians,
// otherwise angle 1 in radians and the results in degrees).
void tvpuln(int unit, double* angles);
// Sample and hold: mode 0 an internal clock at F, otherwise on pulse > 0,
// interpolated back by the pulse time.
double samp5(double x, double f, int pulse, double ptime, int mode);
// Piecewise-linear characteristic through (X(k), Y(k)), extrapolated.
double aplin(int n, const double* xt, const double* yt, double x);
