// engine/controls/logic.h: logic, timing and pulse blocks.
//
// State in fixed slots taken in call order, on every path; a block's own
// slots come first, then those of the detectors it calls, in call order:
//   korva_zcd 1, korva_izcd1 / izcd1 1, korva_sonon / sonon3 1 + 2 storf,
//   korva_binon / binon3 2 + 1 storf, mono2 2, mono3 3 (detector, mono2),
//   latck2 2 (own, detector), itimr1 1, delax max(1, N) + 2, grp2 2,
//   t2m3 1 stori + 1 storf, itimr3 3, phd3 3 (own, two detectors),
//   xnor and and2or none.
// Integer inputs are true when > 0; integer results are 0 or 1. Pairs are
// interpolated signals: the value and the time from the event to the
// present step. sonon3, binon3 and izcd1 are kept for old models: they
// print a notice on every call and forward.
#pragma once

#include "controls/block_support.h"

// Zero crossing of X within the step: (+1 rising, -1 falling, 0 none;
// time since the crossing). Nothing on the time-zero step.
void korva_zcd(double x, kv::InterpSignal& out);
int korva_izcd1(double x);
int izcd1(double x, double& t);

// Pulse of WIDTH seconds on a rising crossing of X - REF.
void korva_sonon(double x, double ref, double width, int enable, kv::InterpSignal& out);
double sonon3(double x, double width, int enable, double& t);

// Latch set by a rising crossing of X1 - REF1 and reset by one of X2 - REF2
// (the reset wins in a step with both).
void korva_binon(double x1, double ref1, double x2, double ref2, int enable, kv::InterpSignal& out);
double binon3(double x1, double x2, int enable, double& t);

int mono2(int trig, double t);  // retriggerable monostable
int mono3(int x, double t);     // monostable on the rising edge of X
int xnor(int a, int b);
// Clocked SR latch with asynchronous SET and RESET; SET and RESET together
// hold the stored state.
void latck2(int s, int r, int set, int reset, int clk, int& q, int& qbar);
int itimr1(int run, double t);  // 1 once RUN has been held for T
int and2or(int a, int b, int c, int d);
double delax(double t, int n, double x);  // N samples over T, oldest out
double grp2(double x, double t, double ymin, double ymax);  // limited lag
// On and off delays: OUT follows ON after TON and OFF after TOFF.
void t2m3(int on, int off, double ton, double toff, int init, int& out);
int itimr3(int up, int down, double tup, double tdown, int init);  // integrating on/off delay
// Phase detector of two square waves: 0 while A and B have the same sign,
// +1 while they differ after an edge of A, -1 after an edge of B.
void phd3(double a, double b, double& out);
