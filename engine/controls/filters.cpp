// Filter design (prototype poles, scaling) and the state-space step under
// both filter blocks.
#include "controls/filters.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>

#include "base/format.h"
#include "base/text.h"
#include "controls/block_support.h"
#include "machines/dense_matrix.h"
#include "state/e_s1.h"
#include "state/snpdat.h"

namespace {

using cplx = std::complex<double>;
constexpr int kMaxOrder = 10;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// The realised response may depart from the transfer function by this much
// of the transfer function's largest gain at the frequencies looked at.
constexpr double kFaithful = 1e-6;

[[noreturn]] void order_overflow() {
  kv::component_error("TFDN10", {"Transfer Function TFDN10 array overflow: Order of ",
                                 "denominator cannot be greater than 10",
                                 ". Try factoring the transfer function ",
                                 "and use two or more cascaded blocks."});
}

[[noreturn]] void ill_conditioned() {
  kv::component_error("TFDN10", {"Ill conditioned coefficient matrix in ",
                                 "non-linear transfer function block. Denominator ",
                                 "should be of higher order than the order of Numerator."});
}

// The same stop when the numerator is of lower order: the denominator alone
// is at fault.
[[noreturn]] void degenerate_denominator(int n) {
  kv::component_error("TFDN10", {"Ill conditioned coefficient matrix in ",
                                 "non-linear transfer function block. Denominator ",
                                 "coefficient of s^" + std::to_string(n) +
                                     " is zero or negligible beside the others."});
}

std::string real_text(double x) { return kv::trim(kv::fmt::format_record("(G10.3)", x)); }

// A pole at s = 2 / delt: I - (delt / 2) A is singular there.
[[noreturn]] void pole_at_two_over_delt(int n) {
  kv::component_error(
      "TFDN10", {"Transfer function of order " + std::to_string(n) + " has a pole at s = 2/delt = " +
                     real_text(2.0 / e_s1::delt) + " 1/s,",
                 "where the trapezoidal rule has no step. Change the time step."});
}

// Coefficients that are not finite, or become so when divided by the one of
// s^n.
[[noreturn]] void beyond_doubles(int n) {
  const std::string order = std::to_string(n);
  kv::component_error("TFDN10", {"Denominator of the transfer function of order " + order +
                                     " does not fit in doubles:",
                                 "its coefficients, or these divided by the one of s^" + order +
                                     ", exceed the range",
                                 "of doubles. Scale the coefficients or the characteristic frequency."});
}

// A design whose poles lie so close to z = 1 at this step that no
// realisation in doubles follows its transfer function.
[[noreturn]] void not_held(int n, double scale) {
  kv::component_error(
      "TFDN10", {"Transfer function of order " + std::to_string(n) + " with poles at about " +
                     real_text(scale) + " rad/s",
                 "cannot be stepped at the time step " + real_text(e_s1::delt) +
                     " s within 1E-6 of its",
                 "response in doubles. Use a larger time step, a higher cut-off,",
                 "a lower order, or cascade blocks of lower order."});
}

// Whether the leading coefficient of a denominator (descending, den[i] the
// coefficient of s^(n - i)) is negligible. Its size alone says nothing: a
// design at w rad/s carries w^-n there. It is judged at the denominator's
// own frequency scale rho, the geometric mean of its non-zero roots'
// magnitudes, where the leading term equals the lowest non-zero one: it is
// negligible below 1e-20 of the largest term there. Logarithms, since
// rho^n may lie outside the doubles.
bool negligible_lead(const double* den, int n) {
  for (int i = 0; i <= n; ++i)
    if (!std::isfinite(den[i])) return true;
  if (den[0] == 0.0) return true;
  int low = 0;  // power of the lowest non-zero coefficient
  while (den[n - low] == 0.0) ++low;
  if (low == n) return false;  // the leading term alone
  const double lead = std::log(std::fabs(den[0]));
  const double log_rho = (std::log(std::fabs(den[n - low])) - lead) / (n - low);
  double top = lead + n * log_rho;
  for (int k = low; k < n; ++k)
    if (den[n - k] != 0.0) top = std::max(top, std::log(std::fabs(den[n - k])) + k * log_rho);
  return lead + n * log_rho - top < std::log(1e-20);
}

// 1e-6 tolerance: a parameter that moved further is taken into its slot.
bool moved(double& slot, double value) {
  if (std::fabs(value - slot) > 1e-6) {
    slot = value;
    return true;
  }
  return false;
}

void check_order_and_form(kv::ErrorReport& report, int n, int form) {
  if (n < 1) report.fail("Filter order must be at least 1");
  if (form != 0 && form != 1) report.fail("Input form must be 0 or 1");
}

}  // namespace

void polycn(const cplx* roots, int n, double* c) {
  n = std::clamp(n, 0, kMaxOrder);
  cplx w[kMaxOrder + 2] = {};
  w[n + 1] = 1.0;  // w[k] is c(k), 1-based
  if (n >= 1) w[n] = -roots[0];
  for (int i = 2; i <= n; ++i)
    for (int k = n + 1 - i; k <= n; ++k) w[k] = w[k] - roots[i - 1] * w[k + 1];
  for (int k = 1; k <= 11; ++k) c[k - 1] = w[k].real();
}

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
  const int np = std::clamp(type == 3 || type == 4 ? n / 2 : n, 1, kMaxOrder);
  double g = 1.0, sigma = 1.0, kappa = 1.0, scale = 1.0;
  if (characteristic == 2) {
    const double e = 1.0 / std::sqrt(std::pow(10.0, 0.1 * ripple) - 1.0);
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
    num[np] = g * prod.real();
  } else if (type == 4) {
    for (int i = 0; i < np; ++i) {
      a[i] = -p[i];
      b[i] = scale * w / q;
      c[i] = -p[i] * w * w;
    }
    polyqn(a, b, c, np, den);
    for (int i = 0; i < np; ++i) {
      a[i] = 1.0;
      b[i] = 0.0;
      c[i] = w * w;
    }
    polyqn(a, b, c, np, num);
    for (int k = 0; k <= n; ++k) num[k] *= g * prod.real();
  }
}

double swminn(const double* a, int n, int l, double* ainv) {
  if (n < 1 || n > kMaxOrder) return 0.0;
  double w[kMaxOrder * kMaxOrder];
  int lp[kMaxOrder], mp[kMaxOrder];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) w[j * n + i] = a[j * l + i];
  double d = 0.0;
  minv(w, kMaxOrder * kMaxOrder, n, d, lp, mp);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) ainv[j * l + i] = w[j * n + i];
  return d;
}

// Slots: 1 .. N^2 transition matrix by columns, then the input vector, the
// state, the direct feed-through, the previous input.
namespace {

// One realisation of the step: phi (n x n, by columns, leading dimension
// n), gamma, D, as they go to the slots.
struct Realisation {
  double phi[kMaxOrder * kMaxOrder];
  double gamma[kMaxOrder];
  double d;
};

// A transfer function normalised to den(s) leading 1 (descending), looked at
// in sigma = s / 2^e, where 2^e is the power of 2 nearest the geometric mean
// of its non-zero poles' magnitudes: there its coefficients are of the
// order of 1 whatever the design's frequency. Scaling by a power of 2 is
// exact.
struct Normalised {
  int n, e;
  double num[kMaxOrder + 1], den[kMaxOrder + 1];  // descending in sigma
  double scale;                                 // the geometric mean, rad/s
  bool dc_pole;                                 // a pole at s = 0
};

Normalised normalised(int n, const double* num, const double* den) {
  Normalised z{};
  z.n = n;
  int low = 0;  // poles at s = 0
  while (low < n && den[n - low] == 0.0) ++low;
  z.dc_pole = low > 0;
  const double log2_scale = low == n ? 0.0 : std::log2(std::fabs(den[n - low])) / (n - low);
  z.scale = std::exp2(log2_scale);
  z.e = static_cast<int>(std::lround(log2_scale));
  for (int i = 0; i <= n; ++i) {
    z.num[i] = std::ldexp(num[i], -z.e * i);
    z.den[i] = std::ldexp(den[i], -z.e * i);
  }
  return z;
}

// The poles in sigma, as eigenvalues of the companion matrix of den; false
// when they cannot be found.
bool poles(const Normalised& z, double* re, double* im) {
  const int n = z.n;
  double a[kMaxOrder * kMaxOrder] = {};
  for (int j = 0; j < n; ++j) a[j * n] = -z.den[j + 1];
  for (int i = 1; i < n; ++i) a[(i - 1) * n + i] = 1.0;
  return eigenvalues(a, n, re, im);
}

// The largest departure of the realisation's response from the transfer
// function at DC (unless a pole sits there), at the scale frequency and at
// each pole's natural frequency, relative to the largest gain found there.
// The realisation's state is x_i 2^(e_state (i - 1)) in sigma's
// coordinates, where the matrix is balanced; z I - phi is formed as
// (z - 1) I + (I - phi), whose diagonal 1 - phi(i, i) is exact, so that the
// evaluation keeps its digits however near z = 1 the poles lie.
double departure(const Normalised& z, const Realisation& r, int e_state, const double* pole_re,
                 const double* pole_im, bool have_poles) {
  const int n = z.n;
  double at[kMaxOrder + 2];
  int points = 0;
  if (!z.dc_pole) at[points++] = 0.0;
  at[points++] = 1.0;
  // Natural frequencies within 1e-3 of one already taken add nothing.
  for (int k = 0; have_poles && k < n; ++k) {
    const double w = std::hypot(pole_re[k], pole_im[k]);
    bool taken = false;
    for (int p = 0; p < points; ++p) taken = taken || std::fabs(w - at[p]) <= 1e-3 * w;
    if (!taken) at[points++] = w;
  }
  // I - phi and gamma in sigma's coordinates.
  double ip[kMaxOrder][kMaxOrder], g[kMaxOrder];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      ip[i][j] = (i == j ? 1.0 : 0.0) - std::ldexp(r.phi[j * n + i], e_state * (j - i));
    g[i] = std::ldexp(r.gamma[i], -e_state * i);
  }
  const double h = e_s1::delt * 0.5 * std::ldexp(1.0, z.e);
  double worst = 0.0, gain = 0.0;
  for (int p = 0; p < points; ++p) {
    const cplx sigma(0.0, at[p]);
    cplx d = 0.0, num = 0.0;
    double size = 0.0;  // of den's terms at sigma: a pole on the axis here is skipped
    for (int i = 0; i <= n; ++i) {
      d = d * sigma + z.den[i];
      num = num * sigma + z.num[i];
      size = size * at[p] + std::fabs(z.den[i]);
    }
    if (!(std::abs(d) > 1e-9 * size)) continue;
    const cplx want = num / d;
    // z - 1 = 2 sigma h / (1 - sigma h) of the trapezoidal rule; then
    // (z I - phi) y = gamma, in real and imaginary parts.
    const cplx zm1 = 2.0 * sigma * h / (1.0 - sigma * h);
    double mr[kMaxOrder][kMaxOrder + 1], mi[kMaxOrder][kMaxOrder + 1];
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        mr[i][j] = ip[i][j];
        mi[i][j] = 0.0;
      }
      mr[i][i] += zm1.real();
      mi[i][i] += zm1.imag();
      mr[i][n] = g[i];
      mi[i][n] = 0.0;
    }
    for (int k = 0; k < n; ++k) {
      int piv = k;
      for (int i = k + 1; i < n; ++i)
        if (std::fabs(mr[i][k]) + std::fabs(mi[i][k]) > std::fabs(mr[piv][k]) + std::fabs(mi[piv][k]))
          piv = i;
      if (piv != k)
        for (int j = k; j <= n; ++j) {
          std::swap(mr[k][j], mr[piv][j]);
          std::swap(mi[k][j], mi[piv][j]);
        }
      const double pr = mr[k][k], pi = mi[k][k], q = pr * pr + pi * pi;
      if (!(q > 0.0)) return HUGE_VAL;
      const double ir = pr / q, ii = -pi / q;  // 1 / pivot
      for (int i = k + 1; i < n; ++i) {
        const double lr = mr[i][k] * ir - mi[i][k] * ii, li = mr[i][k] * ii + mi[i][k] * ir;
        for (int j = k; j <= n; ++j) {
          mr[i][j] -= lr * mr[k][j] - li * mi[k][j];
          mi[i][j] -= lr * mi[k][j] + li * mr[k][j];
        }
      }
    }
    cplx y[kMaxOrder];
    for (int i = n - 1; i >= 0; --i) {
      cplx v(mr[i][n], mi[i][n]);
      for (int j = i + 1; j < n; ++j) v -= cplx(mr[i][j], mi[i][j]) * y[j];
      y[i] = v / cplx(mr[i][i], mi[i][i]);
    }
    const cplx got = y[0] * (zm1 + 2.0) * 0.5 + r.d;
    if (!std::isfinite(std::abs(got))) return HUGE_VAL;
    worst = std::max(worst, std::abs(got - want));
    gain = std::max(gain, std::abs(want));
  }
  if (worst == 0.0) return 0.0;
  return gain > 0.0 ? worst / gain : HUGE_VAL;
}

// The companion-form realisation: A(i, i + 1) = 1, A(n, i) = -(coefficient
// of s^(i-1)); phi = (I - h A)^-1 (I + h A), gamma = delt (I - h A)^-1 B with
// B the Markov coefficients. num and den descending, den(1) = 1. False when
// I - h A is singular (a pole at 2 / delt).
bool companion(int n, const double* num, const double* den, Realisation& r) {
  const double h = e_s1::delt * 0.5;
  double m1[kMaxOrder * kMaxOrder] = {}, m2[kMaxOrder * kMaxOrder] = {},
         m2i[kMaxOrder * kMaxOrder] = {};
  auto at = [](double* m, int i, int j) -> double& { return m[(j - 1) * kMaxOrder + (i - 1)]; };
  for (int i = 1; i <= n; ++i) {
    at(m1, i, i) = 1.0;
    at(m2, i, i) = 1.0;
  }
  for (int i = 1; i < n; ++i) {
    at(m1, i, i + 1) += h;
    at(m2, i, i + 1) -= h;
  }
  for (int i = 1; i <= n; ++i) {
    const double ani = -den[n + 1 - i];  // -(coefficient of s^(i-1))
    at(m1, n, i) += h * ani;
    at(m2, n, i) -= h * ani;
  }
  if (swminn(m2, n, kMaxOrder, m2i) == 0.0) return false;
  double beta[kMaxOrder + 1];
  for (int i = 1; i <= n + 1; ++i) {
    double b = num[i - 1];
    for (int k = 2; k <= i; ++k) b -= den[k - 1] * beta[i - k];
    beta[i - 1] = b;
  }
  for (int c = 1; c <= n; ++c)
    for (int i = 1; i <= n; ++i) {
      double phi = 0.0;
      for (int k = 1; k <= n; ++k) phi += at(m2i, i, k) * at(m1, k, c);
      r.phi[n * (c - 1) + i - 1] = phi;
    }
  for (int i = 1; i <= n; ++i) {
    double g = 0.0;
    for (int k = 1; k <= n; ++k) g += at(m2i, i, k) * beta[k];
    r.gamma[i - 1] = e_s1::delt * g;
  }
  r.d = beta[0];
  return true;
}

// row := row a, for the n x n matrix a stored by columns: from e1' the
// rows e1' a^i that take a state to the free response and its derivatives.
void next_row(double* row, const double* a, int n) {
  double next[kMaxOrder];
  for (int j = 0; j < n; ++j) {
    double v = 0.0;
    for (int q = 0; q < n; ++q) v += row[q] * a[j * n + q];
    next[j] = v;
  }
  std::copy(next, next + n, row);
}

// The modal realisation in sigma's coordinates, for designs whose poles lie
// so close to z = 1 that the companion form loses them: one block per real
// pole p (A = p, B = residue, C = 1) and per complex pair a +- jb
// (A = [a b; -b a], B = 2 (Re r, -Im r), C = (1, 0)), then the first state
// replaced by the output, so that y = x(1) + D u as the step reads it. Its
// eigenvalues are as well conditioned as they can be, and phi is formed as
// I + 2 h (I - h A)^-1 A, so that its distance from I keeps its digits.
// Also the matrix O^-1 (by columns) that takes a companion-form state into
// this one. False when the poles cannot be found or are not simple.
bool modal(const Normalised& z, const double* pole_re, const double* pole_im, Realisation& r,
           double* from_companion) {
  const int n = z.n;
  // The poles in a fixed order (pairs by falling imaginary part, then real
  // poles by rising real part), each pair by its upper member, so that a
  // redesign with poles that moved a little keeps the meaning of the state.
  cplx mode[kMaxOrder];
  int modes = 0;
  for (int k = 0; k < n;) {
    const bool pair = pole_im[k] != 0.0;
    if (pair && !(k + 1 < n && pole_re[k + 1] == pole_re[k] && pole_im[k + 1] == -pole_im[k]))
      return false;
    mode[modes++] = cplx(pole_re[k], std::fabs(pole_im[k]));
    k += pair ? 2 : 1;
  }
  std::sort(mode, mode + modes, [](const cplx& x, const cplx& y) {
    return x.imag() != y.imag() ? x.imag() > y.imag() : x.real() < y.real();
  });
  double a[kMaxOrder * kMaxOrder] = {}, b[kMaxOrder] = {}, c[kMaxOrder] = {};
  auto at = [n](double* m, int i, int j) -> double& { return m[j * n + i]; };
  for (int q = 0, k = 0; q < modes; ++q) {
    const cplx p = mode[q];
    const bool pair = p.imag() != 0.0;
    cplx value = 0.0, slope = 1.0;  // num(p) and den'(p) = prod (p - p_j)
    for (int i = 0; i <= n; ++i) value = value * p + z.num[i];
    for (int m = 0; m < modes; ++m) {
      if (m != q) slope *= p - mode[m];
      if (m != q && mode[m].imag() != 0.0) slope *= p - std::conj(mode[m]);
    }
    if (pair) slope *= p - std::conj(p);
    const cplx res = value / slope;
    if (!std::isfinite(res.real()) || !std::isfinite(res.imag())) return false;
    if (pair) {
      at(a, k, k) = at(a, k + 1, k + 1) = p.real();
      at(a, k, k + 1) = p.imag();
      at(a, k + 1, k) = -p.imag();
      b[k] = 2.0 * res.real();
      b[k + 1] = -2.0 * res.imag();
      c[k] = 1.0;
      k += 2;
    } else {
      at(a, k, k) = p.real();
      b[k] = res.real();
      c[k] = 1.0;
      k += 1;
    }
  }
  // x'(1) = c x: T = I with row 1 = c, A' = T A T^-1, B' = T B.
  double t[kMaxOrder * kMaxOrder];
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      double v = at(a, i, j);
      if (i == 0) {
        v = 0.0;
        for (int q = 0; q < n; ++q) v += c[q] * at(a, q, j);
      }
      t[j * n + i] = v;
    }
  }
  double am[kMaxOrder * kMaxOrder];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) am[j * n + i] = t[j * n + i] - (j > 0 ? t[i] * c[j] : 0.0);
  double bm[kMaxOrder];
  for (int i = 0; i < n; ++i) bm[i] = b[i];
  bm[0] = 0.0;
  for (int q = 0; q < n; ++q) bm[0] += c[q] * b[q];
  // In time: x' = 2^e (A' x + B' u).
  const double scale = std::ldexp(1.0, z.e), hs = e_s1::delt * 0.5 * scale;
  double m2[kMaxOrder * kMaxOrder] = {}, m2i[kMaxOrder * kMaxOrder] = {};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) m2[j * kMaxOrder + i] = (i == j ? 1.0 : 0.0) - hs * am[j * n + i];
  if (swminn(m2, n, kMaxOrder, m2i) == 0.0) return false;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double v = 0.0;
      for (int q = 0; q < n; ++q) v += m2i[q * kMaxOrder + i] * am[j * n + q];
      r.phi[j * n + i] = (i == j ? 1.0 : 0.0) + 2.0 * hs * v;
    }
  for (int i = 0; i < n; ++i) {
    double v = 0.0;
    for (int q = 0; q < n; ++q) v += m2i[q * kMaxOrder + i] * bm[q];
    r.gamma[i] = 2.0 * hs * v;
  }
  r.d = z.num[0];
  if (modes == 1 && n == 2) {
    // One pair (A = [a b; -b a]): phi is formed as exactly the rotation
    // [u v; -v u], u + j v = (1 + hs p) / (1 - hs p), by which the stored
    // design is later told from one in the companion form.
    const cplx w = 2.0 * hs * mode[0] / (1.0 - hs * mode[0]);
    r.phi[0] = r.phi[3] = 1.0 + w.real();
    r.phi[2] = w.imag();
    r.phi[1] = -w.imag();
  } else if (modes >= 2) {
    // Only the first mode's rows (the output's) mix the modes, so phi(n, 1),
    // in the last mode's row and the first mode's column, is zero. It is
    // stored as -0.0, which the companion form never writes (its sums start
    // from +0.0), so that the form of a stored design can be told.
    r.phi[n - 1] = -0.0;
  }
  // Both forms give y - D u = x(1); the companion form's i-th state is the
  // (i-1)-th derivative of its free response, so a companion state x_c is
  // x = O^-1 diag(2^(-e (i-1))) x_c, O the rows e1' A'^(i-1).
  double o[kMaxOrder * kMaxOrder] = {}, row[kMaxOrder] = {};
  row[0] = 1.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) o[j * kMaxOrder + i] = row[j];
    next_row(row, am, n);
  }
  if (swminn(o, n, kMaxOrder, from_companion) == 0.0) return false;
  return true;
}

enum class Form { companion, modal };

// The form of the design in the slots: the modal form marks itself (see
// modal). A first-order design is the same realisation in both forms.
Form stored_form(const kv::Slots& s, int n) {
  if (n >= 2 && s[n] == 0.0 && std::signbit(s[n])) return Form::modal;
  // A companion form of this shape is the modal one's realisation itself
  // (an undamped pair at 1 rad/s), read in either form's terms alike.
  if (n == 2 && s[3] != 0.0 && s[1] == s[4] && s[3] == -s[2]) return Form::modal;
  return Form::companion;
}

// Whether the slots hold r already (the first step of a run from a
// snapshot, or a design that came back): its state goes on as it is. The
// mark of the modal form compares equal to the zero that builds before the
// mark stored there.
bool stored_as(const kv::Slots& s, int n, const Realisation& r) {
  for (int k = 0; k < n * n; ++k)
    if (s[k + 1] != r.phi[k]) return false;
  for (int i = 0; i < n; ++i)
    if (s[n * n + i + 1] != r.gamma[i]) return false;
  return s[n * n + 2 * n + 1] == r.d;
}

// The companion form's state of the design in the slots, in the
// coordinates sigma = s / 2^e: the free response and its derivatives
// e1' A^(i-1) x 2^(-e (i-1)), where A = (2 / delt) (phi - I) (phi + I)^-1 is
// the system whose trapezoidal step phi is. phi - I is exact (phi lies
// near I). False when phi + I is singular.
bool companion_terms(const kv::Slots& s, int n, int e, double* xs) {
  double w[kMaxOrder * kMaxOrder], p[kMaxOrder * kMaxOrder] = {}, pi[kMaxOrder * kMaxOrder];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double phi = s[j * n + i + 1];
      w[j * n + i] = i == j ? phi - 1.0 : phi;
      p[j * kMaxOrder + i] = i == j ? phi + 1.0 : phi;
    }
  if (swminn(p, n, kMaxOrder, pi) == 0.0) return false;
  // M = (phi + I)^-1 (phi - I) / hs, hs = delt / 2 2^e: A in sigma's time.
  const double hs = e_s1::delt * 0.5 * std::ldexp(1.0, e);
  double m[kMaxOrder * kMaxOrder];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double v = 0.0;
      for (int q = 0; q < n; ++q) v += pi[q * kMaxOrder + i] * w[j * n + q];
      m[j * n + i] = v / hs;
    }
  const double* x = &s[n * n + n + 1];
  double row[kMaxOrder] = {};
  row[0] = 1.0;
  for (int i = 0; i < n; ++i) {
    double v = 0.0;
    for (int q = 0; q < n; ++q) v += row[q] * x[q];
    xs[i] = v;
    next_row(row, m, n);
  }
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(xs[i])) return false;
  return true;
}

// The realisation of num / den (ascending on entry) into the slots. The
// companion form is taken whenever it holds the transfer function, the
// modal form otherwise; a design in the modal form keeps it while that
// holds, so that a parameter that creeps along the line between them does
// not switch forms at every redesign. A design that neither form holds
// stops the run. The state goes over with the meaning it has in the
// companion form (the free response and its derivatives), into the terms
// of the form the new design is stepped in.
[[gnu::noinline]] void tfdn10_design(const kv::Slots& s, int n, double* num, double* den,
                                     const double* x0) {
  const int gam = n * n, st = n * n + n, dd = n * n + 2 * n + 1;
  if (e_s1::timezero)
    for (int i = 1; i <= n; ++i) s[st + i] = x0[i - 1];
  // An initial state, and the state of a snapshot of an earlier layout
  // (those builds kept every design in the companion form), are in the
  // companion form's terms whatever the slots hold.
  const bool given = e_s1::timezero || (e_s1::firststep && snpdat::layout < 1);
  const Form old = given ? Form::companion : stored_form(s, n);
  std::reverse(num, num + n + 1);
  std::reverse(den, den + n + 1);
  for (int k = 0; k <= n; ++k)
    if (!std::isfinite(num[k]) || !std::isfinite(den[k])) beyond_doubles(n);
  // Below 1e-20 the coefficient is judged against the others; above it the
  // design runs as it always has.
  const bool small_lead = std::fabs(den[0]) < 1e-20;
  if (small_lead && negligible_lead(den, n)) {
    if (num[0] != 0.0) ill_conditioned();
    degenerate_denominator(n);
  }
  const double lead = den[0];
  for (int k = 0; k <= n; ++k) {
    num[k] /= lead;
    den[k] /= lead;
  }
  for (int k = 0; k <= n; ++k)
    if (!std::isfinite(num[k]) || !std::isfinite(den[k])) beyond_doubles(n);
  Realisation c;
  if (!companion(n, num, den, c)) pole_at_two_over_delt(n);
  const Normalised z = normalised(n, num, den);
  double pole_re[kMaxOrder], pole_im[kMaxOrder];
  const bool have_poles = poles(z, pole_re, pole_im);
  double from_companion[kMaxOrder * kMaxOrder];
  Realisation m;
  auto modal_holds = [&] {
    return have_poles && modal(z, pole_re, pole_im, m, from_companion) &&
           departure(z, m, 0, pole_re, pole_im, true) <= kFaithful;
  };
  auto companion_holds = [&] {
    return departure(z, c, z.e, pole_re, pole_im, have_poles) <= kFaithful;
  };
  const bool keep_modal = old == Form::modal;
  Form form = Form::companion;
  if (keep_modal && modal_holds())
    form = Form::modal;
  else if (companion_holds())
    form = Form::companion;
  else if (!keep_modal && modal_holds())
    form = Form::modal;
  else
    not_held(n, z.scale);
  const Realisation& r = form == Form::modal ? m : c;
  if (given || !stored_as(s, n, r)) {
    double* x = &s[st + 1];
    double xs[kMaxOrder];  // the companion form's state in sigma's coordinates
    bool carried = true;
    if (old == Form::companion)
      for (int i = 0; i < n; ++i) xs[i] = std::ldexp(x[i], -z.e * i);
    else
      carried = companion_terms(s, n, z.e, xs);  // false only for a phi no design stores
    if (carried && form == Form::modal) {
      for (int i = 0; i < n; ++i) {
        double v = 0.0;
        for (int q = 0; q < n; ++q) v += from_companion[q * kMaxOrder + i] * xs[q];
        x[i] = v;
      }
    } else if (carried && old == Form::modal) {
      for (int i = 0; i < n; ++i) x[i] = std::ldexp(xs[i], z.e * i);
    }
  }
  for (int k = 0; k < n * n; ++k) s[k + 1] = r.phi[k];
  for (int i = 1; i <= n; ++i) s[gam + i] = r.gamma[i - 1];
  s[dd] = r.d;
}

// x = phi x + gamma u over the column-stored phi; returns the new x(1).
template <int N>
double tfdn10_step(double* p, double u) {
  const double* gamma = p + N * N;
  double* state = p + N * N + N;
  double v[N];
  for (int i = 0; i < N; ++i) v[i] = gamma[i] * u;
  for (int c = 0; c < N; ++c) {
    const double xc = state[c];
    for (int i = 0; i < N; ++i) v[i] += p[c * N + i] * xc;
  }
  for (int i = 0; i < N; ++i) state[i] = v[i];
  return v[0];
}

template <int... N>
double tfdn10_step(int n, double* p, double u, std::integer_sequence<int, N...>) {
  double x1 = 0.0;
  // One unrolled step per order.
  (void)((n == N + 1 ? (x1 = tfdn10_step<N + 1>(p, u), true) : false) || ...);
  return x1;
}

}  // namespace

void tfdn10(int n, double* num, double* den, const double* x0, int form, int redesign, double x,
            double& y) {
  if (n > kMaxOrder) order_overflow();
  if (n < 1) kv::component_error("TFDN10", {"Filter order must be at least 1"});
  const kv::Slots s = kv::storf_slots(n * n + 2 * n + 2);
  if (redesign == 1) tfdn10_design(s, n, num, den, x0);
  const int dd = n * n + 2 * n + 1, prev = n * n + 2 * n + 2;
  double u = x;
  if (form == 1) {
    u = (x + s[prev]) * 0.5;
    s[prev] = x;
  }
  const double x1 = tfdn10_step(n, s.data(), u, std::make_integer_sequence<int, kMaxOrder>());
  y = x1 + s[dd] * x;
}

void filn15_pre(double fl, double fh, double& f0, double& q) {
  f0 = std::sqrt(fl * fh);
  if (fl >= fh) kv::component_error("FILN15", {"Upper Frequency must be greater than Lower Frequency"});
  q = f0 / (fh - fl);
}

// Slots: 1 F, 2 ripple, 3 Q of the last design; 4 .. 14 denominator,
// 15 .. 25 numerator.
void filn15(int n, double f, double q, double ripple, int characteristic, int type, int form,
            double x, double& y) {
  if (n > kMaxOrder) order_overflow();
  const kv::Slots s = kv::model_slots(25);
  bool redesign = e_s1::firststep;
  if (e_s1::timezero) {
    s[1] = f;
    s[2] = ripple;
    s[3] = q;
  } else {
    // Each parameter is compared, so each that moved is taken.
    const bool mf = moved(s[1], f), mr = moved(s[2], ripple), mq = moved(s[3], q);
    redesign = redesign || mf || mr || mq;
  }
  if (!redesign && n >= 1) {
    // The step alone: the design in the slots is not looked at.
    tfdn10(n, s.data() + 14, s.data() + 3, nullptr, form, 0, x, y);
    return;
  }
  double num[11], den[11];
  {
    kv::ErrorReport report("FILN15");
    if (n < 1) report.fail("Filter order must be at least 1");
    if (characteristic != 1 && characteristic != 2)
      report.fail("Filter characteristic must be 1 or 2");
    if (type < 1 || type > 4) report.fail("Filter type must be 1, 2, 3 or 4");
    if (characteristic == 2 && !(ripple > 0.0 && ripple <= 10.0 * std::log10(2.0)))
      report.fail("Chebyshev ripple must be above 0 and at most 3.0103 dB");
    if (form != 0 && form != 1) report.fail("Input form must be 0 or 1");
    if (!(f > 0.0)) report.fail("Filter frequency must be above 0");
    if ((type == 3 || type == 4) && !(q > 0.0)) report.fail("Quality factor must be above 0");
    report.stop_if_failed();
    chlpfn(n, ripple, kTwoPi * f, q, characteristic, type, den, num);
    std::copy(den, den + 11, s.data() + 3);
    std::copy(num, num + 11, s.data() + 14);
  }
  const double zero[kMaxOrder] = {};
  tfdn10(n, num, den, zero, form, 1, x, y);
}

// Slots: 1 .. 11 numerator, 12 .. 22 denominator, 23 wc as last given;
// 24 .. 34, 35 .. 45 both scaled to s; 46 .. 56 unused.
void tfnn35(int n, const double* num, const double* den, const double* x0, int form, double wc,
            double x, double& y) {
  if (n > kMaxOrder) order_overflow();
  const kv::Slots s = kv::model_slots(56);
  const int m = std::max(n, 0) + 1;
  bool redesign = e_s1::firststep;
  if (e_s1::timezero) {
    for (int k = 1; k <= m; ++k) {
      s[k] = num[k - 1];
      s[11 + k] = den[k - 1];
    }
    s[23] = wc;
  } else {
    for (int k = 1; k <= m; ++k) {
      if (moved(s[k], num[k - 1])) redesign = true;
      if (moved(s[11 + k], den[k - 1])) redesign = true;
    }
    if (moved(s[23], wc)) redesign = true;
  }
  if (!redesign && n >= 1) {
    tfdn10(n, s.data() + 23, s.data() + 34, x0, form, 0, x, y);
    return;
  }
  double ns[11], ds[11];
  {
    kv::ErrorReport report("TFNN35");
    check_order_and_form(report, n, form);
    if (std::fabs(wc) < 1e-20) report.fail("Characteristic frequency must not be 0");
    report.stop_if_failed();
    std::copy(num, num + 11, ns);
    std::copy(den, den + 11, ds);
    cscaln(n, wc, 1, ns, ds);
    std::copy(ns, ns + 11, s.data() + 23);
    std::copy(ds, ds + 11, s.data() + 34);
  }
  tfdn10(n, ns, ds, x0, form, 1, x, y);
}
