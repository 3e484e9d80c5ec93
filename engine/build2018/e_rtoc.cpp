// engine/build2018/e_rtoc.cpp: real to complex; only the current build has it.
#include "components/access.h"

std::complex<double> e_rtoc(double x) { return {x, 0.0}; }
