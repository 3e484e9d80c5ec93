// Interpolated logic, timing and firing blocks.
#include "controls/interp_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "caseinput/case_files.h"
#include "support/block_driver.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;
using kv::InterpSignal;
using testsupport::BlockDriver;

// At 1 ms a 50 Hz carrier cycle takes 20 steps, so crossings fall at easily worked fractions of a
// step.
constexpr double kDt = 1e-3;

// Calls one block per step and returns its outputs, where entry i belongs to step i and the last
// entry to step last. The optional cfg runs in the section before the block's own, for blocks
// configured separately.
std::vector<InterpSignal> run(int last, const std::function<void(InterpSignal&)>& call,
                              const std::function<void()>& cfg = {}) {
  BlockDriver drv(kDt);
  std::vector<InterpSignal> out;
  drv.dsdyn_begin = cfg;
  drv.dsdyn = [&] {
    // The -99 preset is no valid output, so a block that leaves its value unwritten on some step
    // fails the comparisons.
    InterpSignal s{-99.0, -99.0};
    call(s);
    out.push_back(s);
  };
  drv.new_run(last);
  drv.finish();
  return out;
}

}  // namespace

// An event time counts back from the step at which the event is seen: 0.3 * kDt means 0.3 of a
// step earlier. Of the two rises, the one at 0.3 is therefore later than the one at 0.7, and it is
// the one that completes the AND.
TEST(XLGate, AndReportsTheLaterRiseAndStoresNothingWithoutChange) {
  BlockDriver drv(kDt);
  std::vector<InterpSignal> out;
  // The first nine entries are input values and the next nine their event times, so x[9] belongs
  // to x[0].
  double x[18] = {};
  drv.dsdyn = [&] {
    if (ctrl::iii == 2) {
      x[0] = x[1] = 1.0;
      x[9] = 0.3 * kDt;
      x[10] = 0.7 * kDt;
    } else {
      // The inputs stay at 1 after step 2, but their event times must go back to zero, since
      // nothing changes in the later steps.
      x[9] = x[10] = 0.0;
    }
    InterpSignal s;
    korva_xlgate(0, 2, x, s);
    out.push_back(s);
  };
  drv.new_run(4);
  drv.finish();
  EXPECT_EQ(out[1].value, 0.0);
  EXPECT_EQ(out[2].value, 1.0);
  EXPECT_DOUBLE_EQ(out[2].time, 0.3 * kDt);
  EXPECT_EQ(out[3].value, 1.0);
  // No change in this step, so no event time, although the output is still 1.
  EXPECT_EQ(out[3].time, 0.0);
  // The slots hold the output and both inputs.
  EXPECT_EQ(storage::stori(1), 1);
  EXPECT_EQ(storage::stori(2), 1);
  EXPECT_EQ(storage::stori(3), 1);
}

TEST(XLGate, OrAndExclusiveOr) {
  double x[18] = {1.0, 0.0, 0.0};
  x[9] = 0.4 * kDt;
  const auto o = run(0, [&](InterpSignal& s) { korva_xlgate(1, 3, x, s); });
  EXPECT_EQ(o[0].value, 1.0);
  EXPECT_DOUBLE_EQ(o[0].time, 0.4 * kDt);
  // x[0] and its event time are still set from the OR case, so two of the three inputs are now 1.
  x[1] = 1.0;
  x[10] = 0.2 * kDt;
  const auto e = run(0, [&](InterpSignal& s) { korva_xlgate(2, 3, x, s); });
  EXPECT_EQ(e[0].value, 0.0);  // two changes: parity even
}

TEST(XLGate, TooManyInputsStop) {
  double x[18] = {};
  // The exit check runs the block in a child process and matches its stderr, which is why stdout
  // is redirected there first.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        run(0, [&](InterpSignal& s) { korva_xlgate(0, 10, x, s); });
      },
      ended,
      "^" + literal(" ***ERROR** Number of inputs must be from 1 to 9\n") +
          "(.|\n)*by KORVA_XLGATE\n");
}

TEST(XFlip, ToggleHoldAndCopy) {
  // Clock rising every second step.
  auto clock = [] { return InterpSignal{ctrl::iii % 2 == 1 ? 1.0 : 0.0, 0.0}; };
  // With both inputs at 1 the flip-flop toggles at the clock's rises in steps 1, 3 and 5 and holds
  // in between.
  const auto jk = run(6, [&](InterpSignal& s) {
    korva_xflip(0, 1, 0, 0, {1, 0}, {1, 0}, clock(), s);
  });
  std::vector<double> v;
  for (auto& s : jk) v.push_back(s.value);
  EXPECT_EQ(v, (std::vector<double>{0, 1, 1, 0, 0, 1, 1}));
  // This one starts at 1 and both inputs leave it there; a toggle would show as 0 at step 1.
  const auto sr = run(4, [&](InterpSignal& s) {
    korva_xflip(1, 1, 1, 0, {1, 0}, {1, 0}, clock(), s);
  });
  for (auto& s : sr) EXPECT_EQ(s.value, 1.0);
  // D: A is copied at each edge, as it was before the edge.
  const auto d = run(6, [&](InterpSignal& s) {
    // A is 1 in steps 2 and 3 only. The edge at step 3 copies the 1 and the edge at step 5 copies
    // the 0, so the output follows A one step late.
    const double a = ctrl::iii >= 2 && ctrl::iii < 4 ? 1.0 : 0.0;
    korva_xflip(0, 1, 2, 0, {a, 0}, {0, 0}, clock(), s);
  });
  v.clear();
  for (auto& s : d) v.push_back(s.value);
  EXPECT_EQ(v, (std::vector<double>{0, 0, 0, 1, 1, 0, 0}));
  // Configured form, TYPE 3 with both set keeps the state.
  const auto t3 = run(
      4, [&](InterpSignal& s) { e_xflip1_exe({1, 0}, {1, 0}, clock(), s); },
      [] { e_xflip1_cfg(1, 3, 0, 1); });
  for (auto& s : t3) EXPECT_EQ(s.value, 1.0);
}

// The initial word 5 is binary 101, which sets stages 1 and 3. Each rising clock moves the bits
// one stage on and brings in the data input, here 0: 101 becomes 010 at step 1 and 001 at step 3.
// The stages' states lie four slots apart.
TEST(XShift, InitialBitsAndShifting) {
  BlockDriver drv(kDt);
  std::vector<std::vector<int>> stages;
  drv.dsdyn = [&] {
    InterpSignal s;
    const InterpSignal clk{ctrl::iii % 2 == 1 ? 1.0 : 0.0, 0.0};
    korva_xshift(3, 1, 0, 5, clk, {0.0, 0.0}, s);
    stages.push_back({storage::stori(1), storage::stori(5), storage::stori(9)});
  };
  drv.new_run(3);
  drv.finish();
  EXPECT_EQ(stages[0], (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(stages[1], (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(stages[3], (std::vector<int>{0, 0, 1}));
}

TEST(Timers, OnDelayMonostableTransitionAndHysteresis) {
  // On-delay with TD = 0 follows at once with the input's event time.
  const auto on = run(2, [&](InterpSignal& s) {
    korva_xondlay(1, 0.0, {ctrl::iii >= 1 ? 1.0 : 0.0, ctrl::iii == 1 ? 0.4 * kDt : 0.0}, s);
  });
  EXPECT_EQ(on[1].value, 1.0);
  EXPECT_DOUBLE_EQ(on[1].time, 0.4 * kDt);
  // On-delay of 2.5 steps: on in the third step after the rise.
  const auto od = run(6, [&](InterpSignal& s) {
    korva_xondlay(1, 2.5 * kDt, {ctrl::iii >= 1 ? 1.0 : 0.0, ctrl::iii == 1 ? 0.0 : 0.0}, s);
  });
  EXPECT_EQ(od[3].value, 0.0);
  // The delay ends at 1 + 2.5 = 3.5 steps, so step 4 is the first to show it, with an event time
  // of half a step.
  EXPECT_EQ(od[4].value, 1.0);
  EXPECT_NEAR(od[4].time, 0.5 * kDt, 1e-15);
  // Monostable 3 steps wide, triggered at step 2.
  const auto m = run(8, [&](InterpSignal& s) {
    // The trigger stays high from step 2 on, yet the pulse ends at step 5: it is the rise that
    // starts it, not the level.
    korva_xmstab(0, 3 * kDt, {ctrl::iii >= 2 ? 1.0 : 0.0, 0.0}, s);
  });
  std::vector<double> v;
  for (auto& s : m) v.push_back(s.value);
  EXPECT_EQ(v, (std::vector<double>{0, 0, 1, 1, 1, 0, 0, 0, 0}));
  const auto m0 = run(4, [&](InterpSignal& s) {
    korva_xmstab(1, 0.0, {ctrl::iii >= 2 ? 1.0 : 0.0, 0.0}, s);
  });
  for (auto& s : m0) EXPECT_EQ(s.value, 0.0);
  // Transition delay TON = 0 passes a rise at once.
  const auto tt = run(2, [&](InterpSignal& s) {
    korva_xttrans(0, 0.0, kDt, {ctrl::iii >= 1 ? 1.0 : 0.0, ctrl::iii == 1 ? 0.25 * kDt : 0.0}, s);
  });
  EXPECT_EQ(tt[1].value, 1.0);
  EXPECT_DOUBLE_EQ(tt[1].time, 0.25 * kDt);
  // Hysteresis buffer starting inside the band outputs INV.
  const auto hb = run(0, [&](InterpSignal& s) { korva_xhbuff(1, 1, 0.5, 1.0, 0.0, s); });
  EXPECT_EQ(hb[0].value, 1.0);
}

TEST(Firing, ItfpPulsesAtCrossingsNeverAtTimeZero) {
  // Triangle carrier between -1 and 1 at 50 Hz, reference 0.3.
  const auto carrier = [] {
    // ph is the position within the cycle: the carrier climbs from -1 to 1 over the first ten
    // steps and falls back over the next ten.
    const double ph = std::fmod(e_s1::time * 50.0, 1.0);
    return ph < 0.5 ? -1.0 + 4.0 * ph : 3.0 - 4.0 * ph;
  };
  // The rising carrier passes 0.3 at ph = 0.325, which is step 6.5, so the pulse starts at step 7
  // with an event time of half a step. The run covers five cycles, hence five starts; the falling
  // crossings at step 13.5 of each cycle give none.
  const auto p = run(100, [&](InterpSignal& s) {
    korva_itfp(1, 2 * kDt, 1.0, -1.0, carrier(), 0.3, s);
  });
  EXPECT_EQ(p[0].value, 0.0);
  int starts = 0;
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i].value == 1.0 && p[i - 1].value == 0.0) {
      ++starts;
      EXPECT_GE(p[i].time, kDt * 1e-5) << i;
    }
  }
  EXPECT_EQ(starts, 5);  // rising crossings only
  EXPECT_EQ(p[7].value, 1.0);
  EXPECT_NEAR(p[7].time, 0.5 * kDt, 1e-9);
  EXPECT_EQ(p[9].value, 1.0);
  EXPECT_EQ(p[10].value, 0.0);
}

TEST(Firing, BlpFindsACrossingAcrossTheCarrierTurn) {
  // The carrier peaks at HI half a step before step 3 and falls through the
  // reference a quarter step later: the detector alone sees no crossing.
  const double xs[] = {0.5, 0.7, 0.9, 0.9, 0.7};
  // The slope is 0.2 a step. From 0.9 the carrier needs half a step to reach 1.0 and a quarter
  // more to fall to 0.95, which leaves a quarter step before step 3. The run must end at step 4,
  // the last entry of xs.
  const auto z = run(4, [&](InterpSignal& s) { korva_blp(xs[ctrl::iii], 0.95, 1.0, -1.0, s); });
  for (int i : {0, 1, 2, 4}) EXPECT_EQ(z[i].value, 0.0) << i;
  EXPECT_EQ(z[3].value, 1.0);
  EXPECT_NEAR(z[3].time, 0.25 * kDt, 1e-12);
}

TEST(Firing, IgfpSwitchesOnAndOff) {
  const auto carrier = [] {
    const double ph = std::fmod(e_s1::time * 50.0, 1.0);
    return ph < 0.5 ? -1.0 + 4.0 * ph : 3.0 - 4.0 * ph;
  };
  // Switching on follows the rise through -0.5 at step 2.5, and switching off the fall through 0.5
  // at step 12.5. The rise through 0.5 at step 7.5 must not switch it off, so step 12 still reads
  // 1. The next cycle switches on again at step 22.5, seen at step 23.
  const auto g = run(24, [&](InterpSignal& s) {
    const double c = carrier();
    korva_igfp(1, 1.0, -1.0, c, -0.5, 0.5, c, s);
  });
  EXPECT_EQ(g[2].value, 0.0);
  EXPECT_EQ(g[3].value, 1.0);
  EXPECT_NEAR(g[3].time, 0.5 * kDt, 1e-9);
  EXPECT_EQ(g[12].value, 1.0);
  EXPECT_EQ(g[13].value, 0.0);
  EXPECT_NEAR(g[13].time, 0.5 * kDt, 1e-9);
  EXPECT_EQ(g[23].value, 1.0);
  // Disabled: off.
  const auto off = run(24, [&](InterpSignal& s) {
    const double c = carrier();
    korva_igfp(0, 1.0, -1.0, c, -0.5, 0.5, c, s);
  });
  for (const auto& s : off) EXPECT_EQ(s.value, 0.0);
}
