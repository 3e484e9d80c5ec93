// The switched-load pages Load1, L3 and Load4 with their breaker sub-pages,
// each fed by a source, read from fixture files and stepped by the run
// loop: the pre-insertion breaker's open interval and reclosing, and the
// single-phase breakers' times and reports.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "common/switched_loads.h"
#include "common/variants.h"
#include "components/sources.h"
#include "runctl/storage_checks.h"
#include "page_case.h"
#include "state/branches.h"
#include "state/e_s1.h"
#include "state/storage.h"
#include "state/telmav3.h"

namespace {

using pages::Pass;

constexpr double kDt = 50e-6;

class SwitchedCase : public pagetest::PageCase {
 protected:
  // The switched page first (its reported states are then storage::stori
  // 1 to 3 and, after preinsert33's four, its sub-pages' and its own),
  // then a 50 Hz source on its far nodes.
  std::string run_page(const pages::SwitchedPage& s, const char* map) {
    pagetest::top = [&s](const pages::CaseVariant&, Pass pass) {
      pages::switched_page(s, pass);
      const pages::PageCounts src{"Src", 0, 0, 0, 0, 3, 3};
      const pages::PageFrame page(pass, src);
      if (pass == Pass::dyn)
        korva_3phvsrc(page.ss(), page.branch(1), page.branch(2), page.branch(3), 0.0, 1, 326.6,
                      314.1592653589793, 0.0);
      page.finish();
    };
    return run("switched", map, pages::kCaseA);
  }
};

// The value a step series holds at the first step at or after t.
struct Series {
  std::vector<double> t;
  std::vector<std::vector<int>> v;
  int at(double when, int k) const {
    for (std::size_t n = 0; n < t.size(); ++n)
      if (t[n] >= when - 1e-9) return v[n][k];
    return -1;
  }
};

TEST_F(SwitchedCase, Load1OpensEachPhaseFullyAndReclosesThroughItsResistors) {
  Series s;
  std::vector<int> first;
  pagetest::after_dyn = [&] {
    s.t.push_back(e_s1::time);
    s.v.push_back({storage::stori(1), storage::stori(2), storage::stori(3), telmav3::stoi(5)});
    if (e_s1::firststep)
      for (int k = 8; k <= 13; ++k) first.push_back(storage::stori(k));
  };
  const std::string log = run_page(pages::kSwitchedLoad1, "load1.map");
  ASSERT_EQ(s.t.size(), 26001u) << log;

  // Own breakers in table order (branches 10, 12, 8, 9, 11, 7): open ones report 2.
  EXPECT_EQ(first, (std::vector<int>{0, 2, 0, 0, 2, 2}));

  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(s.at(0.32 - kDt, k), 0);
    // Main contact at its current zero, then the resistor contact: both
    // open within 25 ms, and the phase stays open until the reclosing.
    double full = 0.0;
    for (std::size_t n = 0; n < s.t.size() && s.t[n] < 0.45 - 1e-9; ++n) {
      if (s.v[n][k] == 2 && full == 0.0) full = s.t[n];
      if (full != 0.0) {
        ASSERT_EQ(s.v[n][k], 2) << s.t[n];
      }
    }
    EXPECT_GT(full, 0.32);
    EXPECT_LE(full, 0.345);
  }
  EXPECT_EQ(s.at(0.32, 3), 1);
  EXPECT_EQ(s.at(0.45, 3), 0);

  // Reclosing at 0.45 s: resistors A at once, B after 0.04 s, C after 0.8 s;
  // the main contacts after 0.05 s.
  struct Expect { double t; int a, b, c; };
  for (const Expect& e : {Expect{0.45 - kDt, 2, 2, 2}, Expect{0.45, 1, 2, 2},
                          Expect{0.49 - kDt, 1, 2, 2}, Expect{0.49 + kDt, 1, 1, 2},
                          Expect{0.50 - kDt, 1, 1, 2}, Expect{0.50 + kDt, 0, 0, 1},
                          Expect{1.25 - kDt, 0, 0, 1}, Expect{1.25 + kDt, 0, 0, 0}}) {
    EXPECT_EQ(s.at(e.t, 0), e.a) << e.t;
    EXPECT_EQ(s.at(e.t, 1), e.b) << e.t;
    EXPECT_EQ(s.at(e.t, 2), e.c) << e.t;
  }
}

TEST_F(SwitchedCase, SubPageBreakersSwitchAtTheirTimesAndReportBeforeTheOwnOnes) {
  struct Case {
    const pages::SwitchedPage* page;
    const char* map;
    std::size_t steps;
    int first_sub_branch, subs;
    double close_at, open_at;
    std::vector<int> first_reports;  // stori 8 on: the sub-pages', then the page's own
  };
  const Case cases[] = {
      {&pages::kSwitchedLoad4, "load4.map", 26001, 18, 2, 0.7, 0.85, {2, 2, 0, 2, 0, 0, 2}},
      {&pages::kSwitchedL3, "l3.map", 30001, 17, 4, 1.2, 1.35, {2, 2, 2, 2, 0, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    kv::reset_cursor_references();  // the pages differ in their configuration counts
    Series s;
    std::vector<int> first;
    pagetest::after_dyn = [&] {
      std::vector<int> row;
      for (int n = 0; n < c.subs; ++n) {
        const int br = c.first_sub_branch + n;
        const int open = branches::openbr(br, 1) ? 2 : 0;
        // The reported value follows the branch in every step.
        if (storage::stori(8 + n) != open) ADD_FAILURE() << e_s1::time << " branch " << br;
        row.push_back(open);
      }
      s.t.push_back(e_s1::time);
      s.v.push_back(row);
      if (e_s1::firststep)
        for (std::size_t k = 0; k < c.first_reports.size(); ++k)
          first.push_back(storage::stori(8 + static_cast<int>(k)));
    };
    const std::string log = run_page(*c.page, c.map);
    ASSERT_EQ(s.t.size(), c.steps) << log;
    EXPECT_EQ(first, c.first_reports);
    for (int n = 0; n < c.subs; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(s.at(c.close_at - kDt, n), 2);
      EXPECT_EQ(s.at(c.close_at + 1e-9, n), 0);
      EXPECT_EQ(s.at(c.open_at, n), 0);  // the open order waits for the current zero
      EXPECT_EQ(s.at(c.open_at + 0.012, n), 2);
      EXPECT_EQ(s.at(c.open_at + 0.1, n), 2);
    }
  }
}

}  // namespace
