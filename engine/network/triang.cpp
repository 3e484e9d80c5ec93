// engine/network/triang.cpp: LU factors of one subsystem's conductance
// matrix, kept up to date from the lowest changed row.
//
// rdc after a factorisation: L below the diagonal (pivots on L's diagonal),
// 1/pivot on the diagonal, the unit upper factor U above it. The row lists of
// module sparse name the non-zeros; lufact holds the same values packed by
// list position, which is what the elimination and the substitution read.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "base/format.h"
#include "hostlink/messages.h"
#include "network/factor_cache.h"
#include "network/solution.h"
#include "runctl/quit.h"
#include "state/ctrl.h"
#include "runctl/ss_matrices.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s8.h"
#include "state/int2.h"
#include "state/lufact.h"
#include "state/ndde.h"
#include "state/sparse.h"
#include "state/temp1.h"
#include "state/branches.h"

namespace {

using kv::MatrixView;

// Rows k0..n from the assembled matrix. Dense form: every column, and the
// work pattern reset to the structural one. Packed form (the row lists are
// final): only the positions the lists name, which are all the factorisation
// ever reads.
void rebuild_rows(int ss, int k0, int n, bool dense, const MatrixView<double>& rdc,
                  const MatrixView<double>& gm) {
  if (dense) {
    MatrixView<bool> filled, temfil;
    e_s0::assign_filled_ptr(ss, filled);
    e_s0::assign_temfil_ptr(ss, temfil);
    for (int j = 1; j <= n; ++j) {
      double* rc = rdc.column(j);
      const double* gc = gm.column(j);
      bool* tc = temfil.column(j);
      const bool* fc = filled.column(j);
      for (int i = k0 - 1; i < n; ++i) {
        tc[i] = fc[i];
        rc[i] = -gc[i];
      }
    }
  } else {
    const int* lc = sparse::lcol.slice(ss);
    const int* uc = sparse::ucol.slice(ss);
    const int* lb = sparse::lbegin.slice(ss);
    const int* le = sparse::lend.slice(ss);
    const int* ub = sparse::ubegin.slice(ss);
    const int* ue = sparse::uend.slice(ss);
    for (int i = k0; i <= n; ++i) {
      for (int p = lb[i - 1]; p <= le[i - 1]; ++p) rdc(i, lc[p - 1]) = -gm(i, lc[p - 1]);
      for (int p = ub[i - 1]; p <= ue[i - 1]; ++p) rdc(i, uc[p - 1]) = -gm(i, uc[p - 1]);
    }
  }
  for (int i = k0; i <= n; ++i) rdc(i, i) = gm(i, i) + e_s0::ggin(i, ss);
}

// Switch branches are not in gm: their present conductances go into the
// rebuilt rows.
void add_switches(int ss, int k0, const MatrixView<double>& rdc) {
  const int nsw = branches::nsw(ss);
  for (int m = 1; m <= nsw; ++m) {
    const int br = branches::brnsw(m, ss);
    int t = branches::iet(br, ss), f = branches::ief(br, ss);
    if (t < k0 && f < k0) continue;
    const double g = branches::geq(br, ss);
    if (t == 0) t = f;
    if (f == 0) f = t;
    if (t == f) {
      rdc(t, t) += g;
      continue;
    }
    if (f >= k0) {
      rdc(f, f) += g;
      rdc(f, t) -= g;
    }
    if (t >= k0) {
      rdc(t, t) += g;
      rdc(t, f) -= g;
    }
  }
}

// On the first step of a run from data: a matrix whose entries sum to
// nothing has no path to ground.
void ungrounded_test(int ss, int n, const MatrixView<double>& rdc) {
  double s = 0.0;
  for (int j = 1; j <= n; ++j) {
    const double* rc = rdc.column(j);
    for (int i = 0; i < n; ++i) s += rc[i];
  }
  if (std::abs(s) <= 1e-8) {
    korva_message(0, 0, 2, 2, "Ungrounded subsystem " + std::to_string(ss));
    korva_message(0, 0, 2, -1, ". It may be due an open switch in the ground path.");
    korva_quit("ITRIANG", 0);
  }
}

// Fill pattern and row lists of both factors of rows first..n, in row
// order; the fill of the next row follows from the U lists of the rows above
// it. Rows above `first` keep their pattern and lists: a pass over them would
// find them again, since neither they nor the rows above them changed since
// the pass that made them, so their list positions stay put too.
void symbolic_pass(int ss, int n, int first) {
  MatrixView<bool> temfil;
  e_s0::assign_temfil_ptr(ss, temfil);
  const int nd19 = ndde::nd[19];
  int* lc = sparse::lcol.slice(ss);
  int* uc = sparse::ucol.slice(ss);
  int* lb = sparse::lbegin.slice(ss);
  int* le = sparse::lend.slice(ss);
  int* ub = sparse::ubegin.slice(ss);
  int* ue = sparse::uend.slice(ss);
  // The fill of row q from the U lists of the rows above it.
  auto fill_next = [&](int r) {
    const int q = r + 1;
    for (int g = 1; g <= r; ++g) {
      if (!temfil(q, g)) continue;
      const int last = std::min(ue[g - 1], nd19);
      for (int p = ub[g - 1]; p <= last; ++p) temfil(q, uc[p - 1]) = true;
    }
  };
  int cu = 0, cl = 0;
  if (first > 1) {
    cu = ue[first - 2];
    cl = le[first - 2];
    fill_next(first - 1);
  }
  for (int r = first; r <= n; ++r) {
    ub[r - 1] = cu + 1;
    for (int c = r + 1; c <= n; ++c)
      if (temfil(r, c)) {
        ++cu;
        if (cu <= nd19) uc[cu - 1] = c;
      }
    ue[r - 1] = cu;
    lb[r - 1] = cl + 1;
    for (int c = 1; c < r; ++c)
      if (temfil(r, c)) {
        ++cl;
        if (cl <= nd19) lc[cl - 1] = c;
      }
    le[r - 1] = cl;
    if (r < n) fill_next(r);
  }
  int& need = ndde::e_ndim[19];
  need = std::max(need, std::max(cu, cl) + 1);
  if (need > nd19) {
    korva_message(0, 0, 2, 2, "Sparsity dimension ND19 = " + std::to_string(nd19));
    korva_message(0, 0, 2, -1, " exceeded. It should be greater than " + std::to_string(need));
    korva_quit("ITRIANG", 0);
  }
}

// Rows k0..n: each row is scattered into a dense work row, eliminated with
// the finished U rows above it, and gathered back into rdc and the packed
// copy. A row's factors depend only on the rows above it, so the rows above
// k0 keep theirs.
void numeric(int ss, int k0, int n, const MatrixView<double>& rdc) {
  if (!lufact::valid(ss)) korva_refresh_factor_cache(ss, k0 - 1);
  const int* lc = sparse::lcol.slice(ss);
  const int* uc = sparse::ucol.slice(ss);
  const int* lb = sparse::lbegin.slice(ss);
  const int* le = sparse::lend.slice(ss);
  const int* ub = sparse::ubegin.slice(ss);
  const int* ue = sparse::uend.slice(ss);
  double* lv = lufact::lval.slice(ss);
  double* uv = lufact::uval.slice(ss);
  double* dv = lufact::dinv.slice(ss);
  double* w = lufact::work.data() - 1;  // w[c], c = 1..n
  for (int q = k0; q <= n; ++q) {
    const int l0 = lb[q - 1], l1 = le[q - 1], u0 = ub[q - 1], u1 = ue[q - 1];
    for (int p = l0; p <= l1; ++p) w[lc[p - 1]] = rdc(q, lc[p - 1]);
    w[q] = rdc(q, q);
    for (int p = u0; p <= u1; ++p) w[uc[p - 1]] = rdc(q, uc[p - 1]);

    for (int p = l0; p <= l1; ++p) {
      const int g = lc[p - 1];
      const double m = w[g];
      const int g1 = ue[g - 1];
      for (int pu = ub[g - 1]; pu <= g1; ++pu) {
        const int c = uc[pu - 1];
        const double x = w[c] - uv[pu - 1] * m;
        // an update that leaves less than 1e-14 of the diagonal
        if (c == q && std::abs(w[q]) * 1e-14 > std::abs(x)) int2::nilltr(q, ss) = true;
        w[c] = x;
      }
    }

    const double pivot = w[q];
    // An infinite pivot would leave a zero inverse and finite wrong results.
    if (std::abs(pivot) < 1e-20 || !std::isfinite(pivot)) {
      itriang_errmsg(q, ss);
      korva_quit("ITRIANG", 0);
    }
    const double d = 1.0 / pivot;
    rdc(q, q) = d;
    dv[q - 1] = d;
    for (int p = l0; p <= l1; ++p) {
      const int c = lc[p - 1];
      lv[p - 1] = w[c] * d;
      rdc(q, c) = w[c];
    }
    for (int p = u0; p <= u1; ++p) {
      const int c = uc[p - 1];
      const double u = w[c] * d;
      uv[p - 1] = u;
      rdc(q, c) = u;
    }
  }
  lufact::valid(ss) = true;
}

}  // namespace

void itriang(int ss) {
  const int n = e_s0::mbus(ss);
  int& mx = e_s8::mxinv(ss);
  korva_ensure_factor_cache();
  // A run from a snapshot starts without factors: they are formed in full,
  // which is no change of the matrix unless the snapshot's start row says so.
  bool unchanged = false;
  if (e_s1::firststep) {
    if (!e_s1::timezero) {
      unchanged = mx > n;
      mx = 1;
    }
    if (e_s0::idealss(ss)) mx = 1;
    // A run from a snapshot keeps the rows flagged before it, for the report
    // of its last step.
    if (e_s1::timezero)
      for (int i = 1; i <= n; ++i) int2::nilltr(i, ss) = false;
    lufact::valid(ss) = false;  // the factors may come from a snapshot
  }

  if (mx <= n) {
    if (mx < 1) {
      korva_warn(0, 0, 1, "Possible error in a user model, check Non-standard messages");
      kv::fmt::write_free(std::cout, "WARNING: Zero or negative MXINV by a user model");
      kv::fmt::write_free(std::cout, "Model is used in subsystem:", ss);
      kv::fmt::write_free(std::cout, "Correct this problem to increase simulation speed!");
      mx = 1;
    }
    const bool is_ideal = e_s0::idealss(ss);
    if (is_ideal) {
      istnew(ss);
      if (int2::ntriang(ss) == 0 && ctrl::firstrun)
        kv::fmt::write_free(std::cout, "Subsystem", ss, " has ideal branches");
    }
    const int k0 = mx;
    // Without ideal branches the pattern is found once per run: switch
    // positions are part of it whatever the switch state. With them it is
    // found again from the first rebuilt row, once a pass of this run has
    // made the lists of the rows above it (a run or a restart starts with a
    // pass over every row).
    const bool symbolic = int2::ntriang(ss) == 0 || is_ideal;
    const int first_listed = (int2::ntriang(ss) == 0 || e_s1::firststep) ? 1 : k0;

    MatrixView<double> rdc, gm;
    e_s0::assign_rdc_ptr(ss, rdc);
    e_s0::assign_gm_ptr(ss, gm);
    rebuild_rows(ss, k0, n, symbolic, rdc, gm);
    add_switches(ss, k0, rdc);
    if (is_ideal) idlsrc(ss);
    if (ctrl::iii == 0) ungrounded_test(ss, n, rdc);
    if (symbolic) {
      symbolic_pass(ss, n, first_listed);
      if (first_listed == 1) lufact::valid(ss) = false;  // list positions may have moved
    }
    numeric(ss, k0, n, rdc);

    if (!unchanged) temp1::stabck(ss) = true;
    int2::ntriang(ss) += 1;
    mx = n + 1;
  }

  if (e_s1::laststep) {
    for (int i = 1; i <= n; ++i)
      if (int2::nilltr(i, ss)) {
        itriang_errmsg(0, ss);
        break;
      }
  }
}

void korva_ensure_factor_cache() {
  const int nd1 = ndde::nd[1], nd2 = ndde::nd[2], nd19 = ndde::nd[19];
  if (lufact::lval.allocated() && lufact::lval.extent(1) == nd19 &&
      lufact::lval.extent(2) == nd2 && lufact::dinv.extent(1) == nd1)
    return;
  lufact::lval.release();
  lufact::uval.release();
  lufact::dinv.release();
  lufact::valid.release();
  lufact::work.release();
  lufact::lval.allocate(nd19, nd2);
  lufact::uval.allocate(nd19, nd2);
  lufact::dinv.allocate(nd1, nd2);
  lufact::valid.allocate(nd2);
  lufact::work.allocate(nd1);
}

void korva_refresh_factor_cache(int ss, int rows) {
  korva_ensure_factor_cache();
  MatrixView<double> rdc;
  e_s0::assign_rdc_ptr(ss, rdc);
  const int* lc = sparse::lcol.slice(ss);
  const int* uc = sparse::ucol.slice(ss);
  const int* lb = sparse::lbegin.slice(ss);
  const int* le = sparse::lend.slice(ss);
  const int* ub = sparse::ubegin.slice(ss);
  const int* ue = sparse::uend.slice(ss);
  double* lv = lufact::lval.slice(ss);
  double* uv = lufact::uval.slice(ss);
  double* dv = lufact::dinv.slice(ss);
  for (int i = 1; i <= rows; ++i) {
    const double d = rdc(i, i);
    dv[i - 1] = d;
    for (int p = lb[i - 1]; p <= le[i - 1]; ++p) lv[p - 1] = rdc(i, lc[p - 1]) * d;
    for (int p = ub[i - 1]; p <= ue[i - 1]; ++p) uv[p - 1] = rdc(i, uc[p - 1]);
  }
}
