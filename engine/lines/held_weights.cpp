// engine/lines/held_weights.cpp: the measure by which a line's balance
// judges what the line holds from its end voltages and currents. Each mode
// holds half its own travel time times (y v^2 + i^2 / y) when its voltage
// and current are the same along it: a cable's fast coaxial mode must not
// be weighed with the slow screen-earth mode's travel time, or what the
// line holds swings far beyond what it takes in. Where the modes cannot be
// told apart reliably (a transformation near singular, delay groups whose
// split at DC is no projector) every mode is weighed with the longest
// travel time, which over-reads the faster modes only by the ratio of the
// travel times.
//
// The measure is kept as two factors F: what an end holds is |Fv v|^2 +
// |Fi i|^2, a sum of squares, never below zero whatever the rounding.
#include "lines/held_weights.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

#include "lines/fd_lines.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_tldyn.h"

namespace kv::lines {
namespace {

using cplx = std::complex<double>;

// The symmetric part of the end conductance G, taken apart into its
// eigenvalues lambda and eigenvectors (columns of q). An end conductance
// that is not positive definite (a fit whose admittance goes negative at
// high frequency) is weighed by |G| = sum |lambda| q q', which still grows
// as the ends' state does; an eigenvalue of 0 carries no current and weighs
// none.
struct Conductance {
  RMat q;
  std::vector<double> lambda;
  explicit Conductance(int e, int n) : q(n), lambda(static_cast<std::size_t>(n)) {
    RMat a(n);
    for (int j = 1; j <= n; ++j) {
      q(j, j) = 1.0;
      for (int i = 1; i <= n; ++i) a(i, j) = 0.5 * (e_s7::globaldm(i, j, e) + e_s7::globaldm(j, i, e));
    }
    symmetric_rotations(a.a.data(), n, q.a.data());
    for (int m = 1; m <= n; ++m) lambda[static_cast<std::size_t>(m - 1)] = std::abs(a(m, m));
  }
};

// Factor rows stored transposed, e_tldyn::heldw(j, r, ., e) = F(r, j), so
// that each row is contiguous for the step's sums.
void store(int e, const RMat& fv, const RMat& fi) {
  for (int r = 1; r <= fv.n; ++r)
    for (int j = 1; j <= fv.n; ++j) {
      e_tldyn::heldw(j, r, 1, e) = fv(r, j);
      e_tldyn::heldw(j, r, 2, e) = fi(r, j);
    }
}

// One travel time tau for every mode: |Fv v|^2 = tau / 2 v' |G| v,
// |Fi i|^2 = tau / 2 i' |G|^-1 i.
void one_travel(int e, int n, double tau) {
  const Conductance g(e, n);
  RMat fv(n), fi(n);
  for (int m = 1; m <= n; ++m) {
    const double lambda = g.lambda[static_cast<std::size_t>(m - 1)];
    const double sv = std::sqrt(0.5 * tau * lambda), si = lambda > 0.0 ? std::sqrt(0.5 * tau / lambda) : 0.0;
    for (int j = 1; j <= n; ++j) {
      fv(m, j) = sv * g.q(j, m);
      fi(m, j) = si * g.q(j, m);
    }
  }
  store(e, fv, fi);
}

}  // namespace

double transformation_condition(const double* t, int n) {
  RMat a(n);
  std::copy(t, t + static_cast<std::ptrdiff_t>(n) * n, a.a.begin());
  RMat u = a;
  if (!invert(u)) return std::numeric_limits<double>::infinity();
  return a.norm1() * u.norm1();
}

namespace {

// The split P_g = m_g (sum m)^-1; empty when the sum is singular.
std::vector<RMat> split(const std::vector<std::vector<double>>& m, int n) {
  RMat sum(n);
  for (const std::vector<double>& g : m)
    for (std::size_t k = 0; k < sum.a.size(); ++k) sum.a[k] += g[k];
  if (!invert(sum)) return {};
  std::vector<RMat> p;
  for (const std::vector<double>& g : m) {
    RMat mg(n);
    std::copy(g.begin(), g.end(), mg.a.begin());
    p.push_back(product(mg, sum));
  }
  return p;
}

// The largest |P^2 - P| (Frobenius) of a split; infinite for none.
double departure(const std::vector<RMat>& split) {
  if (split.empty()) return std::numeric_limits<double>::infinity();
  double worst = 0.0;
  for (const RMat& p : split) {
    const RMat p2 = product(p, p);
    double d = 0.0;
    for (std::size_t k = 0; k < p.a.size(); ++k) d += (p2.a[k] - p.a[k]) * (p2.a[k] - p.a[k]);
    worst = std::max(worst, std::sqrt(d));
  }
  return std::isfinite(worst) ? worst : std::numeric_limits<double>::infinity();
}

}  // namespace

double split_departure(const std::vector<std::vector<double>>& m, int n) { return departure(split(m, n)); }

namespace {

// FRE-DEP: its modes through its transformation T (phase current T i_m,
// modal voltage T' v), each weighed with its own travel time and surge
// admittance: Fv's row i is sqrt(tau_i y_i / 2) times T's column i, Fi's
// sqrt(tau_i / (2 y_i)) times T^-1's row i.
bool fre_dep(int e, int l, int n, double& longest) {
  const double dt = e_s1::delt;
  int s0 = 0, t0 = 0;
  for (int k = 1; k < l; ++k) {
    s0 += e_s7::mode(k);
    t0 += e_s7::mode(k) * e_s7::mode(k);
  }
  for (int i = 1; i <= n; ++i) longest = std::max(longest, (e_s7::nt(s0 + i) + e_s7::fnt(s0 + i)) * dt);
  RMat t(n);
  for (int q = 1; q <= n; ++q)
    for (int i = 1; i <= n; ++i) t(q, i) = e_s7::ti(t0 + (q - 1) * n + i);
  if (!(transformation_condition(t.a.data(), n) <= kModalCondition)) return false;
  RMat u = t;
  if (!invert(u)) return false;
  RMat fv(n), fi(n);
  for (int i = 1; i <= n; ++i) {
    const int s = s0 + i;
    const double tau = (e_s7::nt(s) + e_s7::fnt(s)) * dt, y = std::abs(e_s7::a0y(s));
    if (!(y > 0.0)) return false;
    const double sv = std::sqrt(0.5 * tau * y), si = std::sqrt(0.5 * tau / y);
    for (int j = 1; j <= n; ++j) {
      fv(i, j) = sv * t(j, i);
      fi(i, j) = si * u(i, j);
    }
  }
  if (!fv.finite() || !fi.finite()) return false;
  store(e, fv, fi);
  return true;
}

// FRE-PHASE: its delay groups. The propagation of group g at DC, M_g, as
// the line steps it (its constant term and each pole's recursive
// convolution at rest), splits the identity into P_g = M_g (sum M)^-1.
// Where each P_g is a projector (the groups are modes or sets of modes that
// the fit keeps apart), it takes the group's current waves out of the
// ends' state, P_g' their voltages; where the fit splits H(0) among close
// delays with large cancelling parts, the P_g are no projectors, weigh
// some states many times over, and the line takes one travel time.
bool fre_phase(int e, int l, int n, double& longest) {
  const double dt = e_s1::delt;
  long pgh = 0, phs = 0;
  for (int k = 1; k < l; ++k) {
    const long nk = e_s7ph::modeph(k);
    pgh += e_s7ph::ng(k) * nk * nk;
    for (int g = 1; g <= e_s7ph::ng(k); ++g) phs += nk * nk * e_s7ph::nh(g, k);
  }
  const int ng = e_s7ph::ng(l);
  std::vector<std::vector<double>> m(static_cast<std::size_t>(ng));
  for (int g = 1; g <= ng; ++g) {
    RMat mg(n);
    const int nh = e_s7ph::nh(g, l);
    for (int q = 1; q <= n; ++q)
      for (int r = 1; r <= n; ++r) {
        double h = e_s7ph::gh(++pgh);
        for (int a = 1; a <= nh; ++a) {
          const cplx k = (e_s7ph::betah(a, g, l) + e_s7ph::gammah(a, g, l)) / (1.0 - e_s7ph::alfah(a, g, l));
          h += (e_s7ph::hserc(++phs) * k).real();
        }
        mg(r, q) = h;
      }
    m[static_cast<std::size_t>(g - 1)] = mg.a;
    longest = std::max(longest, (e_s7ph::tauj(l, g) + e_s7ph::epsarr(l, g)) * dt);
  }
  if (ng < 2) return false;
  const std::vector<RMat> groups = split(m, n);
  if (!(departure(groups) <= kProjectorTolerance)) return false;
  const Conductance c(e, n);
  RowFactor fv(n), fi(n);
  for (int g = 1; g <= ng; ++g) {
    const RMat& p = groups[static_cast<std::size_t>(g - 1)];
    const double half = 0.5 * (e_s7ph::tauj(l, g) + e_s7ph::epsarr(l, g)) * dt;
    for (int k = 1; k <= n; ++k) {
      const double lambda = c.lambda[static_cast<std::size_t>(k - 1)];
      if (!(lambda > 0.0)) continue;
      // (P q_k) . v and (P' q_k) . i: the group's part of the ends' state
      // along the conductance's eigenvector k.
      std::vector<double> pv(static_cast<std::size_t>(n), 0.0), pi(static_cast<std::size_t>(n), 0.0);
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
          pv[static_cast<std::size_t>(i - 1)] += p(i, j) * c.q(j, k);
          pi[static_cast<std::size_t>(j - 1)] += p(i, j) * c.q(i, k);
        }
      fv.add(pv, std::sqrt(half * lambda));
      fi.add(pi, std::sqrt(half / lambda));
    }
  }
  if (!fv.r.finite() || !fi.r.finite()) return false;
  store(e, fv.r, fi.r);
  return true;
}

}  // namespace

void form_held_weights(int e, int code, int l, int n) {
  double longest = 0.0;
  if (code == 1 && fre_dep(e, l, n, longest)) return;
  if (code == 2 && fre_phase(e, l, n, longest)) return;
  // An MFDTD line: its fastest wave's crossing of its grid, nmfd steps.
  // A transformation or delay groups that cannot be taken apart: the
  // longest travel time for all.
  if (code == 3) longest = e_s7mfd::nmfd(l) * e_s1::delt;
  one_travel(e, n, longest);
}

}  // namespace kv::lines
