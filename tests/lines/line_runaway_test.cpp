// Lines that run away next to reactances, and their sound counterparts: a
// 100 kV 50 Hz source behind 1 ohm and 0.1 H feeds a line of 0.533 ms
// whose far end is open, on 1 mohm and 1 uF, on a shunt reactor of 2 H,
// or on a second such source 30 degrees behind. A reactance hands back
// what it took each half cycle: the line's balance counts it net, so that
// a line that gives out energy it never held ends the run whatever
// terminates it, and a passive line, however little it loses, never does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "network/solution.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/int1.h"
#include "state/options.h"
#include "state/e_tldyn.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

constexpr double kPi = 3.141592653589793;

enum class Far { open, capacitor, reactor, source };

const char* name(Far f) {
  switch (f) {
    case Far::open: return "far end open";
    case Far::capacitor: return "far end on 1 mohm + 1 uF";
    case Far::reactor: return "far end on a 2 H reactor";
    case Far::source: return "a source at each end";
  }
  return "";
}

// A line model and its fit: FRE-DEP (Zc 400 ohm, attenuation k / (1 +
// s / 1e5)), FRE-PHASE of two conductors (Yc of 1/375 S on its diagonal
// and -1/1500 S beside it, propagation k / (1 + s / 1e5) on each
// conductor) or MFDTD (200 ohm, a series impedance pole at -1000 of
// residue `r`).
struct Line {
  const char* kind;
  int conductors;
  std::string tlo;
};

std::string real(double x) {
  char t[32];
  std::snprintf(t, sizeof t, "%.17G", x);
  return t;
}

Line fre_dep(double k) {
  return {"FRE-DEP", 1,
          "FRE-DEP 1 0 0 0\n 0 0  0.53333333333333\n 0 400.0 0.0\n 1 0.0 0.0\n -1.0E5\n 0.0\n " + real(k * 1e5) +
              "\n 0.0\n 0 1.0 0.0\n"};
}
// FRE-DEP of attenuation 0.95 + r / (s + 100): below 0.96 at 50 Hz for r
// up to 10, 0.95 + r / 100 at DC.
Line slow_gain(double r) {
  return {"FRE-DEP", 1,
          "FRE-DEP 1 0 0 0\n 0 0  0.53333333333333\n 0 400.0 0.0\n 1 0.95 0.0\n -100.0\n 0.0\n " + real(r) +
              "\n 0.0\n 0 1.0 0.0\n"};
}
Line fre_phase(double k) {
  const std::string r = real(k * 1e5);
  return {"FRE-PHASE", 2,
          "FRE-PHASE\nYc\nof the line\n2\nYc poles and residues\n0\n0\n"
          "0.0026666666666667\n-0.00066666666666667\n-0.00066666666666667\n0.0026666666666667\n"
          "Propagation\ndelay groups\n1\ngroup delays\n5.3333333333333E-4\ngroup poles\n1\n-1.0E5\n0.0\nresidues\n" +
              r + "\n0.0\n0.0\n0.0\n0.0\n0.0\n" + r + "\n0.0\n"};
}
// FRE-PHASE of three conductors: Yc of 1/375 S on its diagonal and -1/1500
// S beside it, propagation of the ground mode kg / (1 + s / 1e5) and of
// the two aerial modes ka / (1 + s / 1e5).
Line fre_phase3(double kg, double ka) {
  const std::string d = real((kg + 2.0 * ka) / 3.0 * 1e5), o = real((kg - ka) / 3.0 * 1e5);
  std::string h;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) h += (i == j ? d : o) + "\n0.0\n";
  std::string yc;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) yc += i == j ? "0.0026666666666667\n" : "-0.00066666666666667\n";
  return {"FRE-PHASE", 3,
          "FRE-PHASE\nYc\nof the line\n3\nYc poles and residues\n0\n0\n0\n" + yc +
              "Propagation\ndelay groups\n1\ngroup delays\n5.3333333333333E-4\ngroup poles\n1\n-1.0E5\n0.0\n"
              "residues\n" + h};
}
// FRE-PHASE of two conductors whose characteristic admittance is passive
// up to about 36 kHz only: D + R / (s + 2e5), D of 1/375 S on its
// diagonal and -0.004 S beside it (an eigenvalue of -1.3e-3 S), R / 2e5 of
// 1.5e-3 S everywhere, so that the admittance is 1.7e-3 S in the ground
// mode at DC; propagation 0.97 / (1 + s / 1e5).
Line fre_phase_indefinite() {
  std::string yc;
  for (int j = 0; j < 2; ++j) yc += "1\n-2.0E5\n0.0\n300.0\n0.0\n300.0\n0.0\n";
  return {"FRE-PHASE", 2,
          "FRE-PHASE\nYc\nof the line\n2\nYc poles and residues\n" + yc +
              "0.0026666666666667\n-0.004\n-0.004\n0.0026666666666667\n"
              "Propagation\ndelay groups\n1\ngroup delays\n5.3333333333333E-4\ngroup poles\n1\n-1.0E5\n0.0\n"
              "residues\n97000.0\n0.0\n0.0\n0.0\n0.0\n0.0\n97000.0\n0.0\n"};
}
Line mfdtd(double r) {
  return {"MFDTD", 1,
          "MFDTD  1  0\n2.0E8\n106666.66666667\n0.0\n1.0E-6\n0.0\n2.5E-11\n1\n(-1000.0,0.0)\n(" + real(r) + ",0.0)\n"};
}

// The TLINES section of line.dta up to its branches: line1's k end at
// nodes k + 1 .. k + n, its m end at m + 1 .. m + n.
std::string tlines_section(int n, int k, int m) {
  std::string dta = "TLINES:\nTELMA Line Constants\n " + std::to_string(n) + " 0\n 1";
  for (int q = 1; q <= n; ++q) dta += " " + std::to_string(k + q);
  dta += " 1 0 1 0\n 1";
  for (int q = 1; q <= n; ++q) dta += " " + std::to_string(m + q);
  return dta + " 1 0 1 0\nTLINE-INPUT-DATA  line1.tli\nTLINE-OUTPUT-DATA line1.tlo\nBRANCHES:\n";
}

// line.map of the one page line.dta: `nodes` nodes and as many branches,
// `nnodes` node-table entries, `stores` (such as " STORL = 3\n") added to
// the sizes of the lines.
void write_map(const char* title, int nodes, int nnodes, const std::string& stores, double finish) {
  std::string list;
  for (int i = 1; i <= nodes; ++i) list += " " + std::to_string(i);
  testio::write_file(
      "line.map",
      "DIMENSIONS:\n NODES = " + std::to_string(nodes) + "\n SUBSYS = 1\n SUBSYSPAGE = 1\n BRANCHES = " +
          std::to_string(nodes) + "\n NNODES = " + std::to_string(nnodes) + "\n NPAGES = 1\n PGBS = 4\n" + stores +
          " MAXMODES = 3\n TLINES = 1\n TRAVWAVES = 60\n"
          " TRANSFORMS = 9\n NUMMODES = 3\n TLINES-TOTAL = 1\n MAXPOLES = 20\n ATTPOLES = 40\n SURGEPOLES = 40\n"
          " TLINES-PH = 2\n NUMMODES-PH = 4\n MAXMODES-PH = 3\n TRAVWAVES-PH = 200\n PROP-PH = 20\n"
          " HSERC-PH = 80\n YCSERC-PH = 80\n XHK-PH = 80\n MAXPOLES-PH = 4\n TLINES-MFDTD = 1\n"
          " NUMMODES-MFDTD = 2\n MAXMODES-MFDTD = 2\n MAXPOLES-MFDTD = 3\n MAXINC-MFDTD = 30\n"
          "PARAMETERS:\n TITLE = '" + title + "'\n TIME_STEP = 50E-6\n PRINT_STEP = 50E-6\n FINISH_TIME = " +
          real(finish) + "\n REMOVE_CHATTER = NO\nSUBS:\n 1 1\nMAP: line.dta\n1 " + std::to_string(nodes) + list +
          "\n0 0\nENDCASE\n");
}

// The case files in the working folder: conductor q's k end is node q, its
// far end node n + q; the sources are branches 1 .. n, and with a source at
// the far end branches n + 1 .. 2n.
void write_case(const Line& line, Far far, double finish) {
  const int n = line.conductors;
  const std::string zeros = " 0 0 0 0 0 0 0\n";
  std::string dta = tlines_section(n, 0, n);
  for (int q = 1; q <= n; ++q) dta += " 0 " + std::to_string(q) + " RLE 1.0 0.1 0.0" + zeros;
  for (int q = 1; q <= n; ++q) {
    const std::string m = std::to_string(n + q);
    switch (far) {
      case Far::open: dta += " " + m + " 0 R 1.0E7 0 0" + zeros; break;
      case Far::capacitor: dta += " " + m + " 0 RC 1.0E-3 1.0 0" + zeros; break;
      case Far::reactor: dta += " " + m + " 0 RL 1.0E-3 2.0 0" + zeros; break;
      case Far::source: dta += " 0 " + m + " RLE 1.0 0.1 0.0" + zeros; break;
    }
  }
  testio::write_file("line.dta", dta + "ENDPAGE\n");
  write_map("runaway", 2 * n, 10, "", finish);
  testio::write_file("line1.tlo", line.tlo);
}

// The sources' EMFs in each dynamics pass: conductor q 120 degrees behind
// conductor q - 1, the far end's 30 degrees behind the k end's.
void drive(int n, Far far) {
  probe::hooks.dsdyn = [n, far] {
    const double w = 2.0 * kPi * 50.0 * e_s1::time;
    for (int q = 1; q <= n; ++q) {
      const double phase = w - (q - 1) * 2.0 * kPi / 3.0;
      branches::ebr(q, 1) = 100.0 * std::sin(phase);
      if (far == Far::source) branches::ebr(n + q, 1) = 100.0 * std::sin(phase - kPi / 6.0);
    }
  };
}

struct Runaway {
  Line line;
  Far far;
  const char* when;  // the time of the balance that ends the run
};

class LineRunaways : public fixture_runs::LineRuns, public ::testing::WithParamInterface<const char*> {
 protected:
  // The line of the kind under test with fit value `k`.
  static Line line(double k) {
    const std::string kind = GetParam();
    return kind == "FRE-DEP" ? fre_dep(k) : kind == "FRE-PHASE" ? fre_phase(k) : mfdtd(k);
  }
};

// Fits that make a line give out more than it takes in: attenuation and
// propagation of gain 1.05, an MFDTD impedance pole of residue -2. Next to
// every termination each runs away (a balance that took the energy a
// reactance hands back for new intake let most of them reach 1e21 to 1e36
// kV by 1 s) and ends within its first two cycles, at 97 to 316 kV. The
// phase-domain line of gain 1.002 does not grow: it gives out what it
// never took in steadily, its voltages within 1 % of the sound line's, and
// ends too.
TEST_P(LineRunaways, NextToReactancesEndTheRun) {
  const std::string kind = GetParam();
  const bool mfd = kind == "MFDTD";
  std::vector<Runaway> rows;
  const char* const when[3][4] = {
      {"0.10850000E-01", "0.11900000E-01", "0.13400000E-01", "0.10050000E-01"},
      {"0.14450000E-01", "0.11200000E-01", "0.11300000E-01", "0.13550000E-01"},
      {"0.28600000E-01", "0.12750000E-01", "0.73000000E-02", "0.27000000E-02"},
  };
  const int k = kind == "FRE-DEP" ? 0 : kind == "FRE-PHASE" ? 1 : 2;
  int j = 0;
  for (Far far : {Far::open, Far::capacitor, Far::reactor, Far::source})
    rows.push_back({line(mfd ? -2.0 : 1.05), far, when[k][j++]});
  if (kind == "FRE-PHASE") rows.push_back({line(1.002), Far::open, "0.48750000"});
  for (const Runaway& r : rows) {
    SCOPED_TRACE(name(r.far));
    const std::string log = testsupport::make_temp_dir() + "log.txt";
    drive(r.line.conductors, r.far);
    EXPECT_EXIT(
        {
          testio::TempDir dir;
          write_case(r.line, r.far, 1.0);
          fixture_runs::run_logged(fixture_runs::answers("line.map"), log);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string text = testsupport::read_file(log);
    // Either account may end it: given out net beyond what it held, or
    // grown inside; never later than the first alone did.
    const std::size_t at = text.find(" ***ERROR** Line/cable 'line1' has ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t t = text.find(" t = ", at);
    ASSERT_NE(t, std::string::npos) << text;
    EXPECT_LE(std::stod(text.substr(t + 5, 16)), std::stod(r.when) + 1e-9) << text;
    EXPECT_NE(text.find("ERROR: Abnormal termination of KORVA by DSLOUT"), std::string::npos) << text;
  }
}

// The same networks with lines that lose a little: attenuation and
// propagation of gain 0.999, an MFDTD line without losses. Each runs to its
// end, and its balance never goes below zero: a passive line gives out net
// no more than it took in, however often a reactance hands energy back.
TEST_P(LineRunaways, SoundLinesNextToReactancesRunToTheirEnd) {
  const Line sound = line(GetParam() == std::string("MFDTD") ? 0.0 : 0.999);
  for (Far far : {Far::open, Far::capacitor, Far::reactor, Far::source}) {
    SCOPED_TRACE(name(far));
    drive(sound.conductors, far);
    double held = 0.0, out = 0.0, time = 0.0;
    probe::hooks.dsout = [&] {
      held = std::max(held, e_tldyn::linebal(1, 1));
      out = std::max(out, -e_tldyn::linebal(1, 1));
      time = e_s1::time;
    };
    testio::TempDir dir;
    write_case(sound, far, 0.5);
    testio::Console console(fixture_runs::answers("line.map"));
    korva(false, false);
    EXPECT_NEAR(time, 0.5, 1e-9) << console.out();
    EXPECT_GT(held, 0.0);
    EXPECT_EQ(out, 0.0);
  }
}

// A line isolated after it was fed: 100 kV 50 Hz behind 1 ohm and 0.1 H
// through a breaker on each conductor (1 mohm closed, `off` open) told to
// open at its current's next zero, the far end on `off` too. With a load,
// the far end's `off` is a second breaker, 400 ohm to ground when closed,
// opened at the same time. Conductor q: source node q, line k end n + q,
// m end 2n + q.
void write_isolated(const Line& line, const std::string& off, double finish, bool load = false) {
  const int n = line.conductors, k = load ? 2 * n : n;  // breakers
  const std::string zeros = " 0 0 0 0 0 0 0\n";
  std::string dta = tlines_section(n, n, 2 * n);
  for (int q = 1; q <= n; ++q) dta += " 0 " + std::to_string(q) + " RLE 1.0 0.1 0.0" + zeros;
  for (int q = 1; q <= n; ++q) dta += " " + std::to_string(q) + " " + std::to_string(n + q) + " S 0 0 0" + zeros;
  for (int q = 1; q <= n; ++q)
    dta += " " + std::to_string(2 * n + q) + " 0 " + (load ? std::string("S 0 0 0") : "R " + off + " 0 0") + zeros;
  testio::write_file("line.dta", dta + "ENDPAGE\n");
  write_map("isolated", 3 * n, std::max(10, 3 * n + 3),
            " STORL = " + std::to_string(k) + "\n STORI = " + std::to_string(6 * k) + "\n STORF = " +
                std::to_string(8 * k) + "\n",
            finish);
  testio::write_file("line1.tlo", line.tlo);
}

// The sources and breakers of write_isolated, the load of `ohm` per
// conductor; with `far_only` the source's breakers stay closed. Each new
// largest node voltage of the run is written to standard output
// ("largest <kV>").
void drive_isolated(int n, double off, double open = 0.02, bool load = false, double ohm = 400.0,
                    bool far_only = false) {
  const int k = load ? 2 * n : n;
  probe::hooks.dsdyn = [n, k, off, open, ohm, far_only,
                        sign = std::vector<int>(static_cast<std::size_t>(k), 0)]() mutable {
    const double w = 2.0 * kPi * 50.0 * e_s1::time;
    for (int q = 1; q <= n; ++q) branches::ebr(q, 1) = 100.0 * std::sin(w - (q - 1) * 2.0 * kPi / 3.0);
    for (int q = 1; q <= k; ++q) {
      const int br = n + q;
      const double closed = q > n ? ohm : 1e-3;
      if (e_s1::timezero) {
        korva_initswbr(1, br, closed, off, 0.0, 0.0, "BREAKER");
        korva_turnon(1, br, 6, 0.0);
      }
      const double i = branches::cbr(br, 1);
      int& s = sign[static_cast<std::size_t>(q - 1)];
      if (std::abs(e_s1::time - open) < 0.5 * e_s1::delt && !(far_only && q <= n)) {
        s = i > 0.0 ? 1 : -1;
        int1::iorv(br, 1) = i > 0.0 ? -13 : 13;
        branches::swlevl(br, 1) = 0.0;
      }
      if (!options::interpss(1) && s != 0 && !branches::openbr(br, 1) && i * s < 0.0) korva_turnoff(1, br, 6, 0.0);
    }
  };
  probe::hooks.dsout = [n, largest = 0.0]() mutable {
    for (int k = 1; k <= 3 * n; ++k)
      if (std::abs(e_s0::vdc(k, 1)) > 1.01 * largest) {
        largest = std::abs(e_s0::vdc(k, 1));
        std::cout << "largest " << largest << std::endl;
      }
  };
}

// A row of the isolated lines' table: the line, its far end's `off`
// resistance, the run's finish and whether it ends.
struct IsolatedRow {
  const char* what;
  Line line;
  const char* off;
  double finish;
  bool ends;
  double open = 0.02;  // s; with a load, its breakers at the far end
  bool load = false;
  double ohm = 400.0;     // the load per conductor
  bool far_only = false;  // only the load's breakers open
  double below = 300.0;   // kV, the largest node voltage of the run
  bool held = true;       // ended by its held account (else by either)
  const char* step = nullptr;  // s, when not 50 us
};

// Runs each row: it ends with status 1 by its line's balance, or runs to
// its end, its nodes below `below`.
void run_isolated(const std::vector<IsolatedRow>& rows) {
  for (const IsolatedRow& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string log = testsupport::make_temp_dir() + "log.txt";
    drive_isolated(r.line.conductors, std::stod(r.off), r.open, r.load, r.ohm, r.far_only);
    EXPECT_EXIT(
        {
          testio::TempDir dir;
          write_isolated(r.line, r.off, r.finish, r.load);
          if (r.step) {
            fixture_runs::replace_in("line.map", "TIME_STEP = 50E-6", std::string("TIME_STEP = ") + r.step);
            fixture_runs::replace_in("line.map", "PRINT_STEP = 50E-6", std::string("PRINT_STEP = ") + r.step);
          }
          fixture_runs::run_logged(fixture_runs::answers("line.map"), log);
          std::exit(0);
        },
        ::testing::ExitedWithCode(r.ends ? 1 : 0), "");
    const std::string text = testsupport::read_file(log);
    const std::size_t at = text.rfind("largest ");
    ASSERT_NE(at, std::string::npos) << text;
    const double largest = std::stod(text.substr(at + 8));
    EXPECT_LT(largest, r.below) << text;
    const bool grew = text.find(" ***ERROR** Line/cable 'line1' has grown inside: at t = ") != std::string::npos;
    const bool gave = text.find(" ***ERROR** Line/cable 'line1' has given out ") != std::string::npos;
    EXPECT_EQ(r.held ? grew : grew || gave, r.ends) << text;
    if (r.ends) {
      EXPECT_NE(text.find("ERROR: Abnormal termination of KORVA by DSLOUT"), std::string::npos) << text;
      // The set-up has warned of the fit (an MFDTD grid's is not judged).
      if (std::string(r.line.kind) != "MFDTD") {
        EXPECT_NE(text.find("The fit of tline/cable 'line1' is not passive: "), std::string::npos) << text;
      }
    }
  }
}

// Lines that grow inside, isolated after they were fed: their ends give
// out only what leaks through 1e7 to 1e12 ohm, so their net intake hardly
// moves while what they hold grows. Each ends with status 1 by its held
// account, its nodes at 107 to 223 kV, where a balance of the ends alone
// let the first reach 11.5 MV in 1 s; lines that lose a little, and
// 0.9999 lines holding their charge for 1 s (up to 220 kV between the
// two-conductor line's trapped phases and ground), run to their end.
TEST(IsolatedLines, ThatGrowInsideEndTheRun) {
  using Row = IsolatedRow;
  const std::vector<Row> rows = {
      {"FRE-DEP gain 1.003, 1e12 ohm", fre_dep(1.003), "1.0E12", 0.5, true},
      {"FRE-DEP gain 1.01, 1e7 ohm", fre_dep(1.01), "1.0E7", 0.5, true},
      {"FRE-PHASE gain 1.01, 1e9 ohm", fre_phase(1.01), "1.0E9", 0.5, true},
      {"MFDTD residue -2, 1e12 ohm", mfdtd(-2.0), "1.0E12", 0.5, true},
      {"FRE-DEP gain 0.97, 1e12 ohm", fre_dep(0.97), "1.0E12", 1.0, false},
      {"FRE-DEP gain 0.9999, 1e12 ohm", fre_dep(0.9999), "1.0E12", 1.0, false},
      {"FRE-PHASE gain 0.9999, 1e7 ohm", fre_phase(0.9999), "1.0E7", 1.0, false},
      {"MFDTD lossless, 1e12 ohm", mfdtd(0.0), "1.0E12", 1.0, false},
      // Lossy at 50 Hz, gaining at DC (1.05, or 0.99): 0.3 s feeding 400
      // ohm, then isolated (a balance of the ends alone counts the losses
      // as held and let such a line grow long after).
      {"FRE-DEP DC gain 1.05 isolated after 0.3 s of load", slow_gain(10.0), "1.0E12", 1.0, true, 0.3, true},
      {"FRE-DEP DC gain 0.99 isolated after 0.3 s of load", slow_gain(4.0), "1.0E12", 0.6, false, 0.3, true},
      // A ground mode of gain 1.05 beside aerial modes of 0.97: 45 MW into
      // 333 ohm for 0.3 s, then the load's breakers open, the line left
      // on its sources. Balanced conduction hardly stirs the ground mode;
      // once open, it grows while the aerial modes ring down, and the run
      // ends at 645 kV: below ten times the crest.
      {"FRE-PHASE ground mode 1.05 unloaded after 0.3 s of 45 MW", fre_phase3(1.05, 0.97), "1.0E12", 0.6, true,
       0.3, true, 333.0, true, 1000.0},
  };
  run_isolated(rows);
}

// Lines opened 1 ms after energising, at gains from 1.003 to 1.2, and
// lines whose ground mode grows after long conduction: growth faster than
// about 1 % per travel time outran a scale that did not lag as the judged
// growth does (a FRE-DEP line of gain 1.01 reached 1,280 times the crest
// with status 0). Each ends before any node passes ten times the crest.
TEST(IsolatedLines, ThatGrowFastOrLateEndBelowTenTimesTheCrest) {
  using Row = IsolatedRow;
  const std::vector<Row> rows = {
      // Opened 1 ms after energising, at gains from 1.003 to 1.2: growth
      // faster than about 1 % per travel time outruns a scale that does not
      // lag as the judged growth does. Each ends below ten times the crest.
      {"FRE-DEP gain 1.003 opened at 1 ms, 1e9 ohm", fre_dep(1.003), "1.0E9", 0.5, true, 0.001, false, 400.0, false,
       1000.0},
      {"FRE-DEP gain 1.01 opened at 1 ms, 1e12 ohm", fre_dep(1.01), "1.0E12", 0.4, true, 0.001, false, 400.0, false,
       1000.0},
      {"FRE-DEP gain 1.05 opened at 1 ms, 1e12 ohm", fre_dep(1.05), "1.0E12", 0.4, true, 0.001, false, 400.0, false,
       1000.0},
      {"FRE-DEP gain 1.2 opened at 1 ms, 1e9 ohm", fre_dep(1.2), "1.0E9", 0.4, true, 0.001, false, 400.0, false,
       1000.0},
      {"FRE-PHASE gain 1.003 opened at 1 ms, 1e12 ohm", fre_phase(1.003), "1.0E12", 0.5, true, 0.001, false, 400.0,
       false, 1000.0},
      {"FRE-PHASE gain 1.03 opened at 1 ms, 1e9 ohm", fre_phase(1.03), "1.0E9", 0.4, true, 0.001, false, 400.0,
       false, 1000.0},
      {"FRE-PHASE gain 1.2 opened at 1 ms, 1e12 ohm", fre_phase(1.2), "1.0E12", 0.4, true, 0.001, false, 400.0,
       false, 1000.0},
      {"MFDTD residue -1 opened at 1 ms, 1e9 ohm", mfdtd(-1.0), "1.0E9", 0.5, true, 0.001, false, 400.0, false,
       1000.0},
      {"MFDTD residue -20 opened at 1 ms, 1e12 ohm", mfdtd(-20.0), "1.0E12", 0.4, true, 0.001, false, 400.0, false,
       1000.0, false},
      // Fed, its far end open: an admittance that is not passive at high
      // frequency, where v' G v + i' G^-1 i means nothing; judged by |G|.
      {"FRE-PHASE Yc not passive above 36 kHz, fed, 10 us", fre_phase_indefinite(), "1.0E12", 0.05, true, 10.0,
       false, 400.0, false, 1000.0, false, "10E-6"},
      // Growth of several times a travel time: the held account's scale,
      // a quarter of what the line holds filtered once, outruns what it
      // holds filtered twice (gain 2 ended by it at 300 to 1,500 times
      // the crest); the growth watch ends them on the rise of their most
      // per travel time.
      {"FRE-DEP gain 2 opened at 1 ms, 1e12 ohm", fre_dep(2.0), "1.0E12", 0.4, true, 0.001, false, 400.0, false,
       1000.0},
      {"FRE-PHASE gain 2 opened at 1 ms, 1e12 ohm", fre_phase(2.0), "1.0E12", 0.4, true, 0.001, false, 400.0, false,
       1000.0},
      {"FRE-PHASE ground mode 1.2 opened at 1 ms, 1e12 ohm", fre_phase3(1.2, 0.97), "1.0E12", 0.4, true, 0.001,
       false, 400.0, false, 1000.0},
      // Late and fast: a ground mode of 1.2 after 0.3 and 1 s of 45 MW.
      {"FRE-PHASE ground mode 1.2 unloaded after 0.3 s of 45 MW", fre_phase3(1.2, 0.97), "1.0E12", 0.6, true, 0.3,
       true, 333.0, true, 1000.0},
      {"FRE-PHASE ground mode 1.2 unloaded after 1 s of 45 MW", fre_phase3(1.2, 0.97), "1.0E12", 1.2, true, 1.0,
       true, 333.0, true, 1000.0},
      {"FRE-PHASE ground mode 1.05 unloaded after 1 s of 45 MW", fre_phase3(1.05, 0.97), "1.0E12", 1.2, true, 1.0,
       true, 333.0, true, 1000.0},
  };
  run_isolated(rows);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineRunaways, ::testing::Values("FRE-DEP", "FRE-PHASE", "MFDTD"),
                         [](const auto& p) { return std::string(p.param) == "FRE-DEP" ? "FreDep"
                                                    : std::string(p.param) == "FRE-PHASE" ? "FrePhase"
                                                                                          : "Mfdtd"; });

}  // namespace
