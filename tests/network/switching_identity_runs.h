// tests/network/switching_identity_runs.h: switching steps of a ladder with
// every kind of branch the solution treats apart (series R-L-C, a current
// source, an ideal switch, a voltage-fired gap, timed events early and late
// in the step, current-zero openings) reduced to a checksum of the whole
// per-step state. The state includes the history and internal terms, which
// a snapshot carries, so that a difference shows where it arises rather
// than steps later in a channel. Free of the test framework, so that a
// release build can compute the same figures.
#pragma once

#include <cmath>
#include <cstdint>

#include "step_identity_runs.h"

namespace identity {

struct MixedLadder {
  static constexpr int kSections = 4;
  int fault[4] = {}, source[4] = {}, gap = 0, bypass = 0, inject = 0;
  double fault_ron = 20.0;  // 0: ideal fault switches, watched by current when they open

  static int node(int p, int s, int which) { return ((s - 1) * 2 + which) * 3 + p; }

  void build() {
    const int n = kSections;
    circuit::allocate({6 * n + 1, 8 * 3 * n, 1, 400});
    for (int p = 1; p <= 3; ++p) {
      for (int s = 1; s <= n; ++s) {
        const int from = s == 1 ? 0 : node(p, s - 1, 1);
        const int a = node(p, s, 0), b = node(p, s, 1);
        if (s == 1)
          source[p] = circuit::branch(1, from, a, "RE", {0.05, 0.0});
        else if (s == 3)
          circuit::branch(1, from, a, "RLC", {0.05, 0.2e-3, 400.0});  // series compensation
        else
          circuit::branch(1, from, a, "R", {0.05});
        circuit::branch(1, a, b, "L", {1e-3});
        circuit::branch(1, b, 0, "C", {0.2});
      }
      circuit::branch(1, node(p, n, 1), 0, "RL", {200.0, 50e-3});
      fault[p] = circuit::branch(1, node(p, n, 1), 0, "S", {});
    }
    gap = circuit::branch(1, node(2, 2, 1), 0, "S", {});
    // An ideal bypass across phase 1's third section, through node 6n + 1.
    circuit::branch(1, node(1, 3, 0), 6 * n + 1, "R", {1.0});
    bypass = circuit::branch(1, 6 * n + 1, node(1, 2, 1), "S", {});
    inject = circuit::branch(1, node(3, 2, 0), 0, "D", {});
  }

  void dynamics() {
    korva_3phvsrc(1, source[1], source[2], source[3], 0.0, 1, 8165.0, 2 * kPi * 50, 0.0);
    const double t = e_s1::time;
    const int iii = ctrl::iii;
    branches::ccbr(inject, 1) = 40.0 * std::sin(2 * kPi * 150 * t);
    if (e_s1::timezero) {
      for (int p = 1; p <= 3; ++p) korva_initswbr(1, fault[p], fault_ron, 1e6, 0.0, 0.0, "FAULT");
      korva_initswbr(1, gap, 50.0, 1e7, 0.0, 0.0, "GAP");
      korva_initswbr(1, bypass, 0.0, 1e6, 0.0, 0.0, "BYPASS");
      korva_turnoff(1, gap, 3, 2000.0);  // fires when its voltage rises past 2 kV
      return;
    }
    if (iii >= 20 && iii < 40)  // an event every step before the middle
      for (int p = 1; p <= 3; ++p) {
        int1::iorv(fault[p], 1) = 8;
        branches::swlevl(fault[p], 1) = t - 0.63 * kDt;
      }
    if (iii >= 40 && iii < 50)  // after the middle: the half step goes to the next step
      for (int p = 1; p <= 3; ++p) {
        int1::iorv(fault[p], 1) = 8;
        branches::swlevl(fault[p], 1) = t - 0.2 * kDt;
      }
    if (iii == 60)
      for (int p = 1; p <= 3; ++p) korva_turnon(1, fault[p], 6, 0.0);
    if (iii == 80)
      for (int p = 1; p <= 3; ++p) {
        int1::iorv(fault[p], 1) = branches::cbr(fault[p], 1) > 0.0 ? -13 : 13;
        branches::swlevl(fault[p], 1) = 0.0;
      }
    if (iii == 70) korva_turnon(1, bypass, 6, 0.0);
    if (iii == 110) korva_turnoff(1, bypass, 6, 0.0);
    if (iii == 240 && !branches::openbr(gap, 1)) {
      int1::iorv(gap, 1) = branches::cbr(gap, 1) > 0.0 ? -13 : 13;
      branches::swlevl(gap, 1) = 0.0;
    }
  }
};

// Every branch and node term of subsystem 1 that a step leaves behind.
inline void add_step_state(Checksum& c) {
  const int n = e_s0::mbus(1), nb = int2::insb(1);
  c.num(int1::solution_time);
  for (int i = 1; i <= n; ++i) {
    c.num(e_s0::vdc(i, 1));
    c.num(e_s0::ccgm(i, 1));
  }
  for (int k = 1; k <= nb; ++k) {
    using namespace branches;
    for (double x : {cbr(k, 1), ccbr(k, 1), ccbrd(k, 1), ccl(k, 1), ccc(k, 1), v12l(k, 1),
                     v20l(k, 1), ebr(k, 1), ebrd(k, 1), geq(k, 1)})
      c.num(x);
    c.num(openbr(k, 1) ? 1 : 0);
  }
}

inline Result mixed_run(bool interpolate, bool remove, bool detect, bool extrapolate,
                        double fault_ron = 20.0) {
  e_s1::delt = kDt;
  MixedLadder ladder;
  ladder.fault_ron = fault_ron;
  ladder.build();
  circuit::set_options(interpolate, remove, extrapolate);
  options::dtchatter(1) = detect;
  outppp::pplot = true;
  Result r;
  Checksum c;
  {
    Capture capture;
    const auto out = circuit::run(15e-3, [&] {
      if (!e_s1::timezero) add_step_state(c);  // the state the last step left
      ladder.dynamics();
    });
    r.samples = out.size();
    r.log = capture.text();
  }
  add_end_state(c);
  c.text(r.log);
  r.checksum = c.h;
  return r;
}

}  // namespace identity
