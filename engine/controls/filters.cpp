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
// Where poles lie so near z = 1 that rounding the step's own numbers to
// doubles moves its response by about that much in any form, a form that
// departs no further than 1e-6 beyond that rounding is taken while the
// rounding stays within this much of the gain.
constexpr double kRounding = 1e-5;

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

// The poles of a design in a fixed order, a pair by its upper member, and
// the first state of each. The cascade form takes them by rising
// magnitude, so that each stage takes the response further from the slow
// poles that hold most of it and a state carried over a redesign keeps its
// digits; where that order does not hold the design, by rising magnitude
// with the slowest mode last (the last stage takes the numerator at its
// pole: at the fastest, a numerator of high degree feeds large inputs that
// cancel at DC), which keeps the carried state's digits as well; else by
// falling magnitude, whose step keeps more of them but whose states hold
// the response's higher derivatives only beside the fast poles' products.
// The modal form of the earlier layout took pairs by falling imaginary
// part, then real poles by rising real part (the cascade orders' order
// among poles of one magnitude).
enum class Order { rising, slowest_last, falling, modal };
constexpr Order kCascadeOrders[3] = {Order::rising, Order::slowest_last, Order::falling};

struct Modes {
  int count = 0;
  cplx pole[kMaxOrder];
  int at[kMaxOrder];
  bool pair(int q) const { return pole[q].imag() != 0.0; }
};

// False when a complex pole has not its conjugate beside it.
bool modes_of(int n, const double* re, const double* im, Order order, Modes& m) {
  m.count = 0;
  for (int k = 0; k < n;) {
    const bool pair = im[k] != 0.0;
    if (pair && !(k + 1 < n && re[k + 1] == re[k] && im[k + 1] == -im[k])) return false;
    m.pole[m.count++] = cplx(re[k], std::fabs(im[k]));
    k += pair ? 2 : 1;
  }
  auto modal_order = [](const cplx& x, const cplx& y) {
    return x.imag() != y.imag() ? x.imag() > y.imag() : x.real() < y.real();
  };
  std::sort(m.pole, m.pole + m.count, [&](const cplx& x, const cplx& y) {
    const double ax = std::abs(x), ay = std::abs(y);
    if (order == Order::modal || ax == ay) return modal_order(x, y);
    return order == Order::falling ? ax > ay : ax < ay;
  });
  if (order == Order::slowest_last) std::rotate(m.pole, m.pole + 1, m.pole + m.count);
  for (int q = 0, k = 0; q < m.count; ++q) {
    m.at[q] = k;
    k += m.pair(q) ? 2 : 1;
  }
  return true;
}

// The modes with their poles times f (a power of 2: exact).
Modes scaled(Modes m, double f) {
  for (int q = 0; q < m.count; ++q) m.pole[q] *= f;
  return m;
}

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
  TwofoldComplex(const cplx& z) : re(z.real()), im(z.imag()) {}  // NOLINT: exact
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
  cplx value() const { return {re.value(), im.value()}; }
};

// The polynomial c (descending, degree n) at sigma = j w, with the size of
// its terms there, its terms and powers of w carried to twice the doubles'
// precision: near a lightly damped pole the terms cancel.
cplx on_axis(const double* c, int n, double w, double& size) {
  Twofold re, im, power = 1.0;  // w^k
  size = 0.0;
  for (int k = 0; k <= n; ++k) {
    const double coef = (k % 4 < 2 ? 1.0 : -1.0) * c[n - k];  // j^k = 1, j, -1, -j
    (k % 2 == 0 ? re : im) += power * coef;
    size += std::fabs(c[n - k]) * power.value();
    power = power * w;
  }
  return {re.value(), im.value()};
}

// Where a realisation is judged: the transfer function at DC (unless a
// pole sits there), at the scale frequency and at each pole's natural
// frequency, and where a pole sits on the axis at half and twice its
// frequency instead; with the largest gain found there.
struct Targets {
  int count = 0;
  double w[4 * kMaxOrder + 4];
  cplx want[4 * kMaxOrder + 4];
  double gain = 0.0;
};

Targets targets(const Normalised& z, const double* pole_re, const double* pole_im,
                bool have_poles) {
  const int n = z.n;
  double at[4 * kMaxOrder + 4];
  int points = 0;
  auto take = [&](double w) {
    for (int p = 0; p < points; ++p)
      if (std::fabs(w - at[p]) <= 1e-3 * w) return;  // within 1e-3 of one taken: nothing new
    at[points++] = w;
  };
  if (!z.dc_pole) at[points++] = 0.0;
  take(1.0);
  for (int k = 0; have_poles && k < n; ++k) take(std::hypot(pole_re[k], pole_im[k]));
  Targets t;
  for (int p = 0; p < points; ++p) {
    double size = 0.0, num_size = 0.0;
    const cplx d = on_axis(z.den, n, at[p], size), num = on_axis(z.num, n, at[p], num_size);
    if (!(std::abs(d) > 1e-9 * size)) {
      // A pole on the axis here: its neighbourhood instead.
      if (at[p] > 0.0 && points + 2 <= 4 * kMaxOrder + 4) {
        take(0.5 * at[p]);
        take(2.0 * at[p]);
      }
      continue;
    }
    t.w[t.count] = at[p];
    t.want[t.count] = num / d;
    t.gain = std::max(t.gain, std::abs(t.want[t.count]));
    ++t.count;
  }
  return t;
}

// How far a form's response lies beyond the rounding of its stored
// numbers, and that rounding, both relative to the largest gain.
struct Beyond {
  double excess = 0.0, rounding = 0.0;
};

// The largest departure of the realisation's response from the transfer
// function at the targets, relative to their largest gain; once it is
// beyond `limit`, a value beyond it. Where `beyond` is given, every target
// is looked at and the departure is also found beyond the rounding of the
// stored numbers: half a unit in the last place of each of phi, gamma and
// D, carried to the response to first order through the adjoint solution. The realisation's state is
// x_i 2^(e_state (i - 1)) in sigma's coordinates, where the matrix is
// balanced; z I - phi is formed as (z - 1) I + (I - phi), whose diagonal
// 1 - phi(i, i) is exact, so that the evaluation keeps its digits however
// near z = 1 the poles lie. The response is what the stored numbers give,
// found well within the departure judged: where the elimination's pivots
// spread beyond 1e4, the solution is refined against a residual carried to
// twice the doubles' precision until its correction is below 1e-12 of it.
// Infinite where it cannot be.
double departure(const Normalised& z, const Targets& t, const Realisation& r, int e_state,
                 double limit, Beyond* beyond = nullptr) {
  const int n = z.n;
  // I - phi and gamma in sigma's coordinates.
  double ip[kMaxOrder][kMaxOrder], g[kMaxOrder];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      ip[i][j] = (i == j ? 1.0 : 0.0) - std::ldexp(r.phi[j * n + i], e_state * (j - i));
    g[i] = std::ldexp(r.gamma[i], -e_state * i);
  }
  const double h = e_s1::delt * 0.5 * std::ldexp(1.0, z.e);
  double worst = 0.0;
  for (int p = 0; p < t.count; ++p) {
    const cplx sigma(0.0, t.w[p]);
    // z - 1 = 2 sigma h / (1 - sigma h) of the trapezoidal rule; then
    // (z I - phi) y = gamma, in real and imaginary parts: factors (with the
    // multipliers below the diagonal) and the rows' order.
    const cplx zm1 = 2.0 * sigma * h / (1.0 - sigma * h);
    double mr[kMaxOrder][kMaxOrder], mi[kMaxOrder][kMaxOrder];
    int order[kMaxOrder];
    for (int i = 0; i < n; ++i) {
      order[i] = i;
      for (int j = 0; j < n; ++j) {
        mr[i][j] = ip[i][j];
        mi[i][j] = 0.0;
      }
      mr[i][i] += zm1.real();
      mi[i][i] += zm1.imag();
    }
    for (int k = 0; k < n; ++k) {
      int piv = k;
      for (int i = k + 1; i < n; ++i)
        if (std::fabs(mr[i][k]) + std::fabs(mi[i][k]) > std::fabs(mr[piv][k]) + std::fabs(mi[piv][k]))
          piv = i;
      if (piv != k) {
        std::swap(order[k], order[piv]);
        for (int j = 0; j < n; ++j) {
          std::swap(mr[k][j], mr[piv][j]);
          std::swap(mi[k][j], mi[piv][j]);
        }
      }
      const double pr = mr[k][k], pi = mi[k][k], q = pr * pr + pi * pi;
      if (!(q > 0.0)) return HUGE_VAL;
      const double ir = pr / q, ii = -pi / q;  // 1 / pivot
      for (int i = k + 1; i < n; ++i) {
        const double lr = mr[i][k] * ir - mi[i][k] * ii, li = mr[i][k] * ii + mi[i][k] * ir;
        mr[i][k] = lr;
        mi[i][k] = li;
        for (int j = k + 1; j < n; ++j) {
          mr[i][j] -= lr * mr[k][j] - li * mi[k][j];
          mi[i][j] -= lr * mi[k][j] + li * mr[k][j];
        }
      }
    }
    auto solve = [&](const cplx* b, cplx* y) {
      for (int i = 0; i < n; ++i) {
        cplx v = b[order[i]];
        for (int j = 0; j < i; ++j) v -= cplx(mr[i][j], mi[i][j]) * y[j];
        y[i] = v;
      }
      for (int i = n - 1; i >= 0; --i) {
        cplx v = y[i];
        for (int j = i + 1; j < n; ++j) v -= cplx(mr[i][j], mi[i][j]) * y[j];
        y[i] = v / cplx(mr[i][i], mi[i][i]);
      }
    };
    cplx rhs[kMaxOrder], y[kMaxOrder], dy[kMaxOrder];
    for (int i = 0; i < n; ++i) rhs[i] = g[i];
    solve(rhs, y);
    double big = 0.0, small = HUGE_VAL;
    for (int i = 0; i < n; ++i) {
      const double size = std::hypot(mr[i][i], mi[i][i]);
      big = std::max(big, size);
      small = std::min(small, size);
    }
    double last = big <= 1e4 * small ? 0.0 : HUGE_VAL;
    for (int round = 0; last > 0.0; ++round) {
      // gamma - ((z - 1) I + (I - phi)) y
      for (int i = 0; i < n; ++i) {
        Twofold re = g[i], im;
        for (int j = 0; j < n; ++j) {
          re -= Twofold::product(ip[i][j], y[j].real());
          im -= Twofold::product(ip[i][j], y[j].imag());
        }
        re -= Twofold::product(zm1.real(), y[i].real()) - Twofold::product(zm1.imag(), y[i].imag());
        im -= Twofold::product(zm1.real(), y[i].imag()) + Twofold::product(zm1.imag(), y[i].real());
        rhs[i] = cplx(re.value(), im.value());
      }
      solve(rhs, dy);
      double step = 0.0, size_y = 0.0;
      for (int i = 0; i < n; ++i) {
        y[i] += dy[i];
        step = std::max(step, std::abs(dy[i]));
        size_y = std::max(size_y, std::abs(y[i]));
      }
      if (!std::isfinite(step)) return HUGE_VAL;
      if (step <= 1e-12 * size_y) break;
      // Not settling: the matrix is beyond the doubles.
      if (round == 12 || step > 0.5 * last) return HUGE_VAL;
      last = step;
    }
    const cplx got = y[0] * (zm1 + 2.0) * 0.5 + r.d;
    if (!std::isfinite(std::abs(got))) return HUGE_VAL;
    worst = std::max(worst, std::abs(got - t.want[p]));
    if (beyond != nullptr) {
      // w' M = e1 through the factors (P M = L U): U' v = e1, L' q = v.
      cplx v[kMaxOrder], q[kMaxOrder], w[kMaxOrder];
      for (int i = 0; i < n; ++i) {
        cplx b = i == 0 ? 1.0 : 0.0;
        for (int j = 0; j < i; ++j) b -= cplx(mr[j][i], mi[j][i]) * v[j];
        v[i] = b / cplx(mr[i][i], mi[i][i]);
      }
      for (int i = n - 1; i >= 0; --i) {
        cplx b = v[i];
        for (int j = i + 1; j < n; ++j) b -= cplx(mr[j][i], mi[j][i]) * q[j];
        q[i] = b;
      }
      for (int i = 0; i < n; ++i) w[order[i]] = q[i];
      double rounding = 0.0;
      for (int i = 0; i < n; ++i) {
        double row = std::fabs(g[i]);
        for (int j = 0; j < n; ++j)
          row += std::fabs((i == j ? 1.0 : 0.0) - ip[i][j]) * std::abs(y[j]);
        rounding += std::abs(w[i]) * row;
      }
      rounding = (rounding * std::abs(zm1 + 2.0) * 0.5 + std::fabs(r.d)) * 0x1p-53;
      if (!std::isfinite(rounding)) return HUGE_VAL;
      beyond->rounding = std::max(beyond->rounding, rounding / t.gain);
      beyond->excess =
          std::max(beyond->excess, std::max(std::abs(got - t.want[p]) - rounding, 0.0) / t.gain);
    } else if (worst > limit * t.gain) {
      break;
    }
  }
  if (worst == 0.0) return 0.0;
  return t.gain > 0.0 ? worst / t.gain : HUGE_VAL;
}

// The companion matrix: A(i, i + 1) = 1, A(n, i) = -(coefficient of
// s^(i-1)) of den (descending, den(1) = 1), by columns.
void companion_matrix(int n, const double* den, double* a) {
  std::fill(a, a + n * n, 0.0);
  for (int i = 0; i + 1 < n; ++i) a[(i + 1) * n + i] = 1.0;
  for (int j = 0; j < n; ++j) a[j * n + n - 1] = -den[n - j];
}

// The companion-form realisation: phi = (I - h A)^-1 (I + h A), gamma =
// delt (I - h A)^-1 B with B the Markov coefficients. num and den
// descending, den(1) = 1. False when I - h A is singular (a pole at
// 2 / delt).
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

// The cascade form, for designs whose poles lie so close to z = 1 that the
// companion form loses them. Its states are y and, stage by stage, the
// factors of the denominator applied to it: a real pole p takes F to the
// next stage's first state (D - p) F; a pair a +- jb has the states F and
// (D - a) F / b and takes F to ((D - a)^2 + b^2) F / b (D = d/dsigma). So
// A (by columns) holds per stage p, or [a b; -b a], and 1 where the next
// stage's first state drives the stage's last state: block upper
// bidiagonal, its eigenvalues the poles as given, y = x(1). Between two
// designs the states are polynomials in D of rising degree, the one in
// terms of the other a triangular change that a small move keeps near I,
// and each state is of the size of the response's own terms: no state
// holds a large value that cancels against another.
void cascade_system(const Modes& m, int n, double* a) {
  std::fill(a, a + n * n, 0.0);
  auto at = [n, a](int i, int j) -> double& { return a[j * n + i]; };
  for (int q = 0; q < m.count; ++q) {
    const int k = m.at[q];
    const cplx p = m.pole[q];
    at(k, k) = p.real();
    int last = k;
    if (m.pair(q)) {
      at(k + 1, k + 1) = p.real();
      at(k, k + 1) = p.imag();
      at(k + 1, k) = -p.imag();
      last = k + 1;
    }
    if (q + 1 < m.count) at(last, m.at[q + 1]) = 1.0;
  }
}

// The cascade realisation in sigma's coordinates: D the numerator's lead;
// B stage by stage from the last, dividing the rest of the numerator by the
// stage's factor (its remainder is the stage's input, times the product of
// the b of the pairs before it); phi = I + 2 h (I - h A)^-1 A by blocks from
// the last, so that its distance from I keeps its digits and its lower
// blocks are zero. False when a block is singular.
bool cascade(const Normalised& z, const Modes& m, Realisation& r) {
  const int n = z.n;
  double a[kMaxOrder * kMaxOrder], b[kMaxOrder] = {};
  cascade_system(m, n, a);
  r.d = z.num[0];
  double rest[kMaxOrder + 1];  // ascending in sigma
  int degree = n - 1;
  for (int k = 0; k < n; ++k) rest[k] = z.num[n - k] - r.d * z.den[n - k];
  double before[kMaxOrder];  // product of the b of the pairs before each stage
  for (int q = 0; q < m.count; ++q)
    before[q] = q == 0 ? 1.0 : before[q - 1] * (m.pair(q - 1) ? m.pole[q - 1].imag() : 1.0);
  // A stage's remainder is the rest at its pole (to twice the doubles'
  // precision); the quotient is found from the end where each step divides
  // by the pole's size or more (from the constant term up where the pole
  // lies beyond the unit circle of sigma, from the top inside it), so that
  // errors shrink rather than grow.
  for (int q = m.count - 1; q >= 0; --q) {
    const int k = m.at[q];
    const cplx p = m.pole[q];
    TwofoldComplex at_pole;  // rest(p)
    for (int i = degree; i >= 0; --i)
      at_pole = at_pole * TwofoldComplex(p) + TwofoldComplex(cplx(rest[i], 0.0));
    const bool from_top = std::abs(p) <= 1.0;
    double quotient[kMaxOrder + 1] = {};
    if (!m.pair(q)) {
      // rest = (s - p) quotient + remainder
      const double remainder = at_pole.re.value();
      b[k] = remainder / before[q];
      if (from_top) {
        for (int i = degree - 1; i >= 0; --i) {
          Twofold t = rest[i + 1];
          if (i + 1 < degree) t += Twofold::product(p.real(), quotient[i + 1]);
          quotient[i] = t.value();
        }
      } else {
        for (int i = 0; i < degree; ++i) {
          const Twofold t = (i == 0 ? Twofold(remainder) : Twofold(quotient[i - 1])) - rest[i];
          quotient[i] = (t / p.real()).value();
        }
      }
      degree -= 1;
    } else {
      // rest = (s^2 + c1 s + c0) quotient + alpha s + beta, c1 = -2 a,
      // c0 = a^2 + b^2, and rest(p) = alpha p + beta.
      const double alpha = at_pole.im.value() / p.imag();
      const double beta = (at_pole.re - Twofold::product(alpha, p.real())).value();
      b[k] = alpha / before[q];
      b[k + 1] = (beta + alpha * p.real()) / (p.imag() * before[q]);
      const double c1 = -2.0 * p.real(), c0 = std::norm(p);
      const int size = degree - 1;  // of the quotient
      if (from_top) {
        for (int i = size - 1; i >= 0; --i) {
          Twofold t = rest[i + 2];
          if (i + 1 < size) t -= Twofold::product(c1, quotient[i + 1]);
          if (i + 2 < size) t -= Twofold::product(c0, quotient[i + 2]);
          quotient[i] = t.value();
        }
      } else {
        for (int i = 0; i < size; ++i) {
          Twofold t = Twofold(rest[i]) - (i == 0 ? beta : i == 1 ? alpha : 0.0);
          if (i >= 1) t -= Twofold::product(c1, quotient[i - 1]);
          if (i >= 2) t -= Twofold(quotient[i - 2]);
          quotient[i] = (t / c0).value();
        }
      }
      degree -= 2;
    }
    std::copy(quotient, quotient + std::max(degree + 1, 0), rest);
  }
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(b[i])) return false;
  // (I - hs A) X = [A B] by blocks from the last stage.
  const double hs = e_s1::delt * 0.5 * std::ldexp(1.0, z.e);
  double x[kMaxOrder][kMaxOrder + 1] = {};  // x[i][j]: row i, column j (j = n: B)
  for (int q = m.count - 1; q >= 0; --q) {
    const int k = m.at[q];
    const int last = m.pair(q) ? k + 1 : k;
    for (int j = 0; j <= n; ++j) {
      // Right-hand side: column j of A (or B), plus hs times the next
      // stage's first row where it drives this stage's last row.
      double rhs[2];
      for (int i = k; i <= last; ++i) rhs[i - k] = j < n ? a[j * n + i] : b[i];
      if (q + 1 < m.count) rhs[last - k] += hs * x[m.at[q + 1]][j];
      if (!m.pair(q)) {
        const double d = 1.0 - hs * m.pole[q].real();
        if (d == 0.0) return false;
        x[k][j] = rhs[0] / d;
      } else {
        const double u = 1.0 - hs * m.pole[q].real(), v = hs * m.pole[q].imag();
        const double det = u * u + v * v;  // [u -v; v u]
        if (!(det > 0.0)) return false;
        x[k][j] = (u * rhs[0] + v * rhs[1]) / det;
        x[k + 1][j] = (u * rhs[1] - v * rhs[0]) / det;
      }
    }
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) r.phi[j * n + i] = (i == j ? 1.0 : 0.0) + 2.0 * hs * x[i][j];
  for (int i = 0; i < n; ++i) r.gamma[i] = 2.0 * hs * x[i][n];
  if (m.count == 1 && n == 2) {
    // One pair (A = [a b; -b a]): phi is formed as exactly the rotation
    // [u v; -v u], u + j v = (1 + hs p) / (1 - hs p).
    const cplx w = 2.0 * hs * m.pole[0] / (1.0 - hs * m.pole[0]);
    r.phi[0] = r.phi[3] = 1.0 + w.real();
    r.phi[2] = w.imag();
    r.phi[1] = -w.imag();
  } else if (m.count >= 2) {
    // phi(n, 1), below the first stage's block, is zero. It is stored as
    // -0.0, which the companion form never writes (its sums start from
    // +0.0): a caller that keeps no design of its own has the form of its
    // stored step told by it.
    r.phi[n - 1] = -0.0;
  }
  return true;
}

// The modal form of the earlier layout (a snapshot's state in its terms):
// one block per mode, p or [a b; -b a], read out as the sum of the modes'
// first states, which replaced the first mode's first state (T = I with
// row 1 = c, A' = T A T^-1). By columns.
void modal_system(const Modes& m, int n, double* am) {
  double a[kMaxOrder * kMaxOrder] = {}, c[kMaxOrder] = {};
  auto at = [n](double* x, int i, int j) -> double& { return x[j * n + i]; };
  for (int q = 0; q < m.count; ++q) {
    const int k = m.at[q];
    const cplx p = m.pole[q];
    at(a, k, k) = p.real();
    c[k] = 1.0;
    if (m.pair(q)) {
      at(a, k + 1, k + 1) = p.real();
      at(a, k, k + 1) = p.imag();
      at(a, k + 1, k) = -p.imag();
    }
  }
  double t[kMaxOrder * kMaxOrder];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double v = at(a, i, j);
      if (i == 0) {
        v = 0.0;
        for (int q = 0; q < n; ++q) v += c[q] * at(a, q, j);
      }
      t[j * n + i] = v;
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) am[j * n + i] = t[j * n + i] - (j > 0 ? t[i] * c[j] : 0.0);
}

// A state's free response y seen through polynomials in D, the time
// derivative in the new design's sigma: a source gives y, applies D, and
// takes the value at the present instant, all to twice the doubles'
// precision. A redesign keeps y and its first n - 1 derivatives (the
// companion form's meaning), so each new state, a polynomial in D of y of
// degree below n, is found from the old state through them.
template <class T>
struct Terms {
  T e[kMaxOrder];
};

// A source whose states are real: a polynomial's value is its row over
// them.
struct RealSource {
  int n;
  using Vec = Terms<Twofold>;
  Vec one() const {
    Vec v{};
    v.e[0] = 1.0;
    return v;
  }
  double value_over(const Vec& v, const double* x) const {
    Twofold s;
    for (int i = 0; i < n; ++i) s += v.e[i] * x[i];
    return s.value();
  }
};

// The companion form's state: y and its derivatives (sigma's time); a
// polynomial by its coefficients. Degrees stay below n.
struct Derivatives : RealSource {
  const double* xs;
  Vec d(const Vec& v) const {
    Vec w{};
    for (int i = 1; i < n; ++i) w.e[i] = v.e[i - 1];
    return w;
  }
  double value(const Vec& v) const { return value_over(v, xs); }
};

// A cascade state: a polynomial by its row over the states, D by the
// system (the old stages in the new sigma; each state scaled to it).
struct Cascaded : RealSource {
  double a[kMaxOrder * kMaxOrder];  // by columns
  double x[kMaxOrder];
  Vec d(const Vec& v) const {
    Vec w{};
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        if (a[j * n + i] != 0.0) w.e[j] += v.e[i] * a[j * n + i];
    return w;
  }
  double value(const Vec& v) const { return value_over(v, x); }
};

// A modal state of the earlier layout: y = sum of a e^(p t) (a pair's with
// its conjugate); a polynomial by its values at the poles.
struct Modal {
  Modes m;
  cplx a[kMaxOrder];
  using Vec = Terms<TwofoldComplex>;
  Vec one() const {
    Vec v{};
    for (int q = 0; q < m.count; ++q) v.e[q] = cplx(1.0, 0.0);
    return v;
  }
  Vec d(const Vec& v) const {
    Vec w{};
    for (int q = 0; q < m.count; ++q) w.e[q] = v.e[q] * TwofoldComplex(m.pole[q]);
    return w;
  }
  double value(const Vec& v) const {
    Twofold s;
    for (int q = 0; q < m.count; ++q) {
      const TwofoldComplex t = v.e[q] * TwofoldComplex(a[q]);
      s += m.pair(q) ? t.re * 2.0 : t.re;
    }
    return s.value();
  }
};

// u + f w, term by term.
template <class T>
Terms<T> plus(const Terms<T>& u, const Twofold& f, const Terms<T>& w, int n) {
  Terms<T> r;
  for (int i = 0; i < n; ++i) r.e[i] = u.e[i] + w.e[i] * f;
  return r;
}

// The cascade state of the stages `to` whose response the source holds.
template <class Source>
void cascade_state(const Modes& to, int n, const Source& src, double* x) {
  using Vec = typename Source::Vec;
  Vec f = src.one();
  for (int q = 0; q < to.count; ++q) {
    const int k = to.at[q];
    const cplx p = to.pole[q];
    const bool last = q + 1 == to.count;
    x[k] = src.value(f);
    if (!to.pair(q)) {
      if (!last) f = plus(src.d(f), -p.real(), f, n);
    } else {
      Vec v = plus(src.d(f), -p.real(), f, n);
      const Twofold inverse_b = Twofold(1.0) / p.imag();
      for (int i = 0; i < n; ++i) v.e[i] = v.e[i] * inverse_b;
      x[k + 1] = src.value(v);
      if (!last) f = plus(plus(src.d(v), -p.real(), v, n), p.imag(), f, n);
    }
  }
}

// The companion form's state (sigma's time) whose response the source holds.
template <class Source>
void companion_state(int n, const Source& src, double* xs) {
  auto v = src.one();
  for (int i = 0; i < n; ++i) {
    xs[i] = src.value(v);
    if (i + 1 < n) v = src.d(v);
  }
}

// The amplitudes a, one per mode, of a modal state x of the earlier
// layout: a = x(k) for a real pole, (x(k) - j x(k + 1)) / 2 for a pair; the
// first state held the sum of every mode's first state.
void amplitudes(const Modes& m, const double* x, cplx* a) {
  Twofold first = x[0];
  for (int q = 1; q < m.count; ++q) first -= x[m.at[q]];
  for (int q = 0; q < m.count; ++q) {
    const int k = m.at[q];
    const double own = q == 0 ? first.value() : x[k];
    a[q] = m.pair(q) ? cplx(own, -x[k + 1]) * 0.5 : cplx(own, 0.0);
  }
}

enum class Form { companion, cascade, modal };  // modal: a snapshot of the earlier layout

// Whether the slots hold r already (the first step of a run from a
// snapshot, or a design that came back): its state goes on as it is. The
// mark of the cascade form compares equal to the zero that builds before
// the mark stored there.
bool stored_as(const kv::Slots& s, int n, const Realisation& r) {
  for (int k = 0; k < n * n; ++k)
    if (s[k + 1] != r.phi[k]) return false;
  for (int i = 0; i < n; ++i)
    if (s[n * n + i + 1] != r.gamma[i]) return false;
  return s[n * n + 2 * n + 1] == r.d;
}

// K = (phi - I) (phi + I)^-1 of the stored step (by columns): the system it
// steps times h, whatever step it was formed at. phi - I is exact (phi lies
// near I). False when phi + I is singular.
bool stepped_system(const kv::Slots& s, int n, double* k) {
  double w[kMaxOrder * kMaxOrder], p[kMaxOrder * kMaxOrder] = {}, pi[kMaxOrder * kMaxOrder];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double phi = s[j * n + i + 1];
      w[j * n + i] = i == j ? phi - 1.0 : phi;
      p[j * kMaxOrder + i] = i == j ? phi + 1.0 : phi;
    }
  if (swminn(p, n, kMaxOrder, pi) == 0.0) return false;
  // (phi - I) (phi + I)^-1 = (phi + I)^-1 (phi - I): they commute.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double v = 0.0;
      for (int q = 0; q < n; ++q) v += pi[q * kMaxOrder + i] * w[j * n + q];
      k[j * n + i] = v;
    }
  for (int i = 0; i < n * n; ++i)
    if (!std::isfinite(k[i])) return false;
  return true;
}

// How far k lies from every positive multiple of a: |k - eta a| / |eta a|
// for the eta that fits best (Frobenius norms); infinite for none.
double misfit(const double* k, const double* a, int n) {
  double ka = 0.0, aa = 0.0;
  for (int i = 0; i < n * n; ++i) {
    ka += k[i] * a[i];
    aa += a[i] * a[i];
  }
  const double eta = ka / aa;
  if (!(eta > 0.0) || !std::isfinite(eta)) return HUGE_VAL;
  double rr = 0.0;
  for (int i = 0; i < n * n; ++i) rr += (k[i] - eta * a[i]) * (k[i] - eta * a[i]);
  return std::sqrt(rr / aa) / eta;
}

// A design the calling block kept (its last, ascending as the block gave
// it), and the block's name for a refusal.
struct Kept {
  const double* num;
  const double* den;
  const char* block;
};

// A stored step that is no form of the design the block kept, at any time
// step (a snapshot edited, or written by another program).
[[noreturn]] void not_of_its_design(const char* block, int n) {
  kv::component_error(
      block, {"The stored step of the transfer function of order " + std::to_string(n) +
                  " is no form of its",
              "stored design at any time step: its state cannot be carried to the time",
              "step " + real_text(e_s1::delt) + " s. Run the case again from time zero."});
}

// A redesign on the first step of a run from a snapshot, by a caller that
// keeps no design of its own, to a step other than the stored one: the
// stored step tells its form and poles only at the time step it was formed
// at, which the snapshot does not say.
[[noreturn]] void no_kept_design(int n) {
  kv::component_error(
      "TFDN10", {"Transfer function of order " + std::to_string(n) +
                     " redesigned on the first step of a run from a",
                 "snapshot to a step other than the stored one: called without a design of",
                 "its own kept, it cannot carry its state there. Restart with the design and",
                 "time step the snapshot was written with."});
}

// The design whose step and state the slots hold: its form and, for the
// cascade and modal forms, its poles in their order, in its own sigma (2^e).
struct Stored {
  Form form = Form::companion;
  Modes modes;
  int e = 0;
};

// Of the cascade form's stage orders (or, on the first step from a snapshot
// of the earlier layout, its modal form) of the poles re + j im, the one
// whose system (by columns) the stepped system k is the closest multiple
// of: an index into `modes`, which it fills, or -1 where none is within
// `least` (the misfit found is left there).
int closest_order(const double* k, int n, const double* re, const double* im, bool modal, Modes* modes,
                  double& least) {
  int best = -1;
  double system[kMaxOrder * kMaxOrder];
  for (int i = 0; i < (modal ? 1 : 3); ++i) {
    if (!modes_of(n, re, im, modal ? Order::modal : kCascadeOrders[i], modes[i])) continue;
    if (modal)
      modal_system(modes[i], n, system);
    else
      cascade_system(modes[i], n, system);
    const double off = misfit(k, system, n);
    if (off <= least) {
      least = off;
      best = i;
    }
  }
  return best;
}

// Told from the design the calling block kept where there is one: its
// companion form at this step to the bit, else the form (the companion, or
// the cascade in either order, or on the first step from a snapshot of the
// earlier layout the modal form) whose system the stored step is a
// multiple of, whatever step it was formed at. A caller that keeps no
// design cannot tell it on the first step of a run from a snapshot (the
// step it was formed at is not known); later, the mark of the cascade form
// tells it, and the stored step at this time step (the one it was formed
// at in this run) its poles.
Stored stored_design(const kv::Slots& s, int n, const Kept* kept) {
  Stored old;
  if (n == 1) return old;  // one state, y, in every form
  double k[kMaxOrder * kMaxOrder];
  if (kept != nullptr) {
    double num[kMaxOrder + 1], den[kMaxOrder + 1];
    for (int i = 0; i <= n; ++i) {
      num[i] = kept->num[n - i];
      den[i] = kept->den[n - i];
    }
    const double lead = den[0];
    for (int i = 0; i <= n; ++i) {
      num[i] /= lead;
      den[i] /= lead;
      if (!std::isfinite(num[i]) || !std::isfinite(den[i])) not_of_its_design(kept->block, n);
    }
    Realisation c;
    if (companion(n, num, den, c)) {
      bool same = true;
      for (int i = 0; same && i < n * n; ++i) same = s[i + 1] == c.phi[i];
      if (same) return old;
    }
    const Normalised z = normalised(n, num, den);
    old.e = z.e;
    if (!stepped_system(s, n, k)) not_of_its_design(kept->block, n);
    // The companion form's system in sigma, against the stored one
    // balanced into sigma's coordinates; the others' in their own.
    double kb[kMaxOrder * kMaxOrder], companion_system[kMaxOrder * kMaxOrder];
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) kb[j * n + i] = std::ldexp(k[j * n + i], z.e * (j - i));
    companion_matrix(n, z.den, companion_system);
    const double off_companion = misfit(kb, companion_system, n);
    const bool earlier = e_s1::firststep && snpdat::layout < 2;
    double re[kMaxOrder], im[kMaxOrder];
    Modes modes[3];
    double least = std::min(off_companion, 1e-3);
    const int found = poles(z, re, im) ? closest_order(k, n, re, im, earlier, modes, least) : -1;
    if (found < 0) {
      if (off_companion <= 1e-3) return old;
      not_of_its_design(kept->block, n);
    }
    old.form = earlier ? Form::modal : Form::cascade;
    old.modes = modes[found];
    return old;
  }
  if (e_s1::firststep) no_kept_design(n);
  if (!(s[n] == 0.0 && std::signbit(s[n])) &&
      !(n == 2 && s[3] != 0.0 && s[1] == s[4] && s[3] == -s[2]))
    return old;
  // K = hs A in the design's own sigma: where one stage drives the next,
  // above the diagonal with nothing below it (a pair has -b below its b),
  // it holds hs = h 2^e; the poles are its eigenvalues over hs, in the
  // order whose system it is. A single stage's sigma is immaterial.
  old.form = Form::cascade;
  const double h = e_s1::delt * 0.5;
  if (!stepped_system(s, n, k)) not_of_its_design("TFDN10", n);
  double hs = h;
  for (int i = n - 2; i >= 0; --i) {
    const double above = k[(i + 1) * n + i], below = k[i * n + i + 1];
    if (std::fabs(above + below) > 0.5 * std::fabs(above)) hs = above;
  }
  if (!(hs > 0.0)) not_of_its_design("TFDN10", n);
  old.e = static_cast<int>(std::lround(std::log2(hs / h)));
  hs = std::ldexp(h, old.e);
  double a[kMaxOrder * kMaxOrder], re[kMaxOrder], im[kMaxOrder];
  for (int i = 0; i < n * n; ++i) a[i] = k[i] / hs;
  if (!eigenvalues(a, n, re, im)) not_of_its_design("TFDN10", n);
  Modes modes[3];
  double least = 1e-3;
  const int found = closest_order(k, n, re, im, false, modes, least);
  if (found < 0) not_of_its_design("TFDN10", n);
  old.modes = modes[found];
  return old;
}

// The realisation of num / den (ascending on entry) into the slots: the
// companion form wherever it holds the transfer function, the cascade form
// only where it does not. A design that neither form holds stops the run.
// The state goes over with the meaning it has (the free response and its
// first n - 1 derivatives), into the terms of the form the new design is
// stepped in.
[[gnu::noinline]] void tfdn10_design(const kv::Slots& s, int n, double* num, double* den,
                                     const double* x0, const Kept* kept) {
  const int gam = n * n, st = n * n + n, dd = n * n + 2 * n + 1;
  if (e_s1::timezero)
    for (int i = 1; i <= n; ++i) s[st + i] = x0[i - 1];
  // An initial state, and the state of a snapshot of layout 0 (those builds
  // kept every design in the companion form), are in the companion form's
  // terms whatever the slots hold.
  const bool given = e_s1::timezero || (e_s1::firststep && snpdat::layout < 1);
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
  // The companion form where it holds; else the cascade form in the first
  // order that holds it.
  const Targets t = targets(z, pole_re, pole_im, have_poles);
  Modes modes;
  Realisation m;
  Form form = Form::companion;
  if (departure(z, t, c, z.e, kFaithful) > kFaithful) {
    form = Form::cascade;
    bool held = false;
    for (Order order : kCascadeOrders)
      held = held || (have_poles && modes_of(n, pole_re, pole_im, order, modes) &&
                      cascade(z, modes, m) && departure(z, t, m, 0, kFaithful) <= kFaithful);
    if (!held) {
      // No form within the bound: where that is the rounding of the step's
      // numbers, the first form in the same order that departs no further
      // beyond it, else the run stops.
      auto within = [&](const Realisation& candidate, int e_state) {
        Beyond b;
        departure(z, t, candidate, e_state, HUGE_VAL, &b);
        return b.excess <= kFaithful && b.rounding <= kRounding;
      };
      if (within(c, z.e)) {
        form = Form::companion;
      } else {
        for (Order order : kCascadeOrders)
          held = held || (have_poles && modes_of(n, pole_re, pole_im, order, modes) &&
                          cascade(z, modes, m) && within(m, 0));
        if (!held) not_held(n, z.scale);
      }
    }
  }
  const Realisation& r = form == Form::cascade ? m : c;
  if (given || !stored_as(s, n, r)) {
    double* x = &s[st + 1];
    const Stored old = given ? Stored{} : stored_design(s, n, kept);
    // Everything in the new design's sigma: the old poles scaled by f.
    const double f = std::ldexp(1.0, old.e - z.e);
    auto carry = [&](const auto& source) {
      if (form == Form::cascade) {
        cascade_state(modes, n, source, x);
      } else {
        double xs[kMaxOrder];
        companion_state(n, source, xs);
        for (int i = 0; i < n; ++i) x[i] = std::ldexp(xs[i], z.e * i);
      }
    };
    if (old.form == Form::companion && form == Form::cascade) {
      double xs[kMaxOrder];
      for (int i = 0; i < n; ++i) xs[i] = std::ldexp(x[i], -z.e * i);
      carry(Derivatives{{n}, xs});
    } else if (old.form == Form::cascade) {
      Cascaded source{};
      source.n = n;
      cascade_system(scaled(old.modes, f), n, source.a);
      // A stage's states carry one power of the time scale per stage
      // before it (a pair's second state is divided by its b).
      for (int q = 0; q < old.modes.count; ++q) {
        const int k = old.modes.at[q];
        for (int i = k; i < k + (old.modes.pair(q) ? 2 : 1); ++i)
          source.x[i] = std::ldexp(x[i], (old.e - z.e) * q);
      }
      carry(source);
    } else if (old.form == Form::modal) {
      Modal source{};
      source.m = scaled(old.modes, f);
      amplitudes(source.m, x, source.a);
      carry(source);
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

// tfdn10, with the design the calling block kept (null for none).
void tfdn10_kept(int n, double* num, double* den, const double* x0, int form, int redesign,
                 const Kept* kept, double x, double& y) {
  if (n > kMaxOrder) order_overflow();
  if (n < 1) kv::component_error("TFDN10", {"Filter order must be at least 1"});
  const kv::Slots s = kv::storf_slots(n * n + 2 * n + 2);
  if (redesign == 1) tfdn10_design(s, n, num, den, x0, kept);
  const int dd = n * n + 2 * n + 1, prev = n * n + 2 * n + 2;
  double u = x;
  if (form == 1) {
    u = (x + s[prev]) * 0.5;
    s[prev] = x;
  }
  const double x1 = tfdn10_step(n, s.data(), u, std::make_integer_sequence<int, kMaxOrder>());
  y = x1 + s[dd] * x;
}

}  // namespace

void tfdn10(int n, double* num, double* den, const double* x0, int form, int redesign, double x,
            double& y) {
  tfdn10_kept(n, num, den, x0, form, redesign, nullptr, x, y);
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
  bool moved_any = false;
  if (e_s1::timezero) {
    s[1] = f;
    s[2] = ripple;
    s[3] = q;
  } else {
    // Each parameter is compared, so each that moved is taken.
    const bool mf = moved(s[1], f), mr = moved(s[2], ripple), mq = moved(s[3], q);
    moved_any = mf || mr || mq;
  }
  if (!(e_s1::firststep || moved_any) && n >= 1) {
    // The step alone: the design in the slots is not looked at.
    tfdn10_kept(n, s.data() + 14, s.data() + 3, nullptr, form, 0, nullptr, x, y);
    return;
  }
  // The first step of a run from a snapshot keeps the stored design where
  // no parameter moved beyond the tolerance, as the run that wrote it would
  // have; its step is formed anew, at this run's time step.
  const bool keep = !e_s1::timezero && !moved_any && n >= 1;
  double num[11], den[11];
  if (keep) {
    std::copy(s.data() + 3, s.data() + 14, den);
    std::copy(s.data() + 14, s.data() + 25, num);
  } else {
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
  }
  double designed_den[11], designed_num[11];
  std::copy(den, den + 11, designed_den);
  std::copy(num, num + 11, designed_num);
  const double zero[kMaxOrder] = {};
  const Kept stored{s.data() + 14, s.data() + 3, "FILN15"};
  tfdn10_kept(n, num, den, zero, form, 1, e_s1::timezero ? nullptr : &stored, x, y);
  std::copy(designed_den, designed_den + 11, s.data() + 3);
  std::copy(designed_num, designed_num + 11, s.data() + 14);
}

// Slots: 1 .. 11 numerator, 12 .. 22 denominator, 23 wc as last given;
// 24 .. 34, 35 .. 45 both scaled to s; 46 .. 56 unused.
void tfnn35(int n, const double* num, const double* den, const double* x0, int form, double wc,
            double x, double& y) {
  if (n > kMaxOrder) order_overflow();
  const kv::Slots s = kv::model_slots(56);
  const int m = std::max(n, 0) + 1;
  bool moved_any = false;
  if (e_s1::timezero) {
    for (int k = 1; k <= m; ++k) {
      s[k] = num[k - 1];
      s[11 + k] = den[k - 1];
    }
    s[23] = wc;
  } else {
    for (int k = 1; k <= m; ++k) {
      if (moved(s[k], num[k - 1])) moved_any = true;
      if (moved(s[11 + k], den[k - 1])) moved_any = true;
    }
    if (moved(s[23], wc)) moved_any = true;
  }
  if (!(e_s1::firststep || moved_any) && n >= 1) {
    tfdn10_kept(n, s.data() + 23, s.data() + 34, x0, form, 0, nullptr, x, y);
    return;
  }
  // As filn15: a run from a snapshot keeps the stored design unless a
  // parameter moved.
  const bool keep = !e_s1::timezero && !moved_any && n >= 1;
  double ns[11], ds[11];
  if (keep) {
    std::copy(s.data() + 23, s.data() + 34, ns);
    std::copy(s.data() + 34, s.data() + 45, ds);
  } else {
    kv::ErrorReport report("TFNN35");
    check_order_and_form(report, n, form);
    if (std::fabs(wc) < 1e-20) report.fail("Characteristic frequency must not be 0");
    report.stop_if_failed();
    std::copy(num, num + 11, ns);
    std::copy(den, den + 11, ds);
    cscaln(n, wc, 1, ns, ds);
  }
  double scaled_num[11], scaled_den[11];
  std::copy(ns, ns + 11, scaled_num);
  std::copy(ds, ds + 11, scaled_den);
  const Kept stored{s.data() + 23, s.data() + 34, "TFNN35"};
  tfdn10_kept(n, ns, ds, x0, form, 1, e_s1::timezero ? nullptr : &stored, x, y);
  std::copy(scaled_num, scaled_num + 11, s.data() + 23);
  std::copy(scaled_den, scaled_den + 11, s.data() + 34);
}
