// tests/network/random_network.h: random grounded subsystems and an
// independent dense reference solve of their nodal equations.
#pragma once

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "network/solution.h"
#include "network_fixture.h"

namespace nettest {

struct RandomNet {
  int n = 0;
  std::vector<int> switches;  // branch numbers
};

// A connected network of n nodes with conductance branches, switches in
// random states (some to ground), ground paths, injections, source EMFs and
// current-source branches.
inline RandomNet make_random(std::mt19937& rng, int n, int ss = 1) {
  std::uniform_real_distribution<double> g(0.1, 10.0), u(0.0, 1.0), x(-5.0, 5.0);
  Builder b(ss, n);
  RandomNet net;
  net.n = n;
  const double density = u(rng) * 0.3;
  for (int i = 2; i <= n; ++i) {  // spanning tree keeps it connected
    std::uniform_int_distribution<int> up(1, i - 1);
    b.branch(up(rng), i, g(rng));
  }
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      if (u(rng) >= density) continue;
      if (u(rng) < 0.3) {
        const bool on = u(rng) < 0.5;
        net.switches.push_back(b.switch_branch(i, j, on ? g(rng) : 1e-6));
      } else {
        b.branch(u(rng) < 0.5 ? i : j, u(rng) < 0.5 ? j : i, g(rng));
      }
    }
  std::uniform_int_distribution<int> any(1, n);
  b.branch(any(rng), 0, g(rng));  // at least one path to ground
  for (int i = 1; i <= n; ++i) {
    const double r = u(rng);
    if (r < 0.1) b.branch(0, i, g(rng));
    else if (r < 0.2) net.switches.push_back(b.switch_branch(i, 0, u(rng) < 0.5 ? g(rng) : 1e-6));
    else if (r < 0.3) e_s0::ggin(i, ss) = g(rng);
    e_s0::ccli(i, ss) = x(rng);
    e_s0::ccgm(i, ss) = x(rng);
    if (u(rng) < 0.3) {
      b.list_injection(i);
      e_s0::ccin(i, ss) = x(rng);
    }
  }
  for (int k = 1; k <= int2::insb(ss); ++k)
    if (u(rng) < 0.2) b.set_emf(k, x(rng));
  for (int c = 0; c < 3 && n > 1; ++c) {  // current sources
    const int k = b.add(any(rng), u(rng) < 0.3 ? 0 : any(rng), 0.0);
    branches::defrdbr(k, ss) = true;
    branches::ccbr(k, ss) = x(rng);
  }
  return net;
}

// Gaussian elimination with partial pivoting on a dense copy.
inline std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> v(n);
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= a[r][k] * v[k];
    v[r] = s / a[r][r];
  }
  return v;
}

// Nodal matrix and right-hand side of a plain solution with present values,
// written from the branch tables (not from the solver's own vectors).
// With ideal branches the system is extended by one current per ideal branch
// (from-node to to-node) and its constraint v(to) - v(from) = EMF.
struct Reference {
  std::vector<double> v;        // node voltages 1..n at index 0..n-1
  std::vector<double> current;  // per branch (index k), ideal branches only
};

inline Reference reference_solve(int ss) {
  const int n = e_s0::mbus(ss), nb = int2::insb(ss);
  std::vector<int> ideals;
  for (int k = 1; k <= nb; ++k)
    if (branches::idealbr(k, ss)) ideals.push_back(k);
  const int m = n + static_cast<int>(ideals.size());
  std::vector<std::vector<double>> a(m, std::vector<double>(m, 0.0));
  std::vector<double> b(m, 0.0);
  auto stamp = [&](int f, int t, double g) {
    if (f) a[f - 1][f - 1] += g;
    if (t) a[t - 1][t - 1] += g;
    if (f && t) {
      a[f - 1][t - 1] -= g;
      a[t - 1][f - 1] -= g;
    }
  };
  e_s0::RealView gm;
  e_s0::assign_gm_ptr(ss, gm);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) a[i - 1][j - 1] = (i == j) ? gm(i, i) : -gm(i, j);
    a[i - 1][i - 1] += e_s0::ggin(i, ss);
    b[i - 1] = e_s0::ccli(i, ss) - e_s0::ccgm(i, ss);
  }
  for (int q = 1; q <= int2::nmb(ss); ++q) {
    const int i = int2::ll(q, ss);
    b[i - 1] += e_s0::ccin(i, ss);
  }
  for (int s = 1; s <= branches::nsw(ss); ++s) {
    const int k = branches::brnsw(s, ss);
    if (!branches::idealbr(k, ss)) stamp(branches::ief(k, ss), branches::iet(k, ss), branches::geq(k, ss));
  }
  for (int k = 1; k <= nb; ++k) {
    if (branches::idealbr(k, ss)) continue;
    double s = branches::defrdbr(k, ss) ? branches::ccbr(k, ss) : 0.0;
    if (branches::source(k, ss)) s += branches::geq(k, ss) * branches::ebr(k, ss);
    if (branches::iet(k, ss)) b[branches::iet(k, ss) - 1] += s;
    if (branches::ief(k, ss)) b[branches::ief(k, ss) - 1] -= s;
  }
  for (size_t c = 0; c < ideals.size(); ++c) {
    const int k = ideals[c], f = branches::ief(k, ss), t = branches::iet(k, ss);
    const int row = n + static_cast<int>(c);
    if (f) a[f - 1][row] += 1.0;  // the current leaves the from-node
    if (t) a[t - 1][row] -= 1.0;
    if (t) a[row][t - 1] += 1.0;
    if (f) a[row][f - 1] -= 1.0;
    b[row] = branches::ebr(k, ss);
  }
  const std::vector<double> x = dense_solve(a, b);
  Reference r;
  r.v.assign(x.begin(), x.begin() + n);
  r.current.assign(nb + 1, 0.0);
  for (size_t c = 0; c < ideals.size(); ++c) r.current[ideals[c]] = x[n + c];
  return r;
}

inline double max_abs(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

// One plain solution with present values.
inline void solve_plain(int ss) {
  itriang(ss);
  buildca(ss, 0.0, false, false, false);
  slvnew(ss, 0.0, false, false, false);
}

}  // namespace nettest
