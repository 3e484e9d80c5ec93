// engine/network/chatter.cpp: chatter detection. Trapezoidal integration can
// make a quantity swing around its true value from step to step after a
// discontinuity; six alternating changes in a row, the last five of them
// above the subsystem's level, ask the driver for a half step.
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

// One item: returns true when it has chattered (its counter is then 0).
bool count_item(int ss, double before, double after, int& c) {
  if (temp1::stabck(ss)) {
    c = 0;
    return false;
  }
  const double mid = 0.5 * (before + after);
  const double half = std::abs(after - mid);
  const double level = int2::glvl(ss);
  if (mid <= after)
    c = (c < 0 && half > level) ? 1 - c : 1;
  else
    c = (c >= 0 && half > level) ? -c - 1 : -1;
  if (std::abs(c) >= 6) {
    temp1::stabck(ss) = true;
    c = 0;
    return true;
  }
  return false;
}

}  // namespace

void chatdt(int ss, int kind) {
  if (kind == 3) return;
  const bool report = outppp::pplot || telmav3::guisoc;
  if (kind == 1) {
    const int n = e_s0::mbus(ss);
    for (int i = 1; i <= n; ++i) {
      int& c = clvi::icntv(i, ss);
      if (count_item(ss, e_s0::vdc(i, ss), spcial::vdcnew(i), c) && report &&
          clvi::nchat_rep(i, ss)) {
        kv::fmt::write_record(std::cout, "('Voltage chatter:        SS# ',I2,' Node# ',I4)",
                                 ss, i);
        clvi::nchat_rep(i, ss) = false;
      }
    }
    return;
  }
  const int nb = int2::insb(ss);
  for (int k = 1; k <= nb; ++k) {
    int& c = clvi::icntbr(k, ss);
    if (count_item(ss, branches::cbr(k, ss), spcial::cbrnew(k), c) && kind == 2 && report &&
        clvi::brchat_rep(k, ss)) {
      kv::fmt::write_record(std::cout, "('Current chatter:        SS# ',I2,'   Br# ',I4)", ss,
                               k);
      clvi::brchat_rep(k, ss) = false;
    }
  }
}

void intchat(int ss, int a, int b) {
  options::interpss(ss) = (a == 1);
  options::rmchatter(ss) = (b == 1);
}
