// engine/components/access.h: component access, argument checks and conversions.
//
// Node numbers count from 1 within a subsystem (0 is ground, 0 V); branch
// numbers from 1 within a subsystem. The accessors are plain table reads;
// models check their numbers once, at time zero, with the korva_test*
// routines, which return only when the numbers are valid and otherwise
// report and end the run through korva_quit with the caller's name.
#pragma once

#include <complex>
#include <cstdint>
#include <string>

// Voltages and currents.
double korva_vvdc(int ss, int a, int b);  // V(a) - V(b), last solution
double korva_vnode(int ss, int node);
double korva_vvdcnew(int a, int b);  // V(a) - V(b), new solution of the subsystem being solved
double korva_vnewnode(int node);
double vbranch(int ss, int br);  // V(from-node) - V(to-node) of branch br
double cbranch(int ss, int br);  // branch current, from-node to to-node
// Current from b to a of the first branch between the two nodes (a == b:
// between the node and ground); an older accessor.
double cdc(int a, int b, int ss);
// Current of branch br from the new node voltages at a sub-step instant.
double korva_ivdcnew(int ss, int br, double reached, bool atstart, bool aftersw);

// Argument checks.
void korva_testssn(const std::string& name, int ss);
void korva_testnn(const std::string& name, int node, int ss);
void korva_testbrn(const std::string& name, int br, int ss);
void korva_testswa(const std::string& name, int br, int ss);

// Discontinued entry points: report and end the run.
[[noreturn]] void korva_migrate(const std::string& name);
[[noreturn]] void swint5();

// Value conversions.
double e_btor(bool b);
bool e_rtob(double x);  // nearest integer (halves away from zero) not 0
int e_btoi(bool b);
bool e_itob(int i);
std::int16_t e_itoi2(int i, bool clear_sign);  // low 16 bits, sign bit cleared on request
std::complex<double> e_rtoc(double x);  // current build only (engine/build2018)

// Polar and rectangular forms, angles in degrees.
double p2rx(double m, double a);  // m cos(a)
double p2ry(double m, double a);  // m sin(a)
double r2pm(double x, double y);  // magnitude
double r2pa(double x, double y);  // angle, 0 at the origin

// Component records in storage::stori from storage::this_: type code, then
// the bases of the record's logical, real and complex values, then its own
// integers.
void this_istorx(int& storc_base, int& storl_base, int& own_ints, int& storf_base);
void next_istorx(int n_storc, int n_storf, int n_stori, int n_storl);

// 1 when run-time displays should be refreshed in this step.
int g_updat(double interval);
