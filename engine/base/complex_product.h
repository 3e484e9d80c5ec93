// engine/base/complex_product.h: the plain complex product.
#pragma once

#include <complex>

namespace kv {

// Plain complex product (the library's checked one costs several times more
// in the step loops; the values here are finite).
inline std::complex<double> cmul(std::complex<double> a, std::complex<double> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace kv
