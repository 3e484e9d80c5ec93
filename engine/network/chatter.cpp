// engine/network/chatter.cpp: chatter detection. Trapezoidal integration can
// make a quantity swing around its true value from step to step after a
// discontinuity; six alternating changes in a row, the last five of them
// above the subsystem's level, ask the driver for a half step.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "base/format.h"
#include "network/solution.h"
#include "state/branches.h"
#include "state/clvi.h"
#include "state/e_s0.h"
#include "state/int2.h"
#include "state/options.h"
#include "state/outppp.h"
#include "state/spcial.h"
#include "state/telmav3.h"
#include "state/temp1.h"

namespace {

// The counters c[1..n] of items moving from before to after. Once the
// request is up every later counter is cleared; the item that raised it is
// returned (0 when none did). The pass runs over plain arrays without a
// branch out, so that it costs little when nothing chatters; the first item
// at six is looked for only when one reached it. Where the processor has
// AVX2 a copy of the pass runs on its wider vectors: the same operations on
// each item, so the same counters.
[[gnu::target_clones("avx2", "default")]] int count_items(const double* before, const double* after, int* c, int n, double level,
                bool& request) {
  if (n <= 0) return 0;
  if (request) {
    std::fill(c + 1, c + n + 1, 0);
    return 0;
  }
  // Rising after a fall or falling after a rise, with half the change above
  // the level, goes on counting; any other change starts again at one.
  // Written without branches: the directions of the items of one step
  // follow no pattern a predictor could learn.
  int reached = 0;
  for (int i = 1; i <= n; ++i) {
    const double mid = 0.5 * (before[i] + after[i]);
    const int big = std::abs(after[i] - mid) > level;
    const int rising = mid <= after[i];
    const int old = c[i];
    const int goes_on = big & (rising == (old < 0));
    const int size = 1 + goes_on * (old < 0 ? -old : old);
    const int x = rising ? size : -size;
    c[i] = x;
    reached |= static_cast<unsigned>(x + 5) > 10u;  // |x| >= 6
  }
  if (!reached) return 0;
  int first = 1;
  while (std::abs(c[first]) < 6) ++first;
  std::fill(c + first, c + n + 1, 0);
  request = true;
  return first;
}

}  // namespace

void chatdt(int ss, int kind) {
  if (kind == 3) return;
  const bool report = outppp::pplot || telmav3::guisoc;
  const double level = int2::glvl(ss);
  bool request = temp1::stabck(ss);
  if (kind == 1) {
    const int n = e_s0::mbus(ss);
    if (n <= 0) return;
    const int i = count_items(e_s0::vdc.slice(ss) - 1, spcial::vdcnew.data() - 1,
                              clvi::icntv.slice(ss) - 1, n, level, request);
    temp1::stabck(ss) = request;
    if (i > 0 && report && clvi::nchat_rep(i, ss)) {
      kv::fmt::write_record(std::cout, "('Voltage chatter:        SS# ',I2,' Node# ',I4)", ss,
                            i);
      clvi::nchat_rep(i, ss) = false;
    }
    return;
  }
  const int nb = int2::insb(ss);
  if (nb <= 0) return;
  const int k = count_items(branches::cbr.slice(ss) - 1, spcial::cbrnew.data() - 1,
                            clvi::icntbr.slice(ss) - 1, nb, level, request);
  temp1::stabck(ss) = request;
  if (k > 0 && kind == 2 && report && clvi::brchat_rep(k, ss)) {
    kv::fmt::write_record(std::cout, "('Current chatter:        SS# ',I2,'   Br# ',I4)", ss, k);
    clvi::brchat_rep(k, ss) = false;
  }
}

void intchat(int ss, int a, int b) {
  options::interpss(ss) = (a == 1);
  options::rmchatter(ss) = (b == 1);
}
