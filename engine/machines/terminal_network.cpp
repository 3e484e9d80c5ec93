#include "machines/terminal_network.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/dense_solve.h"
#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/int2.h"

namespace kv::machines {
namespace {

using cplx = std::complex<double>;

// A dense complex reduction of more nodes than this is not set-up work.
constexpr int kMostNodes = 200;

// One admittance of the reduction, between the nodes a and b (0 ground),
// and what it stamps into the conductance matrix in branch form (0 where
// it stamps nothing there: a switch).
struct Element {
  int a, b;
  cplx y;
  double stamped;
  int port = -1;  // the machine's damping across this port
  double r = 0.0, rc = 0.0;
};

// The port the nodes a and b span, either way round; -1 for none.
int port_across(const MachineTerminals& m, int a, int b) {
  for (int k = 0; k < 3; ++k)
    if ((m.port[k].from == a && m.port[k].to == b) || (m.port[k].from == b && m.port[k].to == a)) return k;
  return -1;
}

// Series R, L, C of impedance z at wb, from a companion's geq, 2L/dt and
// dt/(2C); false where they are not a passive series branch.
bool series_impedance(double geq, double rl, double rc, double wb, double dt, cplx& z) {
  if (!(geq > 0.0) || !std::isfinite(geq) || rl < 0.0 || rc < 0.0) return false;
  const double total = 1.0 / geq;
  double r = total - rl - rc;
  if (r < -1e-9 * total) return false;
  r = std::max(r, 0.0);
  double x = wb * rl * dt / 2.0;
  if (rc > 0.0) x -= 2.0 * rc / (wb * dt);
  z = cplx(r, x);
  return std::abs(z) > 0.0 && std::isfinite(std::abs(z));
}

// The admittances touching the nodes in `place`, or false where one cannot
// be taken.
bool collect(int ss, const MachineTerminals& m, const std::vector<int>& place, double wb,
             std::vector<Element>& out) {
  using namespace branches;
  const double dt = e_s1::delt;
  const auto inside = [&](int k) { return k > 0 && place[static_cast<std::size_t>(k)] > 0; };
  for (int br = 1; br <= int2::insb(ss); ++br) {
    const int a = ief(br, ss), b = iet(br, ss);
    if (!inside(a) && !inside(b)) continue;
    if (std::find(m.own_branches.begin(), m.own_branches.end(), br) != m.own_branches.end())
      continue;
    const bool damping = std::find(m.damping_branches.begin(), m.damping_branches.end(), br) !=
                         m.damping_branches.end();
    if (damping && defrdbr(br, ss) && geq(br, ss) == 0.0) continue;  // no damping: nothing there
    if (idealbr(br, ss) || defrdbr(br, ss)) return false;
    if (switch_(br, ss)) {
      if (g2l(br, ss) != 0.0 || g2c(br, ss) != 0.0) return false;
      const double g = openbr(br, ss) ? geqof(br, ss) : geqon(br, ss);
      if (openbr(br, ss) && !(g > 0.0)) continue;
      if (!(g > 0.0) || !std::isfinite(g)) return false;  // closed and ideal
      out.push_back({a, b, cplx(g, 0.0), 0.0});
      continue;
    }
    const double rl = g2l(br, ss) != 0.0 ? 1.0 / g2l(br, ss) : 0.0;
    const double rc = g2c(br, ss) != 0.0 ? 1.0 / g2c(br, ss) : 0.0;
    cplx z;
    if (!series_impedance(geq(br, ss), rl, rc, wb, dt, z)) return false;
    Element e{a, b, 1.0 / z, geq(br, ss)};
    if (damping && rl == 0.0 && rc > 0.0 && (e.port = port_across(m, a, b)) >= 0) {
      e.r = std::max(1.0 / geq(br, ss) - rc, 0.0);
      e.rc = rc;
    }
    out.push_back(e);
  }
  for (const OwnDamping& d : m.own_damping) {
    if (!inside(d.a) && !inside(d.b)) continue;
    cplx z;
    if (!series_impedance(1.0 / (d.r + d.rc), 0.0, d.rc, wb, dt, z)) return false;
    Element e{d.a, d.b, 1.0 / z, 1.0 / (d.r + d.rc)};
    if ((e.port = port_across(m, d.a, d.b)) >= 0) {
      e.r = d.r;
      e.rc = d.rc;
    }
    out.push_back(e);
  }
  return true;
}

// The conductance matrix's rows of the nodes in `list` hold the elements'
// stamps and nothing else: a line end, a transformer winding or a load
// stamped there is not among the branches. The diagonal is the shunts
// alone before the matrix is assembled, the whole row sum after.
bool matrix_explained(int ss, int nodes, const std::vector<int>& list,
                      const std::vector<Element>& el) {
  e_s0::RealView gm;
  e_s0::assign_gm_ptr(ss, gm);
  std::vector<double> row(static_cast<std::size_t>(nodes) + 1, 0.0);
  for (const int i : list) {
    double shunt = 0.0, scale = 0.0;
    std::vector<int> touched;
    for (const Element& e : el) {
      if (e.stamped == 0.0 || (e.a != i && e.b != i)) continue;
      scale += e.stamped;
      const int other = e.a == i ? e.b : e.a;
      if (other == 0) {
        shunt += e.stamped;
      } else {
        row[static_cast<std::size_t>(other)] += e.stamped;
        touched.push_back(other);
      }
    }
    const double tol = 1e-9 * scale + 1e-300;
    double across = 0.0;
    bool ok = true;
    for (int j = 1; j <= nodes && ok; ++j) {
      if (j == i) continue;
      const double want = row[static_cast<std::size_t>(j)];
      across += want;
      ok = std::abs(gm(i, j) - want) <= tol && std::abs(gm(j, i) - want) <= tol;
    }
    const double d = gm(i, i);
    ok = ok && (std::abs(d - shunt) <= tol || std::abs(d - shunt - across) <= tol);
    for (const int j : touched) row[static_cast<std::size_t>(j)] = 0.0;
    if (!ok) return false;
  }
  return true;
}

// x = y^-1 b for the n x n matrix y (column-major) and k right-hand sides;
// false where singular against its own size.
bool solve(std::vector<cplx>& y, int n, std::vector<cplx>& b, int k) {
  double size = 0.0;
  for (int i = 0; i < n; ++i) size = std::max(size, std::abs(y[static_cast<std::size_t>(i * n + i)]));
  return solve_dense(y.data(), n, b.data(), k, 1e-12 * size);
}

}  // namespace

bool terminal_network(int ss, const MachineTerminals& m, double wb, TerminalNetwork& out) {
  using namespace branches;
  e_s0::RealView gm;
  e_s0::assign_gm_ptr(ss, gm);
  const int nodes = std::min(e_s0::mbus(ss), gm.size());
  // The nodes the ports reach through the branches and the machine's own
  // damping.
  std::vector<int> place(static_cast<std::size_t>(nodes) + 1, 0), list;
  bool fits = true;
  const auto add = [&](int k) {
    if (k < 0 || k > nodes) fits = false;
    if (k <= 0 || k > nodes || place[static_cast<std::size_t>(k)] != 0) return;
    list.push_back(k);
    place[static_cast<std::size_t>(k)] = static_cast<int>(list.size());
  };
  for (const TerminalPort& p : m.port) {
    if (p.from == p.to) return false;
    add(p.from);
    add(p.to);
  }
  const auto own = [&](int br) {
    return std::find(m.own_branches.begin(), m.own_branches.end(), br) != m.own_branches.end();
  };
  for (std::size_t q = 0; q < list.size() && fits; ++q) {
    const int k = list[q];
    for (int br = 1; br <= int2::insb(ss); ++br) {
      if (own(br)) continue;
      const int a = ief(br, ss), b = iet(br, ss);
      if (a == k) add(b);
      if (b == k) add(a);
    }
    for (const OwnDamping& d : m.own_damping) {
      if (d.a == k) add(d.b);
      if (d.b == k) add(d.a);
    }
    if (static_cast<int>(list.size()) > kMostNodes) return false;
  }
  if (!fits) return false;
  for (const int k : list)
    if (e_s0::enabccin(k, ss) &&
        std::find(m.own_nodes.begin(), m.own_nodes.end(), k) == m.own_nodes.end())
      return false;
  std::vector<Element> el;
  if (!collect(ss, m, place, wb, el) || !matrix_explained(ss, nodes, list, el)) return false;

  // Nodal admittances without the damping across the ports, which is taken
  // at each step tried; the three ports' injections as right-hand sides.
  const int n = static_cast<int>(list.size());
  std::vector<cplx> y(static_cast<std::size_t>(n * n)), x(static_cast<std::size_t>(n * 3));
  const auto idx = [&](int node) { return node > 0 ? place[static_cast<std::size_t>(node)] - 1 : -1; };
  out = TerminalNetwork{};
  for (const Element& e : el) {
    if (e.port >= 0) {
      if (out.dampings == 6) return false;
      out.damping[out.dampings++] = {e.port, e.r, e.rc};
      continue;
    }
    const int a = idx(e.a), b = idx(e.b);
    if (a >= 0) y[static_cast<std::size_t>(a * n + a)] += e.y;
    if (b >= 0) y[static_cast<std::size_t>(b * n + b)] += e.y;
    if (a >= 0 && b >= 0) {
      y[static_cast<std::size_t>(b * n + a)] -= e.y;
      y[static_cast<std::size_t>(a * n + b)] -= e.y;
    }
  }
  for (int k = 0; k < 3; ++k) {
    if (const int a = idx(m.port[k].from); a >= 0) x[static_cast<std::size_t>(k * n + a)] += 1.0;
    if (const int b = idx(m.port[k].to); b >= 0) x[static_cast<std::size_t>(k * n + b)] -= 1.0;
  }
  std::vector<cplx> p = x;
  if (!solve(y, n, x, 3)) return false;
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) {
      cplx zkl = 0.0;
      for (int i = 0; i < n; ++i)
        zkl += p[static_cast<std::size_t>(k * n + i)] * x[static_cast<std::size_t>(l * n + i)];
      if (!std::isfinite(zkl.real()) || !std::isfinite(zkl.imag())) return false;
      out.z[k][l] = zkl;
    }
  return true;
}

std::complex<double> positive_sequence(const TerminalNetwork& t, double wb, double h) {
  cplx z[3][3];
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) z[k][l] = t.z[k][l];
  if (t.dampings > 0) {
    // The damping in parallel across its port: Z = (Z^-1 + Yd)^-1.
    std::vector<cplx> a(9), inv(9), back(9);
    for (int k = 0; k < 3; ++k)
      for (int l = 0; l < 3; ++l) {
        a[static_cast<std::size_t>(l * 3 + k)] = z[k][l];
        inv[static_cast<std::size_t>(l * 3 + k)] = k == l ? 1.0 : 0.0;
        back[static_cast<std::size_t>(l * 3 + k)] = k == l ? 1.0 : 0.0;
      }
    if (!solve(a, 3, inv, 3)) return {std::nan(""), 0.0};
    for (int d = 0; d < t.dampings; ++d) {
      const TerminalNetwork::Damping& e = t.damping[d];
      inv[static_cast<std::size_t>(e.port * 3 + e.port)] += 1.0 / cplx(e.r, -2.0 * e.rc / (wb * h));
    }
    if (!solve(inv, 3, back, 3)) return {std::nan(""), 0.0};
    for (int k = 0; k < 3; ++k)
      for (int l = 0; l < 3; ++l) z[k][l] = back[static_cast<std::size_t>(l * 3 + k)];
  }
  // Its positive-sequence part, phase b lagging a by a third of a turn.
  const cplx turn = std::polar(1.0, -2.0943951023931957);
  const cplx seq[3] = {1.0, turn, std::conj(turn)};
  cplx z1 = 0.0;
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) z1 += std::conj(seq[k]) * z[k][l] * seq[l];
  return z1 / 3.0;
}

}  // namespace kv::machines
