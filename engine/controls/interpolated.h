// engine/controls/interpolated.h: interpolated control blocks.
//
// An interpolated signal carries with its value the time from its last change
// to the present step (0 when it did not change in the step), so that events
// between steps pass on exactly. Flags count as set only when equal to 1.
// State on the component stores at their cursors, taken on every call:
//   korva_xzcd 1 storf; korva_x2comp 1 storf (its detector's);
//   korva_xint 3 storf; korva_xpi 3 storf (its integrator's);
//   korva_xigen 2 storf + 1 stori; korva_xsgen 6 storf + 1 storl;
//   e_xigen1_cfg 4 rtcf; e_xigen1_exe 1 stori + the 4 rtcf;
//   e_xsgen1_cfg 4 rtcf; e_xsgen1_exe 6 storf + 1 storl + the 4 rtcf.
// The _cfg routines run once in the start passes, the _exe every step, in
// the same order. Angles in degrees, frequencies in Hz.
#pragma once

#include "controls/block_support.h"

// Zero crossing of x since the previous step: value +1 rising, -1 falling.
void korva_xzcd(double x, kv::InterpSignal& out);
// Comparator of a and b: level mode yhi / ylo, pulse mode (mode 1) yrest
// with yhi or ylo in a step with a crossing.
void korva_x2comp(int interp, int mode, double a, double b, double yhi, double yrest, double ylo,
                  kv::InterpSignal& out);
// Limited integral of x / t with reset to yr while r is true.
double korva_xint(int interp, int rmode, int reset, double y0, double t, double yr, double ymin,
                  double ymax, kv::InterpSignal r, kv::InterpSignal x);
double korva_xpi(int interp, double kp, double t, double ymin, double ymax, double y0,
                 kv::InterpSignal x);
// Impulses at t0, t0 + p, ... of height h (area h with hmode 1).
void korva_xigen(int hmode, int interp, double t0, double h, double p, kv::InterpSignal& out);
// Triangle (type 1) or pulse (type 2) between ymin and ymax; duty in percent;
// any other type gives 0.
void korva_xsgen(int type, int interp, double phase, double f, double duty, double ymax,
                 double ymin, kv::InterpSignal& out);

void e_xigen1_cfg(int hmode, double t0, double h, double f);
void e_xigen1_exe(kv::InterpSignal& out);
void e_xsgen1_cfg(int type, double phase, double duty, double ymax, double ymin);
void e_xsgen1_exe(int type, double f, kv::InterpSignal& out);
