// engine/components/access.h: component access, argument checks and conversions.
#pragma once

#include <string>

// Each check returns only when the numbers are valid; otherwise it reports
// and ends the run through korva_quit with the caller's name.
void korva_testbrn(const std::string& name, int br, int ss);
void korva_testswa(const std::string& name, int br, int ss);

// Branch voltage from-node minus to-node of the accepted state (ground 0 V).
double vbranch(int ss, int br);
// v(a) - v(b) of the new solution of the subsystem being solved.
double korva_vvdcnew(int a, int b);
// Branch current of the new solution, EMF and history current taken at the
// sub-step instant given; sets storage::this_ to the branch's record.
double korva_ivdcnew(int ss, int br, double reached, bool atstart, bool aftersw);

double p2rx(double m, double a);  // m cos(a), a in degrees
double p2ry(double m, double a);  // m sin(a)
double r2pm(double x, double y);  // magnitude
double r2pa(double x, double y);  // angle in degrees, 0 at the origin
