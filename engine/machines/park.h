// engine/machines/park.h: Park transform and the synchronous-machine library
// routines (saturation curves, typical data, axis matrices).
//
// The store forms work on the calling model's block: S(k) is
// e_s2::stor(e_s2::nexc + k), R(k) is rt_config::rtcf(rt_config::nrtcf + k).
// A saturation curve starting at slot I has its origin pair at I-2, I-1 (the
// ordinate doubles as the "normalised" flag) and up to nine points (x, y) at
// I + 2(k-1), I + 2(k-1) + 1; a negative abscissa ends it. The array forms
// take X(10), Y(10) with the origin pair first.
#pragma once

#include <span>

// dir >= 0: phase (a, b, c) to rotor (d, q, 0); dir < 0: the reverse.
void trdqo(double& xa, double& xb, double& xc, double& xd, double& xq, double& x0, double theta,
           int dir);

// Curve normalisation to saturation factors (store at slot i, or arrays).
void sat(int i);
void lsatdataconv(double f, std::span<double, 10> x, std::span<double, 10> y);
// Normalisation to magnetising-reactance ratios (store curve at slot 63, or arrays).
void satm();
void msatdataconv(double f, std::span<double, 10> x, std::span<double, 10> y);

// Lookups: y the saturation factor at xin, b the incremental factor.
void satrn(double xin, double& y, double& b, int i);   // model block
void satrn1(double xin, double& y, double& b, int i);  // configuration block
void satrn2(double xin, double& y, double& b, int i);  // configuration block, last segment exponential

// Typical synchronous-machine data by the rating held negated in S(24).
void param();
// Inverse of the n-winding axis matrix (n = 2 or 3) of the block at slot i
// into slots i+13 .. i+18; other n leave the slots unchanged.
void xinv(int i, int n);
// d- and q-axis winding equations; id and iq advance by 13.
void axis(const double pd[3], double dd[3], const double pq[3], double dq[3], int& id, int& iq);
