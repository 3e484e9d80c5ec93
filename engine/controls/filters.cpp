// Filter design (prototype poles, scaling) and the state-space step under
// both filter blocks.
#include "controls/filters.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>

#include "controls/block_support.h"
#include "machines/dense_matrix.h"
#include "state/e_s1.h"

namespace {

using cplx = std::complex<double>;
constexpr int kMaxOrder = 10;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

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

// The realisation of num / den (ascending on entry) into the slots.
[[gnu::noinline]] void tfdn10_design(const kv::Slots& s, int n, double* num, double* den,
                                     const double* x0) {
  const int gam = n * n, st = n * n + n, dd = n * n + 2 * n + 1;
  if (e_s1::timezero)
    for (int i = 1; i <= n; ++i) s[st + i] = x0[i - 1];
  std::reverse(num, num + n + 1);
  std::reverse(den, den + n + 1);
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
  if (small_lead)  // a scale w^n beyond the doubles
    for (int k = 0; k <= n; ++k)
      if (!std::isfinite(num[k]) || !std::isfinite(den[k])) degenerate_denominator(n);
  // Companion matrix A; M1 = I + h A, M2 = I - h A, column-stored, 10 x 10.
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
  // A pole at s = 2/delt makes M2 singular: no step can be formed.
  if (swminn(m2, n, kMaxOrder, m2i) == 0.0) ill_conditioned();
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
      s[n * (c - 1) + i] = phi;
    }
  for (int i = 1; i <= n; ++i) {
    double g = 0.0;
    for (int k = 1; k <= n; ++k) g += at(m2i, i, k) * beta[k];
    s[gam + i] = e_s1::delt * g;
  }
  s[dd] = beta[0];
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
