// Stand-ins until the case reader and the component access routines land.
#include "caseinput/case_reader.h"

void korva_readdata() {}

#include <cmath>

#include "components/access.h"

void korva_testbrn(const std::string&, int, int) {}
double p2rx(double m, double a) { return m * std::cos(a * 0.017453292519943); }
double p2ry(double m, double a) { return m * std::sin(a * 0.017453292519943); }
double r2pm(double x, double y) { return std::sqrt(x * x + y * y); }
double r2pa(double x, double y) {
  if (std::abs(x) > 1e-20 || std::abs(y) > 1e-20) return std::atan2(y, x) * 57.29577951308232;
  return 0.0;
}
