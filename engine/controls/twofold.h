// engine/controls/twofold.h: numbers carried to twice the doubles'
// precision, where the transfer functions' judge and their state's
// conversion need the digits that cancel.
#pragma once

#include <cmath>
#include <complex>

namespace kv::tf {

// Numbers carried to twice the doubles' precision as the unevaluated sum
// hi + lo of two doubles: the sum and product of two doubles are exact in
// it (the product's low part by a fused multiply-add).
struct Twofold {
  double hi = 0.0, lo = 0.0;
  Twofold() = default;
  Twofold(double x) : hi(x) {}  // NOLINT: a double is one exactly
  Twofold(double h, double l) : hi(h + l), lo(l - ((h + l) - h)) {}
  static Twofold sum(double a, double b) {
    const double s = a + b, v = s - a;
    return {s, (a - (s - v)) + (b - v)};
  }
  static Twofold product(double a, double b) {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
  }
  double value() const { return hi + lo; }
  Twofold operator-() const { return {-hi, -lo}; }
  Twofold operator+(const Twofold& o) const {
    const Twofold s = sum(hi, o.hi);
    return {s.hi, s.lo + lo + o.lo};
  }
  Twofold operator-(const Twofold& o) const { return *this + -o; }
  Twofold operator*(const Twofold& o) const {
    const Twofold p = product(hi, o.hi);
    return {p.hi, p.lo + hi * o.lo + lo * o.hi};
  }
  Twofold operator/(const Twofold& o) const {
    const double q1 = hi / o.hi;
    const Twofold r = *this - o * q1;
    const double q2 = r.hi / o.hi;
    const Twofold r2 = r - o * q2;
    return Twofold(q1, q2) + r2.hi / o.hi;
  }
  Twofold& operator+=(const Twofold& o) { return *this = *this + o; }
  Twofold& operator-=(const Twofold& o) { return *this = *this - o; }
};

struct TwofoldComplex {
  Twofold re, im;
  TwofoldComplex() = default;
  TwofoldComplex(const std::complex<double>& z) : re(z.real()), im(z.imag()) {}  // NOLINT: exact
  TwofoldComplex(const Twofold& r, const Twofold& i) : re(r), im(i) {}
  TwofoldComplex operator*(const TwofoldComplex& o) const {
    return {re * o.re - im * o.im, re * o.im + im * o.re};
  }
  TwofoldComplex operator+(const TwofoldComplex& o) const { return {re + o.re, im + o.im}; }
  TwofoldComplex operator*(const Twofold& f) const { return {re * f, im * f}; }
  TwofoldComplex operator-(const TwofoldComplex& o) const { return {re - o.re, im - o.im}; }
  TwofoldComplex operator/(const TwofoldComplex& o) const {
    const Twofold d = o.re * o.re + o.im * o.im;
    return {(re * o.re + im * o.im) / d, (im * o.re - re * o.im) / d};
  }
  std::complex<double> value() const { return {re.value(), im.value()}; }
};

}  // namespace kv::tf
