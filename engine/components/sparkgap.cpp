// engine/components/sparkgap.cpp: spark gap and statistical breaker.
#include "components/sparkgap.h"

#include <cmath>
#include <cstdlib>

#include "components/access.h"
#include "controls/block_support.h"
#include "controls/random.h"
#include "network/solution.h"
#include "state/branches.h"
#include "state/e_s1.h"
#include "state/harmimp.h"
#include "state/int1.h"
#include "state/options.h"

void e_sparkgap(int ss, int br, double ron, double roff, double level) {
  if (e_s1::timezero)
    korva_initswbr(ss, br, ron, roff, 0.0, 0.0, "SPARKGAP");
  else if (e_s1::firststep)
    korva_testbrn("SPARKGAP", br, ss);  // a snapshot start: the tables are still addressed
  const kv::Slots f = kv::storf_slots(1);  // f[1]: current of the previous step
  const int b = std::abs(br);
  const double l = std::abs(level);
  const double i = branches::cbr(b, ss);
  const double i_prev = f[1];
  int1::xstor(b, ss) = 1.5;
  harmimp::branch_r(b, ss) = roff;
  const bool interpolate = options::interpss(ss);
  if (branches::openbr(b, ss)) {
    if (interpolate) {
      int1::iorv(b, ss) = 4;  // fire where abs(voltage) rises above the level
      branches::swlevl(b, ss) = l;
    } else if (std::abs(vbranch(ss, b)) > l) {
      korva_turnon(ss, b, 6, 0.0);
    }
  } else {
    if (interpolate) {
      int1::iorv(b, ss) = 2;  // extinguish where the current crosses 0
      branches::swlevl(b, ss) = 0.0;
    } else if (i * i_prev <= 0.0) {
      korva_turnoff(ss, b, 6, 0.0);
    }
  }
  f[1] = i;
}

void statbrk1_cfg(double min_delay, double max_delay, double n_sigma) {
  kv::ErrorReport report("STATBRK");
  if (!(min_delay < max_delay)) report.fail("Maximum delay should be more than the minimum delay");
  if (!(max_delay > 0.0)) report.fail("Unrealistic delay times");
  if (!(n_sigma > 0.0)) report.fail("Unrealistic number of standard deviations");
  report.stop_if_failed();
  const kv::Slots c = kv::rtcf_slots(3);
  c[1] = min_delay;
  c[2] = max_delay;
  c[3] = n_sigma;
}

// stori: previous order, poles A, B, C, running seed, start seed;
// storf: closing instants of the poles.
void statbrk1_exe(int seed, int order, int& pole_a, int& pole_b, int& pole_c) {
  const kv::Slots c = kv::rtcf_slots(3);
  const double lo = c[1], hi = c[2], n_sigma = c[3];
  const kv::SlotView<int> s = kv::stori_slots(6);
  const kv::Slots closing = kv::storf_slots(3);
  const double t = e_s1::time;
  int& previous = s[1];
  int& running = s[5];

  if (e_s1::timezero) {
    previous = order;
    for (int k = 2; k <= 4; ++k) s[k] = order != 0 ? 1 : 0;
  }
  if (e_s1::firststep) {
    if (seed != 0)
      running = reduce_seed(seed);
    else
      setseed(running);
    s[6] = running;
  }
  if (order != 0) {
    for (int k = 2; k <= 4; ++k) s[k] = 1;
  } else {
    if (previous != 0) {
      // The close order has just come: a delay per pole.
      for (int k = 1; k <= 3; ++k) {
        s[k + 1] = 1;
        double d = 0.0;
        random_mrun2(running, 1, lo, hi, n_sigma, d);
        closing[k] = t + d;
      }
    }
    for (int k = 1; k <= 3; ++k)
      if (s[k + 1] == 1 && t >= closing[k]) s[k + 1] = 0;
  }
  previous = order;
  pole_a = s[2];
  pole_b = s[3];
  pole_c = s[4];
}
