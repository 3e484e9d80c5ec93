/*
 * Changes the conductance of network branches that models drive, and corrects the conductance
 * matrix by the difference. Both set-ups store the new conductance and pass the old and new values
 * to the stamping routine, at time zero only. The per-step routine then uses the stored
 * conductance.
 */
#include "machines/interface_branches.h"

#include "components/access.h"
#include "components/sources.h"
#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/e_s1.h"
#include "state/harmimp.h"

void stamp_branch_conductance_change(int ss, int br, double g_old, double g_new) {
  if (branches::switch_(br, ss)) return;
  const double dg = g_new - g_old;
  if (dg == 0.0) return;
  const int a = branches::ief(br, ss), b = branches::iet(br, ss);
  e_s0::RealView gm;
  e_s0::FlagView filled;
  e_s0::assign_gm_ptr(ss, gm);
  e_s0::assign_filled_ptr(ss, filled);
  if (a != 0 && b != 0) {
    gm(a, b) += dg;
    gm(b, a) += dg;
    filled(a, b) = filled(b, a) = true;
  } else if (a != 0 || b != 0) {
    // One end is node 0, so the sum is the other node's number: 3 and 0 give 3.
    const int n = a + b;
    gm(n, n) += dg;
  }
}

void rcbranch(int ss, int br, double r, double c) {
  using namespace branches;
  if (!e_s1::timezero) return;
  const double g_old = geq(br, ss);
  if (r <= 0.0) {
    defrdbr(br, ss) = true;
    geq(br, ss) = 0.0;
  } else {
    const bool has_c = c >= 1e-12;
    // Trapezoidal resistance of the capacitor, delt / 2C with C in microfarads: 50 us and 10
    // microfarads give 2.5 ohms.
    const double rc = has_c ? e_s1::delt * 5e5 / c : 0.0;
    const double g = 1.0 / (r + rc);
    if (has_c) {
      g2c(br, ss) = 1.0 / rc;
      rcg(br, ss) = g * rc;
      rsl(br, ss) = g * rc * r;
      capacitr(br, ss) = true;
      harmimp::branch_c(br, ss) = c * 1e-6;
    } else {
      capacitr(br, ss) = false;
    }
    geq(br, ss) = geqd(br, ss) = geqon(br, ss) = geqof(br, ss) = g;
    resistor(br, ss) = true;
    inductor(br, ss) = false;
    harmimp::branch_r(br, ss) = r;
  }
  stamp_branch_conductance_change(ss, br, g_old, geq(br, ss));
  harmimp_add(9, br, 0, ss);
}

void intfc_brnch1_cfg(int ss, int br, double r) {
  using namespace branches;
  const double g_old = geq(br, ss);
  geq(br, ss) = r > 0.0 ? 1.0 / r : 0.0;
  resistor(br, ss) = true;
  harmimp::branch_r(br, ss) = 1.0;
  defrdbr(br, ss) = true;
  if (e_s1::timezero) stamp_branch_conductance_change(ss, br, g_old, geq(br, ss));
  harmimp_add(9, br, 0, ss);
}

void intfc_brnch1_exe(int ss, int br) {
  // Runs once per write of ccbr: a second call would subtract the term again.
  branches::ccbr(br, ss) -= vbranch(ss, br) * branches::geq(br, ss);
}
