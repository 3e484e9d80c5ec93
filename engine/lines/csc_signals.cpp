// engine/lines/csc_signals.cpp: control signals carried by ordinary lines,
// copied from each end's send range into the other end's receive range.
#include <algorithm>

#include "lines/lines.h"
#include "state/e_s7.h"
#include "state/telmav3.h"

namespace {

// Copies the shorter of the two ranges, and never outside either store.
void copy_range(int send_first, int send_count, int recv_first, int recv_count) {
  const int cscs_size = static_cast<int>(telmav3::cscs.size());
  const int cscr_size = static_cast<int>(telmav3::cscr.size());
  if (send_first < 1 || recv_first < 1) return;
  const int n = std::min({send_count, recv_count, cscs_size - send_first + 1, cscr_size - recv_first + 1});
  for (int t = 0; t < n; ++t) telmav3::cscr(recv_first + t) = telmav3::cscs(send_first + t);
}

}  // namespace

void non_lnk_csc_signals() {
  for (int e = 1; e <= e_s7::img; ++e) {
    if (e_s7::linemodel(e, 4) != 0) continue;
    auto c = [e](int k) { return e_s7::linemodel(e, k); };
    if (c(9) > 0) copy_range(c(10), c(11), c(8), c(9));
    if (c(13) > 0) copy_range(c(6), c(7), c(12), c(13));
  }
}
