// The count of an induction machine's zero-sequence current that changes
// sign at every step and grows: steady factors end it where the current has
// grown eight times (at the fourth step at least); a decaying, a one-signed,
// an unsteady or a tiny sequence does not.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "machines/induction_interface.h"
#include "state/e_s1.h"

namespace {

using kv::machines::induction::count_alternating;

// The step at which a sequence x(0) * f(k)... ends the count (0: never).
int ends_at(double x0, const std::vector<double>& factors, double* factor = nullptr) {
  double slot = 0.0, x = x0;
  for (std::size_t k = 0; k < factors.size(); ++k) {
    const double next = x * factors[k];
    const double f = count_alternating(slot, x, next);
    x = next;
    if (f > 0.0) {
      if (factor) *factor = f;
      return static_cast<int>(k) + 1;
    }
  }
  return 0;
}

std::vector<double> steady(double f, int n) { return std::vector<double>(n, f); }

TEST(InductionInterface, ASteadyGrowthChangingSignAtEveryStepEndsWhereItHasGrownEightTimes) {
  struct Case {
    const char* what;
    double x0;
    std::vector<double> factors;
    int ends;
  };
  std::vector<double> unsteady;
  for (int k = 0; k < 40; ++k) unsteady.push_back(k % 2 ? -1.3 : -2.0);
  std::vector<double> broken = steady(-1.5, 3);
  broken.push_back(0.5);  // a step that does not grow starts the count again
  for (double f : steady(-1.5, 6)) broken.push_back(f);
  const Case cases[] = {
      {"200 us open machine, 2.2 a step", 0.02, steady(-2.2, 10), 4},
      {"1.44 a step, grown 8 times at the sixth", 0.02, steady(-1.44, 10), 6},
      {"1.11 a step, at the twentieth", 0.02, steady(-1.11, 40), 20},
      {"ringing that dies, 0.9 a step", 1.0, steady(-0.9, 40), 0},
      {"same sign, 1.5 a step", 0.02, steady(1.5, 40), 0},
      {"1.0143 a step, at the 147th", 1e-9 * 1.0143, steady(-1.0143, 400), 147},
      {"below 1.01 a step", 0.02, steady(-1.009, 2000), 0},
      {"factors 1.3 and 2 in turn", 0.02, unsteady, 0},
      {"rounding, 1e-15 pu", 1e-15, steady(-2.0, 15), 0},
      {"count begun again after a step that falls", 0.02, broken, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(ends_at(c.x0, c.factors), c.ends) << c.what;
  double factor = 0.0;
  ends_at(0.02, steady(-2.2, 10), &factor);
  EXPECT_DOUBLE_EQ(factor, 2.2);
}

// A growth that speeds up (the phases of a supply opening one by one at
// their current zeros, each changing the loop) keeps the chain; one that
// slows beyond 1/8 breaks it.
TEST(InductionInterface, AnAlternatingGrowthThatSpeedsUpKeepsItsCount) {
  EXPECT_EQ(ends_at(0.05, {-1.8, -1.88, -2.29, -2.92, -3.3, -3.33, -3.35, -3.35}), 4);
  EXPECT_EQ(ends_at(0.05, {-3.3, -2.5, -3.3, -2.5, -3.3, -2.5, -3.3, -2.5}), 0);
}

// An open phase leaves a current flowing in the zero sequence, and the
// interface's runaway rides on it: its second difference changes sign at
// every step long before the current does (random 1.6 opened at current
// zero at 200 us: -0.25 to -0.45 pu, and a mode growing about 1.5 a step).
// The count on the second difference ends it; a ramp, a jump, a steady or
// dying ring on the ramp do not end.
TEST(InductionInterface, AZeroSequenceRunawayRidingOnAnOpenPhasesCurrentEndsOnItsSecondDifference) {
  struct Case {
    const char* what;
    double mode, factor, jump;
    int ends, ends_on_values;
  };
  const Case cases[] = {
      {"a mode growing 1.5 a step from 0.005 pu", 0.005, -1.5, 0.0, 9, 25},
      {"the same from 1e-4 pu: the same step", 1e-4, -1.5, 0.0, 9, 35},
      {"the ramp alone", 0.0, -1.5, 0.0, 0, 0},
      {"a jump of 0.3 pu at step 5", 0.0, -1.5, 0.3, 0, 0},
      {"a steady ring of 0.01 pu", 0.01, -1.0, 0.0, 0, 0},
      {"a dying ring", 0.05, -0.9, 0.0, 0, 0},
  };
  for (const Case& c : cases) {
    double diffs = 0.0, slot = 0.0, levels = 0.0, values = 0.0;
    double x_old = -0.25;
    int ended = 0, ended_on_values = 0;
    for (int k = 1; k <= 60; ++k) {
      const double x = -0.25 - 0.02 * k + c.mode * std::pow(c.factor, k) + (k >= 5 ? c.jump : 0.0);
      if (kv::machines::induction::count_zero_sequence(diffs, slot, levels, x_old, x) > 0.0 && !ended) ended = k;
      if (count_alternating(values, x_old, x) > 0.0 && !ended_on_values) ended_on_values = k;
      x_old = x;
    }
    EXPECT_EQ(ended, c.ends) << c.what;
    EXPECT_EQ(ended_on_values, c.ends_on_values) << c.what;
  }
}

// A root just beyond -1 grows too slowly for the steps' least factor
// (random 5.5 started through 10 % X at 1 ms: 1.007 a step from rounding,
// to a zero sequence of 8 % of the crest held by saturation). Its size
// where its second difference changes sign, counted in levels from a
// current of about 1e-4 pu, ends it at the fourth steady rise (from 1e-14
// pu at 1.007 a step, 0.4 s after it reaches 1e-4 pu); a steady or dying
// ring, one growing as the time (slower at every level) and a 50 Hz
// current growing as fast do not end.
TEST(InductionInterface, ASlowZeroSequenceRunawayEndsOnItsLevels) {
  e_s1::delt = 1e-3;
  struct Case {
    const char* what;
    double factor;
    bool as_the_time, at_50_hz;
    int ends;
  };
  const Case cases[] = {
      {"1.007 a step", 1.007, false, false, 3729},
      {"1.002 a step", 1.002, false, false, 13014},
      {"a steady ring", 1.0, false, false, 0},
      {"a ring dying at 0.999 a step", 0.999, false, false, 0},
      {"a ring growing as the time", 1.0, true, false, 0},
      {"50 Hz, 1.007 a step", 1.007, false, true, 0},
  };
  for (const Case& c : cases) {
    double diffs = 0.0, slot = 0.0, levels = 0.0;
    double x_old = 0.0;
    int ended = 0;
    for (int k = 1; k <= 20000 && !ended; ++k) {
      e_s1::time = k * e_s1::delt;
      const double size = 1e-14 * (c.as_the_time ? k : std::pow(c.factor, k));
      const double x = size * (c.at_50_hz ? std::cos(0.1 * 3.141592653589793 * k) : (k % 2 ? -1.0 : 1.0));
      if (kv::machines::induction::count_zero_sequence(diffs, slot, levels, x_old, x) > 0.0) ended = k;
      x_old = x;
    }
    EXPECT_EQ(ended, c.ends) << c.what;
  }
}

// The d/q currents as a complex number: a growth that turns by more than an
// eighth of a turn a step with a steady factor (an open machine's, about a
// quarter turn a step) ends where it has grown four times; one that turns
// slowly (a physical current), that does not grow, or whose factor wanders
// does not.
TEST(InductionInterface, DqCurrentsTurningFastAndGrowingEndWhereTheyHaveGrownFourTimes) {
  const double pi = 3.141592653589793;
  struct Case {
    const char* what;
    std::complex<double> factor;
    bool wander;
    int ends;
  };
  const Case cases[] = {
      {"a quarter turn, 1.41 a step", std::polar(1.41, 0.5 * pi), false, 5},
      {"backwards, 1.2 a step", std::polar(1.2, -0.4 * pi), false, 8},
      {"a slip's turn, 1.2 a step", std::polar(1.2, 0.1), false, 0},
      {"a quarter turn, steady size", std::polar(1.0, 0.5 * pi), false, 0},
      {"a quarter turn, 1.41 a step, wandering", std::polar(1.41, 0.5 * pi), true, 0},
  };
  for (const Case& c : cases) {
    double slot = 0.0, turn = 0.0;
    std::complex<double> x = 0.5;
    int ended = 0;
    for (int k = 1; k <= 40 && !ended; ++k) {
      const std::complex<double> f = c.wander && k % 2 ? c.factor * std::polar(1.0, 0.6) : c.factor;
      const std::complex<double> next = x * f;
      if (kv::machines::induction::count_turning(slot, turn, x, next, 0.25 * pi, 2.0) > 0.0) ended = k;
      x = next;
    }
    EXPECT_EQ(ended, c.ends) << c.what;
  }
}

// Two interface modes that beat (an open machine at 300 us: 0.95 to 1.13 a
// step, a beat of about 9 steps) end no count of steady steps; their peak
// over windows of 16 steps grows. It ends where the peak has grown four
// times over four windows in a row; a current that turns slowly, a ring of
// steady size, a decaying beat and a single jump (a reclosing) do not end.
TEST(InductionInterface, TwoModesBeatingEndWhereTheirPeakOverWindowsHasGrownFourTimes) {
  const double pi = 3.141592653589793;
  struct Case {
    const char* what;
    std::complex<double> z1, z2;
    double jump;  // the size times this at step 100
    int ends;
  };
  const Case cases[] = {
      {"beating, 1.02 a step", std::polar(1.02, 1.4), std::polar(1.02, 1.4 + 2 * pi / 9), 1.0, 96},
      {"beating, 1.01 a step", std::polar(1.01, 1.4), std::polar(1.01, 1.4 + 2 * pi / 9), 1.0, 176},
      {"a slip's turn, 1.02 a step", std::polar(1.02, 0.1), std::polar(1.02, 0.1 + 2 * pi / 9), 1.0, 0},
      {"beating, steady size", std::polar(1.0, 1.4), std::polar(1.0, 1.4 + 2 * pi / 9), 1.0, 0},
      {"beating, dying", std::polar(0.99, 1.4), std::polar(0.99, 1.4 + 2 * pi / 9), 1.0, 0},
      {"beating, steady, a jump of 10 times", std::polar(1.0, 1.4), std::polar(1.0, 1.4 + 2 * pi / 9), 10.0, 0},
  };
  for (const Case& c : cases) {
    double slots[4] = {0.0, 0.0, 0.0, 0.0};
    std::complex<double> a = 0.5, b = 0.4, old = a + b;
    double scale = 1.0;
    int ended = 0, turning_ended = 0;
    double slot = 0.0, turn = 0.0;
    for (int k = 1; k <= 400 && !ended; ++k) {
      a *= c.z1;
      b *= c.z2;
      if (k == 100) scale = c.jump;
      const std::complex<double> now = scale * (a + b);
      if (kv::machines::induction::count_beating(slots, old, now) > 0.0) ended = k;
      if (kv::machines::induction::count_turning(slot, turn, old, now, 0.25 * pi, 2.0) > 0.0 && !turning_ended)
        turning_ended = k;
      old = now;
    }
    EXPECT_EQ(ended, c.ends) << c.what;
    EXPECT_EQ(turning_ended, 0) << c.what << ": the steady count should not see it";
  }
}

}  // namespace
