// The envelope count of a permanent-magnet machine's zero-sequence current
// at a steady speed: a growth whose rises are modulated ends where its peak
// over windows of 20 ms has grown four times; a steady or dying
// oscillation, a fault's build-up, a single jump, a power of the time (a
// resonance building up) and what a run-up drives with the cube of its
// speed do not end it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "machines/envelope_watch.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The step at which the count ends the run (0: never) for x0(k), w(k).
int ends_at(double dt, int steps, const std::function<double(int)>& x0,
            const std::function<double(int)>& w = [](int) { return 1.5; }) {
  double a = 0.0, b = 0.0;
  for (int k = 1; k <= steps; ++k) {
    if (kv::machines::count_zero_envelope(a, b, x0(k), w(k), dt) > 0.0) return k;
    EXPECT_TRUE(std::isfinite(a) && std::isfinite(b));
  }
  return 0;
}

TEST(EnvelopeWatch, AZeroSequenceGrowingAtASteadySpeedEndsWhereItsPeakHasGrownFourTimes) {
  // An unbalanced star at 1.5 pu and 500 us: a period of 11 steps, growing
  // 1.0066 a step (doubling every 105 steps).
  const auto mode = [](double growth, double beat) {
    return [=](int k) {
      return 0.5 * std::pow(growth, k) * (1.0 + beat * std::sin(2 * kPi * k / 77.0)) * std::sin(2 * kPi * k / 11.0);
    };
  };
  struct Case {
    const char* what;
    std::function<double(int)> x0;
    int ends;
  };
  const Case cases[] = {
      {"1.0066 a step", mode(1.0066, 0.0), 280},
      {"1.0066 a step, modulated by a tenth", mode(1.0066, 0.1), 320},
      {"1.03 a step", mode(1.03, 0.0), 200},
      {"steady, modulated by a half", mode(1.0, 0.5), 0},
      {"dying", mode(0.995, 0.0), 0},
      {"steady, a jump of 10 times", [](int k) { return (k < 200 ? 0.1 : 1.0) * std::sin(2 * kPi * k / 11.0); }, 0},
      {"growing as the square of the time", [](int k) { return 1e-4 * k * k * std::sin(2 * kPi * k / 11.0); }, 0},
      {"growing as the time", [](int k) { return 1e-3 * k * std::sin(2 * kPi * k / 11.0); }, 0},
      {"growing as the cube of the time", [](int k) { return 1e-8 * k * k * k * std::sin(2 * kPi * k / 11.0); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ends_at(500e-6, 3000, c.x0), c.ends) << c.what;
  // Turning backwards, alike.
  EXPECT_EQ(ends_at(500e-6, 3000, mode(1.0066, 0.0), [](int) { return -1.5; }), 280);
}

// At 50 us a window is 400 steps: a phase fault's zero sequence, building
// up over a cycle from the fault, runs on, as a start's does.
TEST(EnvelopeWatch, AFaultsBuildUpAtASmallStepRunsOn) {
  const auto build_up = [](int k) {
    const double t = k * 50e-6, on = 0.1;
    const double size = t < on ? 0.01 : 3.0 * (1.0 - std::exp(-(t - on) / 0.02));
    return size * std::sin(2 * kPi * 50.0 * t);
  };
  EXPECT_EQ(ends_at(50e-6, 8000, build_up, [](int) { return 1.0; }), 0);
}

// A run-up from rest drives the zero sequence with the cube of the speed:
// every window it grows enough to count, the speed's rise breaks the chain.
TEST(EnvelopeWatch, WhatARunUpDrivesWithTheCubeOfTheSpeedRunsOn) {
  const auto ramp = [](int k) { return 1.5 * k / 4000.0; };
  const auto cube = [&ramp](int k) { return 0.3 * std::pow(ramp(k), 3) * std::sin(2 * kPi * k / 11.0); };
  EXPECT_EQ(ends_at(500e-6, 4000, cube, ramp), 0);
}

}  // namespace
