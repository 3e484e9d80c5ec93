// The stepped forms of a transfer function and their judge: the companion
// form, the cascade form for designs whose poles lie so near z = 1 that the
// companion form loses them, the modal form of the earlier snapshot layout,
// and how far each form's step follows its transfer function.
#include "controls/realisations.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>

#include "base/format.h"
#include "base/text.h"
#include "controls/block_support.h"
#include "controls/filters.h"
#include "controls/twofold.h"
#include "machines/dense_matrix.h"
#include "state/e_s1.h"

namespace kv::tf {

std::string real_text(double x) { return kv::trim(kv::fmt::format_record("(G10.3)", x)); }

namespace {

// A pole at s = 2 / delt: I - (delt / 2) A is singular there.
[[noreturn]] void pole_at_two_over_delt(int n) {
  kv::component_error(
      "TFDN10", {"Transfer function of order " + std::to_string(n) + " has a pole at s = 2/delt = " +
                     real_text(2.0 / e_s1::delt) + " 1/s,",
                 "where the trapezoidal rule has no step. Change the time step."});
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

}  // namespace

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

bool poles(const Normalised& z, double* re, double* im) {
  const int n = z.n;
  double a[kMaxOrder * kMaxOrder] = {};
  for (int j = 0; j < n; ++j) a[j * n] = -z.den[j + 1];
  for (int i = 1; i < n; ++i) a[(i - 1) * n + i] = 1.0;
  return eigenvalues(a, n, re, im);
}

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

Modes scaled(Modes m, double f) {
  for (int q = 0; q < m.count; ++q) m.pole[q] *= f;
  return m;
}

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

Chosen chosen_form(int n, const double* num, const double* den) {
  Realisation c;
  if (!companion(n, num, den, c)) pole_at_two_over_delt(n);
  const Normalised z = normalised(n, num, den);
  double pole_re[kMaxOrder], pole_im[kMaxOrder];
  const bool have_poles = poles(z, pole_re, pole_im);
  // The companion form where it holds; else the cascade form in the first
  // order that holds it.
  const Targets t = targets(z, pole_re, pole_im, have_poles);
  Chosen chosen;
  chosen.e = z.e;
  Modes& modes = chosen.modes;
  Realisation m;
  Form& form = chosen.form;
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
  chosen.r = form == Form::cascade ? m : c;
  return chosen;
}

}  // namespace kv::tf

double swminn(const double* a, int n, int l, double* ainv) {
  if (n < 1 || n > kv::tf::kMaxOrder) return 0.0;
  double w[kv::tf::kMaxOrder * kv::tf::kMaxOrder];
  int lp[kv::tf::kMaxOrder], mp[kv::tf::kMaxOrder];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) w[j * n + i] = a[j * l + i];
  double d = 0.0;
  minv(w, kv::tf::kMaxOrder * kv::tf::kMaxOrder, n, d, lp, mp);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) ainv[j * l + i] = w[j * n + i];
  return d;
}
