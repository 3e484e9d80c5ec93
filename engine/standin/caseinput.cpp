// Stand-ins until the case reader lands.
#include "caseinput/case_reader.h"
#include "caseinput/dimensions.h"

void korva_readdata() {}
void korva_writedim(int) {}

// Component access (until it lands with the case reader).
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
