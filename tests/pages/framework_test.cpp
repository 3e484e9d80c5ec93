// The idioms of the generated page code, and the page walk of droop_1 with
// its two LPF and of both UTSP_I1 pages through the reader and the run loop.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/droop_lpf.h"
#include "common/utsp.h"
#include "common/variants.h"
#include "page_case.h"
#include "state/e_s1.h"
#include "state/e_warn.h"
#include "state/telmav3.h"

namespace {

using pages::Pass;

// Guarded division is checked with exact equality. A quotient beyond the variant's limit is cut to
// that limit with its sign kept, and 0 / 0 gives 0. The limit depends on the variant: 1 / 1e-11
// stays 1e11 under kCaseA but becomes 1e10 under kCaseB.
TEST(PageIdioms, GuardedDivisionNearestIntegerAndTimedSignals) {
  struct Div { double a, b; const pages::CaseVariant* v; double want; };
  for (const Div& c : {Div{1, 0, &pages::kCaseA, 1e100}, Div{1, -1e-101, &pages::kCaseA, -1e100},
                       Div{1, 1e-100, &pages::kCaseA, 1e100}, Div{0, 0, &pages::kCaseA, 0.0},
                       Div{3, 2, &pages::kCaseA, 1.5}, Div{1, 1e-11, &pages::kCaseB, 1e10},
                       Div{1, 1e-11, &pages::kCaseA, 1e11}})
    EXPECT_EQ(pages::gdiv(c.a, c.b, *c.v), c.want) << c.a << " / " << c.b;

  // Halves round away from zero: 0.5 gives 1 and -1.5 gives -2.
  struct Near { double x; int want; };
  for (const Near& c : {Near{0.5, 1}, Near{-0.5, -1}, Near{0.49, 0}, Near{0.0, 0}, Near{-1.5, -2}})
    EXPECT_EQ(pages::nint(c.x), c.want) << c.x;

  // Initial 1, base 1; 0 from 0.0 s, back to 1 from 0.85 s.
  const bool tz = e_s1::timezero;
  // timed_signal gets no time argument, so the cases set the global clock. It is saved here and
  // put back after the loop; the checks between are EXPECT, which do not return early and skip the
  // restore.
  const double t = e_s1::time;
  struct Timed { bool timezero; double time; double want; };
  // At time zero the initial value holds although the first event is also at 0.0 s; the same time
  // with timezero off already gives 0. An event counts from its own instant (0.85 gives 1), and
  // the last one holds from then on.
  for (const Timed& c : {Timed{true, 0.0, 1.0}, Timed{false, 0.0, 0.0}, Timed{false, 0.5, 0.0},
                         Timed{false, 0.85, 1.0}, Timed{false, 2.0, 1.0}}) {
    e_s1::timezero = c.timezero;
    e_s1::time = c.time;
    EXPECT_EQ(pages::timed_signal(1.0, 1.0, {{0.0, 0.0}, {0.85, 1.0}}), c.want) << c.time;
  }
  e_s1::timezero = tz;
  e_s1::time = t;
}

// droop_1 and its filters as the top page's contents.
struct DroopRun {
  double q = 0.0, p = 0.0;
  // One entry per dynamics pass, with index 0 the time-zero pass.
  std::vector<double> f, v, t, p_filtered;
  int droop_call = 0, last_id1 = 0, last_id2 = 0;
  double lpf1_in = 0.0, lpf2_in = 0.0;
};

class DroopCase : public pagetest::PageCase {
 protected:
  // The callback keeps a reference to r, so r must outlive the run; inputs is copied and sets r's
  // q and p through its own captures.
  std::string run_droop(DroopRun& r, const pages::CaseVariant& var,
                        const std::function<void()>& inputs) {
    pagetest::top = [&r, inputs](const pages::CaseVariant& v, Pass pass) {
      switch (pass) {
        case Pass::dyn: {
          // The inputs come first so that droop_1 sees this step's values.
          inputs();
          double fr = 0.0, vr = 0.0;
          // Read before the call, because droop_1 and its filters move the counter on.
          r.droop_call = telmav3::ncall_no;
          pages::droop_1dyn(v, fr, vr, r.q, r.p);
          r.last_id1 = e_warn::comp_id1;
          r.last_id2 = e_warn::comp_id2;
          r.f.push_back(fr);
          r.v.push_back(vr);
          r.t.push_back(e_s1::time);
          r.p_filtered.push_back(telmav3::stof(5));  // droop_1 is first: its slot 5
          // droop_1 takes slots 1 to 20 and each filter three more, the second of which holds its
          // input: slot 22 for the first filter, 25 for the second.
          r.lpf1_in = telmav3::stof(20 + 2);        // the filters follow it
          r.lpf2_in = telmav3::stof(23 + 2);
          break;
        }
        case Pass::out: pages::droop_1out(v); break;
        case Pass::dyn_begin: pages::droop_1dyn_begin(v); break;
        case Pass::out_begin: pages::droop_1out_begin(v); break;
      }
      pagetest::passive("Net", 1, pass);
    };
    return run("droop", "droop.map", var);
  }
};

// With zero inputs the droop law gives 48 - (0 - 100000) * 1e-5 = 49 Hz and 400 - (0 - 400000) *
// 1e-4 = 440 V. At Q = 100000 and P = 400000 both corrections vanish, leaving 48 and 400 once the
// filters have settled.
TEST_F(DroopCase, ReferencesAtTimeZeroAndAtTheSetPoints) {
  DroopRun r;
  const std::string log = run_droop(r, pages::kCaseA, [&r] {
    r.q = e_s1::timezero ? 0.0 : 100000.0;
    r.p = e_s1::timezero ? 0.0 : 400000.0;
  });
  ASSERT_EQ(r.f.size(), 20001u) << log;
  EXPECT_EQ(r.f[0], 49.0);
  EXPECT_EQ(r.v[0], 440.0);
  EXPECT_NEAR(r.f.back(), 48.0, 1e-9);
  EXPECT_NEAR(r.v.back(), 400.0, 1e-9);
  // Station 1, droop_1 2, its filters 3 and 4; the first filter keeps P.
  EXPECT_EQ(r.droop_call, 2);
  EXPECT_EQ(r.last_id1, 4);
  EXPECT_EQ(r.last_id2, 1914229916);
  EXPECT_EQ(r.lpf1_in, 400000.0);
  EXPECT_EQ(r.lpf2_in, 100000.0);
}

// Two runs differ only in Q from 0.5 s on. Frequencies must match exactly before that, voltages
// throughout. The extra 50000 of Q lowers the settled frequency by 50000 * 1e-5 = 0.5, from 48 to
// 47.5.
TEST_F(DroopCase, AStepOfQMovesOnlyTheFrequency) {
  DroopRun a, b;
  run_droop(a, pages::kCaseA, [&a] { a.q = 100000.0; a.p = 400000.0; });
  run_droop(b, pages::kCaseA, [&b] { b.q = e_s1::time >= 0.5 ? 150000.0 : 100000.0; b.p = 400000.0; });
  ASSERT_EQ(a.f.size(), b.f.size());
  bool moved = false;
  for (std::size_t n = 0; n < a.f.size(); ++n) {
    ASSERT_EQ(a.v[n], b.v[n]) << a.t[n];
    if (a.t[n] < 0.5) ASSERT_EQ(a.f[n], b.f[n]) << a.t[n];
    else moved = moved || a.f[n] != b.f[n];
  }
  EXPECT_TRUE(moved);
  EXPECT_NEAR(b.f.back(), 47.5, 1e-6);
}

TEST_F(DroopCase, FilterCutOffOfTheVariant) {
  // A step of P from the first step on: the filtered P reaches 1 - 1/e of
  // the step one time constant 1 / (2 pi f) later.
  for (const pages::CaseVariant* v : {&pages::kCaseA, &pages::kCaseB, &pages::kCaseD}) {
    DroopRun r;
    run_droop(r, *v, [&r] { r.q = 0.0; r.p = e_s1::timezero ? 0.0 : 1000.0; });
    const double tau = 1.0 / (2.0 * 3.141592653589793 * v->lpf_hz);
    const std::size_t n = static_cast<std::size_t>(std::lround(tau / 50e-6));
    // Index 0 is the time-zero pass with P still 0, and the step first acts at index 1, so n steps
    // later is n + 1. The expected fraction is about 0.632; the tolerance covers rounding tau to
    // whole steps.
    EXPECT_NEAR(r.p_filtered[n + 1] / 1000.0, 1.0 - std::exp(-1.0), 5e-3) << v->lpf_hz;
  }
}

// Both UTSP_I1 pages fed the same error.
class UtspCase : public pagetest::PageCase {
 protected:
  struct Ports {
    double p1 = 0.0, e[3] = {}, p3[3] = {}, p4[3] = {}, p5[3] = {}, p6[3] = {}, p7[3] = {},
           p8[3] = {};
    // The view points into this object, which must therefore live through the utsp_dyn call.
    pages::UtspPorts view() { return {&p1, e, p3, p4, p5, p6, p7, p8}; }
    // Flattens the outputs and leaves out the input e. Index 0 is p1, then three values per port:
    // p3 at 1 to 3, and so on to p6 at 10 to 12 and p8 at 16 to 18.
    std::vector<double> all() const {
      std::vector<double> x{p1};
      for (const double* a : {p3, p4, p5, p6, p7, p8}) x.insert(x.end(), a, a + 3);
      return x;
    }
  };
  // run_both appends without clearing, so an index equals a step number only after a single call
  // per test.
  std::vector<std::vector<double>> one, two;

  void run_both(const double (&err)[3]) {
    pagetest::top = [this, err](const pages::CaseVariant& v, Pass pass) {
      for (int k = 0; k < 2; ++k) {
        const pages::UtspPage& u = k == 0 ? pages::kUtspI1_1 : pages::kUtspI1_2;
        switch (pass) {
          case Pass::dyn: {
            Ports ports;
            for (int j = 0; j < 3; ++j) ports.e[j] = err[j];
            pages::utsp_dyn(u, v, ports.view());
            (k == 0 ? one : two).push_back(ports.all());
            break;
          }
          case Pass::out: pages::utsp_out(u); break;
          case Pass::dyn_begin: pages::utsp_dyn_begin(u); break;
          case Pass::out_begin: pages::utsp_out_begin(u); break;
        }
      }
      pagetest::passive("Net", 1, pass);
    };
    run("utsp", "utsp.map", pages::kCaseA);
  }
};

// One step adds 2 pi * 50 * 30e-6 = 0.0094248 rad, so 2 pi lies 666.67 steps away. Step 666 is
// still below it, step 667 is recorded above it, and step 668 restarts at exactly 0 instead of
// carrying the excess over.
TEST_F(UtspCase, AnglesAdvanceAtFiftyHertzAndWrapToZero) {
  run_both({0.0, 0.0, 0.0});
  ASSERT_EQ(one.size(), 671u);
  for (const auto* out : {&one, &two}) {
    const std::vector<double>& z = out->front();
    EXPECT_EQ(z[0], 50.0);
    for (std::size_t j = 1; j < z.size(); ++j) EXPECT_EQ(z[j], 0.0) << j;
    const double step = 2 * 3.141592653589793 * 50 * 30e-6;
    for (int n = 1; n <= 667; ++n)
      for (int k = 0; k < 3; ++k)  // port 6: the three angles
        ASSERT_NEAR((*out)[n][10 + k], n * step, 1e-12) << n;
    EXPECT_LE((*out)[666][10], 6.283185307179586);
    EXPECT_GT((*out)[667][10], 6.283185307179586);
    for (int k = 0; k < 3; ++k) EXPECT_EQ((*out)[668][10 + k], 0.0);
  }
}

TEST_F(UtspCase, ThePagesAgreeAtTimeZeroAndDifferAfter) {
  run_both({0.1, -0.05, 0.02});
  ASSERT_EQ(one.size(), two.size());
  EXPECT_EQ(one[0], two[0]);
  // Whole output vectors are compared, so one differing element is enough.
  for (std::size_t n = 1; n < 5; ++n) EXPECT_NE(one[n], two[n]) << n;
}

}  // namespace
