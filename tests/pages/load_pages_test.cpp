// The load-bus pages load_1, load and load_3 (each with its normal) on one
// source, read from fixture files and stepped by the run loop: load's timed
// signals, the measurements, their sequence order, the slot 121/122 order
// of each program, the links, and a dead bus.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/loads.h"
#include "common/variants.h"
#include "components/sources.h"
#include "fixture_files.h"
#include "page_case.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/radiolinks.h"
#include "state/telmav3.h"

namespace {

using pages::Pass;

using fixture_files::replace_in_file;

// Walk order: Src (no page stores), load_1, load, load_3; page n's real
// slots follow 129 (n - 1), its integer slots 0, 2, 10, its links 5 (n - 1).
constexpr int kStofBase[3] = {0, 129, 258};
constexpr int kStoiBase[3] = {0, 2, 10};
double stof_of(int page, int j) { return telmav3::stof(kStofBase[page] + j); }
double link_of(int page, int j) { return radiolinks::tx(radiolinks::txrx(5 * page + j)); }
// Tracked frequency of a page's current (group 0) or voltage group: the
// output pass takes 506 model slots per page, the source none.
double tracked(int page, int group) { return e_s2::stor(506 * page + (group == 0 ? 254 : 505)); }

// The pages' values after an output pass, kept past the end of the run.
struct Kept {
  double f[3][130] = {}, link[3][6] = {};
  void take() {
    for (int p = 0; p < 3; ++p) {
      for (int j = 1; j <= 129; ++j) f[p][j] = stof_of(p, j);
      for (int j = 1; j <= 5; ++j) link[p][j] = link_of(p, j);
    }
  }
};

class LoadCase : public pagetest::PageCase {
 protected:
  // A 50 Hz source of peak `mag` on the far nodes, then the three pages.
  std::string run_loads(const pages::CaseVariant& var, double mag, double finish,
                        const char* step = "50E-6") {
    pagetest::top = [mag](const pages::CaseVariant& v, Pass pass) {
      {
        const pages::PageCounts src{"Src", 0, 0, 0, 0, 3, 3};
        const pages::PageFrame page(pass, src);
        if (pass == Pass::dyn)
          korva_3phvsrc(page.ss(), page.branch(1), page.branch(2), page.branch(3), 0.0, 1, mag,
                        314.1592653589793, 0.0);
        page.finish();
      }
      for (const pages::LoadPage* l : {&pages::kLoad1, &pages::kLoad, &pages::kLoad3}) {
        switch (pass) {
          case Pass::dyn: pages::load_dyn(*l, v); break;
          case Pass::out: pages::load_out(*l, v); break;
          case Pass::dyn_begin: pages::load_dyn_begin(*l, v); break;
          case Pass::out_begin: pages::load_out_begin(*l, v); break;
        }
      }
    };
    std::ostringstream fin;
    fin << "FINISH_TIME = " << finish;
    const std::string dt = std::string("TIME_STEP = ") + step;
    return run("loads", "loads.map", var, [&] {
      replace_in_file("loads.map", "FINISH_TIME = 0.2", fin.str());
      replace_in_file("loads.map", "TIME_STEP = 50E-6", dt);
    });
  }
};

TEST_F(LoadCase, LoadTimedSignalsSwitchAtTheirTimes) {
  struct Signal { int slot; double t; int before, after; };
  const Signal signals[] = {{3, 15.0, 0, 1}, {4, 29.0, 0, 1}, {5, 29.0, 0, 1},
                            {6, 30.0, 1, 0}, {7, 20.0, 1, 0}, {8, 0.6, 1, 0}};
  int steps = 0, bad = 0, exact[6] = {};
  pagetest::after_dyn = [&] {
    ++steps;
    for (int n = 0; n < 6; ++n) {
      const Signal& s = signals[n];
      const bool switched = !e_s1::timezero && e_s1::time >= s.t;
      const int got = telmav3::stoi(kStoiBase[1] + s.slot);
      if (got != (switched ? s.after : s.before) && ++bad < 5)
        ADD_FAILURE() << "slot " << s.slot << " at " << e_s1::time << ": " << got;
      if (e_s1::time == s.t && got == s.after) ++exact[n];  // a step ending exactly at t
    }
    // load_1 and load_3 carry their two slots only: load's signals are its own.
    for (int j : {1, 2}) bad += telmav3::stoi(kStoiBase[0] + j) + telmav3::stoi(kStoiBase[2] + j);
  };
  const std::string log = run_loads(pages::kCaseA, 300.0, 30.0, "1E-3");
  ASSERT_EQ(steps, 30001) << log;
  EXPECT_EQ(bad, 0);
  for (int n = 0; n < 6; ++n) EXPECT_EQ(exact[n], 1) << "slot " << signals[n].slot;
}

TEST_F(LoadCase, MeasuresTheBusInSequenceOrderAndSendsFiveLinks) {
  // RMS of current 1 and voltage 1 over the last period, from the page's own samples.
  double i2 = 0.0, v2 = 0.0, fr[3][2] = {};
  int n = 0;
  Kept k;
  pagetest::after_out = [&] {
    k.take();
    for (int p = 0; p < 3; ++p)
      for (int g = 0; g < 2; ++g) fr[p][g] = tracked(p, g);
    if (e_s1::time <= 0.18 + 1e-9) return;
    i2 += stof_of(1, 124) * stof_of(1, 124);
    v2 += stof_of(1, 127) * stof_of(1, 127);
    ++n;
  };
  const std::string log = run_loads(pages::kCaseA, 326.6, 0.2);
  ASSERT_EQ(n, 400) << log;
  const double i_rms = std::sqrt(i2 / n), v_rms = std::sqrt(v2 / n);
  ASSERT_GT(i_rms, 10.0);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    // Current 2 feeds phase a and current 1 phase b: an abc bus reads as
    // negative sequence.
    EXPECT_NEAR(k.f[p][57], i_rms, 0.01 * i_rms);
    EXPECT_LT(k.f[p][55], 0.01 * i_rms);
    EXPECT_NEAR(k.f[p][117], v_rms, 0.01 * v_rms);
    EXPECT_LT(k.f[p][115], 0.01 * v_rms);
    // The filters' inputs are the analysers' fundamentals.
    const int fund[6] = {35, 11, 28, 1, 42, 18};
    for (int m = 0; m < 6; ++m) EXPECT_EQ(k.f[p][49 + m], k.f[p][fund[m]]) << 49 + m;
    EXPECT_NEAR(fr[p][0], 50.0, 0.1);
    EXPECT_NEAR(fr[p][1], 50.0, 0.05);
    // Links: -Q, P, zero-, negative-, positive-sequence current.
    const double q = p == 0 ? k.f[p][122] : k.f[p][121];
    EXPECT_EQ(k.link[p][1], -q);
    EXPECT_EQ(k.link[p][2], k.f[p][123]);
    EXPECT_EQ(k.link[p][3], k.f[p][59]);
    EXPECT_EQ(k.link[p][4], k.f[p][57]);
    EXPECT_EQ(k.link[p][5], k.f[p][55]);
    EXPECT_GT(k.f[p][123], 1000.0);
  }
  // The three buses are alike: load_1 holds -Q, Q where the others hold Q, -Q.
  const double tol = 1e-9 * std::abs(k.f[1][121]);
  EXPECT_GT(std::abs(k.f[1][121]), 100.0);
  EXPECT_NEAR(k.f[0][121], k.f[1][122], tol);
  EXPECT_NEAR(k.f[0][122], k.f[1][121], tol);
  EXPECT_NEAR(k.f[2][121], k.f[1][121], tol);
}

TEST_F(LoadCase, VariantLoad1HoldsQThenMinusQ) {
  Kept k;
  pagetest::after_out = [&] { k.take(); };
  const std::string log = run_loads(pages::kCaseB, 326.6, 0.02);
  const double tol = 1e-9 * std::abs(k.f[1][121]);
  ASSERT_GT(std::abs(k.f[1][121]), 1.0) << log;
  EXPECT_NEAR(k.f[0][121], k.f[1][121], tol);
  EXPECT_NEAR(k.f[0][122], k.f[1][122], tol);
  EXPECT_EQ(k.link[0][1], k.f[0][122]);
}

TEST_F(LoadCase, DeadBusKeepsTheTrackersAtFiftyAndTheSequencesAtZero) {
  int steps = 0, moved = 0;
  pagetest::after_out = [&] {
    ++steps;
    for (int p = 0; p < 3; ++p) {
      moved += tracked(p, 0) != 50.0 || tracked(p, 1) != 50.0;
      for (int j : {55, 56, 57, 58, 59, 60, 115, 116, 117, 118, 119, 120})
        moved += stof_of(p, j) != 0.0;
      for (int j = 3; j <= 5; ++j) moved += link_of(p, j) != 0.0;
    }
  };
  const std::string log = run_loads(pages::kCaseA, 0.0, 0.1);
  ASSERT_EQ(steps, 2001) << log;
  EXPECT_EQ(moved, 0);
}

}  // namespace
