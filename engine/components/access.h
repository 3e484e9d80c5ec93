// engine/components/access.h: component access, argument checks and conversions.
#pragma once

#include <string>

// Each check returns only when the numbers are valid; otherwise it reports
// and ends the run through korva_quit with the caller's name.
void korva_testbrn(const std::string& name, int br, int ss);

double p2rx(double m, double a);  // m cos(a), a in degrees
double p2ry(double m, double a);  // m sin(a)
double r2pm(double x, double y);  // magnitude
double r2pa(double x, double y);  // angle in degrees, 0 at the origin
