/*
 * Visits each subsystem's matrix once, column by column; a second pass would add the off-diagonals
 * again and overwrite the saved diagonals with sums.
 */
#include "runctl/buildgm.h"

#include <algorithm>

#include "runctl/ss_matrices.h"
#include "state/e_s0.h"
#include "state/ideal.h"
#include "state/int2.h"

void korva_buildgm() {
  for (int ss = 1; ss <= int2::nmat; ++ss) {
    e_s0::RealView gm;
    e_s0::assign_gm_ptr(ss, gm);
    // Bounded by the view's size as well as the bus count.
    const int n = std::min(e_s0::mbus(ss), gm.size());
    for (int i = 1; i <= n; ++i) {
      ideal::gms(i, ss) = gm(i, i);
      // Summed in increasing row order, the old diagonal included.
      const double* col = gm.column(i);
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += col[k];
      gm(i, i) = sum;
    }
  }
}
