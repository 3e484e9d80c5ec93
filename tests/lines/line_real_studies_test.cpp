// Studies of a real 220 kV cable and a real 400 kV line, fitted from their
// geometry as a user's fitting tool would: energisation, reclosing onto
// trapped charge and a core-to-screen fault run to their end, every step as
// the engine computed it before its lines were judged by what they hold.
// The cable's FRE-DEP fit is a little non-passive at its terminals (its
// screen-earth mode, fitted loosely, near 100 Hz): a set-up warning is
// fair, a run-time end is not. Its coaxial mode travels in 0.105 ms, its
// screen-earth mode in 0.716 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "lines/balance_slots.h"
#include "network/solution.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_tldyn.h"
#include "support/checksum.h"
#include "support/console_io.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

using fixture_runs::replace_in;
constexpr double kPi = 3.141592653589793;
constexpr double kW = 2.0 * kPi * 50.0;

// What a study does with its breakers: each closes at `close` (s), opens
// at its current's first zero after `open` and closes again at `reclose`;
// a fault branch closes at `fault`. Never: a time past the run.
struct Switching {
  double close = 0.0, open = 1e9, reclose = 1e9, fault = 1e9;
};

// The sources (crest `crest` kV on branches 1 .. n, 120 degrees apart, the
// first at `phase`), the breakers (branches n + 1 .. 2n, 1 ohm closed) and a
// fault branch `fault_branch` (0: none) of 0.01 ohm.
void drive(int n, double crest, double phase, const Switching& sw, int fault_branch) {
  probe::hooks.dsdyn = [=, sign = std::vector<int>(static_cast<std::size_t>(n), 0)]() mutable {
    const double t = e_s1::time, half = 0.5 * e_s1::delt;
    for (int q = 1; q <= n; ++q) branches::ebr(q, 1) = crest * std::sin(kW * t + phase - (q - 1) * 2.0 * kPi / 3.0);
    if (e_s1::timezero) {
      for (int q = 1; q <= n; ++q) korva_initswbr(1, n + q, 1.0, 1e8, 0.0, 0.0, "BREAKER");
      if (fault_branch > 0) korva_initswbr(1, fault_branch, 0.01, 1e8, 0.0, 0.0, "BREAKER");
    }
    for (int q = 1; q <= n; ++q) {
      const int br = n + q;
      if (std::abs(t - sw.close) < half || std::abs(t - sw.reclose) < half) korva_turnon(1, br, 6, 0.0);
      const double i = branches::cbr(br, 1);
      int& s = sign[static_cast<std::size_t>(q - 1)];
      if (std::abs(t - sw.open) < half) s = i > 0.0 ? 1 : -1;
      if (s != 0 && t < sw.reclose - half && !branches::openbr(br, 1) && i * s < 0.0) korva_turnoff(1, br, 6, 0.0);
    }
    if (fault_branch > 0 && std::abs(t - sw.fault) < half) korva_turnon(1, fault_branch, 6, 0.0);
  };
}

// The 400 kV line's case: sources behind 1 ohm + 0.05 H at nodes 1-3,
// breakers to the line's k end at 4-6, its far end 7-9 on 10 Mohm.
void write_overhead(const std::string& tlo, double finish) {
  std::string dta = "TLINES:\nTELMA Line Constants\n 3  0\n 1 4 5 6  1 0 1 0\n 1 7 8 9  1 0 1 0\n"
                    "TLINE-INPUT-DATA  l1\nTLINE-OUTPUT-DATA " + tlo + "\nBRANCHES:\n";
  const std::string zeros = " 0 0 0 0 0 0 0\n";
  for (int q = 1; q <= 3; ++q) dta += " 0 " + std::to_string(q) + " RLE 1.0 0.05 0.0" + zeros;
  for (int q = 1; q <= 3; ++q) dta += " " + std::to_string(q) + " " + std::to_string(q + 3) + " RS 1.0 0 0" + zeros;
  for (int q = 7; q <= 9; ++q) dta += " " + std::to_string(q) + " 0 R 1E7 0 0" + zeros;
  testio::write_file("oh.dta", dta + "ENDPAGE\n");
  std::string map;
  for (const std::string& l : testio::read_lines("cable_energise.map")) map += l + "\n";
  testio::write_file("oh.map", map);
  replace_in("oh.map", " NODES = 6\n", " NODES = 9\n");
  replace_in("oh.map", " BRANCHES = 6\n", " BRANCHES = 9\n");
  replace_in("oh.map", " PGBS = 6\n", " PGBS = 9\n");
  replace_in("oh.map", "FINISH_TIME = 0.3", "FINISH_TIME = " + std::to_string(finish));
  replace_in("oh.map", "MAP: cable_energise.dta\n1 6 1 2 3 4 5 6\n", "MAP: oh.dta\n1 9 1 2 3 4 5 6 7 8 9\n");
}

// The cable's case to `finish`, with `tlo` as its data and a fault branch
// (7, from the core's far end to the screen's) when asked.
void edit_cable(const std::string& tlo, double finish, bool fault) {
  replace_in("cable_energise.map", "FINISH_TIME = 0.3", "FINISH_TIME = " + std::to_string(finish));
  if (tlo != "cable220_fredep_8.tlo") replace_in("cable_energise.dta", "cable220_fredep_8.tlo", tlo);
  if (!fault) return;
  replace_in("cable_energise.map", " BRANCHES = 6\n", " BRANCHES = 7\n");
  replace_in("cable_energise.map", " PGBS = 6\n", " PGBS = 7\n");
  replace_in("cable_energise.dta", "ENDPAGE", " 5 6 RS 0.01 0 0 0 0 0 0 0 0 0\nENDPAGE");
}

// The same cable as an MFDTD line of constant R, L, G, C (core, screen;
// per metre): the coaxial loop 0.16 uH and 0.16 nF, the screen-earth loop
// 1.97 uH and 1.2 nF, the core 0.015 and the screen 0.1 ohm/km beside 0.049
// ohm/km of earth return; no fit.
void edit_mfdtd_cable(double finish) {
  edit_cable("cable_mfdtd.tlo", finish, true);
  testio::write_file("cable_mfdtd.tlo",
                     "MFDTD  2  0\n2.0E8\n20000.0\n"
                     "6.43E-5\n4.93E-5\n1.493E-4\n"
                     "2.13E-6\n1.97E-6\n1.97E-6\n"
                     "0.0\n0.0\n0.0\n"
                     "1.6E-10\n-1.6E-10\n1.37E-9\n"
                     "0\n");
  for (const char* dims : {" TLINES-MFDTD = 1\n NUMMODES-MFDTD = 2\n MAXMODES-MFDTD = 2\n MAXPOLES-MFDTD = 3\n"
                           " MAXINC-MFDTD = 30\nPARAMETERS:\n"})
    replace_in("cable_energise.map", "PARAMETERS:\n", dims);
}

struct Study {
  const char* name;
  int conductors;  // the source's phases
  double crest, phase;
  Switching sw;
  int fault_branch;
  std::function<void()> edit;
  std::uint64_t sum;  // of every step's node voltages
  double finish;
};

class RealLineStudies : public fixture_runs::LineRuns {
 protected:
  struct Result {
    std::uint64_t sum = 0;
    double time = 0.0, peak = 0.0, ratio = 0.0;
  };
  // Runs the study to its end: its checksum, end time, largest node voltage
  // and the largest ratio the line's held account reached against its
  // margin (what it holds more than it held before and took in since, over
  // its scale).
  Result run(const Study& s) {
    Result r;
    testsupport::Checksum c;
    drive(s.conductors, s.crest, s.phase, s.sw, s.fault_branch);
    probe::hooks.dsout = [&] {
      for (int i = 1; i <= e_s0::mbus(1); ++i) {
        c.num(e_s0::vdc(i, 1));
        r.peak = std::max(r.peak, std::abs(e_s0::vdc(i, 1)));
      }
      r.time = e_s1::time;
      using namespace kv::lines;
      const auto b = [](int k) { return e_tldyn::linebal(k + 1, 1); };
      if (b(kStarted) > 0.0) {
        const double scale = std::max({b(kPeak), 0.25 * b(kHeld), b(kHeldAtLeast), 1e-3 * b(kHeldMost)});
        if (scale > 0.0) r.ratio = std::max(r.ratio, (b(kSlowLess) - b(kLeast)) / scale);
      }
    };
    log = fixture_runs::run_case(fixture_runs::folder("lines", "real"),
                                 fixture_runs::answers(s.conductors == 3 ? "oh.map" : "cable_energise.map"), s.edit);
    r.sum = c.h;
    return r;
  }
};

TEST_F(RealLineStudies, RunToTheirEndAsBefore) {
  const double cable = 179.6, overhead = 326.6;
  const Study studies[] = {
      {"cable FRE-DEP energised", 1, cable, 0.0, {}, 0, [] { edit_cable("cable220_fredep_8.tlo", 0.1, false); },
       0x2997a00464d914daull, 0.1},
      {"cable FRE-PHASE energised", 1, cable, 0.0, {}, 0,
       [] { edit_cable("cable220_frephase_12.tlo", 0.1, false); }, 0xcf3e539ff1caf437ull, 0.1},
      {"cable FRE-DEP reclosed onto its trapped charge", 1, cable, 0.0, {0.0, 0.04, 0.0705, 1e9}, 0,
       [] { edit_cable("cable220_fredep_8.tlo", 0.12, false); }, 0x26007dede7896ca5ull, 0.12},
      {"cable FRE-DEP core to screen at its far end", 1, cable, 0.0, {0.0, 1e9, 1e9, 0.0305}, 7,
       [] { edit_cable("cable220_fredep_8.tlo", 0.08, true); }, 0x938175103f772de4ull, 0.08},
      {"cable FRE-PHASE core to screen at its far end", 1, cable, 0.0, {0.0, 1e9, 1e9, 0.0075}, 7,
       [] { edit_cable("cable220_frephase_12.tlo", 0.06, true); }, 0xf41a6ba4e908a683ull, 0.06},
      {"cable MFDTD core to screen at its far end", 1, cable, 0.0, {0.0, 1e9, 1e9, 0.0305}, 7,
       [] { edit_mfdtd_cable(0.08); }, 0x8fd1e1a85822baa9ull, 0.08},
      {"400 kV FRE-DEP energised at a crest", 3, overhead, 0.5 * kPi, {}, 0,
       [] { write_overhead("oh400_fredep_8.tlo", 0.06); }, 0xd9004d9a80daad43ull, 0.06},
      {"400 kV FRE-PHASE reclosed onto its trapped charge", 3, overhead, 0.0, {0.0, 0.04, 0.075, 1e9}, 0,
       [] { write_overhead("oh400_frephase_8.tlo", 0.12); }, 0x6d299cf9e79d4060ull, 0.12},
  };
  double ratio = 0.0;
  for (const Study& s : studies) {
    const Result r = run(s);
    EXPECT_NEAR(r.time, s.finish, 1e-9) << s.name << "\n" << log;
    EXPECT_EQ(r.sum, s.sum) << s.name << std::hex << " 0x" << r.sum << std::dec << " peak " << r.peak
                            << " kV, held ratio " << r.ratio;
    ratio = std::max(ratio, r.ratio);
  }
  // The FRE-DEP cable, warned of, is judged by what it holds: far within
  // the margin.
  EXPECT_LT(ratio, 0.1);
}

}  // namespace
