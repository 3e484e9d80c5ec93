// The pacing of the permanent-magnet machines' interface watches, fed |D|
// level by level: a level L is |D| = 4^L * 2^-80.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "machines/interface_watch.h"
#include "state/e_s1.h"

namespace {

using kv::machines::InterfaceCount;
using kv::machines::InterfaceStep;

// dq_induction: an induction machine's d/q currents (a start draws several
// times its rated currents).
enum class Quantity { zero_sequence, dq, dq_induction };

// Level 0 of the zero sequence lies at 2^-80, of the d/q currents at 2^-30.
double at_level(Quantity q, int level) {
  return std::ldexp(1.0, (q == Quantity::zero_sequence ? -80 : -30) + 2 * level);
}

// Feeds the level of step n (from 1) to one watch until it ends or `steps`
// have passed; the step it ended at, 0 if none. The speed of step n is
// `speed` (1 pu where none is given); `driven` multiplies |D| by its cube,
// as a run-up drives the zero sequence (and by 2, to the middle of its
// level, where the rounding of the cube does not move it).
long first_end(Quantity q, const std::function<int(long)>& level, long steps, double slot = 0.0,
               const std::function<double(long)>& speed = {}, bool driven = false) {
  e_s1::delt = 1e-5;
  for (long n = 1; n <= steps; ++n) {
    e_s1::time = static_cast<double>(n) * e_s1::delt;
    const double w = speed ? speed(n) : 1.0;
    const double d = at_level(q, level(n)) * (driven ? 2.0 * w * w * w : 1.0);
    // |D| = |x(n-1) y(n) - x(n) y(n-1)| with x(n-1) = 1 and x(n) = 0.
    const InterfaceStep s = q == Quantity::zero_sequence
                                ? InterfaceStep{1.0, 0.0, 0.0, d, 0.0, 0.0, 0.0, 0.0, w}
                                : InterfaceStep{0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, d, w, q == Quantity::dq};
    const InterfaceCount c = kv::machines::count_interface(slot, s);
    EXPECT_TRUE(std::isfinite(slot)) << n;  // a snapshot writes it as a number
    if ((q == Quantity::zero_sequence ? c.zero : c.dq).levels > 0) return n;
  }
  return 0;
}

// A staircase from level 10: one level up every `per` steps, the first at
// step 1.
std::function<int(long)> stairs(long per) {
  return [per](long n) { return 10 + static_cast<int>((n - 1) / per); };
}

// The levels of rises of the given lengths in steps from level `from`,
// then rises of `then`.
std::function<int(long)> rises(std::vector<long> lengths, long then, int from = 10) {
  return [lengths, then, from](long n) {
    long at = 1;
    int level = from;
    for (const long l : lengths) {
      if (n < at + l) return level;
      at += l;
      ++level;
    }
    return level + static_cast<int>((n - at) / then);
  };
}

// A steady growth ends at the rise that completes the chain (4 rises of the
// zero sequence, 5 of the d/q currents), however slowly it grows: a rise
// each `per` steps, counted from the first level at step 1. Where a level
// takes fewer steps than the shortest rise (8 and 4), a rise spans two
// levels; a steady one of the zero sequence adds both to the chain, which
// ends at its third rise. From level 32 on, a zero-sequence rise of 32 steps
// or more within 1/32 of the last's pace adds two: the chain ends at the
// third rise. A steady d/q rise to level 16 or above adds two:
// from level 14 (a light load's runaway from its working point) the chain
// ends at the third rise. The d/q watch counts growth that doubles within
// 126 steps (a light load's runaway at a long step takes 72); slower growth
// is left to the zero sequence and the running bounds.
TEST(InterfaceWatch, SteadyGrowthEndsAtTheRiseThatCompletesTheChain) {
  struct Case {
    Quantity q;
    long per, steps, end;
    int from = 10;
  };
  for (const Case& c : {Case{Quantity::zero_sequence, 8, 100, 4 * 8 + 1},
                        Case{Quantity::zero_sequence, 7, 100, 3 * 14 + 1},
                        Case{Quantity::zero_sequence, 300, 2000, 4 * 300 + 1},
                        Case{Quantity::zero_sequence, 7500, 40000, 4 * 7500 + 1},
                        Case{Quantity::zero_sequence, 150000, 700000, 4 * 150000 + 1},
                        Case{Quantity::zero_sequence, 300, 2000, 3 * 300 + 1, 32},
                        Case{Quantity::zero_sequence, 32, 200, 3 * 32 + 1, 32},
                        Case{Quantity::zero_sequence, 31, 200, 4 * 31 + 1, 32},
                        Case{Quantity::dq, 4, 100, 5 * 4 + 1},
                        Case{Quantity::dq, 3, 100, 4 * 6 + 1},
                        Case{Quantity::dq, 13, 200, 5 * 13 + 1},
                        Case{Quantity::dq, 13, 200, 3 * 13 + 1, 14},
                        Case{Quantity::dq, 15, 200, 5 * 15 + 1},
                        Case{Quantity::dq, 72, 400, 5 * 72 + 1},
                        Case{Quantity::dq, 126, 700, 5 * 126 + 1},
                        Case{Quantity::dq, 127, 700, 0}}) {
    EXPECT_EQ(first_end(c.q, rises({}, c.per, c.from), c.steps), c.end)
        << (c.q == Quantity::dq ? "d/q " : "zero sequence ") << c.per << " from " << c.from;
  }
}

// Rises whose pace moves by more than 1/8 from the one before are not a
// steady growth: the chain starts again at such a rise. 72 steps after 64
// are within it, 75 are not; a pause of a level held 5 steps longer
// breaks a chain of 10-step rises, which starts again at the first rise
// after it (10 steps against 15) and, the pace having moved by a half,
// counts its next rise two and ends three rises later. The rise that
// would end a chain is taken within a half (2/3 to 3/2 times).
TEST(InterfaceWatch, APaceThatMovesStartsTheChainAgain) {
  struct Case {
    const char* what;
    std::vector<long> lengths;
    long then, end;
  };
  const Case cases[] = {
      {"64, then 72", {64}, 72, 64 + 3 * 72 + 1},
      {"64, then 75", {64}, 75, 64 + 4 * 75 + 1},
      {"72, then 64", {72}, 64, 72 + 3 * 64 + 1},
      {"75, then 64", {75}, 64, 75 + 4 * 64 + 1},
      {"a pause after two rises", {10, 10, 15}, 10, 35 + 3 * 10 + 1},
      // One rise short of the end, the last is taken within a half.
      {"three steady, then 80", {100, 100, 100, 80}, 1000000, 381},
      {"three steady, then 60", {100, 100, 100, 60}, 1000000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(first_end(Quantity::zero_sequence, rises(c.lengths, c.then), 2000), c.end) << c.what;
}

// A fall of two levels starts the count again from where it fell (a rise
// every 10 steps from there ends at the fourth); after a fall of one level
// the next rise is the one above the top, 21 steps on, which starts the
// chain again, at a pace moved by a half, so the third rise after it ends
// it; a dip of one level and back keeps it. A jump of two
// levels in a step (a switching) starts it again as well; where the growth
// runs at a level a step or faster, two levels in a step are its own pace.
TEST(InterfaceWatch, FallsAndJumps) {
  // Stairs of 10 steps from level 10 to level 13 (step 31), then `after`
  // from step 32 on.
  const auto then = [](const std::function<int(long)>& after) {
    return [after](long n) { return n < 32 ? 10 + static_cast<int>((n - 1) / 10) : after(n); };
  };
  const auto climb_from = [](int level) {
    return [level](long n) { return level + static_cast<int>((n - 32) / 10); };
  };
  const auto dip = [](long n) { return n == 32 ? 12 : 13 + static_cast<int>((n - 31) / 10); };
  struct Case {
    const char* what;
    std::function<int(long)> level;
    long end;
  };
  const Case cases[] = {
      {"straight on", stairs(10), 41},
      {"a fall of two levels", then(climb_from(11)), 72},
      {"a fall of one level", then(climb_from(12)), 82},
      {"a dip of one level for a step", then(dip), 41},
      {"a jump of two levels", then([](long n) { return 15 + static_cast<int>((n - 32) / 10); }), 72},
  };
  for (const Case& c : cases) EXPECT_EQ(first_end(Quantity::zero_sequence, c.level, 500), c.end) << c.what;
  // A level a step, with two in a step each twelfth step: once a first
  // rise has shown a level a step, the two-level steps count in the rises,
  // and the second rise of 8 levels completes the chain.
  EXPECT_EQ(first_end(Quantity::zero_sequence, [](long n) { return static_cast<int>(n + n / 12); }, 200), 16);
}

// A d/q rise to level 18 (|D| of 64: eight times the working point's
// currents) or above, steady and no slower than the last, adds four: a
// growth whose pace moves there (a fault's clearing, 8 steps a level, then
// 13) ends at the second rise of its new pace. So does one a little slower
// where the pace before moved by a half or more, either way (after a
// clearing at 300 us: 7, 7, 12, then 14 steps; it ran a rise on, to twice
// the small-step run's peak), and from level 17 one no slower (after a load
// rejection at 250 us: 12, then 19 and 19 steps). From level 12 the same
// rises end at the chain of five, a rise more; a power of the time, slower
// at every rise by less than a half, runs on (below).
TEST(InterfaceWatch, ADqPaceThatMovesAboveFourTimesTheWorkingPointEndsAtItsSecondRise) {
  struct Case {
    std::vector<long> lengths;
    long then;
    int from;
    long end;
  };
  const Case cases[] = {
      {{9, 8, 13}, 13, 14, 1 + 9 + 8 + 13 + 13},
      {{9, 8, 13}, 13, 12, 57},
      {{7, 7, 12, 14}, 12, 14, 1 + 7 + 7 + 12 + 14},
      {{12, 12, 7}, 8, 15, 1 + 12 + 12 + 7 + 8},
      {{12, 19}, 19, 14, 1 + 12 + 19 + 19},
      {{12, 19}, 19, 13, 1 + 12 + 19 + 19 + 19},
  };
  for (const Case& c : cases)
    EXPECT_EQ(first_end(Quantity::dq, rises(c.lengths, c.then, c.from), 400), c.end)
        << "from " << c.from << ", first rise " << c.lengths.front() << " steps";
}

// What a sound run does to |D| does not end it: a resonance building up (a
// current growing as the time, |D| as its square) and a start from rest
// (|D| of the zero sequence as the eighth power of the time, from rounding;
// steeper ones as well) take longer for each level than for the last. The
// d/q currents' area, judged a step more loosely, runs on up to the sixth
// power.
TEST(InterfaceWatch, GrowthSlowerEachLevelRunsOn) {
  struct Case {
    Quantity q;
    double power;
  };
  for (const Case& c : {Case{Quantity::zero_sequence, 2.0}, Case{Quantity::zero_sequence, 8.0},
                        Case{Quantity::zero_sequence, 16.0}, Case{Quantity::zero_sequence, 32.0},
                        Case{Quantity::dq, 2.0}, Case{Quantity::dq, 6.0}}) {
    const auto level = [&c](long n) {
      return static_cast<int>(std::floor(c.power * std::log(static_cast<double>(n)) / std::log(4.0)));
    };
    EXPECT_EQ(first_end(c.q, level, 300000), 0) << (c.q == Quantity::dq ? "d/q " : "zero sequence ") << c.power;
  }
}

// A power of the time rises a few steps slower at each level than at the
// last. Of the zero sequence (what a run-up drives, a resonance building
// up), paces of 4, 5, 7, 9 and 12 steps agree within the slack of the
// crossings, but two slower rises in a row break the chain, so it never
// completes (here up to 40 steps a level, then held); the same paces once
// steady, 8 steps a level from the fifth rise on (the shortest rise: the
// pace moves from 4.5 steps a level, so its second rise counts two), end
// it. The d/q watch
// counts such rises from level 12 on as any other, since a runaway of a
// light load slows as it grows; below it (a run-up from rest into a fault
// or a heavy load) they add nothing to the chain, where a steady pace
// from there still ends the run.
TEST(InterfaceWatch, RisesSlowingAtEveryLevelCompleteNoChainOfTheZeroSequence) {
  const std::vector<long> paces = {4, 5, 7, 9, 12, 16, 21, 28, 37};
  EXPECT_EQ(first_end(Quantity::zero_sequence, rises(paces, 1000000), 2000), 0);
  EXPECT_EQ(first_end(Quantity::zero_sequence, rises({4, 5, 7, 9}, 8), 200), 25 + 2 * 8 + 1);
  EXPECT_EQ(first_end(Quantity::dq, rises(paces, 1000000), 2000), 4 + 5 + 7 + 9 + 12 + 1);
  // From level 11: the first rise (to 12) counts.
  EXPECT_EQ(first_end(Quantity::dq, rises(paces, 1000000, 11), 2000), 4 + 5 + 7 + 9 + 12 + 1);
  // From level 2: the rises to levels 3-11 add nothing, the rest are too
  // slow to count.
  EXPECT_EQ(first_end(Quantity::dq, rises(paces, 1000000, 2), 2000), 0);
  EXPECT_EQ(first_end(Quantity::dq, rises({8, 9, 10, 11, 12, 13}, 4, 2), 2000), 63 + 5 * 4 + 1);
}

// An induction machine's short-circuit current falls near zero as its
// offset turns against its fading AC part and grows back as a power of the
// time, and a supply's return carries the rise on: from level 10, rises of
// 2 levels in 4 and in 6 steps, then 5 and 6 steps a level, each within
// the slack of the last. Of a permanent-magnet machine they end the run at
// level 16; of an induction machine three slower rises in a row below
// level 17 break the chain, where the same rises kept at 6 steps a level
// (a mode) still end it. A runaway that slows twice by chance (5, 6, 8 and
// 7 steps a level) ends as before, and from level 17 one that slows as it
// grows counts as any other.
TEST(InterfaceWatch, AnInductionMachinesDqRisesSlowingThreeTimesInARowBreakTheChain) {
  const std::vector<long> paces = {2, 2, 3, 3, 5, 6};
  EXPECT_EQ(first_end(Quantity::dq, rises(paces, 1000000, 10), 2000), 4 + 6 + 5 + 6 + 1);
  EXPECT_EQ(first_end(Quantity::dq_induction, rises(paces, 1000000, 10), 2000), 0);
  EXPECT_EQ(first_end(Quantity::dq_induction, rises(paces, 6, 10), 2000), 4 + 6 + 5 + 6 + 2 * 6 + 1);
  for (const Quantity q : {Quantity::dq, Quantity::dq_induction}) {
    EXPECT_EQ(first_end(q, rises({5, 6, 8, 7}, 1000000, 12), 2000), 5 + 6 + 8 + 7 + 1);
    EXPECT_EQ(first_end(q, rises({5, 6, 7, 8}, 1000000, 13), 2000), 5 + 6 + 7 + 8 + 1);
    EXPECT_EQ(first_end(q, rises({}, 13, 14), 200), 3 * 13 + 1);
  }
}

// The zero sequence is judged against the cube of the speed while the
// speed rises, since a run-up drives its current, its voltage and the angle
// of a step each with the speed, and against the largest speed since the
// count began while it falls, since a runaway of the loop grows whatever
// the speed. A growth of a level every 100 steps ends at step 401 of a
// straight run: so it does driven by a run-up from 1/64 pu (|D| times the
// cube of the speed), and so it does undriven while the speed runs down
// from 1 pu to 0.02 pu. A run-down that drives it to nothing starts the
// count again, and with it the largest speed: the run-up after the stop
// ends as one from rest. Once the speed has fallen, rises slowing a little
// at each level (the loop's mode slowing with the speed) end the run; at a
// steady speed they break the chain. Below half the reference speed a rise
// within a half of the last's pace is steady and counts two: the run-down
// slowing its rises ends at its third.
TEST(InterfaceWatch, TheZeroSequenceIsJudgedAgainstTheSpeed) {
  const auto ramp = [](double from, double to, long first, long last) {
    return [=](long n) {
      return n <= first ? from : n >= last ? to : from + (to - from) * (n - first) / (last - first);
    };
  };
  const auto after_stop = [](long n) { return n <= 500 ? 30 : 10 + static_cast<int>((n - 501) / 100); };
  struct Case {
    const char* what;
    std::function<int(long)> level;
    std::function<double(long)> speed;
    bool driven;
    long end;
  };
  const Case cases[] = {
      {"a run-up driving it", stairs(100), ramp(1.0 / 64.0, 1.0, 0, 2000), true, 401},
      {"a run-down", stairs(100), ramp(1.0, 0.02, 100, 500), false, 401},
      {"a run-up after a stop", after_stop,
       [](long n) { return n <= 500 ? 1.0 - n / 500.0 : std::min((n - 500) / 2000.0, 1.0); }, true, 901},
      // The loop's mode slowing with the speed, a few steps a level at each
      // rise: at 1 pu two slower rises in a row break the chain.
      {"a run-down slowing it", rises({100, 104, 108, 112}, 1000000), ramp(1.0, 0.02, 100, 500), false, 313},
      {"slowing at 1 pu", rises({100, 104, 108, 112}, 1000000), {}, false, 0},
      // Held at a speed far below the reference (the slow rotation
      // modulating the rises): paces within a half of the last's chain, and
      // count two each; at 1 pu they are apart. Half or twice the last's
      // pace is apart at any speed.
      {"held low, modulated", rises({300, 240, 320}, 1000000), ramp(1.0, 0.02, 0, 100), false, 861},
      {"modulated at 1 pu", rises({300, 240, 320}, 1000000), {}, false, 0},
      {"held low, apart by half", rises({300, 150, 300, 150}, 1000000), ramp(1.0, 0.02, 0, 100), false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(first_end(Quantity::zero_sequence, c.level, 3000, 0.0, c.speed, c.driven), c.end) << c.what;
}

// Both watches one rise short of their ends (a zero-sequence count of 3, a
// d/q count of 3 with its next rise above twice the working point's
// currents): a steady rise of either ends the run while the other still
// rises, no later than twice its last pace. The zero sequence at 10 steps a
// level from level 10 and the d/q currents at 13 from level 14: the zero
// sequence's third rise (step 31) ends it, where alone it ends at its
// fourth (41) and the d/q currents at their third (40). A d/q chain held at
// level 16 since step 27 leaves a zero sequence that starts at step 31 to
// its own chain; a zero sequence held at level 13 since step 31 (one
// short) ends a d/q chain of 18 steps a level at its second rise.
TEST(InterfaceWatch, BothWatchesOneRiseShortEndTheRun) {
  // The step it ended at and which watch; 0 if none.
  const auto both = [](const std::function<int(long)>& zero, const std::function<int(long)>& dq) {
    e_s1::delt = 1e-5;
    double slot = 0.0;
    for (long n = 1; n <= 400; ++n) {
      e_s1::time = static_cast<double>(n) * e_s1::delt;
      const double d0 = at_level(Quantity::zero_sequence, zero(n)), dd = at_level(Quantity::dq, dq(n));
      const InterfaceCount c =
          kv::machines::count_interface(slot, InterfaceStep{1.0, 0.0, 0.0, d0, 1.0, 0.0, 0.0, dd, 1.0});
      if (c.zero.levels > 0) return std::pair{n, Quantity::zero_sequence};
      if (c.dq.levels > 0) return std::pair{n, Quantity::dq};
    }
    return std::pair{0L, Quantity::zero_sequence};
  };
  const auto held = [](const std::function<int(long)>& f, long from) {
    return [f, from](long n) { return f(std::min(n, from)); };
  };
  const auto late = [](const std::function<int(long)>& f, long by) {
    return [f, by](long n) { return n <= by ? -1 : f(n - by); };
  };
  const auto zero = stairs(10), dq = rises({}, 13, 14);
  EXPECT_EQ(both(zero, dq), std::pair(31L, Quantity::zero_sequence));
  EXPECT_EQ(both(zero, [](long) { return 0; }), std::pair(41L, Quantity::zero_sequence));
  EXPECT_EQ(both([](long) { return 0; }, dq), std::pair(40L, Quantity::dq));
  EXPECT_EQ(both(late(zero, 30), held(dq, 27)), std::pair(71L, Quantity::zero_sequence));
  EXPECT_EQ(both(held(zero, 31), late(rises({}, 18, 14), 10)), std::pair(47L, Quantity::dq));
}

// A slot that an earlier build wrote holds a whole number, or a number
// without all three top bits set: it reads as a cleared slot, where the
// count starts afresh.
TEST(InterfaceWatch, ASlotOfAnEarlierBuildStartsAfresh) {
  const InterfaceStep s{1.0, 0.0, 0.0, at_level(Quantity::zero_sequence, 20), 1.0, 0.0, 0.0,
                        at_level(Quantity::dq, 9), 1.0};
  double cleared = 0.0;
  kv::machines::count_interface(cleared, s);
  // Earlier layouts: bit 63 set and bit 62 clear; bits 63 and 62 set and
  // bit 61 clear; bits 63, 62 and 61 set (the d/q pace exact in steps).
  const double layout_63 = std::bit_cast<double>((std::uint64_t{1} << 63) | 0x2a5a5a5a5a5aull);
  const double layout_62 = std::bit_cast<double>((std::uint64_t{3} << 62) | 0x15a5a5a5a5a5a5aull);
  const double layout_61 = std::bit_cast<double>((std::uint64_t{7} << 61) | 0x0a5a5a5a5a5a5a5ull);
  for (const double earlier : {1.0, 12345.0, std::ldexp(1.0, 50) + 6789.0, std::ldexp(1.0, 51) - 1.0, layout_63,
                               layout_62, layout_61}) {
    double slot = earlier;
    kv::machines::count_interface(slot, s);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(slot), std::bit_cast<std::uint64_t>(cleared)) << earlier;
  }
}

}  // namespace
