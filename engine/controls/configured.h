// engine/controls/configured.h: configured control blocks.
//
// Each _cfg runs once per instance in the start passes of a run from data:
// it checks its parameters (all checks, then the stop) and writes its
// constants at the configuration cursors; the matching _exe runs every step
// in the same order and reads them back. Configuration values / step state:
//   counter   3 rtci                 / 1 stori (the count)
//   ramp      5 rtcf                 / none
//   surge     3 rtcl + 9 rtcf        / none
//   sawtooth  2 rtcf                 / 1 storf + 1 stori
//   delay 1   1 rtcf, 1 rtci, 1 rtcl / 1 + ring storf, 1 stori
//   delay 2   2 rtcf, 2 rtci, 1 rtcl / 1 + ring storf, 2 stori
//   txferfnc  7 rtcf; IEEE surge 5 rtcf; CIGRE surge 9 rtcf / none
// The delay ring has k slots (k the number of samples), k + 1 with
// interpolation or when k is 0. Surge times in microseconds.
#pragma once

void counter1_cfg(int lo, int hi, int wrap);
void counter1_exe(int updn, int reset, int init, int& out);
void ramp1_cfg(double x1, double x2, double y1, double y2);
void ramp1_exe(double x, double& out);
void surge1_cfg(double x1, double x2, double x3, double x4, double h);
void surge1_exe(double x, double& out);
void sawtooth1_cfg(double ymax, double ymin);
void sawtooth1_exe(double f, double& out);
void delay1_cfg(int interp, int n, double t);
void delay1_exe(double x, double& out);
void delay2_cfg(int interp, int n, int initmode, double t, double y0);
void delay2_exe(double x, double& out);
void txferfnc1_cfg(double xl, double yl, double xu, double yu, double sl, double su);
void txferfnc1_exe(double x, double& out);
void surge_ieee1_cfg(int shape, int flag, double p1, double p2, double amp, double tstart);
void surge_ieee1_exe(double& out);
void surge_cigre1_cfg(double sm, double th, double tf, double ip, double tstart);
void surge_cigre1_exe(double& out);
// OP 1 A < B, 2 A <= B, 3 A > B, 4 A >= B; OUT 1 when it holds, else 0.
void check_inequility(int op, double a, double b, int& out);
