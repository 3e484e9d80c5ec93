// engine/lines/fit_passivity.cpp: a frequency-dependent line's fit judged
// for passivity at set-up. A line whose attenuation or propagation gains
// more than 1 at some frequency, or whose characteristic admittance draws
// negative power there, can give out energy it never took in or grow
// inside: the fit is warned of, naming the line, the mode or conductors,
// the frequency and the value. The run goes on (such a fit feeding a load
// may run soundly); the energy balance ends it if it runs away.
#include "lines/fit_passivity.h"

#include <algorithm>
#include <cmath>

#include "base/array.h"
#include "base/format.h"
#include "hostlink/messages.h"
#include "lines/fd_lines.h"

using kv::fmt::message_real;

namespace kv::lines {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// Sweep points per decade and its reach below the slowest and beyond the
// fastest pole.
constexpr int kPerDecade = 40;
constexpr double kBelow = 1e-3, kBeyond = 1e3;

// Largest singular value of the n x n complex matrix m (column-major), by
// power iteration on m^H m.
double largest_singular_value(const std::vector<cplx>& m, int n) {
  const auto un = static_cast<std::size_t>(n);
  std::vector<cplx> x(un, 1.0), y(un), z(un);
  double sigma2 = 0.0;
  for (int it = 0; it < 200; ++it) {
    for (std::size_t i = 0; i < un; ++i) {
      y[i] = 0.0;
      for (std::size_t j = 0; j < un; ++j) y[i] += m[j * un + i] * x[j];
    }
    double norm = 0.0;
    for (std::size_t j = 0; j < un; ++j) {
      z[j] = 0.0;
      for (std::size_t i = 0; i < un; ++i) z[j] += std::conj(m[j * un + i]) * y[i];
      norm += std::norm(z[j]);
    }
    norm = std::sqrt(norm);
    if (!(norm > 0.0)) return 0.0;
    double xx = 0.0, xz = 0.0;
    for (std::size_t j = 0; j < un; ++j) {
      xx += std::norm(x[j]);
      xz += (std::conj(x[j]) * z[j]).real();
    }
    const double next = xz / xx;
    for (std::size_t j = 0; j < un; ++j) x[j] = z[j] / norm;
    if (it > 2 && std::abs(next - sigma2) <= 1e-13 * next) return std::sqrt(next);
    sigma2 = next;
  }
  return std::sqrt(sigma2);
}

// Least and largest eigenvalues of the real part of the symmetric part of
// the n x n complex matrix m (column-major).
void real_part_eigenvalues(const std::vector<cplx>& m, int n, double& least, double& largest) {
  Array<double, 2> a, b;
  a.allocate(n, n);
  b.allocate(n, n);
  const auto un = static_cast<std::size_t>(n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const auto ij = static_cast<std::size_t>(j - 1) * un + static_cast<std::size_t>(i - 1);
      const auto ji = static_cast<std::size_t>(i - 1) * un + static_cast<std::size_t>(j - 1);
      a(i, j) = 0.5 * (m[ij].real() + m[ji].real());
      b(i, j) = -a(i, j);
    }
  least = symmetric_smallest_eigenvalue(a, n);
  largest = -symmetric_smallest_eigenvalue(b, n);
}

std::string frequency_text(double w) { return message_real(w / kTwoPi) + " Hz"; }

}  // namespace

cplx PoleSum::at(double w) const {
  cplx s = k0;
  const cplx jw(0.0, w);
  for (std::size_t k = 0; k < a.size(); ++k) s += r[k] / (jw + a[k]);
  return s;
}

std::vector<double> passivity_frequencies(const std::vector<cplx>& poles) {
  std::vector<double> w{0.0};
  double lo = HUGE_VAL, hi = 0.0;
  for (const cplx& a : poles) {
    const double m = std::abs(a);
    if (!(m > 0.0) || !std::isfinite(m)) continue;
    lo = std::min(lo, m);
    hi = std::max(hi, m);
    w.push_back(m);
    if (a.imag() != 0.0) w.push_back(std::abs(a.imag()));
  }
  if (hi == 0.0) lo = hi = 1.0;
  const double from = std::log10(lo * kBelow), to = std::log10(hi * kBeyond);
  const int steps = static_cast<int>(std::ceil((to - from) * kPerDecade));
  for (int k = 0; k <= steps; ++k) w.push_back(std::pow(10.0, from + (to - from) * k / std::max(steps, 1)));
  return w;
}

void warn_not_passive(const std::string& line, const std::string& what, double w, const std::string& value) {
  korva_warn(0, 0, 2,
             "The fit of tline/cable " + line + " is not passive: its " + what + " is " + value + " at " +
                 frequency_text(w) + ". ");
  korva_warn(0, 0, -1,
             "Such a line can give out energy it never took in; the run goes on, and ends if the line runs "
             "away. Check the fit.");
}

void check_fre_dep_mode(const std::string& line, int mode, const PoleSum& attenuation, const PoleSum& zc) {
  const std::string m = " of mode " + std::to_string(mode);
  double worst = 0.0, at = 0.0;
  for (double w : passivity_frequencies(attenuation.a)) {
    const double g = std::abs(attenuation.at(w));
    if (g > worst) worst = g, at = w;
  }
  if (worst > 1.0 + kPassiveTolerance) warn_not_passive(line, "attenuation" + m + " gain", at, message_real(worst));
  double least = HUGE_VAL;
  for (double w : passivity_frequencies(zc.a)) {
    const cplx z = zc.at(w);
    const double y = (1.0 / z).real() * std::abs(z);  // Re Yc over |Yc|
    if (y < least) least = y, at = w;
  }
  if (least < -kPassiveTolerance)
    warn_not_passive(line, "characteristic admittance" + m + " real part", at,
                     message_real((1.0 / zc.at(at)).real()) + " S");
}

void check_phase_fit(const std::string& line, const PhaseFit& f) {
  const int n = f.n;
  const auto un = static_cast<std::size_t>(n);
  std::vector<cplx> yc_poles, h_poles;
  for (const auto& c : f.yc_a) yc_poles.insert(yc_poles.end(), c.begin(), c.end());
  for (const auto& g : f.h_a) h_poles.insert(h_poles.end(), g.begin(), g.end());
  std::vector<cplx> m(un * un);
  // Propagation: the largest singular value of the sum of the groups.
  double worst = 0.0, at = 0.0;
  for (double w : passivity_frequencies(h_poles)) {
    std::fill(m.begin(), m.end(), cplx(0.0));
    const cplx jw(0.0, w);
    for (std::size_t g = 0; g < f.tau.size(); ++g) {
      const cplx delay = std::exp(-jw * f.tau[g]);
      for (std::size_t i = 0; i < un; ++i)
        for (std::size_t j = 0; j < un; ++j) {
          const std::size_t e = i * un + j;
          cplx h = f.h_d[g][e];
          for (std::size_t k = 0; k < f.h_a[g].size(); ++k) h += f.h_r[g][k][e] / (jw + f.h_a[g][k]);
          m[j * un + i] += delay * h;
        }
    }
    const double s = largest_singular_value(m, n);
    if (s > worst) worst = s, at = w;
  }
  if (worst > 1.0 + kPassiveTolerance)
    warn_not_passive(line, "propagation matrix's largest singular value", at, message_real(worst));
  // Characteristic admittance: the least eigenvalue of its real part.
  double least_ratio = HUGE_VAL, least = 0.0;
  for (double w : passivity_frequencies(yc_poles)) {
    const cplx jw(0.0, w);
    for (std::size_t j = 0; j < un; ++j)
      for (std::size_t i = 0; i < un; ++i) {
        cplx y = f.yc_d[j * un + i];
        for (std::size_t k = 0; k < f.yc_a[j].size(); ++k) y += f.yc_r[j][k][i] / (jw + f.yc_a[j][k]);
        m[j * un + i] = y;
      }
    double lo = 0.0, hi = 0.0, size = 0.0;
    real_part_eigenvalues(m, n, lo, hi);
    for (const cplx& y : m) size += std::norm(y);
    size = std::sqrt(size);
    const double r = size > 0.0 ? lo / size : 0.0;
    if (r < least_ratio) least_ratio = r, least = lo, at = w;
  }
  if (least_ratio < -kPassiveTolerance)
    warn_not_passive(line, "characteristic admittance's real part's least eigenvalue", at,
                     message_real(least) + " S");
}

bool fit_warned(int) { return true; }

}  // namespace kv::lines
