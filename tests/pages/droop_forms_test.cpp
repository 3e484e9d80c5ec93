// The droop_1 forms of case_b/case_c (four filtered terms) and case_d
// (frequency from P, voltage from Q at 50 Hz) through the reader and the run
// loop, against the droop law recomputed from the filtered values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/droop_lpf.h"
#include "common/variants.h"
#include "page_case.h"
#include "state/e_s1.h"
#include "state/e_warn.h"
#include "state/telmav3.h"

namespace {

using pages::Pass;

struct Record {
  double q = 0.0, p = 0.0;
  std::vector<double> f, v, t, ps, qs;  // references, time and inputs of each step
  std::vector<std::vector<double>> slots;  // real page-store slots 1 .. 40 after each call
  int last_call = 0;
};

class DroopForms : public pagetest::PageCase {
 protected:
  std::string run_droop(Record& r, const pages::CaseVariant& var, const std::string& map,
                        const std::function<void(Record&)>& inputs) {
    pagetest::top = [&r, inputs](const pages::CaseVariant& v, Pass pass) {
      switch (pass) {
        case Pass::dyn: {
          inputs(r);
          double fr = 0.0, vr = 0.0;
          pages::droop_1dyn(v, fr, vr, r.q, r.p);
          r.last_call = e_warn::comp_id1;
          r.f.push_back(fr);
          r.v.push_back(vr);
          r.t.push_back(e_s1::time);
          r.ps.push_back(r.p);
          r.qs.push_back(r.q);
          std::vector<double> s(41, 0.0);
          const int n = std::min(40, telmav3::stof.extent(1));
          for (int k = 1; k <= n; ++k) s[k] = telmav3::stof(k);  // droop_1 is first: base 0
          r.slots.push_back(s);
          break;
        }
        case Pass::out: pages::droop_1out(v); break;
        case Pass::dyn_begin: pages::droop_1dyn_begin(v); break;
        case Pass::out_begin: pages::droop_1out_begin(v); break;
      }
      pagetest::passive("Net", 1, pass);
    };
    return run("droop_forms", map, var);
  }
};

// P and Q that move in every step, so that every term is at work.
void moving(Record& r) {
  const double t = e_s1::time;
  r.p = 400000.0 + 150000.0 * std::sin(2 * 3.141592653589793 * 3.0 * t) + 20000.0 * t;
  r.q = 100000.0 - 60000.0 * std::cos(2 * 3.141592653589793 * 5.0 * t);
}

TEST_F(DroopForms, TimeZeroAndSetPoints) {
  struct Case {
    const pages::CaseVariant* v;
    const char* map;
    double f0, v0, f_set, v_set;
    int last_call;  // Station 1, droop_1 2, then its filters
  };
  for (const Case& c : {Case{&pages::kCaseB, "droop_b.map", 49.0, 440.0, 48.0, 400.0, 6},
                        Case{&pages::kCaseC, "droop_b.map", 49.0, 440.0, 48.0, 400.0, 6},
                        Case{&pages::kCaseD, "droop_d.map", 50.24, 420.0, 50.0, 400.0, 4}}) {
    Record r;
    const std::string log = run_droop(r, *c.v, c.map, [](Record& x) {
      x.q = e_s1::timezero ? 0.0 : 100000.0;
      x.p = e_s1::timezero ? 0.0 : 400000.0;
    });
    ASSERT_EQ(r.f.size(), 10001u) << c.map << "\n" << log;
    EXPECT_EQ(r.f[0], c.f0) << c.map;
    EXPECT_EQ(r.v[0], c.v0) << c.map;
    EXPECT_NEAR(r.f.back(), c.f_set, 1e-9) << c.map;
    EXPECT_NEAR(r.v.back(), c.v_set, 1e-9) << c.map;
    EXPECT_EQ(r.last_call, c.last_call) << c.map;
    TearDown();
    SetUp();
  }
}

TEST_F(DroopForms, FourFilteredTermsOfCaseB) {
  Record r;
  const std::string log = run_droop(r, pages::kCaseB, "droop_b.map", moving);
  ASSERT_EQ(r.f.size(), 10001u) << log;
  const double dt = 50e-6;
  for (std::size_t n = 1; n < r.f.size(); ++n) {
    const auto& s = r.slots[n];
    const auto& b = r.slots[n - 1];
    // F1 = s6 and F3 = s5 filter P, F2 = s8 and F4 = s7 filter Q.
    const double d_f = 0.018 * 7e-5 * (s[7] - b[7]) / dt;
    const double d_v = 0.018 * 5e-4 * (s[5] - b[5]) / dt;
    ASSERT_NEAR(r.f[n], (48.0 - d_f) - (s[8] - 100000.0) * 1e-5, 1e-9) << r.t[n];
    ASSERT_NEAR(r.v[n], (400.0 - d_v) - (s[6] - 400000.0) * 1e-4, 1e-9) << r.t[n];
    ASSERT_EQ(s[12], r.f[n]);
    ASSERT_EQ(s[16], r.v[n]);
    ASSERT_NEAR(s[9], d_f, 1e-9) << r.t[n];
    ASSERT_NEAR(s[13], d_v, 1e-9) << r.t[n];
    // Filters 1 and 3 (P), 2 and 4 (Q): their own slots after droop_1's 22.
    ASSERT_EQ(s[22 + 2], r.ps[n]);
    ASSERT_EQ(s[25 + 2], r.qs[n]);
    ASSERT_EQ(s[28 + 2], r.ps[n]);
    ASSERT_EQ(s[31 + 2], r.qs[n]);
    ASSERT_EQ(s[6], s[22 + 3]);
    ASSERT_EQ(s[8], s[25 + 3]);
    ASSERT_EQ(s[5], s[28 + 3]);
    ASSERT_EQ(s[7], s[31 + 3]);
    ASSERT_EQ(s[1], 0.0);  // reserved
    ASSERT_EQ(s[2], 0.0);
  }
  // Two filters of one input at one cut-off agree.
  EXPECT_EQ(r.slots.back()[5], r.slots.back()[6]);
}

TEST_F(DroopForms, FrequencyFromPAndVoltageFromQInCaseD) {
  Record r;
  const std::string log = run_droop(r, pages::kCaseD, "droop_d.map", moving);
  ASSERT_EQ(r.f.size(), 10001u) << log;
  const double dt = 50e-6;
  for (std::size_t n = 1; n < r.f.size(); ++n) {
    const auto& s = r.slots[n];
    const auto& b = r.slots[n - 1];
    // F1 = s5 filters P, F2 = s6 filters Q.
    const double d_f = 0.001 * 5e-6 * (s[5] - b[5]) / dt;
    const double d_v = 0.001 * 5e-5 * (s[6] - b[6]) / dt;
    ASSERT_NEAR(r.f[n], (50.0 - d_f) - (s[5] - 400000.0) * 6e-7, 1e-9) << r.t[n];
    ASSERT_NEAR(r.v[n], (400.0 - d_v) - (s[6] - 100000.0) * 2e-4, 1e-9) << r.t[n];
    ASSERT_EQ(s[14], r.f[n]);
    ASSERT_EQ(s[10], r.v[n]);
    ASSERT_NEAR(s[11], d_f, 1e-9) << r.t[n];
    ASSERT_NEAR(s[7], d_v, 1e-9) << r.t[n];
    ASSERT_EQ(s[20 + 2], r.ps[n]);
    ASSERT_EQ(s[23 + 2], r.qs[n]);
    ASSERT_EQ(s[1], 0.0);
  }
}

TEST_F(DroopForms, AStepOfQMovesOneReferenceOnly) {
  // case_b: Q drives the frequency; case_d: Q drives the voltage.
  struct Case {
    const pages::CaseVariant* v;
    const char* map;
    bool frequency_moves;
    double settled;
  };
  for (const Case& c : {Case{&pages::kCaseB, "droop_b.map", true, 47.5},
                        Case{&pages::kCaseD, "droop_d.map", false, 390.0}}) {
    Record a, b;
    run_droop(a, *c.v, c.map, [](Record& x) { x.q = 100000.0; x.p = 400000.0; });
    TearDown();
    SetUp();
    run_droop(b, *c.v, c.map, [](Record& x) {
      x.q = e_s1::time >= 0.1 ? 150000.0 : 100000.0;
      x.p = 400000.0;
    });
    ASSERT_EQ(a.f.size(), b.f.size()) << c.map;
    const std::vector<double>& moved_a = c.frequency_moves ? a.f : a.v;
    const std::vector<double>& moved_b = c.frequency_moves ? b.f : b.v;
    const std::vector<double>& still_a = c.frequency_moves ? a.v : a.f;
    const std::vector<double>& still_b = c.frequency_moves ? b.v : b.f;
    for (std::size_t n = 0; n < a.f.size(); ++n) {
      ASSERT_EQ(still_a[n], still_b[n]) << c.map << " " << a.t[n];
      if (a.t[n] < 0.1) {
        ASSERT_EQ(moved_a[n], moved_b[n]) << c.map << " " << a.t[n];
      }
    }
    EXPECT_NEAR(moved_b.back(), c.settled, 1e-6) << c.map;
    TearDown();
    SetUp();
  }
}

}  // namespace
