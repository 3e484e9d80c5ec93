// engine/controls/interp_logic.h: interpolated logic, timing and firing
// blocks. Pairs are interpolated signals (value, time from the change to the
// present step); logic inputs are true when their nearest integer is not 0;
// flags count as set only when equal to 1.
// State on the component stores at their cursors, taken on every call, own
// slots first, then those of the blocks called, in call order:
//   korva_xlgate 10 stori; korva_xondlay 1 stori + 1 storf;
//   korva_xmstab 4 storf (output, end, unused, detector);
//   korva_xhbuff 1 stori + 2 storf (detectors, upper first);
//   korva_xflip / e_xflip1_exe 4 stori (e_xflip1_exe also its 4 rtci);
//   korva_xttrans 1 stori + 2 storf; korva_xshift 4 stori per stage;
//   korva_blp 4 storf; korva_itfp 2 + 4 storf; korva_igfp 1 + 4 + 4 storf.
#pragma once

#include "controls/block_support.h"

// Gate of N (1..9) inputs: TYPE 0 AND, 1 OR, 2 exclusive OR. x holds the 9
// values, then the 9 event times.
void korva_xlgate(int type, int n, const double* x, kv::InterpSignal& out);
void korva_xondlay(int interp, double td, kv::InterpSignal x, kv::InterpSignal& out);
void korva_xmstab(int interp, double tw, kv::InterpSignal x, kv::InterpSignal& out);
void korva_xhbuff(int inv, int interp, double x, double up, double lo, kv::InterpSignal& out);
// Clocked flip-flop: CLKMODE 0 falling edge, 1 rising edge, 2 level; TYPE 0
// JK, 1 SR, 2 D, 3 T-like (A toggles).
void korva_xflip(int q0, int clkmode, int type, int interp, kv::InterpSignal a,
                 kv::InterpSignal b, kv::InterpSignal clk, kv::InterpSignal& out);
void e_xflip1_cfg(int clkmode, int type, int interp, int q0);
void e_xflip1_exe(kv::InterpSignal a, kv::InterpSignal b, kv::InterpSignal clk,
                  kv::InterpSignal& out);
void korva_xttrans(int init, double ton, double toff, kv::InterpSignal x, kv::InterpSignal& out);
void korva_xshift(int n, int clkmode, int interp, int init, kv::InterpSignal clk,
                  kv::InterpSignal d, kv::InterpSignal& out);
// Crossing of carrier x and reference y, also in a step where the carrier
// turns at hi or lo.
void korva_blp(double x, double y, double hi, double lo, kv::InterpSignal& out);
void korva_itfp(int enab, double tw, double hi, double lo, double x, double y,
                kv::InterpSignal& out);
void korva_igfp(int enab, double hi, double lo, double xon, double yon, double yoff, double xoff,
                kv::InterpSignal& out);
