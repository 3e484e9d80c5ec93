// engine/network/substitution.cpp: the current vector of one solution, the
// branch EMFs and history currents at the solution instant, and the forward
// and back substitution through the factors.
#include "components/sources.h"
#include "network/branch_lists.h"
#include "network/factor_cache.h"
#include "network/solution.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/int4.h"
#include "state/lufact.h"
#include "state/options.h"
#include "state/sparse.h"
#include "state/spcial.h"
#include "state/storage.h"
#include "state/temp1.h"

namespace {

bool is_ac_source(int rec) { return rec > 0 && storage::stori(rec) == 101; }

}  // namespace

double korva_gete(int k, int ss, bool aftersw, bool src101, bool substep, bool evalsrc,
                  bool atstart, double reached) {
  double& ebr = branches::ebr(k, ss);
  const double ebrd = branches::ebrd(k, ss);
  if (atstart) return branches::geqchange(k) ? ebr : ebrd;
  // An AC source under extrapolation is evaluated at the solution instant.
  const bool exact = src101 && options::xterpsrc(ss);
  if (!aftersw) {
    if (exact) {
      if (evalsrc) {
        storage::this_ = branches::thisbr(k, ss);
        korva_vsrc_dyn();
      }
      return ebr;
    }
    return substep ? ebr + reached * (ebr - ebrd) : ebr;
  }
  if (exact) return ebrd;
  return substep ? kv::network::part_way(ebrd, ebr, reached) : ebrd;
}

double korva_geti(int k, int ss, bool aftersw, bool substep, bool atstart, double reached) {
  const double ccbr = branches::ccbr(k, ss);
  const double ccbrd = branches::ccbrd(k, ss);
  if (atstart) return branches::geqchange(k) ? ccbr : ccbrd;
  if (!branches::defrdbr(k, ss)) return ccbr;
  if (!aftersw) return substep ? ccbr + reached * (ccbr - ccbrd) : ccbr;
  return substep ? kv::network::part_way(ccbrd, ccbr, reached) : ccbrd;
}

void buildca(int ss, double reached, bool substep, bool aftersw, bool atstart) {
  const int n = e_s0::mbus(ss);
  double* ca = e_s0::ca.data() - 1;
  const double* ccli = e_s0::ccli.slice(ss) - 1;
  const double* cclid = int4::cclid.slice(ss) - 1;
  const double* ccgm = e_s0::ccgm.slice(ss) - 1;
  // Entries past the subsystem's nodes are cleared; 1..n are all written below.
  for (int i = n + 1, nd = e_s0::ca.extent(1); i <= nd; ++i) ca[i] = 0.0;
  if (atstart) {
    for (int i = 1; i <= n; ++i) ca[i] = cclid[i] - ccgm[i];
  } else if (aftersw) {
    for (int i = 1; i <= n; ++i) ca[i] = kv::network::part_way(cclid[i], ccli[i], reached) - ccgm[i];
  } else {
    for (int i = 1; i <= n; ++i) ca[i] = ccli[i] + reached * (ccli[i] - cclid[i]) - ccgm[i];
  }

  const int nb = int2::insb(ss);
  const bool* defrd = branches::defrdbr.slice(ss) - 1;
  const bool* source = branches::source.slice(ss) - 1;
  const int* iet = branches::iet.slice(ss) - 1;
  const int* ief = branches::ief.slice(ss) - 1;
  const int* thisbr = branches::thisbr.slice(ss) - 1;
  for (int k : kv::network::injecting_branches(ss)) {
    if (!(defrd[k] | source[k])) continue;
    double s = 0.0;
    if (defrd[k]) s = korva_geti(k, ss, aftersw, substep, atstart, reached);
    if (source[k]) {
      storage::this_ = thisbr[k];
      s += branches::geq(k, ss) *
           korva_gete(k, ss, aftersw, is_ac_source(thisbr[k]), substep, true, atstart, reached);
    }
    if (iet[k] != 0) ca[iet[k]] += s;
    if (ief[k] != 0) ca[ief[k]] -= s;
  }
  if (nb > 0) storage::this_ = thisbr[nb];  // as left by a walk over every branch

  const int nl = int2::nmb(ss);
  const bool extrap = options::xterpsrc(ss) && substep;
  for (int m = 1; m <= nl; ++m) {
    const int i = int2::ll(m, ss);
    const double now = e_s0::ccin(i, ss), before = int4::ccind(i, ss);
    double d;
    if (atstart)
      d = int4::gginchange(i) ? now : before;
    else if (aftersw && extrap)
      d = kv::network::part_way(before, now, reached);
    else
      d = (aftersw ? before : now) + (extrap ? reached * (now - before) : 0.0);
    ca[i] += d;
  }
}

namespace {

// Right-hand side of the ideal-branch constraints, replaying the collapse
// list: each collapsed node's currents go to the node it was merged into,
// and its row takes the constraint voltage.
void apply_ideal_constraints(int ss, double reached, bool substep, bool aftersw, bool atstart,
                             double* caa) {
  const int gid = ideal::gidlbr(ss), nid = ideal::nidlbr(ss);
  for (int l = 1; l <= gid; ++l) {
    temp1::caai(l) = 0.0;
    const int c = ideal::clpslist(l, ss);
    if (c == 0) continue;
    const int k = c > 0 ? c : -c;
    ideal::nodev(l, 1) = branches::ief(k, ss);
    ideal::nodev(l, 2) = branches::iet(k, ss);
  }
  auto emf = [&](int c) {
    const int k = c > 0 ? c : -c;
    storage::this_ = branches::thisbr(k, ss);
    return korva_gete(k, ss, aftersw, is_ac_source(storage::this_), substep, true, atstart,
                      reached);
  };
  for (int l = 1; l <= nid; ++l) {
    const int c = ideal::clpslist(l, ss);
    if (c == 0) {
      storage::this_ = 0;
      continue;
    }
    double w = emf(c);
    int p, q;
    if (c > 0) {
      p = ideal::nodev(l, 1);
      q = ideal::nodev(l, 2);
      w = -w;
    } else {
      p = ideal::nodev(l, 2);
      q = ideal::nodev(l, 1);
    }
    caa[q] += caa[p];
    caa[p] = w + temp1::caai(l);
    for (int l2 = l + 1; l2 <= gid; ++l2) {
      const int c2 = ideal::clpslist(l2, ss);
      if (c2 == 0) continue;
      int& a = ideal::nodev(l2, 1);
      int& b = ideal::nodev(l2, 2);
      const int p2 = c2 > 0 ? a : b, q2 = c2 > 0 ? b : a;
      if (p2 == p)
        temp1::caai(l2) -= caa[p];
      else if (q2 == p)
        temp1::caai(l2) += caa[p];
      if (a == p) a = q;
      if (b == p) b = q;
    }
  }
  for (int l = nid + 1; l <= gid; ++l) {
    const int c = ideal::clpslist(l, ss);
    if (c == 0) {
      storage::this_ = 0;
      continue;
    }
    const double w = emf(c);
    if (c > 0)
      caa[ideal::nodev(l, 1)] = temp1::caai(l) - w;
    else
      caa[ideal::nodev(l, 2)] = temp1::caai(l) + w;
  }
}

}  // namespace

void slvnew(int ss, double reached, bool substep, bool aftersw, bool atstart) {
  const int n = e_s0::mbus(ss);
  korva_ensure_factor_cache();
  if (!lufact::valid(ss)) {
    korva_refresh_factor_cache(ss, n);
    lufact::valid(ss) = true;
  }
  double* caa = temp1::caa.data() - 1;
  const double* ca = e_s0::ca.data() - 1;
  for (int i = 1; i <= n; ++i) caa[i] = ca[i];
  if (ideal::gidlbr(ss) > 0) apply_ideal_constraints(ss, reached, substep, aftersw, atstart, caa);

  const int* lc = sparse::lcol.slice(ss) - 1;
  const int* uc = sparse::ucol.slice(ss) - 1;
  const int* lb = sparse::lbegin.slice(ss) - 1;
  const int* le = sparse::lend.slice(ss) - 1;
  const int* ub = sparse::ubegin.slice(ss) - 1;
  const int* ue = sparse::uend.slice(ss) - 1;
  const double* lv = lufact::lval.slice(ss) - 1;
  const double* uv = lufact::uval.slice(ss) - 1;
  const double* dv = lufact::dinv.slice(ss) - 1;

  // Forward: L y = b with L's rows divided by their pivots. A ladder row
  // depends on the row just solved through its last L entry; that value is
  // taken from a register so the chain from row to row stays short.
  double prev = 0.0;
  for (int i = 1; i <= n; ++i) {
    const int b = lb[i], e = le[i];
    double s = caa[i] * dv[i];
    if (e >= b && lc[e] == i - 1) {
      for (int p = b; p < e; ++p) s -= lv[p] * caa[lc[p]];
      s -= lv[e] * prev;
    } else {
      for (int p = b; p <= e; ++p) s -= lv[p] * caa[lc[p]];
    }
    caa[i] = prev = s;
  }
  // Back: U x = y, unit diagonal; the nearest column last, for the same reason.
  double* v = spcial::vdcnew.data() - 1;
  prev = 0.0;
  for (int m = n; m >= 1; --m) {
    const int b = ub[m], e = ue[m];
    double s = caa[m];
    if (e >= b && uc[b] == m + 1) {
      for (int p = e; p > b; --p) s -= uv[p] * v[uc[p]];
      s -= uv[b] * prev;
    } else {
      for (int p = e; p >= b; --p) s -= uv[p] * v[uc[p]];
    }
    v[m] = prev = s;
  }
}
