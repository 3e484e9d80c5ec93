// Sampled digital rms meters.
#include "components/sampled_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "caseinput/case_files.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "support/block_driver.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;
using testsupport::BlockDriver;

constexpr double kPi = 3.141592653589793;

TEST(SampleClock, SamplesPerCycleOrOneEveryStep) {
  struct Step {
    double t, fr;
    int n, k;
  };
  auto clock = [](double dt, int n_asked, int last) {
    std::vector<Step> s;
    BlockDriver drv(dt);
    drv.dsdyn = [&] {
      Step x{e_s1::time, -1, 0, -1};
      smpl_num(n_asked, 50.0, x.fr, x.n, x.k);
      s.push_back(x);
    };
    drv.new_run(last);
    drv.finish();
    EXPECT_EQ(drv.first_use().storf, 2);
    EXPECT_EQ(drv.first_use().stori, 2);
    return s;
  };
  // h = 0.625 ms: each sample on the first step at or after its instant.
  const auto a = clock(50e-6, 32, 810);
  int taken = 0, index = 0;
  for (const Step& s : a) {
    EXPECT_EQ(s.n, 32);
    if (s.k == 0) {
      EXPECT_EQ(s.fr, 0.0);
      continue;
    }
    // Instants accumulated by adding h: one that lands on a step may fall
    // just after it and be taken a step later with FR near 1.
    const double instant = taken * 0.000625;
    EXPECT_GE(s.t + 1e-12, instant);
    EXPECT_LT(s.t - 50e-6, instant + 1e-12);
    EXPECT_NEAR(s.fr, (s.t - instant) / 50e-6, 1e-6);
    index = index % 32 + 1;
    EXPECT_EQ(s.k, index);
    ++taken;
  }
  EXPECT_EQ(taken, 64 + 1);
  EXPECT_EQ(a[13].k, 2);  // 0.65 ms
  EXPECT_NEAR(a[13].fr, 0.5, 1e-9);
  // 64 samples of 1 ms do not fit a cycle: one a step, 20 a cycle.
  const auto b = clock(0.001, 64, 45);
  taken = 0;
  for (const Step& s : b) {
    EXPECT_EQ(s.n, 20);
    if (s.k == 0) continue;
    EXPECT_EQ(s.k, taken % 20 + 1);
    EXPECT_NEAR(s.t - s.fr * 0.001, taken * 0.001, 1e-12);  // at the instant
    ++taken;
  }
  EXPECT_GE(taken, 45);
}

TEST(DgtlRms, SinusoidReadsItsRmsAndHoldsBetweenSamples) {
  BlockDriver drv(50e-6);
  std::vector<double> y, t;
  drv.dsdyn = [&] {
    double out = 0.0;
    dgtl_rms(32, 50.0, 10.0 * std::sin(2 * kPi * 50 * e_s1::time), 1.0, 0.0, out);
    y.push_back(out);
    t.push_back(e_s1::time);
  };
  drv.new_run(4000);
  drv.finish();
  EXPECT_EQ(drv.first_use().storf, 37);
  EXPECT_EQ(drv.first_use().stori, 2);
  for (size_t i = 0; i < y.size(); ++i) {
    if (t[i] < 0.02) continue;
    ASSERT_NEAR(y[i], 7.0711, 0.001) << t[i];
  }
  // Held between samples: a new value only on a sampling step.
  EXPECT_EQ(y[401], y[400]);
  EXPECT_EQ(y[412], y[401]);
}

TEST(DgtlRms, ConstantInputRisesInNEqualStepsOfItsSquare) {
  // A step of 2^-10 s and 20 steps a period: every sample instant is a
  // step, exactly.
  const double dt = 1.0 / 1024, f = 1024.0 / 20;
  BlockDriver drv(dt);
  std::vector<double> one, three, gained;
  drv.dsdyn = [&] {
    double a = 0, b = 0, c = 0;
    dgtl_rms(64, f, -2.0, 1.0, 0.0, a);  // n = 20, one sample a step
    dgtl_rms3a(64, 2.0, 2.0, -2.0, f, 1.0, 0.0, b);
    dgtl_rms(64, f, 3.0, 0.5, 4.0, c);  // INIT until the ring fills
    one.push_back(a);
    three.push_back(b);
    gained.push_back(c);
  };
  drv.new_run(30);
  drv.finish();
  for (int i = 0; i <= 30; ++i) {
    const int n = std::min(i + 1, 20);
    EXPECT_NEAR(one[i], std::sqrt(4.0 * n / 20), 1e-12) << i;
    EXPECT_NEAR(three[i], one[i], 1e-12) << i;
    EXPECT_NEAR(gained[i], 0.5 * std::sqrt((9.0 * n + 16.0 * (20 - n)) / 20), 1e-12) << i;
  }
}

TEST(SampledMeters, BadRingsAndClocksStopTheRun) {
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string text, routine;
  };
  const Case cases[] = {
      {"no samples", [] { double y; dgtl_rms(0, 50.0, 1.0, 1.0, 0.0, y); },
       " ***ERROR** Number of samples per cycle must be at least 1\n", "SMPL_NUM    "},
      {"frequency 0",
       [] {
         double fr;
         int n, k;
         smpl_num(0, 0.0, fr, n, k);
       },
       " ***ERROR** Number of samples per cycle must be at least 1\n"
       " ***ERROR** Frequency must be greater than zero\n",
       "SMPL_NUM    "},
      {"step of three periods", [] { double y; dgtl_rms3a(4, 1, 1, 1, 6000.0, 1.0, 0.0, y); },
       " ***ERROR** Time step must be shorter than two periods of the frequency\n", "SMPL_NUM    "},
      {"ring of 0", [] { double y; samp_buff(0, 0, 1.0, 0.0, y); },
       " ***ERROR** Sample ring length or index out of range\n", "SAMP_BUFF   "},
      {"index past the ring", [] { double y; samp_buff(5, 4, 1.0, 0.0, y); },
       " ***ERROR** Sample ring length or index out of range\n", "SAMP_BUFF   "},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          stdout_to_stderr();
          BlockDriver drv(0.001);
          drv.dsdyn = c.call;
          drv.new_run(2);
          drv.finish();
        },
        ended, "^" + literal(c.text) + "(.|\n)*by " + c.routine + "\n")
        << c.what;
}

}  // namespace
