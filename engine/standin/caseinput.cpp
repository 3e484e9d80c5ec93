// Stand-ins until the case reader and the component access routines land.
#include "caseinput/case_reader.h"

void korva_readdata() {}

#include <cmath>

#include "components/access.h"

void korva_testbrn(const std::string&, int, int) {}
void korva_testswa(const std::string&, int, int) {}
double p2rx(double m, double a) { return m * std::cos(a * 0.017453292519943); }
double p2ry(double m, double a) { return m * std::sin(a * 0.017453292519943); }
double r2pm(double x, double y) { return std::sqrt(x * x + y * y); }
double r2pa(double x, double y) {
  if (std::abs(x) > 1e-20 || std::abs(y) > 1e-20) return std::atan2(y, x) * 57.29577951308232;
  return 0.0;
}

// Branch quantities the network solution needs, in their final form.
#include "network/solution.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/spcial.h"
#include "state/storage.h"

double vbranch(int ss, int br) {
  const int f = branches::ief(br, ss), t = branches::iet(br, ss);
  return (f != 0 ? e_s0::vdc(f, ss) : 0.0) - (t != 0 ? e_s0::vdc(t, ss) : 0.0);
}

double korva_vvdcnew(int a, int b) {
  return (a != 0 ? spcial::vdcnew(a) : 0.0) - (b != 0 ? spcial::vdcnew(b) : 0.0);
}

double korva_ivdcnew(int ss, int br, double reached, bool atstart, bool aftersw) {
  const int rec = branches::thisbr(br, ss);
  storage::this_ = rec;
  double e = 0.0;
  if (branches::source(br, ss)) {
    const bool src101 = rec > 0 && storage::stori(rec) == 101;
    e = korva_gete(br, ss, aftersw, src101, true, false, atstart, reached);
  }
  const double h = korva_geti(br, ss, aftersw, true, atstart, reached);
  const double v = korva_vvdcnew(branches::ief(br, ss), branches::iet(br, ss));
  return branches::geq(br, ss) * (v + e) + h;
}
