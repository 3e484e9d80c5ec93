// Filter design: the prototype poles of the Butterworth and Chebyshev
// characteristics, their products, and the scaling to a frequency and a
// type (low-pass, high-pass, band-pass, band-stop).
#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "controls/block_support.h"
#include "controls/filters.h"

namespace {

using cplx = std::complex<double>;
// Coefficient arrays hold 11 values, for the powers 0 to 10.
constexpr int kMaxOrder = 10;
constexpr double kPi = 3.141592653589793;

}  // namespace

// Multiplies out the factors (x - root) into coefficients by rising power, with zeros above n.
// Roots -1 and -2 give 2, 3, 1, that is x^2 + 3x + 2. Taking the real part loses nothing when
// complex roots come in conjugate pairs.
void polycn(const cplx* roots, int n, double* c) {
  n = std::clamp(n, 0, kMaxOrder);
  cplx w[kMaxOrder + 2] = {};
  w[n + 1] = 1.0;  // w[k] is c(k), 1-based
  if (n >= 1) w[n] = -roots[0];
  for (int i = 2; i <= n; ++i)
    for (int k = n + 1 - i; k <= n; ++k) w[k] = w[k] - roots[i - 1] * w[k + 1];
  for (int k = 1; k <= 11; ++k) c[k - 1] = w[k].real();
}

// Multiplies n quadratics a x^2 + b x + c into coefficients by rising power; five of them reach
// degree 10 and fill the array.
void polyqn(const cplx* a, const cplx* b, const cplx* c, int n, double* coef) {
  n = std::clamp(n, 0, kMaxOrder / 2);
  cplx p[11] = {};
  if (n >= 1) {
    p[0] = c[0];
    p[1] = b[0];
    p[2] = a[0];
  } else {
    p[0] = 1.0;
  }
  for (int i = 1; i < n; ++i) {
    // A separate array is needed because each p[k] feeds three powers of the new product.
    cplx q[11] = {};
    const int deg = 2 * i;  // degree so far
    for (int k = 0; k <= deg; ++k) {
      q[k] += p[k] * c[i];
      q[k + 1] += p[k] * b[i];
      q[k + 2] += p[k] * a[i];
    }
    std::copy(q, q + 11, p);
  }
  for (int k = 0; k < 11; ++k) coef[k] = p[k].real();
}

// Type 1 puts x/w for x; type 2 puts w/x and multiplies through by x^n, which reverses the
// coefficients. For 1/(1 + x) with w = 10 they give 1/(1 + 0.1x) and x/(x + 10).
void cscaln(int n, double w, int type, double* num, double* den) {
  n = std::clamp(n, 0, kMaxOrder);
  if (type == 1) {
    double f = 1.0;
    for (int k = 0; k <= n; ++k) {
      num[k] *= f;
      den[k] *= f;
      f /= w;
    }
  } else if (type == 2) {
    double f = 1.0;
    for (int k = 0; k <= n; ++k) {
      num[k] *= f;
      den[k] *= f;
      f *= w;
    }
    std::reverse(num, num + n + 1);
    std::reverse(den, den + n + 1);
  }
}

void chlpfn(int n, double ripple, double w, double q, int characteristic, int type, double* den,
            double* num) {
  if ((type == 3 || type == 4) && n % 2 != 0)
    kv::component_error("CHLPFN", {"Bandpass or Bandstop filer order must ",
                                   "be an even number, Change order from " + std::to_string(n)});
  // The band types turn each pole into a quadratic, so a prototype of half the order is used.
  const int np = std::clamp(type == 3 || type == 4 ? n / 2 : n, 1, kMaxOrder);
  double g = 1.0, sigma = 1.0, kappa = 1.0, scale = 1.0;
  if (characteristic == 2) {
    const double e = 1.0 / std::sqrt(std::pow(10.0, 0.1 * ripple) - 1.0);
    // An even-order Chebyshev response starts at the bottom of its ripple at zero frequency, so
    // the gain there is lowered by the ripple in dB.
    if (np % 2 == 0) g = std::pow(10.0, -0.05 * ripple);
    const double r = std::pow(e + std::sqrt(e * e + 1.0), 1.0 / np);
    sigma = (r - 1.0 / r) * 0.5;
    kappa = (r + 1.0 / r) * 0.5;
    // e just below 1 (rounding at the largest ripple) counts as 1.
    scale = std::cosh(std::log(e + std::sqrt(std::max(e * e - 1.0, 0.0))) / np);
    if (type == 1) scale = 1.0 / scale;
  }
  cplx p[kMaxOrder];
  for (int i = 1; i <= np; ++i) {
    // The angles lie strictly between 90 and 270 degrees, which keeps the poles in the left half
    // plane; np = 2 gives 135 and 225.
    const double th = ((i - 0.5) / np + 0.5) * kPi;
    p[i - 1] = cplx(sigma * std::cos(th), kappa * std::sin(th));
  }
  std::fill(den, den + 11, 0.0);
  std::fill(num, num + 11, 0.0);
  if (type == 1 || type == 2) {
    polycn(p, np, den);
    num[0] = den[0] * g;
    cscaln(np, w * scale, type, num, den);
    return;
  }
  // The product of the negated poles is the prototype's constant term, which brings the passband
  // gain to g.
  cplx prod = 1.0;
  for (int i = 0; i < np; ++i) prod *= -p[i];
  cplx a[kMaxOrder], b[kMaxOrder], c[kMaxOrder];
  if (type == 3) {
    for (int i = 0; i < np; ++i) {
      a[i] = scale * q / w;
      b[i] = -p[i];
      c[i] = scale * q * w;
    }
    polyqn(a, b, c, np, den);
    // Clearing the fractions leaves one factor s per prototype pole, so the numerator is a single
    // term.
    num[np] = g * prod.real();
  } else if (type == 4) {
    for (int i = 0; i < np; ++i) {
      a[i] = -p[i];
      b[i] = scale * w / q;
      c[i] = -p[i] * w * w;
    }
    polyqn(a, b, c, np, den);
    // The numerator is (s^2 + w^2)^np, which puts the zeros at w.
    for (int i = 0; i < np; ++i) {
      a[i] = 1.0;
      b[i] = 0.0;
      c[i] = w * w;
    }
    polyqn(a, b, c, np, num);
    for (int k = 0; k <= n; ++k) num[k] *= g * prod.real();
  }
}

void filn15_pre(double fl, double fh, double& f0, double& q) {
  f0 = std::sqrt(fl * fh);
  if (fl >= fh) kv::component_error("FILN15", {"Upper Frequency must be greater than Lower Frequency"});
  // The check above also keeps this divisor from being zero. Limits of 40 and 90 give f0 = 60 and
  // q = 1.2.
  q = f0 / (fh - fl);
}
