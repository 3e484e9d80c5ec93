// engine/network/chatter.cpp: chatter detection. Trapezoidal integration can
// make a quantity swing around its true value from step to step after a
// discontinuity; six alternating changes in a row, the last five of them
// above the subsystem's level, ask the driver for a half step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "base/format.h"
#include "network/finite_state.h"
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

// The counters c[1..n] of items moving from before to after; with Take the
// new values are also copied into `into` in the same pass. Once the request
// is up every later counter is cleared; the item that raised it is returned
// (0 when none did). The pass runs over plain arrays without a branch out,
// so that it costs little when nothing chatters; the first item at six is
// looked for only when one reached it. With Take, `marks` gets the finite
// marks of the values taken.
template <bool Take>
[[gnu::always_inline]] inline int count_pass(const double* before, const double* after,
                                             double* into, int* c, int n, double level,
                                             bool& request, std::uint64_t& marks) {
  using kv::network::finite_mark;
  if (n <= 0) return 0;
  if (request) {
    std::fill(c + 1, c + n + 1, 0);
    if constexpr (Take) marks = kv::network::copy_marked(after, into, n);
    return 0;
  }
  // Rising after a fall or falling after a rise, with half the change above
  // the level, goes on counting; any other change starts again at one.
  // Written without branches: the directions of the items of one step
  // follow no pattern a predictor could learn.
  int reached = 0;
  std::uint64_t m = 0;
  for (int i = 1; i <= n; ++i) {
    const double now = after[i];
    const double mid = 0.5 * (before[i] + now);
    const int big = std::abs(now - mid) > level;
    const int rising = mid <= now;
    const int old = c[i];
    const int goes_on = big & (rising == (old < 0));
    const int size = 1 + goes_on * (old < 0 ? -old : old);
    const int x = rising ? size : -size;
    c[i] = x;
    if constexpr (Take) {
      into[i] = now;
      m |= finite_mark(now);
    }
    reached |= static_cast<unsigned>(x + 5) > 10u;  // |x| >= 6
  }
  if constexpr (Take) marks = m;
  if (!reached) return 0;
  int first = 1;
  while (std::abs(c[first]) < 6) ++first;
  std::fill(c + first, c + n + 1, 0);
  request = true;
  return first;
}

// Where the processor has AVX2 a copy of each pass runs on its wider
// vectors: the same operations on each item, so the same counters.
[[gnu::target_clones("avx2", "default")]] int count_items(const double* before,
                                                          const double* after, int* c, int n,
                                                          double level, bool& request) {
  std::uint64_t unused = 0;
  return count_pass<false>(before, after, nullptr, c, n, level, request, unused);
}

[[gnu::target_clones("avx2", "default")]] int count_and_take(double* values, const double* after,
                                                             int* c, int n, double level,
                                                             bool& request,
                                                             std::uint64_t& marks) {
  return count_pass<true>(values, after, values, c, n, level, request, marks);
}

// The pass of one kind; with take the new values replace the old ones and
// their finite marks go to `marks`.
int count_kind(int ss, int kind, bool take, bool& request, std::uint64_t& marks) {
  const double level = int2::glvl(ss);
  if (kind == 1) {
    const int n = e_s0::mbus(ss);
    double* vdc = n > 0 ? e_s0::vdc.slice(ss) - 1 : nullptr;
    int* c = n > 0 ? clvi::icntv.slice(ss) - 1 : nullptr;
    const double* vnew = spcial::vdcnew.data() - 1;
    return take ? count_and_take(vdc, vnew, c, n, level, request, marks)
                : count_items(vdc, vnew, c, n, level, request);
  }
  const int nb = int2::insb(ss);
  double* cbr = nb > 0 ? branches::cbr.slice(ss) - 1 : nullptr;
  int* c = nb > 0 ? clvi::icntbr.slice(ss) - 1 : nullptr;
  const double* cnew = spcial::cbrnew.data() - 1;
  return take ? count_and_take(cbr, cnew, c, nb, level, request, marks)
              : count_items(cbr, cnew, c, nb, level, request);
}

std::uint64_t examine(int ss, int kind, bool take) {
  if (kind == 3) return 0;
  const bool report = outppp::pplot || telmav3::guisoc;
  bool request = temp1::stabck(ss);
  std::uint64_t marks = 0;
  const int item = count_kind(ss, kind, take, request, marks);
  temp1::stabck(ss) = request;
  if (item <= 0 || !report) return marks;
  if (kind == 1) {
    if (clvi::nchat_rep(item, ss)) {
      kv::fmt::write_record(std::cout, "('Voltage chatter:        SS# ',I2,' Node# ',I4)", ss,
                            item);
      clvi::nchat_rep(item, ss) = false;
    }
  } else if (kind == 2 && clvi::brchat_rep(item, ss)) {
    kv::fmt::write_record(std::cout, "('Current chatter:        SS# ',I2,'   Br# ',I4)", ss,
                          item);
    clvi::brchat_rep(item, ss) = false;
  }
  return marks;
}

}  // namespace

void chatdt(int ss, int kind) { examine(ss, kind, false); }

std::uint64_t chatdt_taking(int ss, int kind) { return examine(ss, kind, true); }

void intchat(int ss, int a, int b) {
  options::interpss(ss) = (a == 1);
  options::rmchatter(ss) = (b == 1);
}
