// Logic, timing and pulse blocks stepped through the block driver.
#include "controls/logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "state/e_s1.h"
#include "state/e_s2.h"
#include "support/block_driver.h"
#include "support/engine_state.h"

namespace {

using testsupport::StoreUse;
using Rows = std::vector<std::vector<double>>;  // the values a case records, per step

double now() { return e_s1::time; }

// Input sequence by step number, the last value held.
double seq(std::initializer_list<double> v) {
  // The list must not be empty, since the held value is read from just before its end. For example
  // seq({-1, 1}) gives -1 at step 0 and 1 from step 1 on.
  const auto i = static_cast<size_t>(ctrl::iii);
  return i < v.size() ? *(v.begin() + i) : *(v.end() - 1);
}

// One table row: `dyn` runs on each step and appends one entry to the rows, `check` looks at them
// after the run is finished, and `begin` is an optional hook that can seed storage beforehand.
// `use` is the storage the blocks in `dyn` must claim between them.
struct Case {
  const char* name;
  double dt;
  int last;
  StoreUse use;
  std::function<void(Rows&)> dyn;
  std::function<void(const Rows&, double dt)> check;
  std::function<void()> begin = nullptr;
};

TEST(LogicBlocks, StepByStepThroughTheDriver) {
  const Case cases[] = {
      {"korva_zcd", 1e-3, 5, {.stor = 1},
       [](Rows& r) {
         kv::InterpSignal d;
         // From 3 to -1 the zero lies three quarters into the step, leaving 0.25 * dt to its end;
         // from -1 to 3 it leaves 0.75 * dt. Arriving at 0 in step 4 is the rise, with time 0, so
         // going on to 1 in step 5 is no second one.
         korva_zcd(seq({3, -1, 3, -1, 0, 1}), d);
         r.push_back({d.value, d.time});
       },
       [](const Rows& r, double dt) {
         const std::vector<std::vector<double>> want = {
             {0, 0}, {-1, 0.25 * dt}, {1, 0.75 * dt}, {-1, 0.25 * dt}, {1, 0}, {0, 0}};
         for (size_t i = 0; i < want.size(); ++i) {
           EXPECT_EQ(r[i][0], want[i][0]) << "step " << i;
           EXPECT_NEAR(r[i][1], want[i][1], 1e-18) << "step " << i;
         }
       },
       [] { e_s2::stor(1) = -1.0; }},  // a crossing on the time-zero step is not one
      {"korva_sonon width 0, and a crossing at the step end", 1e-3, 5, {.stor = 2, .storf = 4},
       [](Rows& r) {
         kv::InterpSignal a, b;
         // A width of 0 still gives a pulse of one step. Input `a` rises at steps 2 and 5, and its
         // fall at step 4 triggers nothing.
         korva_sonon(seq({-1, -1, 1, 1, -1, 1}), 0.0, 0.0, 1, a);
         korva_sonon(seq({-1, 0}), 0.0, 0.0, 1, b);
         r.push_back({a.value, a.time, b.value, b.time});
       },
       [](const Rows& r, double dt) {
         const double level[] = {0, 0, 1, 0, 0, 1};
         for (int i = 0; i <= 5; ++i) EXPECT_EQ(r[i][0], level[i]) << "step " << i;
         EXPECT_NEAR(r[2][1], 0.5 * dt, 1e-18);
         EXPECT_EQ(r[3][1], 0.0);
         EXPECT_EQ(r[1][2], 1.0);
         // A crossing that lands on the step's end is reported with a small nonzero time, 1e-5 of
         // a step, not with 0.
         EXPECT_NEAR(r[1][3], 1e-5 * dt, 1e-20);
       }},
      {"korva_sonon disabled, and a pulse of three steps", 1e-3, 7, {.stor = 2, .storf = 4},
       [](Rows& r) {
         kv::InterpSignal a, b;
         // The same kind of rise as in the previous case, but with the enable argument 0, so
         // neither a level nor a time may come out.
         korva_sonon(seq({-1, 1}), 0.0, 0.0, 0, a);
         korva_sonon(seq({-1, -1, 1}), 0.5, 2.5e-3, 1, b);  // crosses 0.5 in step 2
         r.push_back({a.value, a.time, b.value});
       },
       [](const Rows& r, double) {
         EXPECT_EQ(r[1][0], 0.0);
         EXPECT_EQ(r[1][1], 0.0);
         // From -1 to 1 the level 0.5 is met at 1.75 ms. A 2.5 ms pulse from there ends at 4.25
         // ms, so steps 2, 3 and 4 are high.
         const double level[] = {0, 0, 1, 1, 1, 0, 0, 0};
         for (int i = 0; i <= 7; ++i) EXPECT_EQ(r[i][2], level[i]) << "step " << i;
       }},
      {"korva_binon set and reset in one step", 1e-3, 4, {.stor = 2, .storf = 1},
       [](Rows& r) {
         kv::InterpSignal d;
         // In step 3 both inputs cross. The set input does so halfway and the reset input a
         // quarter into the step, so the reset wins even though the set crossing is the later one.
         korva_binon(seq({-1, 1, -1, 1, 1}), 0.0, seq({-1, -1, -1, 3, 3}), 0.0, 1, d);
         r.push_back({d.value, d.time});
       },
       [](const Rows& r, double dt) {
         EXPECT_EQ(r[1][0], 1.0);
         EXPECT_NEAR(r[1][1], 0.5 * dt, 1e-18);
         // On a step without a crossing the level is held and the time goes back to 0.
         EXPECT_EQ(r[2][0], 1.0);
         EXPECT_EQ(r[2][1], 0.0);
         EXPECT_EQ(r[3][0], 0.0);  // the reset wins, with its own time
         EXPECT_NEAR(r[3][1], 0.75 * dt, 1e-18);
         EXPECT_EQ(r[4][0], 0.0);
       }},
      {"latck2 SET and RESET together hold Q over a clock edge", 1e-3, 4, {.stor = 2},
       [](Rows& r) {
         // Q and QBAR are fresh locals set to -1 on each step, so a held level has to come from
         // the block's own storage and not from the arguments.
         int q = -1, qbar = -1;
         const int i = ctrl::iii;
         const int s[] = {0, 1, 0, 1, 0}, rr[] = {0, 0, 0, 0, 1}, set[] = {0, 1, 0, 0, 1},
                   reset[] = {1, 1, 0, 0, 1}, clk[] = {0, 1, 0, 1, 0};
         latck2(s[i], rr[i], set[i], reset[i], clk[i], q, qbar);
         r.push_back({double(q), double(qbar)});
       },
       [](const Rows& r, double) {
         // RESET clears Q at step 0. At step 1 the clock rises with S at 1, but SET and RESET are
         // both on and Q stays 0. At step 3 the same edge without them sets Q, and at step 4 both
         // are on again and the 1 is held.
         const double q[] = {0, 0, 0, 1, 1};
         for (int i = 0; i <= 4; ++i) {
           EXPECT_EQ(r[i][0], q[i]) << "step " << i;
           EXPECT_EQ(r[i][1], 1 - q[i]) << "step " << i;
         }
       }},
      {"itimr3 INIT 0 with UP held", 1e-3, 40, {.stor = 3},
       [](Rows& r) { r.push_back({double(itimr3(1, 0, 0.0105, 0.02, 0)), e_s2::stor(3)}); },
       [](const Rows& r, double dt) {
         // The second recorded value is the block's stored count, which must stay between -8 and
         // 11 and end at 11.
         int first = -1;
         for (size_t i = 0; i < r.size(); ++i) {
           if (first < 0 && r[i][0] == 1.0) first = static_cast<int>(i);
           EXPECT_LE(r[i][1], 11.0);
           EXPECT_GE(r[i][1], -8.0);
         }
         // This must stop the check when the output did not rise, because `first` is then -1 and
         // is used as an index below.
         ASSERT_GE(first, 1);
         EXPECT_NEAR(first * dt, 0.0105, dt);
         for (size_t i = first; i < r.size(); ++i) EXPECT_EQ(r[i][0], 1.0);
         EXPECT_EQ(r.back()[1], 11.0);
       }},
      {"t2m3 INIT 1 with OFF for one step", 1e-3, 12, {.stori = 1, .storf = 1},
       [](Rows& r) {
         int out = -1;
         t2m3(0, ctrl::iii == 3 ? 1 : 0, 0.004, 0.0052, 1, out);
         r.push_back({double(out)});
       },
       [](const Rows& r, double dt) {
         int fall = -1;
         for (size_t i = 0; i < r.size(); ++i)
           if (fall < 0 && r[i][0] == 0.0) fall = static_cast<int>(i);
         for (int i = 0; i < fall; ++i) EXPECT_EQ(r[i][0], 1.0) << "step " << i;
         // OFF comes at step 3 for one step only, and the output falls at the step nearest to 5.2
         // ms later, which is step 8. If it did not fall, `fall` is -1 and this comparison fails.
         EXPECT_NEAR((fall - 3) * dt, 0.0052, 0.5 * dt);
         for (size_t i = fall; i < r.size(); ++i) EXPECT_EQ(r[i][0], 0.0) << "step " << i;
       }},
      {"t2m3 INIT 0, ON after TON", 1e-3, 10, {.stori = 1, .storf = 1},
       [](Rows& r) {
         int out = -1;
         // A single step of ON at step 2 is enough: after 3 ms the output goes to 1 at step 5 and
         // stays there.
         t2m3(ctrl::iii == 2 ? 1 : 0, 0, 0.003, 0.001, 0, out);
         r.push_back({double(out)});
       },
       [](const Rows& r, double) {
         const double want[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
         for (int i = 0; i <= 10; ++i) EXPECT_EQ(r[i][0], want[i]) << "step " << i;
       }},
      {"delax 4 samples over 1 s; N 0 runs with one", 0.0625, 32, {.stor = 9},
       [](Rows& r) {
         // The step of 0.0625 s is an exact binary fraction, so the sampled times can be compared
         // with exact equality. Four samples over 1 s mean one every 0.25 s, or every fourth step.
         const double y = delax(1.0, 4, now());
         const double y1 = delax(0.5, 0, now());
         r.push_back({y, y1});
       },
       [](const Rows& r, double) {
         // At t = 2: samples 2.0 .. 1.0 in slots 2 .. 6; the output was 0.75.
         for (int j = 2; j <= 6; ++j) EXPECT_EQ(e_s2::stor(j), 2.0 - 0.25 * (j - 2)) << j;
         // The output is one sampling interval older than the oldest sample still stored: 0.75
         // against 1.0 here, and 1.0 against 1.5 for the second block.
         EXPECT_EQ(r.back()[0], 0.75);
         EXPECT_EQ(e_s2::stor(8), 2.0);  // one sample every 0.5 s, delayed 0.5 .. 1 s
         EXPECT_EQ(e_s2::stor(9), 1.5);
         EXPECT_EQ(r.back()[1], 1.0);
       }},
      {"mono2 of 3 steps, mono3 on a rising edge", 0.25, 9, {.stor = 5},
       [](Rows& r) {
         // 0.75 s is three steps. The first block is triggered by one step of input at step 2; the
         // second sees its input rise at step 3 and stay on, which must not prolong or repeat the
         // pulse.
         const int a = mono2(ctrl::iii == 2 ? 1 : 0, 0.75);
         const int b = mono3(static_cast<int>(seq({0, 0, 0, 1, 1, 1, 1, 1, 1, 0})), 0.75);
         r.push_back({double(a), double(b)});
       },
       [](const Rows& r, double) {
         const double a[] = {0, 0, 1, 1, 1, 0, 0, 0, 0, 0}, b[] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0};
         for (int i = 0; i <= 9; ++i) {
           EXPECT_EQ(r[i][0], a[i]) << "step " << i;
           EXPECT_EQ(r[i][1], b[i]) << "step " << i;
         }
       }},
      {"itimr1 with RUN held", 0.25, 6, {.stor = 1},
       [](Rows& r) { r.push_back({double(itimr1(ctrl::iii >= 1 ? 1 : 0, 0.75))}); },
       [](const Rows& r, double) {
         // RUN appears at step 1 and that step counts, so the third step with RUN on, step 3,
         // completes the 0.75 s.
         const double want[] = {0, 0, 0, 1, 1, 1, 1};
         for (int i = 0; i <= 6; ++i) EXPECT_EQ(r[i][0], want[i]) << "step " << i;
       }},
      {"grp2 limited trapezoidal lag", 1e-3, 30, {.stor = 2},
       [](Rows& r) { r.push_back({grp2(1.0, 0.01, -1.0, 0.5)}); },
       [](const Rows& r, double dt) {
         // Step 0 takes the earlier input and output as zero: 0.0005 / 0.0105 is about 0.048. Step
         // 1 then has a full trapezoid and gives about 0.138. Without the limit the lag would go
         // on toward 1, so the last value must be exactly 0.5.
         EXPECT_NEAR(r[0][0], 0.5 * dt / (0.01 + 0.5 * dt), 1e-15);
         EXPECT_NEAR(r[1][0], ((0.01 - 0.5 * dt) * r[0][0] + 2.0 * 0.5 * dt) / (0.01 + 0.5 * dt),
                     1e-15);
         EXPECT_EQ(r.back()[0], 0.5);
       }},
      {"phd3 of a current lagging 30 degrees", 50e-6, 4000, {.stor = 3},
       [](Rows& r) {
         const double w = 2 * 3.141592653589793 * 50, t = now();
         double lead = 0.0;
         phd3(std::sin(w * t), std::sin(w * t - 0.5235987755982988), lead);
         r.push_back({lead});
       },
       [](const Rows& r, double) {
         // 2000 steps of 50 us are five whole 50 Hz periods. Of each half period of 180 degrees
         // the lag covers 30, which is one sixth, and the tolerance allows about one step per half
         // period.
         double sum = 0.0;  // the last 100 Hz periods: +1 for a sixth of the time
         for (size_t i = r.size() - 2000; i < r.size(); ++i) {
           EXPECT_GE(r[i][0], 0.0);
           sum += r[i][0];
         }
         EXPECT_NEAR(sum / 2000, 1.0 / 6.0, 0.005);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new driver for each case keeps the storage count and the step number of one case out of
    // the next.
    testsupport::BlockDriver drv(c.dt);
    Rows rows;
    drv.dsdyn_begin = c.begin;
    drv.dsdyn = [&] { c.dyn(rows); };
    drv.new_run(c.last);
    drv.finish();
    EXPECT_EQ(drv.first_use(), c.use);
    // The checks index the rows directly, so a wrong count has to stop here. It ends the whole
    // test, and the cases after it are not run.
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.last + 1));
    c.check(rows, c.dt);
  }
}

TEST(LogicBlocks, PhaseDetectorSignFollowsTheLeadingWave) {
  testsupport::BlockDriver drv(50e-6);
  double sum = 0.0;
  drv.dsdyn = [&] {
    const double w = 2 * 3.141592653589793 * 50, t = now();
    double d = 0.0;
    phd3(std::sin(w * t - 0.5235987755982988), std::sin(w * t), d);  // B leads
    // Steps 2001 to 4000 are summed, exactly the 2000 samples the mean is divided by, after the
    // start of the run has passed.
    if (ctrl::iii > 2000) sum += d;
  };
  drv.new_run(4000);
  drv.finish();
  EXPECT_NEAR(sum / 2000, -1.0 / 6.0, 0.005);
}

TEST(LogicBlocks, PureLogic) {
  struct Case {
    int a, b, c, d, xnor_ab, and2or_abcd;
  };
  // Inputs of -1 count as true, so xnor(-1, 0) is 0 and the pair -1, -1 gives 1 from and2or. The
  // last function is 1 when a and b are both true or c and d are.
  for (const Case& c : {Case{0, 0, 0, 0, 1, 0}, Case{1, 1, 0, 0, 1, 1}, Case{-1, 0, 0, 0, 0, 0},
                        Case{1, 0, 1, 1, 0, 1}, Case{0, 1, 1, 0, 0, 0}, Case{-1, -1, 0, 0, 0, 1}}) {
    EXPECT_EQ(xnor(c.a, c.b), c.xnor_ab) << c.a << " " << c.b;
    EXPECT_EQ(and2or(c.a, c.b, c.c, c.d), c.and2or_abcd) << c.a << c.b << c.c << c.d;
  }
}

TEST(LogicBlocks, OlderEntryPointsPrintTheirNoticeAndForward) {
  testsupport::BlockDriver drv(1e-3);
  std::vector<double> level, when;
  std::vector<int> dir;
  drv.dsdyn = [&] {
    double t1 = -1, t2 = -1, t3 = -1;
    level.push_back(sonon3(seq({-1, 1}), 0.0, 1, t1));
    level.push_back(binon3(seq({-1, 1}), -1.0, 1, t2));
    dir.push_back(izcd1(seq({-1, 3}), t3));
    // Three times are stored per step, so when[3] to when[5] belong to step 1.
    when.insert(when.end(), {t1, t2, t3});
  };
  drv.new_run(1);
  // The capture opens between new_run and finish, so the notices of both steps have to come out
  // after this point.
  testsupport::CaptureStdout out;
  drv.finish();
  // The old entry points must claim what the blocks they forward to claim: 1 + 2 + 1 in stor and 2
  // + 1 + 0 in storf.
  EXPECT_EQ(drv.first_use(), (StoreUse{.stor = 4, .storf = 3}));
  const std::string notices =
      " Obsolete Function: SONON3\n   Use Subroutine KORVA_SONON instead.\n"
      " Obsolete Function: BINON3\n   Use Subroutine KORVA_BINON instead.\n"
      " Obsolete Function: IZCD1\n   Use Subroutine KORVA_ZCD instead.\n";
  EXPECT_EQ(out.text(), notices + notices);
  EXPECT_EQ(level, (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(dir, (std::vector<int>{0, 1}));
  EXPECT_NEAR(when[3], 0.5e-3, 1e-18);
  EXPECT_NEAR(when[4], 0.5e-3, 1e-18);
  EXPECT_NEAR(when[5], 0.75e-3, 1e-18);
}

}  // namespace
