// The end-of-step test for node voltages and branch currents that are not
// finite: the marks folded into the passes that take the new state, and the
// stop of a run whose solution overflows, on every path that takes it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "circuit.h"
#include "network/finite_state.h"
#include "network/solution.h"
#include "network_fixture.h"
#include "support/engine_state.h"

namespace {

using kv::network::copy_marked;
using kv::network::finite_marks;
using kv::network::first_not_finite;
using kv::network::marks_not_finite;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(FiniteMarks, FindTheBadValueAnywhereAndPassEveryFiniteOne) {
  // Values at position `at` of n (1-based) amid finite ones: a long vector,
  // the tails that a vector pass leaves to its remainder loop, the ends.
  struct Case { int n, at; double x; bool bad; };
  const Case cases[] = {
      {1001, 517, kNaN, true},        {1003, 1003, kNaN, true},  {1003, 1002, kInf, true},
      {1001, 1, -kInf, true},         {7, 7, -kNaN, true},       {1, 1, kInf, true},
      {1001, 517, 4.9e-324, false},   {1003, 1003, DBL_MIN, false},
      {1003, 1003, DBL_MAX, false},   {1003, 1, -DBL_MAX, false}, {5, 5, -0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " at " << c.at << " value " << c.x);
    std::vector<double> x(static_cast<std::size_t>(c.n) + 1);
    for (int i = 1; i <= c.n; ++i)  // finite values of every size and sign
      x[static_cast<std::size_t>(i)] = std::ldexp(i % 3 ? 1.0 + i : -1.0 - i, i - 1000);
    x[static_cast<std::size_t>(c.at)] = c.x;
    EXPECT_EQ(marks_not_finite(finite_marks(x.data(), c.n)), c.bad);
    EXPECT_EQ(first_not_finite(x.data(), c.n), c.bad ? c.at : 0);
    std::vector<double> to(x.size(), 1.0);
    to[0] = x[0];
    EXPECT_EQ(marks_not_finite(copy_marked(x.data(), to.data(), c.n)), c.bad);
    EXPECT_TRUE(same_bits(to, x));  // the copy is exact, NaN payloads included
  }
  // Every position of every short length, so that each tail is met.
  for (int n = 1; n <= 9; ++n)
    for (int at = 1; at <= n; ++at) {
      std::vector<double> x(static_cast<std::size_t>(n) + 1, 1.5), to(x.size());
      x[static_cast<std::size_t>(at)] = kInf;
      EXPECT_TRUE(marks_not_finite(copy_marked(x.data(), to.data(), n))) << n << " " << at;
      EXPECT_TRUE(marks_not_finite(finite_marks(x.data(), n))) << n << " " << at;
    }
  EXPECT_FALSE(marks_not_finite(finite_marks(nullptr, 0)));
}

TEST(FiniteMarks, ChatterPassMarksWhatItTakes) {
  // With and without a half-step request already up (which takes the
  // values without counting).
  for (bool request : {false, true}) {
    SCOPED_TRACE(request ? "request up" : "counting");
    constexpr int n = 11;
    nettest::allocate(n, 1, n, 4);
    nettest::Builder b(1, n);
    int2::insb(1) = n;
    int2::glvl(1) = 0.001;
    for (int k = 1; k <= n; ++k) {
      e_s0::vdc(k, 1) = spcial::vdcnew(k) = 0.5 * k;
      branches::cbr(k, 1) = spcial::cbrnew(k) = -0.25 * k;
    }
    temp1::stabck(1) = request;
    EXPECT_FALSE(marks_not_finite(chatdt_taking(1, 1)));
    EXPECT_FALSE(marks_not_finite(chatdt_taking(1, 2)));
    spcial::vdcnew(n) = -kInf;  // the last item, past any vector width
    spcial::cbrnew(6) = kNaN;
    temp1::stabck(1) = request;
    EXPECT_TRUE(marks_not_finite(chatdt_taking(1, 1)));
    EXPECT_EQ(e_s0::vdc(n, 1), -kInf);
    EXPECT_TRUE(marks_not_finite(chatdt_taking(1, 2)));
    EXPECT_TRUE(std::isnan(branches::cbr(6, 1)));
  }
  testsupport::reset_data_model();
}

namespace {

constexpr double kDt = 50e-6;
const std::string kRule = " " + std::string(57, '=') + "\n";
// What follows the first line of every report.
const std::string kReportEnd =
    " ***ERROR** The network solution overflowed: check the branch values of the subsystem.\n" +
    kRule + " ERROR: Abnormal termination of KORVA by INTSOLVI    \n" + kRule + " \n";

std::string report(const std::string& first_line) {
  return " ***ERROR** " + first_line + "\n" + kReportEnd;
}

// The sub-step that ends step 2 of a subsystem of four nodes: R from node
// 1 to ground (branch 1), R-L from 1 to 2 (2), C from 2 to ground (3), R
// from 2 to 3 (4), R from 3 to ground (5) and, optionally, an ideal branch
// from 3 to ground (6), whose current idlcur finds from node 3's balance.
// Node 4 has no branch (as a node of a line end alone).
struct StepEnd {
  bool chatter = true;  // chatter detection
  bool moved = false;   // the state moved to 0.4 of the last solution (else taken whole)
  bool ideal = false;
};

void set_up(const StepEnd& c) {
  e_s1::delt = kDt;
  circuit::allocate({.nodes = 4, .branches = 6});
  circuit::branch(1, 1, 0, "R", {1.0});
  circuit::branch(1, 1, 2, "RL", {1.0, 1e-3});
  circuit::branch(1, 2, 0, "C", {10.0});
  circuit::branch(1, 2, 3, "R", {2.0});
  circuit::branch(1, 3, 0, "R", {5.0});
  if (c.ideal) {
    branches::idealbr(circuit::branch(1, 3, 0, "", {}), 1) = true;
    e_s0::idealss(1) = true;
  }
  options::dtchatter(1) = c.chatter;
  e_s0::mbus(1) = 4;
  ctrl::iii = 2;
  e_s1::time = 2 * kDt;
  for (int i = 1; i <= 4; ++i) {
    e_s0::vdc(i, 1) = 10.0 * i;
    spcial::vdcnew(i) = 10.0 * i + 1.0;
    e_s0::ca(i) = 0.5 * i;
  }
  for (int k = 1; k <= int2::insb(1); ++k) branches::ccbr(k, 1) = branches::ccbrd(k, 1) = 0.1 * k;
}

// Whether the marks incalcvi returns for the sub-step that ends the step
// hold a value that is not finite.
bool end_step(const StepEnd& c) {
  const std::uint64_t marks = c.moved ? incalcvi(1, 0.6, 0.4, true, true, false, false)
                                      : incalcvi(1, 0.0, 1.0, true, false, false, false);
  return marks_not_finite(marks);
}

}  // namespace

TEST(FiniteState, StepEndMarksEveryValueOfTheNewState) {
  // One bad value at a time, so that every pass that takes values of the
  // new state must mark them itself: the new voltage of the node without
  // branches, a branch current from an infinite history current, an ideal
  // branch's current from an infinite injection at its node.
  enum class Bad { none, node, branch, ideal_branch };
  for (bool chatter : {true, false})
    for (bool moved : {false, true})
      for (bool ideal : {false, true})
        for (Bad bad : {Bad::none, Bad::node, Bad::branch, Bad::ideal_branch}) {
          if (bad == Bad::ideal_branch && !ideal) continue;
          const StepEnd c{chatter, moved, ideal};
          SCOPED_TRACE(::testing::Message() << "chatter " << chatter << " moved " << moved
                                            << " ideal " << ideal << " bad "
                                            << static_cast<int>(bad));
          set_up(c);
          if (bad == Bad::node) spcial::vdcnew(4) = kNaN;
          if (bad == Bad::branch) branches::ccbr(4, 1) = kInf;
          if (bad == Bad::ideal_branch) e_s0::ca(3) = kInf;
          EXPECT_EQ(end_step(c), bad != Bad::none);
          // The state is taken as ever.
          EXPECT_DOUBLE_EQ(e_s0::vdc(3, 1), moved ? 30.4 : 31.0);
          if (bad == Bad::node) {
            EXPECT_TRUE(std::isnan(e_s0::vdc(4, 1)));
          } else if (bad == Bad::branch) {
            EXPECT_EQ(branches::cbr(4, 1), kInf);
          } else if (bad == Bad::ideal_branch) {
            EXPECT_EQ(branches::cbr(6, 1), kInf);
          }
        }
  testsupport::reset_data_model();
}

TEST(FiniteState, ReportNamesTheFirstNodeElseTheFirstBranch) {
  struct Case { std::vector<std::pair<int, double>> nodes, currents; std::string line; };
  const Case cases[] = {
      {{{2, kNaN}, {3, kInf}}, {{1, kInf}},
       "Node voltage not finite (NaN): subsystem 2, node 2, at t = 0.10000000E-03 s"},
      {{}, {{5, -kInf}, {6, kNaN}},
       "Branch current not finite (-Inf): subsystem 2, branch 5 from node 3 to ground, at t = "
       "0.10000000E-03 s"},
      {{}, {{4, kInf}},
       "Branch current not finite (+Inf): subsystem 2, branch 4 from node 2 to node 3, at t = "
       "0.10000000E-03 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    e_s1::delt = kDt;
    circuit::allocate({.nodes = 3, .branches = 6, .subsystems = 2});
    for (int k = 1; k <= 2; ++k) circuit::branch(1, 1, 0, "R", {1.0});
    circuit::branch(2, 1, 0, "R", {1.0});
    circuit::branch(2, 1, 2, "RL", {1.0, 1e-3});
    circuit::branch(2, 2, 0, "C", {10.0});
    circuit::branch(2, 2, 3, "R", {2.0});
    circuit::branch(2, 3, 0, "R", {5.0});
    circuit::branch(2, 3, 1, "R", {5.0});
    e_s1::time = 2 * kDt;
    kv::network::check_step_end(2, 0);  // marks of a finite state: nothing to look for
    kv::network::check_step_end(2, finite_marks(std::vector<double>{0.0, kNaN}.data(), 1));
    for (const auto& [i, x] : c.nodes) e_s0::vdc(i, 2) = x;
    for (const auto& [k, x] : c.currents) branches::cbr(k, 2) = x;
    const std::string path = testsupport::make_temp_dir() + "log.txt";
    EXPECT_EXIT(
        {
          testsupport::stdout_to_file(path);
          kv::network::check_step_end(2, finite_marks(std::vector<double>{0.0, kNaN}.data(), 1));
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(testsupport::read_file(path), report(c.line));
  }
  testsupport::reset_data_model();
}

namespace {

// A loop of -3 ohm with 0.1 mH and +1 ohm from node 1 to ground: the
// current grows threefold each step from 1 A, past the largest double
// within about 650 steps. Optionally with a switch from node 1 to ground
// that changes state at 0.37 of every step, so that each step ends with a
// moved sub-step, and with an ideal branch to a node 2 held by 1 kohm.
struct Growth {
  bool detect_chatter = true, switching = false, ideal = false;
};

void run_growth(const Growth& g) {
  e_s1::delt = kDt;
  circuit::allocate({.nodes = 2, .branches = 6});
  const int grows = circuit::branch(1, 1, 0, "RL", {-3.0, 1e-4});
  branches::cbr(grows, 1) = 1.0;
  circuit::branch(1, 1, 0, "R", {1.0});
  const int sw = g.switching ? circuit::branch(1, 1, 0, "S", {}) : 0;
  if (g.ideal) {
    circuit::branch(1, 2, 0, "R", {1000.0});
    branches::idealbr(circuit::branch(1, 1, 2, "", {}), 1) = true;
    e_s0::idealss(1) = true;
  }
  options::dtchatter(1) = g.detect_chatter;
  circuit::run(0.05, [sw] {
    if (sw == 0) return;
    if (e_s1::timezero) {
      korva_initswbr(1, sw, 1e3, 1e4, 0.0, 0.0, "SWITCH");
      return;
    }
    int1::iorv(sw, 1) = 8;
    branches::swlevl(sw, 1) = e_s1::time - 0.63 * kDt;
  });
}

}  // namespace

TEST(FiniteState, OverflowingSolutionEndsTheRunWhateverTheStepEndsWith) {
  // Plain steps with chatter detection are the case files' (Overflow tests).
  struct Case { const char* what; Growth g; };
  const Case cases[] = {
      {"plain steps, chatter detection off", {.detect_chatter = false}},
      {"moved sub-step at the step end", {.switching = true}},
      {"moved sub-step at the step end, chatter detection off",
       {.detect_chatter = false, .switching = true}},
      {"ideal branch and moved sub-steps", {.switching = true, .ideal = true}},
  };
  // Past 10 ms (the growth takes about 500 to 650 steps), at the first
  // step that overflows, and nothing after the report.
  const std::regex line(
      " \\*\\*\\*ERROR\\*\\* (Node voltage|Branch current) not finite \\((NaN|\\+Inf|-Inf)\\): "
      "subsystem 1, (node [12]|branch [1-5] from node [12] to (ground|node 2)), at t = "
      "0\\.[0-9]{8}E-01 s\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = testsupport::make_temp_dir() + "log.txt";
    EXPECT_EXIT(
        {
          testsupport::stdout_to_file(path);
          run_growth(c.g);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string log = testsupport::read_file(path);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, line)) << log;
    EXPECT_EQ(m.suffix().str(), kReportEnd) << log;
  }
  testsupport::reset_data_model();
}
