// tests/network/rl_analytic.h: the current of a series R-L circuit switched
// onto vm·sin(w·t) at t = 0, from rest.
#pragma once

#include <cmath>

namespace rl_analytic {

constexpr double kPi = 3.141592653589793;

struct Circuit {
  double r = 1.0, l = 10e-3, vm = 100.0, w = 2 * kPi * 50;

  double crest() const { return vm / std::hypot(r, w * l); }
  double current(double t) const {
    const double th = std::atan2(w * l, r);
    return crest() * (std::sin(w * t - th) + std::sin(th) * std::exp(-t * r / l));
  }
  // The first zero of the current after t, by bisection.
  double next_zero(double t) const {
    double a = t;
    const double fa = current(a);
    while (current(a + 1e-5) * fa > 0) a += 1e-5;
    double b = a + 1e-5;
    for (int k = 0; k < 100; ++k) {
      const double m = 0.5 * (a + b);
      (current(m) * fa > 0 ? a : b) = m;
    }
    return 0.5 * (a + b);
  }
};

}  // namespace rl_analytic
