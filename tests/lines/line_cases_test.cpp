// Cases with travelling-wave lines read from their map, page and
// line-constants files and run on the console, with the probe case model
// recording the node voltages; set-up tables inspected while the run holds
// them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <array>
#include <cmath>
#include <sstream>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/exchange.h"
#include "lines/lines.h"
#include "runctl/run.h"
#include "runctl/ss_matrices.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/ndde.h"
#include "state/telmav3.h"
#include "caseinput/dimensions.h"
#include "state/e_s7lnk.h"
#include "state/int2.h"
#include "support/console_io.h"
#include "support/fixture_runs.h"
#include "support/lnk_processes.h"
#include "support/probe_model.h"

namespace {

constexpr double kDt = 50e-6;

using Sample = fixture_runs::NodeVoltages;
using fixture_runs::replace_in;

class LineCases : public fixture_runs::LineRuns {};

using lnktest::free_port;
using lnktest::listening;


// The other process of an LNK line of n conductors, on a thread, for a run
// of `steps` steps: zero voltages or currents, no signals, a zero matrix.
// Every wait is bounded, so a wrong count ends the thread instead of the test.
class LnkPeer {
 public:
  LnkPeer(bool server, int port, int n, int steps)
      : t_([=, this] { server ? serve(port, n, steps) : connect(port, n, steps); }) {}
  ~LnkPeer() { t_.join(); }

 private:
  static bool expect(Exchange& x, int code) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && !x.Failed()) {
      if (x.RecvMsg(false)) {
        int c = 0;
        x >> c;
        if (c == code) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void connect(int port, int n, int steps) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!listening(port))
      if (std::chrono::steady_clock::now() > end) return;
    if (!x_.Connect("127.0.0.1", port) || !x_.WaitKey() || !expect(x_, 71)) return;
    x_ << 74 << 1 << 0 << kDt << 1E-3;  // the three_phase fixture's finish time
    x_.SendMsg();
    for (int k = 0; k < steps; ++k) {
      x_ << 72 << k * kDt;
      for (int i = 0; i < n; ++i) x_ << 0.0;
      x_ << 0;
      x_.SendMsg();
      if (!expect(x_, 73)) return;
    }
  }
  void serve(int port, int n, int steps) {
    if (x_.Bind(static_cast<unsigned>(port), true) <= 0 || !x_.Listen(1)) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!x_.Accept())
      if (std::chrono::steady_clock::now() > end) return;
    x_ << 71 << n;
    for (int i = 0; i < n * (n + 1) / 2; ++i) x_ << 0.0;
    x_.SendMsg();
    if (!expect(x_, 74)) return;
    for (int k = 0; k < steps; ++k) {
      if (!expect(x_, 72)) return;
      x_ << 73 << k * kDt;
      for (int i = 0; i < n; ++i) x_ << 0.0;
      x_ << 0;
      x_.SendMsg();
    }
  }
  Exchange x_;
  std::thread t_;
};

// Step k of a run: its time is k steps.
int step_of(const Sample& s) { return static_cast<int>(std::lround(s.time / kDt)); }

// The fixture's page data file with its TLINES: section replaced.
std::string page(const std::string& tlines, const std::string& branches =
                                                " 0 1 RE 400.0 100.0 0 0 0 0 0 0 0 0\n") {
  return tlines + "BRANCHES:\n" + branches + "ENDPAGE\n";
}

const std::string kNewFormEntry =
    "TLINES:\nTELMA Line Constants\n 1 0\n 1 1 1 0 1 0\n 1 2 1 0 1 0\n"
    "TLINE-INPUT-DATA  line1.tli\nTLINE-OUTPUT-DATA line1.tlo\n";

TEST_F(LineCases, LosslessLineDoublesTheWaveAtItsOpenEnd) {
  const auto out = run("lossless", 100.0);
  ASSERT_EQ(out.size(), 61u) << log;
  for (const Sample& s : out) {
    const int k = step_of(s);
    EXPECT_NEAR(s.v[1], k < 20 ? 0.0 : 100.0, 1e-9 * 100.0) << s.time;
    EXPECT_NEAR(s.v[0], k < 40 ? 50.0 : 100.0, 1e-9 * 100.0) << s.time;
  }
  // The same line as an old-form entry, its records in the page data file.
  const auto old_form = run("lossless", 100.0, [] {
    testio::write_file("line.dta", page("TLINES:\n 1 0 1 1  50.0 50.0 100.0 1.0E-9 0.0\n"
                                        "C nodes, travel time, Zc, R'k, R'm, T\n"
                                        " 1 2  1.0 400.0 0.0 0.0  1.0\n"));
  });
  ASSERT_EQ(old_form.size(), out.size()) << log;
  for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(old_form[k].v, out[k].v) << k;
}

TEST_F(LineCases, FractionalTravelTimeInterpolatesTheDelayedWaves) {
  auto value_at = [](const std::vector<Sample>& out, int node, int k) {
    for (const Sample& s : out)
      if (step_of(s) == k) return s.v[static_cast<std::size_t>(node) - 1];
    return -1.0;
  };
  const auto out = run("lossless", 100.0, [] {
    testio::write_file("line1.tlo", " 1 0 0 0  50.0 50.0 100.0 1.0E-9 0.0\n"
                                    " 0 0  1.0125 400.0 0.0 0.0  1.0\n");
  });
  ASSERT_EQ(out.size(), 61u) << log;
  EXPECT_NEAR(value_at(out, 2, 19), 0.0, 1e-7);
  EXPECT_NEAR(value_at(out, 2, 20), 75.0, 1e-7);
  EXPECT_NEAR(value_at(out, 2, 21), 100.0, 1e-7);
  EXPECT_NEAR(value_at(out, 1, 39), 50.0, 1e-7);
  EXPECT_NEAR(value_at(out, 1, 40), 78.125, 1e-7);
  EXPECT_NEAR(value_at(out, 1, 41), 96.875, 1e-7);

  // NOINT: the nearest whole number of steps, no interpolation.
  const auto noint = run("lossless", 100.0, [] {
    testio::write_file("line1.tlo", " 1 0 0 0  50.0 50.0 100.0 1.0E-9 0.0\nNOINT\n"
                                    " 0 0  1.0125 400.0 0.0 0.0  1.0\n");
  });
  EXPECT_NEAR(value_at(noint, 2, 19), 0.0, 1e-7);
  EXPECT_NEAR(value_at(noint, 2, 20), 100.0, 1e-7);
}

TEST_F(LineCases, LumpedLossesReachTheResistiveDivider) {
  const auto out = run("lossless", 100.0, [] {
    replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 0.5");
    testio::write_file("line1.tlo", " 1 0 0 0  50.0 50.0 100.0 1.0E-9 0.0\n"
                                    " 0 0  1.0 400.0 0.4 0.4  1.0\n");
    testio::write_file("line.dta", page(kNewFormEntry, " 0 1 RE 100.0 100.0 0 0 0 0 0 0 0 0\n"
                                                       " 2 0 R  860.0   0.0 0 0 0 0 0 0 0 0\n"));
  });
  ASSERT_EQ(out.size(), 10001u) << log;
  EXPECT_NEAR(out.back().v[1], 86.0, 1e-9 * 86.0);
  EXPECT_NEAR(out.back().v[0], 90.0, 1e-9 * 90.0);
}

TEST_F(LineCases, InfiniteLengthLeavesTheEndConductancesAlone) {
  const auto out = run("lossless", 100.0, [] {
    testio::write_file("line1.tlo", " 1 0 0 0  50.0 50.0 100.0 1.0E-9 0.0\ninflength\nNoint\n"
                                    " 0 0  1.0 400.0 0.0 0.0  1.0\n");
  });
  ASSERT_EQ(out.size(), 61u) << log;
  for (const Sample& s : out) {
    EXPECT_NEAR(s.v[0], 50.0, 1e-9) << s.time;
    EXPECT_NEAR(s.v[1], 0.0, 1e-9) << s.time;
  }
}

TEST_F(LineCases, TravelTimeBelowOneStepWarnsAndTakesOneStep) {
  int buffers = -1, steps = -1;
  double fraction = -1.0;
  const auto out = run("lossless", 100.0, [&] {
    testio::write_file("line1.tlo", " 1 0 0 0  50.0 50.0 100.0 1.0E-9 0.0\n"
                                    " 0 0  0.04 400.0 0.0 0.0  1.0\n");
    probe::hooks.dsdyn_begin = [&] {
      buffers = e_s7::ntwbufu;
      steps = e_s7::nt(1);
      fraction = e_s7::fnt(1);
    };
  });
  EXPECT_EQ(out.size(), 61u) << log;
  EXPECT_EQ(buffers, 1);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(fraction, 0.0);
  EXPECT_NE(log.find("Time step is too large for the tline/cable 'line1'. "), std::string::npos) << log;
  EXPECT_NE(log.find("Reduce the time step to 40.00000000000000 [us] or less, or Use pi section models."),
            std::string::npos)
      << log;
  // 0.8 step: counted by the pre-scan, not below 0.8, so the summary goes on.
  EXPECT_EQ(testio::count(log, " ***WARN*** For better accuracy, make time step less than\n"), 1) << log;
  EXPECT_EQ(testio::count(log, " Continuing with travel time(s) adjusted to one time step.\n"), 1) << log;
}

// The line keys of DIMENSIONS come from the line sections.
TEST_F(LineCases, PreScanCountsAThreeConductorLine) {
  std::array<int, 71> dims{};
  std::ostringstream written;
  const auto out = run("three_phase", 100.0, [&] {
    std::string text;
    for (const std::string& l : testio::read_lines("line.map")) {
      const std::string key = l.substr(0, l.find('=') == std::string::npos ? 0 : l.find('='));
      if (key.find("TLINES") != std::string::npos || key.find("MODES") != std::string::npos ||
          key.find("TRAVWAVES") != std::string::npos || key.find("TRANSFORMS") != std::string::npos ||
          key.find("LNK") != std::string::npos)
        continue;
      text += l + "\n";
    }
    testio::write_file("line.map", text);
    probe::hooks.dsdyn_begin = [&] {
      dims = ndde::e_ndim;
      korva_writedim(written);
    };
  });
  ASSERT_EQ(out.size(), 21u) << log;
  EXPECT_EQ(dims[6], 1);   // TLINES
  EXPECT_EQ(dims[36], 3);  // NUMMODES
  EXPECT_EQ(dims[32], 9);  // TRANSFORMS
  EXPECT_EQ(dims[58], 1);  // TLINES-TOTAL
  EXPECT_EQ(dims[5], 3);   // MAXMODES
  EXPECT_EQ(dims[69], 0);
  // The "Used" column of the written block.
  auto used = [&](const std::string& key) {
    std::istringstream in(written.str());
    for (std::string l; std::getline(in, l);) {
      std::istringstream words(l);
      std::string k, eq;
      int n = -1;
      if (words >> k >> eq >> n && k == key && eq == "=") return n;
    }
    return -1;
  };
  EXPECT_EQ(used("TLINES"), 1) << written.str();
  EXPECT_EQ(used("NUMMODES"), 3);
  EXPECT_EQ(used("TRANSFORMS"), 9);
  EXPECT_EQ(used("TLINES-TOTAL"), 1);
}

// Signals across an ordinary line: the k end sends 3 values from slot 5, the
// m end receives them from slot 2.
TEST_F(LineCases, ControlSignalsCrossAnOrdinaryLine) {
  std::vector<double> got;
  run("lossless", 100.0, [&] {
    replace_in("line.map", " TLINES-TOTAL = 1", " TLINES-TOTAL = 1\n CSCS = 7\n CSCR = 4");
    replace_in("line.dta", " 1 1 1 0 1 0\n 1 2 1 0 1 0", " 1 1 5 3 1 0\n 1 2 1 0 2 3");
    probe::hooks.dsdyn = [] {
      branches::ebr(1, 1) = 100.0;
      for (int k = 1; k <= 7; ++k) telmav3::cscs(k) = 10.0 * k + e_s1::time;
    };
    probe::hooks.dsout = [&] {
      got.clear();
      for (int k = 1; k <= 4; ++k) got.push_back(telmav3::cscr(k));
      got.push_back(e_s1::time);
    };
  });
  ASSERT_EQ(got.size(), 5u) << log;
  const double t = got[4];
  EXPECT_EQ(got[0], 0.0);
  EXPECT_EQ(got[1], 50.0 + t);
  EXPECT_EQ(got[2], 60.0 + t);
  EXPECT_EQ(got[3], 70.0 + t);
}

// G = T diag(1/Zc) T-transposed for the fixture's three modes and the
// built-in transformation.
struct ThreePhase {
  double t[3][3];
  double g[3][3];
  ThreePhase() {
    const double r3 = 1 / std::sqrt(3.0), r15 = 1 / std::sqrt(1.5), r2 = 1 / std::sqrt(2.0);
    const double cols[3][3] = {{r3, r3, r3}, {r15, -0.5 * r15, -0.5 * r15}, {0.0, r2, -r2}};
    const double zc[3] = {400.0, 300.0, 200.0};
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) t[i][k] = cols[k][i];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        g[i][j] = 0.0;
        for (int k = 0; k < 3; ++k) g[i][j] += t[i][k] * t[j][k] / zc[k];
      }
  }
  double colsum(int j) const { return g[0][j] + g[1][j] + g[2][j]; }
};

TEST_F(LineCases, ZeroRowAsksForTheBuiltInTransformation) {
  const ThreePhase want;
  std::vector<double> ti, globaldm;
  run("three_phase", 100.0, [&] {
    probe::hooks.dsdyn_begin = [&] {
      for (int k = 1; k <= 9; ++k) ti.push_back(e_s7::ti(k));
      for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) globaldm.push_back(e_s7::globaldm(i, j, 1));
    };
  });
  ASSERT_EQ(ti.size(), 9u) << log;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(ti[static_cast<std::size_t>(i * 3 + k)], want.t[i][k], 1e-15) << i << k;
      EXPECT_NEAR(globaldm[static_cast<std::size_t>(k * 3 + i)], want.g[i][k], 1e-15) << i << k;
    }
}

// The conductance matrix in branch form as the reader left it (before the
// matrix is made nodal at time zero).
struct BranchForm {
  double gm[7][7] = {};
  bool filled[7][7] = {};
  void take() {
    e_s0::RealView g;
    e_s0::FlagView f;
    e_s0::assign_gm_ptr(1, g);
    e_s0::assign_filled_ptr(1, f);
    for (int i = 1; i <= 6; ++i)
      for (int j = 1; j <= 6; ++j) {
        gm[i][j] = g(i, j);
        filled[i][j] = f(i, j);
      }
  }
};

TEST_F(LineCases, ConductorsOnOneNodeStampTheirColumnSums) {
  const ThreePhase want;
  BranchForm b;
  run("three_phase", 100.0, [&] {
    replace_in("line.dta", " 1  1 2 3  1 0 1 0", " 1  1 1 2  1 0 1 0");
    // Node 3 is no line terminal now: a resistor keeps it in the network.
    replace_in("line.dta", "ENDPAGE", " 3 0 R 1000.0 0 0 0 0 0 0 0 0 0\nENDPAGE");
    probe::hooks.dsdyn_begin = [&] { b.take(); };
  });
  EXPECT_NEAR(b.gm[1][1], want.colsum(0) + want.colsum(1), 1e-15) << log;
  EXPECT_NEAR(b.gm[2][2], want.colsum(2), 1e-15);
  EXPECT_NEAR(b.gm[2][1], -(want.g[2][0] + want.g[2][1]), 1e-15);
  EXPECT_NEAR(b.gm[1][2], -(want.g[0][2] + want.g[1][2]), 1e-15);
  EXPECT_TRUE(b.filled[1][2] && b.filled[2][1]);
  EXPECT_NEAR(b.gm[3][3], 1e-3, 1e-15);  // the resistor alone
  // The m end as before: one conductor per node.
  EXPECT_NEAR(b.gm[4][4], want.colsum(0), 1e-15);
  EXPECT_NEAR(b.gm[5][4], -want.g[1][0], 1e-15);
}

TEST_F(LineCases, ServerEndStampsOnlyItsKEnd) {
  const ThreePhase want;
  BranchForm b;
  std::vector<double> globaldm;
  int role = -1;
  const int port = free_port();
  LnkPeer peer(false, port, 3, 21);  // the client process, for 1 ms
  run("three_phase", 100.0, [&] {
    replace_in("line.dta", " 3 0\n 1  1 2 3  1 0 1 0\n 1  4 5 6  1 0 1 0\n", " 3 1\n 1  1 2 3  1 0 1 0\n");
    // The far end lies in the other process: resistors keep nodes 4 and 5.
    replace_in("line.dta", "ENDPAGE", " 4 0 R 1000.0 0 0 0 0 0 0 0 0 0\n 5 0 R 1000.0 0 0 0 0 0 0 0 0 0\nENDPAGE");
    probe::hooks.dsdyn_begin = [&] {
      b.take();
      role = e_s7::linemodel(1, 4);
      for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) globaldm.push_back(e_s7::globaldm(i, j, 1));
    };
  }, std::to_string(port) + "\n");
  EXPECT_EQ(role, 1) << log;
  EXPECT_NE(log.find(" Enter port number for LNK server line3\n"), std::string::npos) << log;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(b.gm[i][i], want.colsum(i - 1), 1e-15) << i;
    for (int j = 1; j <= 3; ++j) {
      if (i != j) {
        EXPECT_NEAR(b.gm[i][j], -want.g[i - 1][j - 1], 1e-15) << i << j;
      }
      EXPECT_NEAR(globaldm[static_cast<std::size_t>((j - 1) * 3 + i - 1)], want.g[i - 1][j - 1], 1e-15);
    }
  }
  EXPECT_NEAR(b.gm[4][4], 1e-3, 1e-15);  // the resistors alone
  EXPECT_EQ(b.gm[5][4], 0.0);
}

TEST_F(LineCases, UnpairedSignalRangesWarnAndTheLineIsSetUp) {
  std::vector<int> row;
  const auto out = run("lossless", 100.0, [&] {
    replace_in("line.map", " TLINES-TOTAL = 1", " TLINES-TOTAL = 1\n CSCS = 4\n CSCR = 6");
    replace_in("line.map", "1 2 1 2\n0 0", "1 2 1 2\n2 3");  // the page's CSCS and CSCR bases
    replace_in("line.dta", " 1 1 1 0 1 0\n 1 2 1 0 1 0", " 1 1 1 2 1 0\n 1 2 1 0 1 3");
    probe::hooks.dsdyn_begin = [&] {
      for (int c = 1; c <= 13; ++c) row.push_back(e_s7::linemodel(1, c));
    };
  });
  EXPECT_EQ(out.size(), 61u) << log;
  EXPECT_EQ(testio::count(log, "Control Signal Transfer Dimension mismatch in line/cable line1"), 1) << log;
  EXPECT_EQ(row, (std::vector<int>{0, 1, 0, 0, 1, 3, 2, 4, 0, 3, 0, 4, 3}));
}

// A change between TLINES: and GLOBAL_TLINES: hands the section back to the
// case reader, which passes the page's bases for one and none for the other.
TEST_F(LineCases, SectionWordChangeTakesTheRightBases) {
  std::vector<int> nodes;
  int entities = 0;
  run("lossless", 100.0, [&] {
    replace_in("line.map", " TLINES = 1", " TLINES = 3");
    replace_in("line.map", " TLINES-TOTAL = 1", " TLINES-TOTAL = 3");
    replace_in("line.map", "1 2 1 2\n", "1 2 2 1\n");  // page node 1 is node 2, and back
    const std::string global =
        "GLOBAL_TLINES:\nTELMA Line Constants\n 1 0\n 1 1 1 0 1 0\n 1 2 1 0 1 0\n"
        "TLINE-INPUT-DATA  line2.tli\nTLINE-OUTPUT-DATA line1.tlo\n";
    testio::write_file("line.dta", page(kNewFormEntry + global + kNewFormEntry));
    probe::hooks.dsdyn_begin = [&] {
      entities = e_s7::img;
      for (int s = 1; s <= 3; ++s) {
        nodes.push_back(e_s7::knode(s));
        nodes.push_back(e_s7::mnode(s));
      }
    };
  });
  EXPECT_EQ(entities, 3) << log;
  EXPECT_EQ(nodes, (std::vector<int>{2, 1, 1, 2, 2, 1}));
}

// An LNK client end: an entity row of its own, no model row, its port
// asked on the console; its zero conductance adds nothing to the network.
TEST_F(LineCases, ClientEndKeepsOnlyItsEntityRow) {
  std::vector<int> row;
  int lines = -1, client_ss = -1, client_node = -1;
  const auto plain = run("lossless", 100.0);
  const int port = free_port();
  LnkPeer peer(true, port, 1, 61);  // the server process, for 3 ms
  const auto out = run("lossless", 100.0, [&] {
    replace_in("line.map", " TLINES-TOTAL = 1", " TLINES-TOTAL = 2");
    testio::write_file("line.dta", page(kNewFormEntry + "TELMA Line Constants\n 1 2\n 1 1 1 0 1 0\n"
                                                        "TLINE-INPUT-DATA  far.tli\nTLINE-OUTPUT-DATA far.tlo\n"));
    probe::hooks.dsdyn_begin = [&] {
      for (int c = 1; c <= 5; ++c) row.push_back(e_s7::linemodel(2, c));
      lines = e_s7::line;
      client_ss = e_s7lnk::lnk_client_ss(1);
      client_node = e_s7lnk::lnk_client_nodes(1, 1);
    };
  }, std::to_string(port) + "\n");
  EXPECT_NE(log.find(" Enter port number for LNK client far\n"), std::string::npos) << log;
  EXPECT_EQ(row, (std::vector<int>{-1, 0, 0, 2, 1}));
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(client_ss, 1);
  EXPECT_EQ(client_node, 1);
  ASSERT_EQ(out.size(), plain.size());
  for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k].v, plain[k].v) << k;
}

TEST_F(LineCases, PolePositionOfATransformationElement) {
  e_s7::npolet.allocate(4);
  for (int k = 1; k <= 4; ++k) e_s7::npolet(k) = k;
  // Outer index j, inner index i: (1,1) (2,1) (1,2) (2,2).
  EXPECT_EQ(gettrnp(2, 0, 1, 1), 0);
  EXPECT_EQ(gettrnp(2, 0, 2, 1), 1);
  EXPECT_EQ(gettrnp(2, 0, 1, 2), 3);
  EXPECT_EQ(gettrnp(2, 0, 2, 2), 6);
  EXPECT_EQ(gettrnp(2, 0, 3, 1), 10);
  EXPECT_EQ(gettrnp(1, 2, 1, 1), 2);
  e_s7::npolet.release();
}

}  // namespace
