// The generator pages with their sub-pages feeding a resistive load page,
// read from fixture files and stepped by the run loop; and the failures of
// the page walk against its case files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/dg.h"
#include "common/droop_lpf.h"
#include "common/variants.h"
#include "fixture_files.h"
#include "page_case.h"
#include "state/branches.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/radiolinks.h"
#include "state/rt_config.h"
#include "state/storage.h"
#include "state/telmav3.h"

namespace {

using pages::Pass;

using fixture_files::replace_in_file;

double tx(int slot) { return radiolinks::tx(radiolinks::txrx(slot)); }

// The counters that one generator page moves in one pass, sub-pages included.
struct Moves {
  int rtcf = 0, nexc = 0, nnode = 0, ntxrx = 0, nbrch = 0;
  bool operator==(const Moves&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Moves& m) {
  return os << "{rtcf " << m.rtcf << ", nexc " << m.nexc << ", nnode " << m.nnode << ", ntxrx "
            << m.ntxrx << ", nbrch " << m.nbrch << "}";
}
Moves now() {
  return {rt_config::nrtcf, e_s2::nexc, telmav3::nnode, radiolinks::ntxrx, telmav3::nbrch(1)};
}
Moves operator-(const Moves& a, const Moves& b) {
  return {a.rtcf - b.rtcf, a.nexc - b.nexc, a.nnode - b.nnode, a.ntxrx - b.ntxrx, a.nbrch - b.nbrch};
}

class DgCase : public pagetest::PageCase {
 protected:
  std::vector<Moves> moves[4];  // per pass

  // The generator page and its load page as the top page's contents;
  // `before_dyn` runs before each dynamics pass of the generator.
  void generator(const pages::DgPage& g, std::function<void()> before_dyn = {}) {
    pagetest::top = [this, &g, before_dyn](const pages::CaseVariant& v, Pass pass) {
      const Moves before = now();
      switch (pass) {
        case Pass::dyn:
          if (before_dyn) before_dyn();
          pages::dg_dyn(g, v);
          break;
        case Pass::out: pages::dg_out(g, v); break;
        case Pass::dyn_begin: pages::dg_dyn_begin(g, v); break;
        case Pass::out_begin: pages::dg_out_begin(g, v); break;
      }
      moves[static_cast<int>(pass)].push_back(now() - before);
      pagetest::passive("Load", 3, pass);
    };
  }

  std::string run_for(const std::string& fixture, double finish, const pages::CaseVariant& v) {
    return run(fixture, "dg.map", v, [finish] {
      std::ostringstream t;
      t << "FINISH_TIME = " << finish;
      replace_in_file("dg.map", "FINISH_TIME = 0.1", t.str());
    });
  }
};

TEST_F(DgCase, Dg1SourcesAnglesGatesAndDroop) {
  generator(pages::kDg1);
  constexpr double kDt = 50e-6, kTwoPi = 6.283185307179586;
  double angle_prev[3] = {}, worst_emf = 0.0, worst_angle = 0.0;
  int steps = 0, wraps = 0;
  std::vector<double> gate, time, loop2;
  double f_err = 0.0, v_err = 0.0;
  pagetest::after_dyn = [&] {
    const double t = e_s1::time;
    auto f = [](int j) { return telmav3::stof(j); };  // DG1 comes first: base 0
    for (int a : {1, 4, 7}) worst_emf = std::max(worst_emf, std::abs(branches::ebr(a, 1)));
    const double c = f(186) * std::min(t / 0.05, 1.0) * std::sin(2.094395102393195);
    const double scale = std::max(std::abs(c), 1e-300);
    worst_emf = std::max(worst_emf, std::abs(branches::ebr(3, 1) - c) / scale);
    worst_emf = std::max(worst_emf, std::abs(branches::ebr(2, 1) + c) / scale);
    for (int k = 0; k < 3; ++k) {
      const double theta = storage::storf(14 + k);  // after the two comparators, the rate limiter and the two filters
      double want = angle_prev[k] + f(20) * kTwoPi * kDt;
      if (want > kTwoPi) {
        want -= kTwoPi;
        if (k == 0) ++wraps;
      }
      worst_angle = std::max(worst_angle, std::abs(theta - want));
      angle_prev[k] = theta;
    }
    gate.push_back(f(225));
    time.push_back(t);
    loop2.push_back(tx(17));
    if (std::abs(t - 1.9) < 0.5 * kDt) {
      f_err = f(20) - (49.0 - 1e-5 * f(22));
      v_err = f(21) - (400.0 - 1e-4 * (f(23) - 400000.0));
    }
    ++steps;
  };
  const std::string log = run_for("dg1", 3.05, pages::kCaseA);
  ASSERT_EQ(steps, 61001) << log;
  EXPECT_LT(worst_emf, 1e-12);
  EXPECT_LT(worst_angle, 1e-12);
  EXPECT_GT(wraps, 100);
  EXPECT_NEAR(f_err, 0.0, 1e-4);
  EXPECT_NEAR(v_err, 0.0, 1e-3);
  for (std::size_t n = 0; n < time.size(); ++n) {
    if (time[n] < 2.0 - 0.5 * kDt) {
      ASSERT_NEAR(loop2[n], 0.00439044, 1e-8) << time[n];
      ASSERT_EQ(gate[n], 0.0) << time[n];
    } else if (std::abs(time[n] - 2.5) < 0.5 * kDt) {
      EXPECT_NEAR(gate[n], 0.5, 1e-4);
    } else if (time[n] >= 3.0 - 0.5 * kDt) {
      ASSERT_EQ(gate[n], 1.0) << time[n];
    }
  }
}

// A droop reference ends the run as it leaves half to one and a half times
// its nominal value, and not before. The droop's input (Q for the frequency,
// P for the voltage magnitude; DG1's slots 22 and 23) is ramped from zero so
// that the reference sweeps through the edge of its band by 1e-4 of the
// edge per step or less: the run takes every value inside and ends at the
// first beyond.
TEST_F(DgCase, DroopReferenceEndsTheRunAtTheEdgeOfItsBand) {
  struct Case {
    const char* what;
    int slot;
    double rate;  // of the input, per second
    double edge;  // reached from inside the band: above or below it
    bool above;
  };
  const Case cases[] = {
      {"frequency above", 22, -1.5e7, 75.0, true},
      {"frequency below", 22, 0.5e7, 25.0, false},
      {"voltage above", 23, -0.8e7, 600.0, true},
      {"voltage below", 23, 0.4e7, 200.0, false},
  };
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path);
    EXPECT_EXIT(
        {
          generator(pages::kDg1, [&c] { telmav3::stof(c.slot) = c.rate * e_s1::time; });
          run("dg1", "dg.map", pages::kCaseA,
              [] { replace_in_file("dg.map", "FINISH_TIME = 0.1", "FINISH_TIME = 1.0"); }, path);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string out = testsupport::read_file(path);
    const bool hz = c.slot == 22;
    const std::string said = std::string(" ***ERROR** ") +
                             (hz ? "Frequency" : "Voltage-magnitude") + " reference of DG1 is ";
    const std::string band =
        hz ? " Hz, outside 25.0 .. 75.0 Hz (0.5 to 1.5 times the nominal 50.0 Hz), at t = "
           : " V, outside 200.0 .. 600.0 V (0.5 to 1.5 times the nominal 400.0 V), at t = ";
    const std::size_t at = out.find(said);
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t end = out.find(band, at);
    ASSERT_NE(end, std::string::npos) << out;
    const double v = std::stod(out.substr(at + said.size(), end - at - said.size()));
    const double beyond = c.above ? v - c.edge : c.edge - v;
    EXPECT_GT(beyond, 0.0) << v;
    EXPECT_LE(beyond, 1e-4 * c.edge) << v;  // one step's sweep
    EXPECT_NE(out.find("Abnormal termination of KORVA by DG1DYN"), std::string::npos) << out;
  }
}

TEST_F(DgCase, CountersOfOnePagePerPass) {
  struct Case { const pages::DgPage* page; const char* fixture; int radio; };
  for (const Case& c : {Case{&pages::kDg1, "dg1", 18}, Case{&pages::kDg2, "dg2", 16}}) {
    SCOPED_TRACE(c.fixture);
    for (auto& m : moves) m.clear();
    generator(*c.page);
    const std::string log = run_for(c.fixture, 0.005, pages::kCaseA);
    ASSERT_EQ(moves[0].size(), 101u) << log;
    // 20 node-table entries of its own, 8 of its four sub-pages; the step
    // passes read back the configuration entries the start passes wrote.
    const Moves dyn{31, 225, 28, c.radio, 21}, out{12, 534, 28, c.radio, 21};
    for (const Moves& m : moves[static_cast<int>(Pass::dyn)]) ASSERT_EQ(m, dyn);
    for (const Moves& m : moves[static_cast<int>(Pass::out)]) ASSERT_EQ(m, out);
    EXPECT_EQ(moves[static_cast<int>(Pass::dyn_begin)].at(0), (Moves{31, 0, 28, c.radio, 21}));
    EXPECT_EQ(moves[static_cast<int>(Pass::out_begin)].at(0), (Moves{12, 0, 28, c.radio, 21}));
  }
}

TEST_F(DgCase, Dg2LinkOfLoopOneAndMinusQByVariant) {
  struct Case { const pages::CaseVariant* v; int loop1, minus_q; };
  pages::CaseVariant b = pages::kCaseB;
  b.droop = pages::kCaseA.droop;  // the fixture's droop walk: two filters
  for (const Case& c : {Case{&pages::kCaseA, 14, 15}, Case{&pages::kCaseD, 15, 14},
                        Case{&b, 15, 14}}) {
    generator(pages::kDg2);
    double loop1 = 0.0, mismatch = 0.0, q_seen = 0.0;
    pagetest::after_out = [&] {
      loop1 = tx(c.loop1);
      const double q = telmav3::stof(271);  // DG2 first: its unsmoothed Q
      // Q of the resistive load is rounding noise: compare every step.
      mismatch = std::max(mismatch, std::abs(tx(c.minus_q) + q));
      q_seen = std::max(q_seen, std::abs(q));
    };
    run_for("dg2", 0.01, *c.v);
    EXPECT_NEAR(loop1, 0.00439044, 1e-8) << c.loop1;
    EXPECT_EQ(mismatch, 0.0) << c.minus_q;
    EXPECT_GT(q_seen, 0.0) << c.minus_q;
  }
}

// Failures of the walk against its files, each ending the run.
struct Failure {
  const char* name;
  const char* fixture;
  const char* map;
  std::function<void()> edit;
  std::string lines;
  const char* routine;
};

class WalkFailure : public DgCase {
 protected:
  void droop_walk() {
    pagetest::top = [](const pages::CaseVariant& v, Pass pass) {
      double f = 0.0, vr = 0.0, q = 0.0, p = 0.0;
      switch (pass) {
        case Pass::dyn: pages::droop_1dyn(v, f, vr, q, p); break;
        case Pass::out: pages::droop_1out(v); break;
        case Pass::dyn_begin: pages::droop_1dyn_begin(v); break;
        case Pass::out_begin: pages::droop_1out_begin(v); break;
      }
      pagetest::passive("Net", 1, pass);
    };
  }
};

TEST_F(WalkFailure, EndsTheRunWithItsReport) {
  const std::vector<Failure> cases = {
      // The map reads its blocks from another file: the page's own open fails.
      {"no LPF file", "droop", "droop.map",
       [] {
         std::filesystem::rename("LPF.dta", "Filter.dta");
         replace_in_file("droop.map", "MAP: LPF.dta", "MAP: Filter.dta");
       },
       " KORVA: Error while opening file for read: LPF.dta", "OPENFILE"},
      {"no output section", "droop", "droop.map",
       [] { std::ofstream("droop_1.dta") << "DATADSD:\nENDPAGE\n"; },
       " ERROR: Could not find section: DATADSO:", "GOTOSECTION"},
      {"walk against map", "droop", "droop.map",
       [] {
         replace_in_file("droop.map", "1 1 1\n", "1 2 1 1\n");
         replace_in_file("droop.map", "BRANCHES = 1\n", "BRANCHES = 2\n");
         replace_in_file("Net.dta", "BRANCHES:\n", "BRANCHES:\n  0   1 R    2.0 0 0 0 0 0 0 0 0 0\n");
       },
       " Case model and map file do not match:\n node-table entries: walk 11, map 12\n"
       " branches of subsystem 1: walk 1, map 2\n",
       "CASEMAP"},
      {"radio slots", "dg1", "dg.map",
       [] { replace_in_file("dg.map", "RADIOLINKS:\n18\n1 4 7 10 13 16 19 22 25 28 ", "RADIOLINKS:\n10\n1 4 7 10 13 16 19 22 25 28\n! "); },
       " KORVA: RADIOLINKS gives 10 slots; the case model uses 18", "SET_RADIO"},
      {"vector past TX", "dg1", "dg.map",
       [] { replace_in_file("dg.map", "TX = 54", "TX = 48");
            replace_in_file("dg.map", "\n1 4 7 10 13 16 19 22 25 28 31 34 37 40 43 46 49 52", "\n1 4 7 10 47 16 19 22 25 28 31 34 37 40 43 46 46 46"); },
       " KORVA: Radio link slot 5 needs TX elements 47 to 49; TX holds 48", "SET_RADIO"},
      {"page store", "dg1", "dg.map", [] { replace_in_file("dg.map", "STOF = 500", "STOF = 400"); },
       " KORVA: STOF array dimension exceeded\n Required Dimension:         449", "CHKSTOR"},
  };
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    EXPECT_EXIT(
        {
          if (std::string(c.fixture) == "droop") droop_walk();
          else generator(pages::kDg1);
          run(c.fixture, c.map, pages::kCaseA, c.edit, path);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string out = testsupport::read_file(path);
    EXPECT_NE(out.find(c.lines), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("Abnormal termination of KORVA by ") + c.routine),
              std::string::npos)
        << out;
  }
}

// The limits a frame checks against are those of the case read for the
// run: after a run of the full map, a run of one that gives too few link
// slots still ends at the first frame that needs more.
TEST_F(WalkFailure, LimitsAreTakenAgainForEveryRun) {
  generator(pages::kDg1);
  const std::string log = run_for("dg1", 0.001, pages::kCaseA);
  ASSERT_EQ(log.find("Abnormal termination"), std::string::npos) << log;
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  EXPECT_EXIT(
      run("dg1", "dg.map", pages::kCaseA,
          [] {
            replace_in_file("dg.map", "RADIOLINKS:\n18\n1 4 7 10 13 16 19 22 25 28 ",
                            "RADIOLINKS:\n10\n1 4 7 10 13 16 19 22 25 28\n! ");
          },
          path),
      ::testing::ExitedWithCode(1), "");
  const std::string out = testsupport::read_file(path);
  EXPECT_NE(out.find(" KORVA: RADIOLINKS gives 10 slots; the case model uses 18"), std::string::npos)
      << out;
}

// A link slot whose TX index is no TX element (a store restored from a
// damaged snapshot) ends the run at its first read, not outside the array.
TEST_F(WalkFailure, LinkSlotOutsideTxEndsTheRun) {
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  EXPECT_EXIT(
      {
        generator(pages::kDg1);
        pagetest::after_dyn = [] {
          for (int k = 1; k <= radiolinks::txrx.extent(1); ++k) radiolinks::txrx(k) = 0;
        };
        run("dg1", "dg.map", pages::kCaseA, nullptr, path);
      },
      ::testing::ExitedWithCode(1), "");
  const std::string out = testsupport::read_file(path);
  EXPECT_NE(out.find(" needs TX elements 0 to 0; TX holds 54"), std::string::npos) << out;
  EXPECT_NE(out.find("Abnormal termination of KORVA by SET_RADIO"), std::string::npos) << out;
}

}  // namespace
