// tests/network/step_identity_runs.h: switching runs reduced to checksums of
// everything they put out (output channels, chatter counters and reports,
// factorisation counts), for a test that compares them with the figures of
// an earlier solver. Free of the test framework, so that a release build can
// compute the same figures.
#pragma once

#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "circuit.h"
#include "components/sources.h"
#include "network/solution.h"
#include "state/assorc.h"
#include "state/clvi.h"
#include "support/checksum.h"

namespace identity {

constexpr double kPi = 3.141592653589793;
constexpr double kDt = 50e-6;

using testsupport::Checksum;

// The counters and the factorisation count of subsystem 1 after a run.
inline void add_end_state(Checksum& c) {
  for (int i = 1; i <= e_s0::mbus(1); ++i) c.num(clvi::icntv(i, 1));
  for (int k = 1; k <= int2::insb(1); ++k) c.num(clvi::icntbr(k, 1));
  c.num(int2::ntriang(1));
}

// Standard output into a string while in scope.
class Capture {
 public:
  Capture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  ~Capture() { std::cout.rdbuf(old_); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string text() const { return buf_.str(); }

 private:
  std::ostringstream buf_;
  std::streambuf* old_;
};

// The three-phase ladder of the step benchmark, 3 sections a phase, with a
// fault switch at the far end: in at 1 ms (timed), out at each phase's next
// current zero after 3 ms; an RL load (phase 3 through an ideal switch)
// switched off at a time level inside the step after 5 ms leaves a trapped
// inductor current that rings.
struct Ladder {
  int fault[4] = {}, source[4] = {}, load[4] = {};

  static int node(int p, int s, int which) { return ((s - 1) * 2 + which) * 3 + p; }

  void build() {
    const int n = 3;
    circuit::allocate({7 * n, 8 * 3 * n, 1, 400});
    for (int p = 1; p <= 3; ++p) {
      for (int s = 1; s <= n; ++s) {
        const int from = s == 1 ? 0 : node(p, s - 1, 1);
        const int a = node(p, s, 0), b = node(p, s, 1);
        if (s == 1)
          source[p] = circuit::branch(1, from, a, "RE", {0.05, 0.0});
        else
          circuit::branch(1, from, a, "R", {0.05});
        circuit::branch(1, a, b, "L", {1e-3});
        circuit::branch(1, b, 0, "C", {0.2});
      }
      circuit::branch(1, node(p, n, 1), 0, "R", {200.0});
      fault[p] = circuit::branch(1, node(p, n, 1), 0, "S", {});
      circuit::branch(1, node(p, 2, 1), 6 * n + p, "RL", {30.0, 20e-3});
      load[p] = circuit::branch(1, 6 * n + p, 0, "S", {});
    }
  }

  void dynamics() {
    korva_3phvsrc(1, source[1], source[2], source[3], 0.0, 1, 8165.0, 2 * kPi * 50, 0.0);
    const double t = e_s1::time;
    if (e_s1::timezero) {
      for (int p = 1; p <= 3; ++p) {
        korva_initswbr(1, fault[p], 20.0, 1e6, 0.0, 0.0, "FAULT");
        korva_initswbr(1, load[p], p == 3 ? 0.0 : 0.01, 1e6, 0.0, 0.0, "LOAD");
        korva_turnon(1, load[p], 6, 0.0);
      }
      return;
    }
    if (std::abs(t - 1e-3) < 0.5 * kDt)
      for (int p = 1; p <= 3; ++p) korva_turnon(1, fault[p], 6, 0.0);
    if (std::abs(t - 3e-3) < 0.5 * kDt)
      for (int p = 1; p <= 3; ++p) {
        int1::iorv(fault[p], 1) = branches::cbr(fault[p], 1) > 0.0 ? -13 : 13;
        branches::swlevl(fault[p], 1) = 0.0;
      }
    if (std::abs(t - 5e-3) < 0.5 * kDt)
      for (int p = 1; p <= 3; ++p) {
        int1::iorv(load[p], 1) = 8;
        branches::swlevl(load[p], 1) = t + 0.4 * kDt;
      }
  }
};

struct Result {
  std::uint64_t checksum = 0;
  std::size_t samples = 0;
  std::string log;
};

// The ladder run for 10 ms with the options given and chatter reports on.
inline Result ladder_run(bool interpolate, bool remove, bool detect) {
  e_s1::delt = kDt;
  Ladder ladder;
  ladder.build();
  circuit::set_options(interpolate, remove);
  options::dtchatter(1) = detect;
  outppp::pplot = true;
  Result r;
  std::vector<circuit::Sample> out;
  {
    Capture capture;
    out = circuit::run(10e-3, [&] { ladder.dynamics(); });
    r.log = capture.text();
  }
  Checksum c;
  for (const circuit::Sample& s : out) {
    c.num(s.time);
    c.num(s.solved_to);
    for (double x : s.v) c.num(x);
    for (double x : s.i) c.num(x);
  }
  add_end_state(c);
  c.text(r.log);
  r.checksum = c.h;
  r.samples = out.size();
  return r;
}

}  // namespace identity
