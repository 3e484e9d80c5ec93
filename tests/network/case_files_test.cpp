// Cases read from their map and page files and run on the console by the
// run routine, with a probe case model that drives the sources and the
// breaker and copies node voltages and branch currents into output channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "components/sources.h"
#include "network/solution.h"
#include "rl_analytic.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s4.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/options.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

constexpr double kDt = 50e-6;

using Sample = fixture_runs::Channels;

class CaseFiles : public fixture_runs::ChannelRuns {
 protected:
  // Runs the map file of a fixture folder once from the console; the
  // output pass records node voltages, then branch currents, as channels.
  std::vector<Sample> run(const std::string& fixture, const std::string& map) {
    return run_channels(fixture_runs::folder("network", fixture), fixture_runs::answers(map));
  }
};

TEST_F(CaseFiles, RcChargeFollowsTheTrapezoidalRecurrence) {
  const double r = 1000.0, c = 1e-6, emf = 100.0;
  bool chatter_removal = true;
  probe::hooks.dsdyn = [&] {
    branches::ebr(1, 1) = emf;  // a DC source stepped on at time zero
    chatter_removal = options::rmchatter(1);
  };
  const auto out = run("rc_charge", "rc_charge.map");
  ASSERT_EQ(out.size(), 101u) << log;
  EXPECT_FALSE(chatter_removal);
  const double b = kDt / (2.0 * c);
  double v = 0.0, i = 0.0;
  for (const Sample& s : out) {
    v = (v + b * i + b * emf / r) / (1.0 + b / r);
    i = (emf - v) / r;
    ASSERT_EQ(s.channels.size(), 3u);
    EXPECT_NEAR(s.channels[0], v, 1e-12 * emf) << s.time;
    EXPECT_NEAR(s.channels[1], i, 1e-12 * emf / r) << s.time;
    EXPECT_NEAR(s.channels[2], i, 1e-12 * emf / r) << s.time;
  }
}

// The source, the breaker closed at time zero and, at 25.3 ms, told to open
// at the next zero of its current. Without interpolation the breaker looks
// at its current itself and opens at the first step after it has reversed.
class RlSwitch : public CaseFiles {
 protected:
  static constexpr double t_command = 0.0253;
  rl_analytic::Circuit rl;

  void model() { fixture_runs::breaker_opening_at_current_zero(rl.vm, rl.w, rl.r - 1e-3, t_command); }
};

TEST_F(RlSwitch, OpensInsideTheStepOfTheCurrentZero) {
  model();
  const auto out = run("rl_switch", "rl_switch.map");
  ASSERT_EQ(out.size(), 801u) << log;
  const double zero = rl.next_zero(t_command);
  for (const Sample& s : out) {
    const double i = s.channels[3];  // the breaker's current
    EXPECT_NEAR(s.solved_to, s.time, 1e-9 * kDt) << s.time;
    if (s.time < zero) {
      EXPECT_NEAR(i, rl.current(s.time), 1e-3 * rl.crest()) << s.time;
    } else {
      EXPECT_LT(std::abs(i), 1e-5) << s.time;
    }
  }
}

TEST_F(RlSwitch, WithoutInterpolationOpensAtTheStepBoundary) {
  model();
  const auto out = run("rl_switch", "rl_switch_no_interpolation.map");
  ASSERT_EQ(out.size(), 801u) << log;
  const std::size_t k = static_cast<std::size_t>(std::ceil(rl.next_zero(t_command) / kDt));
  // The step that ends after the zero still conducts, reversed; from the
  // next one on the breaker is open.
  EXPECT_LT(out[k].channels[3] * out[k - 1].channels[3], 0.0);
  EXPECT_GT(std::abs(out[k].channels[3]), 1e-3);
  for (std::size_t n = k + 1; n < out.size(); ++n)
    EXPECT_LT(std::abs(out[n].channels[3]), 1e-5) << out[n].time;
  for (std::size_t n = 0; n < k; ++n)
    EXPECT_NEAR(out[n].channels[3], rl.current(out[n].time), 1e-3 * rl.crest()) << out[n].time;
}

// Cases whose data are finite but whose solution overflows. The run ends at
// the end of the first step that holds a value that is not finite, before
// the output pass, with a line naming the subsystem, the node or branch and
// the time; the output file keeps the records of the steps before it.
class Overflow : public CaseFiles {
 protected:
  struct Stopped {
    std::string log;
    bool has_data_file = false;
    std::vector<std::vector<double>> records;  // time, node voltage, two branch currents
  };

  // Runs a map of fixtures/overflow in a child process, with output files
  // named "out" written every step, the channels the node voltage and the
  // two branch currents times `scale`; expects it to end with status 1.
  Stopped run_to_stop(const std::string& map, double scale = 1.0) {
    testio::TempDir dir;
    fixture_runs::copy_files(fixture_runs::folder("network", "overflow"));
    const std::string log = (dir.path() / "log.txt").string();
    EXPECT_EXIT(
        {
          probe::hooks.dsout = [scale] {
            e_s4::pgb(1) = e_s0::vdc(1, 1) * scale;
            e_s4::pgb(2) = branches::cbr(1, 1) * scale;
            e_s4::pgb(3) = branches::cbr(2, 1) * scale;
          };
          fixture_runs::run_logged("0\n0\n" + map + "\n1\n1\nout\n0\n", log);
        },
        ::testing::ExitedWithCode(1), "");
    Stopped s;
    s.log = testsupport::read_file(log);
    s.has_data_file = std::filesystem::exists(dir.path() / "out_01.out");
    s.records = fixture_runs::output_records((dir.path() / "out_01.out").string());
    return s;
  }

  // The report's lines after the first, the same for every overflow.
  static std::string report_end() {
    const std::string rule = " " + std::string(57, '=') + "\n";
    return " ***ERROR** The network solution overflowed: check the branch values of the "
           "subsystem.\n" +
           rule + " ERROR: Abnormal termination of KORVA by INTSOLVI    \n" + rule + " \n";
  }
};

TEST_F(Overflow, CompanionResistanceOverflowEndsTheRunAtTimeZero) {
  // 2L/dt of 1e308 H and dt/2C of 4.9e-324 uF are infinite: the companion
  // coefficients are NaN from the start, and so is the first solution.
  for (const char* map : {"big_l.map", "tiny_c.map"}) {
    SCOPED_TRACE(map);
    const Stopped s = run_to_stop(map);
    const std::string want =
        " ***ERROR** Node voltage not finite (NaN): subsystem 1, node 1, at t = 0.0000000 s\n" +
        report_end();
    ASSERT_GE(s.log.size(), want.size()) << s.log;
    EXPECT_EQ(s.log.substr(s.log.size() - want.size()), want) << s.log;
    // Stopped before the output files were opened: no record at all.
    EXPECT_TRUE(s.records.empty()) << s.has_data_file;
  }
}

TEST_F(Overflow, GrowingSolutionEndsAtItsFirstStepThatIsNotFinite) {
  // Channels scaled down, so that the records hold them up to the overflow
  // (a channel beyond the files' limit ends the run first: below).
  const Stopped s = run_to_stop("growth.map", 1e-250);
  const std::string head = " ***ERROR** Node voltage not finite (";
  const std::size_t at = s.log.find(head);
  ASSERT_NE(at, std::string::npos) << s.log;
  // The first value past the largest double is an infinity at node 1.
  const std::string line = s.log.substr(at, s.log.find('\n', at) + 1 - at);
  const std::string named = line.substr(line.find("at t = ") + 7);
  const double t = std::strtod(named.c_str(), nullptr);
  EXPECT_EQ(s.log.substr(at), line + report_end());
  EXPECT_TRUE(line.find("(+Inf)") != std::string::npos ||
              line.find("(-Inf)") != std::string::npos || line.find("(NaN)") != std::string::npos)
      << line;
  EXPECT_NE(line.find("): subsystem 1, node 1, at t = "), std::string::npos) << line;
  EXPECT_GT(t, 0.02) << line;
  EXPECT_LT(t, 0.05) << line;

  // One finite record for every step before the one named, none for it.
  ASSERT_TRUE(s.has_data_file);
  ASSERT_FALSE(s.records.empty());
  EXPECT_NEAR(static_cast<double>(s.records.size()), t / kDt, 1e-6) << line;
  EXPECT_NEAR(s.records.back()[0], t - kDt, 1e-9) << line;
  for (const auto& r : s.records) {
    ASSERT_EQ(r.size(), 4u);
    for (double x : r) ASSERT_TRUE(std::isfinite(x)) << r[0];
  }
}

// The same growth written as it is: the first record whose channel the
// files cannot hold ends the run, naming the channel; every record before
// it holds the values as they were, none clipped to the limit.
TEST_F(Overflow, GrowingChannelEndsTheRunAtTheFilesLimit) {
  const Stopped s = run_to_stop("growth.map");
  const std::string head =
      " ***ERROR** Output channel 1 exceeds the output files' limit of 9.9999999999999E+98 in "
      "magnitude (";
  const std::size_t at = s.log.find(head);
  ASSERT_NE(at, std::string::npos) << s.log;
  EXPECT_EQ(s.log.find("INTSOLVI"), std::string::npos) << s.log;
  EXPECT_NE(s.log.find("Abnormal termination of KORVA by OUTPUTFILE"), std::string::npos) << s.log;
  const std::string line = s.log.substr(at, s.log.find('\n', at) + 1 - at);
  const double value = std::strtod(line.c_str() + head.size(), nullptr);
  const double t = std::strtod(line.c_str() + line.find("at time ") + 8, nullptr);
  EXPECT_GT(std::abs(value), 9.9999999999999e98) << line;
  EXPECT_EQ(line.substr(line.size() - 2), ":\n") << line;

  ASSERT_FALSE(s.records.empty());
  EXPECT_NEAR(s.records.back()[0], t - kDt, 1e-9) << line;
  for (const auto& r : s.records)
    for (double x : r) ASSERT_LT(std::abs(x), 9.9999999999999e98) << r[0];
}

}  // namespace
