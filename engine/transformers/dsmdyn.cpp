// Per-step winding history of the transformers of one subsystem.
#include <cstdlib>
#include <iostream>

#include "base/format.h"
#include "runctl/quit.h"
#include "state/e_s0.h"
#include "state/e_s5.h"
#include "state/e_s5tap.h"
#include "state/temp2.h"
#include "state/umec.h"
#include "transformers/transformers.h"
#include "transformers/umec_core.h"

// Each winding's history current is a row of sm times the winding currents plus the same row of hm
// times the winding voltages; the sums are gathered per node in ccgm.
void dsmdyn(int ss) {
  const int nodes = e_s0::mbus(ss);
  double* ccgm = e_s0::ccgm.slice(ss) - 1;
  double* ccgmd = e_s0::ccgmd.slice(ss) - 1;
  // Runs before the early return, so a subsystem without transformers also gets its history
  // shifted and cleared.
  for (int j = 1; j <= nodes; ++j) {
    ccgmd[j] = ccgm[j];
    ccgm[j] = 0.0;
  }
  if (e_s5::numt(ss) == 0) return;

  const double* v = e_s0::vdc.slice(ss) - 1;
  // Node 0 is ground: it has no entry in v, which starts at index 1.
  const auto volt = [v](int node) { return node == 0 ? 0.0 : v[node]; };
  int count = 0;
  for (int k = 1; k <= e_s5::jset; ++k) {
    // The sign of tss marks the record's form (negative for inverse and magnetic-circuit records),
    // so only its magnitude is compared.
    if (std::abs(e_s5tap::tss(k)) != ss) continue;
    if (++count > e_s5::numt(ss)) {
      kv::fmt::write_free(std::cout, "ERROR during solution of transformers!");
      kv::fmt::write_free(std::cout, "Transformer Subsystem Numbers are mis-aligned!");
      korva_quit("DSMDYN", 0);
    }
    const int n = e_s5::msiz(k);
    for (int i = 1; i <= n; ++i) {
      temp2::av(i) = volt(e_s5::mcb(i, k)) - volt(e_s5::ncb(i, k));
      temp2::ac(i) = e_s0::cdctr(i, k);
    }
    // A magnetic-circuit core updates its saturation injection first.
    if (e_s5::nummag(k) == 1) injcal(ss, k);
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int l = 1; l <= n; ++l) {
        s += e_s5::sm(i, l, k) * temp2::ac(l);
        s += e_s5::hm(i, l, k) * temp2::av(l);
      }
      e_s5::ccmcd(i, k) = e_s5::ccmc(i, k);
      e_s5::ccmc(i, k) = s;
      // The injection enters the node sums only; ccmc keeps s without it.
      const double inj = s + umec::fininjs(i, k);
      const int a = e_s5::mcb(i, k);
      const int b = e_s5::ncb(i, k);
      if (a != 0) ccgm[a] += inj;
      if (b != 0) ccgm[b] -= inj;
    }
  }
}
