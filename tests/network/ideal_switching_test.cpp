// Ideal branches through switchings and restarts: after a factorisation
// from a switch's row, the network solves as after a full one. Each case is
// run straight with a snapshot just after its switching, restarted from that
// snapshot (whose first step factorises in full), and with its switches in
// their final state from the start; the three agree, and with the hand
// solution where there is one. Then random small networks of the same kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ideal_runs.h"
#include "support/console_io.h"
#include "support/engine_state.h"

using namespace idealruns;

namespace {

struct Case {
  std::string name;
  Net net;
  double snap;                               // the restart's snapshot
  std::vector<std::pair<int, double>> want;  // node voltages at the finish time
};

// A switching inside the step that ends at step k.
double inside_step(int k) { return (k - 1 + 0.37) * kDt; }

// Source 10 V behind 1 ohm into the group of ideal branches; from the group
// 2 ohm to ground (or `load`) and 1 ohm to the far node, which has 4 ohm to
// ground and the switch (1 ohm when on). `group` lines come first; the
// group is nodes 1..g, the far node g + 1, below all of them.
Case far_switch(const std::string& name, int g, std::vector<Line> group, bool on_then_off,
                double emf = 0.0, const std::string& load = "R", double fintim = 4e-3) {
  const int far = g + 1;
  Net net{far, {{0, 1, "RE", {1.0, 10.0}}}};
  for (const Line& l : group) net.lines.push_back(l);
  net.lines.push_back(load == "R" ? Line{g, 0, "R", {2.0}} : Line{g, 0, "RL", {2.0, 1e-3}});
  net.lines.push_back({g, far, "R", {1.0}});
  net.lines.push_back({far, 0, "R", {4.0}});
  net.lines.push_back({far, 0, "S"});
  std::vector<double> toggles{inside_step(21)};
  if (on_then_off) toggles.push_back(inside_step(51));
  net.switches.push_back({static_cast<int>(net.lines.size()) - 1, 1.0, 1e6, toggles});
  net.fintim = fintim;
  // The hand solution in the final state: the source drives the group (EMF
  // `emf` from node 1 to it) into 2 ohm in parallel with 1 ohm and the far
  // node's 4 ohm and switch.
  const double rsw = on_then_off ? 1e6 : 1.0;
  const double rfar = 4.0 * rsw / (4.0 + rsw);
  const double z = 2.0 * (1.0 + rfar) / (3.0 + rfar);
  const double vg = (10.0 + emf) * z / (1.0 + z);
  Case c{name, net, 23 * kDt, {{far, vg * rfar / (1.0 + rfar)}}};
  for (int i = 2; i <= g; ++i) c.want.push_back({i, vg});
  c.want.push_back({1, vg - emf});
  return c;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (bool off : {false, true}) {
    const std::string tail = off ? ", on then off" : ", on";
    // Two ideal branches in parallel between nodes 1 and 2, below the switch's row.
    out.push_back(far_switch("parallel pair" + tail, 2, {{1, 2, "A"}, {1, 2, "A"}}, off));
    out.push_back(far_switch("parallel pair with a tree" + tail, 3,
                             {{1, 2, "A"}, {1, 2, "A"}, {2, 3, "A"}}, off));
    // The source reaches the pair through an ideal source of 2 V: the pair is
    // nodes 2 and 3, node 1 the source's far end.
    out.push_back(far_switch("parallel pair fed by an ideal source" + tail, 3,
                             {{1, 2, "E", {2.0}}, {2, 3, "A"}, {2, 3, "A"}}, off, 2.0));
    out.push_back(far_switch("parallel pair with an RL load" + tail, 2, {{1, 2, "A"}, {1, 2, "A"}},
                             off, 0.0, "RL", 16e-3));
  }
  {
    // The pair's second branch an ideal switch, closed before the switching.
    Case c =
        far_switch("parallel pair closed by an ideal switch", 2, {{1, 2, "A"}, {1, 2, "S"}}, false);
    c.net.switches.push_back({2, 0.0, 1e6, {inside_step(5)}});
    out.push_back(c);
  }
  {
    // The pair between nodes 1 and 3 spans the switch's row 2: the whole
    // group is rebuilt.
    Net net{3,
            {{0, 1, "RE", {1.0, 10.0}},
             {1, 3, "A"},
             {1, 3, "A"},
             {3, 0, "R", {2.0}},
             {3, 2, "R", {1.0}},
             {2, 0, "R", {4.0}},
             {2, 0, "S"}}};
    net.switches.push_back({6, 1.0, 1e6, {inside_step(21)}});
    const double vg = 180.0 / 37.0;
    out.push_back({"control: a pair spanning the first rebuilt row",
                   net,
                   23 * kDt,
                   {{1, vg}, {3, vg}, {2, 0.8 * vg / 1.8}}});
  }
  {
    // Node 1 held at ground by two ideal branches, one of them dropped,
    // below the switch's row.
    Net net{3,
            {{1, 0, "A"},
             {1, 0, "A"},
             {0, 2, "RE", {1.0, 10.0}},
             {2, 1, "R", {2.0}},
             {2, 3, "R", {1.0}},
             {3, 0, "R", {4.0}},
             {3, 0, "S"}}};
    net.switches.push_back({6, 1.0, 1e6, {inside_step(21)}});
    const double v2 = 10.0 * (1.8 / 3.8 * 2.0) / (1.0 + 1.8 / 3.8 * 2.0);
    out.push_back(
        {"control: a pair to ground", net, 23 * kDt, {{1, 0.0}, {2, v2}, {3, v2 * 0.8 / 1.8}}});
  }
  {
    // Nodes 2-5 one ideal group (3-5 and 5-3 a loop); the capacitor to ground
    // blocks the source's direct current, so every node ends at its EMF.
    Net net{5,
            {{0, 5, "RE", {0.57219, 6.66}},
             {3, 5, "A"},
             {5, 3, "A"},
             {3, 4, "A"},
             {3, 2, "A"},
             {1, 2, "R", {8.95628}},
             {1, 3, "R", {5.56418}},
             {2, 4, "R", {9.53363}},
             {4, 1, "R", {4.50671}},
             {2, 5, "RL", {7.20683, 0.00982783}},
             {3, 1, "RL", {4.16853, 0.00385185}},
             {5, 0, "RC", {4.6941, 12.5069}},
             {5, 4, "S"}},
            {},
            60e-3};
    net.switches.push_back({12, 1.0, 1e6, {inside_step(21)}});
    Case c{"network A", net, 23 * kDt, {}};
    for (int i = 1; i <= 5; ++i) c.want.push_back({i, 6.66});
    out.push_back(c);
  }
  {
    // Nodes 1-3 one group once the ideal switch 3-1 closes, node 2 held
    // 1.07 V below node 1 by the ideal source; the resistors inside it carry
    // nothing to ground.
    Net net{3,
            {{0, 3, "RE", {1.48116, -7.44}},
             {0, 3, "RE", {1.93969, 13.47}},
             {3, 1, "S"},
             {2, 1, "E", {1.07}},
             {1, 2, "R", {4.30025}},
             {2, 3, "R", {9.31719}},
             {3, 0, "R", {2.14234}},
             {3, 2, "R", {9.97622}},
             {3, 0, "S"},
             {1, 0, "S"}}};
    net.switches = {{2, 0.0, 1e6, {inside_step(29)}}, {8, 1.0, 1e6}, {9, 1.0, 1e6}};
    const double v = (-7.44 / 1.48116 + 13.47 / 1.93969) /
                     (1.0 / 1.48116 + 1.0 / 1.93969 + 1.0 / 2.14234 + 2e-6);
    out.push_back({"network B", net, 31 * kDt, {{1, v}, {3, v}, {2, v - 1.07}}});
  }
  {
    // Node 2 an open-ended terminal of the ideal source 2-1: every order of
    // the lines.
    const std::vector<Line> lines{
        {1, 3, "A"}, {3, 0, "R", {2.0}}, {2, 1, "E", {5.0}}, {0, 3, "RE", {1.0, 10.0}}};
    std::vector<int> order{0, 1, 2, 3};
    do {
      Net net{3, {}, {}, 2e-3};
      std::string name = "network C, lines";
      for (int k : order) {
        net.lines.push_back(lines[static_cast<std::size_t>(k)]);
        name += " " + std::to_string(k + 1);
      }
      out.push_back({name, net, 1e-3, {{1, 20.0 / 3.0}, {3, 20.0 / 3.0}, {2, 5.0 / 3.0}}});
    } while (std::next_permutation(order.begin(), order.end()));
  }
  {
    // The branch 2-3 would keep its from-node (all of node 3's conductance
    // goes to node 2), but node 1 has already been merged into node 3.
    Net net{3, {{0, 1, "RE", {1.0, 10.0}}, {1, 3, "A"}, {2, 3, "R", {1.0}}, {2, 3, "A"}}, {}, 2e-3};
    out.push_back({"merge into a node that already holds another",
                   net,
                   1e-3,
                   {{1, 10.0}, {2, 10.0}, {3, 10.0}}});
  }
  return out;
}

class IdealSwitching : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    DataModelTest::TearDown();
  }
};

// One case: its straight run with the snapshot, the restart, and the run in
// the final state (none without switches).
void check(const Case& c, const Outcome& s, const Outcome& r, const Outcome* f) {
  ASSERT_EQ(s.status, 0) << s.log;
  EXPECT_FALSE(s.small_diagonal()) << s.log;
  ASSERT_EQ(r.status, 0) << r.log;
  ASSERT_FALSE(r.rows.empty()) << r.log;
  const int n = c.net.nodes;
  // The restart continues the straight run.
  EXPECT_EQ(first_difference(s, r, n, c.snap, 1e-9), "");
  const auto& end = s.rows.back();
  ASSERT_NEAR(end[0], c.net.fintim, 1e-3 * kDt);
  // After the transient the straight run is where the final state leads.
  if (f) {
    ASSERT_EQ(f->status, 0) << f->log;
    EXPECT_EQ(first_difference(*f, s, n, c.net.fintim, 1e-9), "");
  }
  for (const auto& [node, v] : c.want)
    EXPECT_NEAR(end[static_cast<std::size_t>(node)], v, 1e-9 * 10.0) << "node " << node;
}

TEST_F(IdealSwitching, StraightRunsMatchRestartsFinalStatesAndHandSolutions) {
  const std::vector<Case> all = cases();
  testio::TempDir dir;
  std::vector<Job> jobs;
  for (std::size_t k = 0; k < all.size(); ++k) {
    const Case& c = all[k];
    const std::string folder = (dir.path() / ("case" + std::to_string(k))).string();
    write_case(c.net, folder);
    jobs.push_back({&c.net, folder, Mode::straight, c.snap});
    jobs.push_back({&c.net, folder, Mode::restart, c.snap});
    if (!c.net.switches.empty()) jobs.push_back({&c.net, folder, Mode::fixed});
  }
  const std::vector<Outcome> out = run_jobs(jobs);
  std::size_t j = 0;
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    const Outcome& s = out[j++];
    const Outcome& r = out[j++];
    check(c, s, r, c.net.switches.empty() ? nullptr : &out[j++]);
  }
}

}  // namespace

namespace {

// A random network of 3 to 8 nodes: every node joined to a lower node or to
// ground (so that each has a path to ground), more lines between random
// nodes, sometimes a second ideal branch beside one already there, and one
// to three switches (ideal or not) that change state once or twice at random
// instants inside steps.
Net random_net(std::mt19937& rng) {
  auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(rng);
  };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  auto line = [&](int a, int b, bool tree) {
    const double u = uniform(0.0, 1.0);
    const double ideal = tree ? 0.15 : 0.3, source = tree ? 0.05 : 0.08;
    if (u < ideal) return Line{a, b, "A"};
    if (u < ideal + source) return Line{a, b, "E", {uniform(-10.0, 10.0)}};
    const double r = uniform(0.5, 10.0);
    const double v = uniform(0.0, 1.0);
    if (v < 0.45) return Line{a, b, "R", {r}};
    if (v < 0.65) return Line{a, b, "RL", {r, uniform(1e-4, 5e-3)}};
    if (v < 0.8) return Line{a, b, "RC", {r, uniform(5.0, 50.0)}};
    return Line{a, b, "RE", {r, uniform(-10.0, 10.0)}};
  };
  Net net{pick(3, 8), {}, {}, 3e-3};
  const int n = net.nodes;
  // The ideal branches and sources form trees (ground counting as a node):
  // a loop of them is refused, and the switches make loops enough.
  std::vector<int> root(static_cast<std::size_t>(n) + 1);
  std::iota(root.begin(), root.end(), 0);
  auto find = [&](int a) {
    while (root[static_cast<std::size_t>(a)] != a) a = root[static_cast<std::size_t>(a)];
    return a;
  };
  auto add = [&](int a, int b, bool tree) {
    Line l = line(a, b, tree);
    if (l.type == "A" || l.type == "E") {
      if (find(a) == find(b))
        l = Line{a, b, "R", {uniform(0.5, 10.0)}};
      else
        root[static_cast<std::size_t>(find(a))] = find(b);
    }
    net.lines.push_back(l);
  };
  for (int i = 1; i <= n; ++i) add(pick(0, i - 1), i, true);
  for (int k = pick(1, n); k > 0; --k) {
    const int a = pick(0, n), b = pick(0, n);
    if (a != b) add(a, b, false);
  }
  if (uniform(0.0, 1.0) < 0.5) {
    std::vector<Line> ideal;
    for (const Line& l : net.lines)
      if (l.type == "A") ideal.push_back(l);
    if (!ideal.empty())
      net.lines.push_back(
          ideal[static_cast<std::size_t>(pick(0, static_cast<int>(ideal.size()) - 1))]);
  }
  const int steps = static_cast<int>(net.fintim / kDt + 0.5);
  for (int k = pick(1, 3); k > 0; --k) {
    const int a = pick(0, n), b = pick(1, n);
    if (a == b) continue;
    Switch s{static_cast<int>(net.lines.size()), uniform(0.0, 1.0) < 0.4 ? 0.0 : uniform(0.5, 5.0)};
    net.lines.push_back({a, b, "S"});
    for (int t = pick(1, 2); t > 0; --t)
      s.toggles.push_back((pick(4, steps - 8) + uniform(0.05, 0.95)) * kDt);
    std::sort(s.toggles.begin(), s.toggles.end());
    net.switches.push_back(s);
  }
  // The lines in a random order, the switches following their lines.
  std::vector<int> order(net.lines.size());
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<int> where(order.size());
  std::vector<Line> lines;
  for (std::size_t k = 0; k < order.size(); ++k) {
    where[static_cast<std::size_t>(order[k])] = static_cast<int>(k);
    lines.push_back(net.lines[static_cast<std::size_t>(order[k])]);
  }
  net.lines = lines;
  for (Switch& s : net.switches) s.line = where[static_cast<std::size_t>(s.line)];
  return net;
}

std::string describe(const Net& net) {
  std::string d;
  for (const Line& l : net.lines) {
    d += std::to_string(l.from) + " " + std::to_string(l.to) + " " + l.type;
    for (double v : l.values) d += " " + real(v);
    d += "\n";
  }
  for (const Switch& s : net.switches) {
    d += "switch on line " + std::to_string(s.line + 1) + ", on " + real(s.ron) + " at";
    for (double t : s.toggles) d += " " + real(t);
    d += "\n";
  }
  return d;
}

TEST_F(IdealSwitching, RandomNetworksRestartedAfterASwitchingContinueTheStraightRun) {
  std::mt19937 rng(5021);
  std::vector<Net> nets;
  std::vector<double> snaps;
  for (int trial = 0; trial < 200; ++trial) {
    Net net = random_net(rng);
    std::vector<double> toggles;
    for (const Switch& s : net.switches)
      toggles.insert(toggles.end(), s.toggles.begin(), s.toggles.end());
    if (toggles.empty()) continue;
    // The snapshot at the end of the step after one of the switchings.
    const double at = toggles[static_cast<std::size_t>(trial) % toggles.size()];
    snaps.push_back((std::ceil(at / kDt) + 1.0) * kDt);
    nets.push_back(std::move(net));
  }
  testio::TempDir dir;
  std::vector<Job> jobs;
  for (std::size_t k = 0; k < nets.size(); ++k) {
    const std::string folder = (dir.path() / ("net" + std::to_string(k))).string();
    write_case(nets[k], folder);
    jobs.push_back({&nets[k], folder, Mode::straight, snaps[k]});
    jobs.push_back({&nets[k], folder, Mode::restart, snaps[k]});
  }
  const std::vector<Outcome> out = run_jobs(jobs);
  int compared = 0, refused = 0;
  for (std::size_t k = 0; k < nets.size(); ++k) {
    SCOPED_TRACE("network " + std::to_string(k) + ":\n" + describe(nets[k]));
    const Outcome& s = out[2 * k];
    const Outcome& r = out[2 * k + 1];
    const std::string why = s.refused_by();
    EXPECT_TRUE(why.empty() || why == "SCTEST" || why == "IDLCUR") << s.log;
    EXPECT_FALSE(s.small_diagonal()) << s.log;
    if (!why.empty()) ++refused;
    if (r.status == -1) {  // ended before its snapshot
      EXPECT_FALSE(why.empty()) << s.log;
      continue;
    }
    EXPECT_EQ(r.refused_by(), why) << r.log;
    EXPECT_EQ(r.status, s.status) << r.log;
    EXPECT_FALSE(r.small_diagonal()) << r.log;
    EXPECT_FALSE(r.rows.empty()) << r.log;
    EXPECT_EQ(first_difference(s, r, nets[k].nodes, snaps[k], 1e-9), "");
    if (why.empty()) ++compared;
    if (HasFailure()) break;
  }
  // Most networks run to their end.
  EXPECT_GT(compared, static_cast<int>(nets.size()) / 2) << refused << " refused";
}

}  // namespace
