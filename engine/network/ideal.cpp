// engine/network/ideal.cpp: ideal (zero-impedance) branches. Each one
// between two nodes merges one end into the other and turns the merged
// node's row into the constraint v(P) - v(Q) = EMF; one to ground fixes its
// node's voltage. The right-hand sides are applied at every solution by
// slvnew; the currents are found afterwards from the node balances.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "hostlink/messages.h"
#include "network/solution.h"
#include "runctl/quit.h"
#include "state/branches.h"
#include "runctl/ss_matrices.h"
#include "state/e_s0.h"
#include "state/e_s8.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/spcial.h"
#include "state/temp3.h"

namespace {

using kv::MatrixView;

double vnew(int node) { return node == 0 ? 0.0 : spcial::vdcnew(node); }

// Moves entry m of a work list to the front; entries 1..m-1 move up by one.
template <class F>
void rotate_to_front(int m, F&& move) {
  for (int j = m; j > 1; --j) move(j, j - 1);
}

}  // namespace

// No ideal branch may straddle the first rebuilt row: its collapse touches
// both of its rows.
void istnew(int ss) {
  int m = e_s8::mxinv(ss);
  if (m <= 1 || !e_s0::idealss(ss)) return;
  const int nb = int2::insb(ss);
  bool changed = true;
  while (changed) {
    changed = false;
    for (int k = 1; k <= nb; ++k) {
      if (!branches::idealbr(k, ss)) continue;
      const int f = branches::ief(k, ss), t = branches::iet(k, ss);
      if (f == 0 || t == 0) continue;
      const int lo = f < t ? f : t, hi = f < t ? t : f;
      if (hi >= m && lo < m) {
        m = lo;
        changed = true;
        break;
      }
    }
  }
  e_s8::mxinv(ss) = m;
}

// The list is walked in full at every factorisation, so that it is the list
// a full pass would make: the entries of the rows above k0 are walked too,
// without touching those rows (istnew keeps every group of ideal branches
// wholly above k0 or wholly in the rebuilt rows), and their drops, exchanges
// and renamed ends are made again.
void idlsrc(int ss) {
  const int n = e_s0::mbus(ss);
  const int k0 = e_s8::mxinv(ss);
  const int nb = int2::insb(ss);
  MatrixView<double> rdc;
  MatrixView<bool> temfil;
  e_s0::assign_rdc_ptr(ss, rdc);
  e_s0::assign_temfil_ptr(ss, temfil);

  for (int i = 1; i <= n; ++i) temp3::collap(i) = false;

  int c1 = 0;
  for (int k = 1; k <= nb; ++k) {
    if (!branches::idealbr(k, ss)) continue;
    const int f = branches::ief(k, ss), t = branches::iet(k, ss);
    if (f == 0 || t == 0) continue;
    ++c1;
    if (f >= k0 || t >= k0) {
      // Collapse the lower end into the higher, unless all of the to-node's
      // conductance goes to the from-node.
      branches::flipidlbr(k, ss) = (rdc(t, t) + rdc(f, t) == 0.0) || f > t;
      if (f < k0 || t < k0) {
        korva_message(0, 0, 2, 2, "Internal problem in IDLSRC processing");
        korva_message(0, 0, 2, -1,
                      " branch " + std::to_string(k) + " of subsystem " + std::to_string(ss));
        korva_quit("IDLSRC", 0);
      }
    }
    if (!branches::flipidlbr(k, ss)) {
      ideal::nodev(c1, 1) = f;
      ideal::nodev(c1, 2) = t;
      ideal::clpslist(c1, ss) = k;
    } else {
      ideal::nodev(c1, 1) = t;
      ideal::nodev(c1, 2) = f;
      ideal::clpslist(c1, ss) = -k;
    }
  }
  ideal::nidlbr(ss) = c1;

  int c2 = 0;
  for (int k = 1; k <= nb; ++k) {
    if (!branches::idealbr(k, ss)) continue;
    const int f = branches::ief(k, ss), t = branches::iet(k, ss);
    if (f != 0 && t != 0) continue;
    ++c2;
    const int e = c1 + c2;
    const bool from_side = f != 0;
    ideal::clpslist(e, ss) = from_side ? k : -k;
    branches::flipidlbr(k, ss) = !from_side;
    ideal::nodev(e, 1) = f;
    ideal::nodev(e, 2) = t;
  }
  const int gid = c1 + c2;
  ideal::gidlbr(ss) = gid;

  auto clear_row = [&](int p) {
    for (int j = 1; j <= n; ++j) {
      rdc(p, j) = 0.0;
      temfil(p, j) = false;
    }
  };
  // A drop in the rebuilt rows is a new loop; one above them was tested
  // when its rows were built.
  auto drop = [&](int l, bool rebuilt) {
    ideal::clpslist(l, ss) = 0;
    if (rebuilt) sctest(ss);
  };
  // Entry l merges p into q: the survivor q holds the merged current balance
  // and is eliminated after the rows merged into it, so it must be the
  // higher node, or the balance it holds can cancel to nothing at its pivot.
  // The only exception is the orientation's zero-sum case on a branch's own
  // ends, when nothing has been merged into the collapsed node yet: its
  // column is then empty but for its constraint.
  auto lower_survives = [&](int l, int p, int q) {
    const int c = ideal::clpslist(l, ss);
    const int k = c > 0 ? c : -c;
    const int f = branches::ief(k, ss), t = branches::iet(k, ss);
    if (c > 0 || p != t || q != f) return false;  // renamed, or not the zero-sum case
    for (int e = 1; e < l; ++e)
      if (ideal::clpslist(e, ss) != 0 && ideal::nodev(e, 2) == p) return false;
    return true;
  };

  for (int l = 1; l <= c1; ++l) {
    int p = ideal::nodev(l, 1), q = ideal::nodev(l, 2);
    const bool rebuilt = p >= k0 && q >= k0;
    if (p == q) {  // closes a loop of ideal branches
      drop(l, rebuilt);
      continue;
    }
    const bool pc = temp3::collap(p), qc = temp3::collap(q);
    if (pc && qc) {
      drop(l, rebuilt);
      continue;
    }
    if (pc || (!qc && p > q && !lower_survives(l, p, q))) {
      ideal::nodev(l, 1) = q;
      ideal::nodev(l, 2) = p;
      ideal::clpslist(l, ss) = -ideal::clpslist(l, ss);
      p = ideal::nodev(l, 1);
      q = ideal::nodev(l, 2);
    }
    if (rebuilt) {
      if (!pc && !qc) {
        for (int j = 1; j <= n; ++j) {
          rdc(q, j) += rdc(p, j);
          if (temfil(p, j)) temfil(q, j) = true;
        }
      }
      clear_row(p);
      rdc(p, q) = -1.0;
      rdc(p, p) = 1.0;
      temfil(p, q) = true;
      temfil(p, p) = true;
    }
    temp3::collap(p) = true;
    for (int e = l + 1; e <= gid; ++e) {
      if (ideal::nodev(e, 1) == p) ideal::nodev(e, 1) = q;
      if (ideal::nodev(e, 2) == p) ideal::nodev(e, 2) = q;
    }
  }

  for (int e = c1 + 1; e <= gid; ++e) {
    const int x = ideal::nodev(e, 1) != 0 ? ideal::nodev(e, 1) : ideal::nodev(e, 2);
    const bool rebuilt = x >= k0;
    if (temp3::collap(x)) {
      drop(e, rebuilt);
      continue;
    }
    temp3::collap(x) = true;
    if (!rebuilt) continue;
    // The branch to ground supplies whatever current the node needs.
    clear_row(x);
    rdc(x, x) = 1.0;
    temfil(x, x) = true;
  }
}

// Drops ideal branches that cannot lie on a loop, one end at a time; when
// only loops remain, a loop that holds a source is a short circuit.
void sctest(int ss) {
  const int nb = int2::insb(ss);
  const int nd15 = ndde::nd[15];
  int m = 0;
  for (int k = 1; k <= nb; ++k) {
    if (!branches::idealbr(k, ss)) continue;
    ++m;
    if (m > nd15) {
      korva_message(0, 0, 2, 1, "Problem in SCTEST, Temporary dimensions exceed");
      korva_quit("SCTEST", 0);
    }
    ideal::nodev1(m, 1) = branches::ief(k, ss);
    ideal::nodev1(m, 2) = branches::iet(k, ss);
    ideal::vsrc(m) = branches::source(k, ss);
    ideal::ibrlist(m) = k;  // branch number, carried along for the report
  }
  auto shared = [&](int node, int upto) {
    for (int j = 1; j <= upto; ++j)
      if (ideal::nodev1(j, 1) == node || ideal::nodev1(j, 2) == node) return true;
    return false;
  };
  int mark = m, passes = 0;
  while (m > 0) {
    const int a = ideal::nodev1(m, 1), b = ideal::nodev1(m, 2);
    const int end = shared(a, m - 1) ? b : a;
    if (!shared(end, m - 1)) {
      --m;
      continue;
    }
    const bool src = ideal::vsrc(m);
    const int br = ideal::ibrlist(m);
    rotate_to_front(m, [](int to, int from) {
      ideal::nodev1(to, 1) = ideal::nodev1(from, 1);
      ideal::nodev1(to, 2) = ideal::nodev1(from, 2);
      ideal::vsrc(to) = ideal::vsrc(from);
      ideal::ibrlist(to) = ideal::ibrlist(from);
    });
    ideal::nodev1(1, 1) = b;
    ideal::nodev1(1, 2) = a;
    ideal::vsrc(1) = src;
    ideal::ibrlist(1) = br;
    if (m == mark) {
      if (++passes >= m) {
        for (int q = 1; q <= m; ++q) {
          if (!ideal::vsrc(q)) continue;
          korva_message(0, 0, 2, 2, "Short circuited voltage source ");
          korva_message(0, 0, 2, -1,
                        "branch " + std::to_string(ideal::ibrlist(q)) + " of subsystem " +
                            std::to_string(ss));
          korva_quit("SCTEST", 0);
        }
        return;
      }
    } else {
      mark = m;
      passes = 0;
    }
  }
}

namespace {

// Work of the current recovery, grown to the largest subsystem and kept:
// per node (ground at 0) the unresolved ideal branches that end there, per
// branch its sense round the loop (0: not on it).
std::vector<int> loop_degree;
std::vector<signed char> loop_sense;

// Whether branch b of the core marked in `on` lies on a loop: its ends
// meet through the other branches of the core. root: n + 1 work entries.
bool on_a_loop(int ss, int cnt, int b, int n, const signed char* on, int* root) {
  for (int x = 0; x <= n; ++x) root[x] = x;
  const auto find = [root](int x) {
    while (root[x] != x) x = root[x] = root[root[x]];
    return x;
  };
  for (int p = 1; p <= cnt; ++p) {
    const int r = ideal::ibrlist(p);
    if (on[r] && r != b) root[find(branches::ief(r, ss))] = find(branches::iet(r, ss));
  }
  return find(branches::ief(b, ss)) == find(branches::iet(b, ss));
}

// The core of the loops among the unresolved entries 1..cnt of the work
// list: the branches left when those with an end that no other entry
// shares are taken away, one after another (ground counting as a node).
// Marks them in loop_sense with 1; returns the lowest-numbered one that
// lies on a loop (0: none). Where a node of the core joins more than two
// of its branches the core holds two loops or more, and a branch of it may
// only join two of them.
int mark_loops(int ss, int cnt, int n, int nb) {
  if (loop_degree.size() <= static_cast<std::size_t>(n)) loop_degree.resize(n + 1u);
  if (loop_sense.size() <= static_cast<std::size_t>(nb)) loop_sense.resize(nb + 1u);
  int* degree = loop_degree.data();
  signed char* on = loop_sense.data();
  std::fill(degree, degree + n + 1, 0);
  std::fill(on, on + nb + 1, 0);
  for (int p = 1; p <= cnt; ++p) {
    const int b = ideal::ibrlist(p);
    on[b] = 1;
    ++degree[branches::ief(b, ss)];
    ++degree[branches::iet(b, ss)];
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (int p = 1; p <= cnt; ++p) {
      const int b = ideal::ibrlist(p);
      int& f = degree[branches::ief(b, ss)];
      int& t = degree[branches::iet(b, ss)];
      if (!on[b] || (f > 1 && t > 1)) continue;
      on[b] = 0;
      --f;
      --t;
      changed = true;
    }
  }
  int lowest = 0;
  bool rings = true;
  for (int p = 1; p <= cnt; ++p) {
    const int b = ideal::ibrlist(p);
    if (!on[b]) continue;
    if (lowest == 0 || b < lowest) lowest = b;
    rings = rings && degree[branches::ief(b, ss)] == 2 && degree[branches::iet(b, ss)] == 2;
  }
  if (rings) return lowest;
  for (int b = lowest; b <= nb; ++b)
    if (on[b] && on_a_loop(ss, cnt, b, n, on, degree)) return b;  // the degrees are done with
  return lowest;
}

// Adds to the loop through `cut` (the branches marked in loop_sense) the
// current that makes the currents of its branches, each taken in the sense
// of the loop, sum to zero: the share each would take with the same small
// resistance.
void circulate(int ss, int cut, int total, int nb) {
  signed char* sense = loop_sense.data();
  for (int b = 1; b <= nb; ++b)
    if (sense[b] != 0) sense[b] = 2;  // on the loop, its sense not yet found
  // Round the loop from the cut's from-node through its to-node.
  sense[cut] = 1;
  const int start = branches::ief(cut, ss);
  int at = branches::iet(cut, ss), length = 1;
  double sum = spcial::cbrnew(cut);
  while (at != start) {
    int next = 0;
    for (int p = 1; p <= total && next == 0; ++p) {
      const int b = ideal::ibrlist(p);
      if (sense[b] == 2 && (branches::ief(b, ss) == at || branches::iet(b, ss) == at)) next = b;
    }
    if (next == 0) return;  // not one loop (refused before this)
    const bool along = branches::ief(next, ss) == at;
    sense[next] = along ? 1 : -1;
    sum += along ? spcial::cbrnew(next) : -spcial::cbrnew(next);
    at = along ? branches::iet(next, ss) : branches::ief(next, ss);
    ++length;
  }
  const double j = -sum / length;
  for (int p = 1; p <= total; ++p) {
    const int b = ideal::ibrlist(p);
    if (sense[b] == 1 || sense[b] == -1) spcial::cbrnew(b) += sense[b] * j;
  }
}

}  // namespace

// Currents of the ideal branches from the node balances: a branch with an
// end that no other unresolved ideal branch shares carries the rest of that
// node's balance. When none is left, the rest hold a loop: one branch of it
// is taken as resolved with no current, the others follow, and the loop is
// then given the current that shares it out evenly.
void idlcur(int ss, double takefrac, int k, double& value, bool atend, bool aftersw) {
  if (!e_s0::idealss(ss)) return;
  const int n = e_s0::mbus(ss);
  const int nb = int2::insb(ss);
  MatrixView<double> gm;
  e_s0::assign_gm_ptr(ss, gm);

  int total = 0;
  for (int b = 1; b <= nb; ++b) {
    if (!branches::idealbr(b, ss)) continue;
    ideal::ibrlist(++total) = b;
    spcial::cbrnew(b) = 0.0;
  }

  // Current leaving node x through the ideal branch: the rest of its balance.
  auto remainder = [&](int x, int cnt) {
    const double vx = spcial::vdcnew(x);
    double g = e_s0::ca(x) - vx * (e_s0::ggin(x, ss) + gm(x, x));
    for (int w = 1; w <= n; ++w)
      if (w != x) g += gm(x, w) * spcial::vdcnew(w);
    const int nsw = branches::nsw(ss);
    for (int m = 1; m <= nsw; ++m) {
      const int j = branches::brnsw(m, ss);
      if (branches::idealbr(j, ss)) continue;
      const int f = branches::ief(j, ss), t = branches::iet(j, ss);
      if (f == x)
        g -= branches::geq(j, ss) * (vx - vnew(t));
      else if (t == x)
        g -= branches::geq(j, ss) * (vx - vnew(f));
    }
    for (int p = cnt + 1; p <= total; ++p) {
      const int r = ideal::ibrlist(p);
      if (branches::ief(r, ss) == x) g -= spcial::cbrnew(r);
      if (branches::iet(r, ss) == x) g += spcial::cbrnew(r);
    }
    return g;
  };
  auto shared = [&](int x, int cnt) {
    for (int p = 1; p < cnt; ++p) {
      const int r = ideal::ibrlist(p);
      if (branches::ief(r, ss) == x || branches::iet(r, ss) == x) return true;
    }
    return false;
  };

  int cnt = total, mark = total, passes = 0, cut = 0;
  while (cnt > 0) {
    const int b = ideal::ibrlist(cnt);
    int x = branches::ief(b, ss), y = branches::iet(b, ss);
    bool reversed = false;
    if (x == 0) {
      x = y;
      y = 0;
      reversed = true;
    }
    if (x == 0) {  // both ends on ground: no current to find
      --cnt;
      continue;
    }
    bool usable = !shared(x, cnt);
    if (!usable && !reversed && y != 0) {
      std::swap(x, y);
      reversed = true;
      usable = !shared(x, cnt);
    }
    if (usable) {
      const double g = remainder(x, cnt);
      spcial::cbrnew(b) = reversed ? -g : g;
      --cnt;
      continue;
    }
    rotate_to_front(cnt, [](int to, int from) { ideal::ibrlist(to) = ideal::ibrlist(from); });
    ideal::ibrlist(1) = b;
    if (cnt != mark) {
      mark = cnt;
      passes = 0;
      continue;
    }
    if (++passes < cnt) continue;
    // Every branch left shares both ends with another: they hold a loop.
    // A second loop has no current of its own to be found: the message
    // names the lowest-numbered branch that lies on a loop (the one cut
    // first).
    const int on_loop = cut == 0 ? mark_loops(ss, cnt, n, nb) : 0;
    if (on_loop == 0) {
      const int named = cut != 0 ? cut : b;
      korva_message(0, 0, 2, 3, "More than " + std::to_string(1) + " loops entirely ");
      korva_message(0, 0, 2, 0, "consisting of ideal branches. ");
      korva_message(0, 0, 2, -1,
                    "Check branch " + std::to_string(named) + " in subsystem " +
                        std::to_string(ss) + ".");
      korva_quit("IDLCUR", 0);
    }
    cut = on_loop;
    int p = 1;
    while (ideal::ibrlist(p) != cut) ++p;
    std::swap(ideal::ibrlist(p), ideal::ibrlist(cnt));
    spcial::cbrnew(cut) = 0.0;
    --cnt;
    mark = cnt;
    passes = 0;
  }
  if (cut != 0) circulate(ss, cut, total, nb);
  if (atend && options::dtchatter(ss)) chatdt(ss, 3);

  if (k > 0) {
    value = spcial::cbrnew(k);
    return;
  }
  for (int p = 1; p <= total; ++p) {
    const int b = ideal::ibrlist(p);
    double& cbr = branches::cbr(b, ss);
    cbr += takefrac * (spcial::cbrnew(b) - cbr);
    if (!branches::defrdbr(b, ss) && !aftersw)
      branches::ccbr(b, ss) =
          branches::ccbrd(b, ss) + takefrac * (branches::ccbr(b, ss) - branches::ccbrd(b, ss));
  }
}
