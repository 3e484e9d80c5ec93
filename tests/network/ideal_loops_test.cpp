// Loops of ideal branches solved whatever the order of the lines and the
// numbering of the nodes. A network with one loop of ideal branches runs in
// every order, with the same voltages and currents; the branches of the
// loop share its current as if each had the same small resistance, so that
// their currents, taken round the loop, sum to zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ideal_runs.h"
#include "support/console_io.h"
#include "support/engine_state.h"

using namespace idealruns;

namespace {

// A network, its hand solution at `at` (node voltages, and the current of
// each line from its first node to its second), and which node numberings
// to run besides the lines' own (each a map from node to node, from 1).
struct LoopCase {
  std::string name;
  Net net;
  double at;
  std::vector<double> v, i;
  std::vector<std::vector<int>> numberings;
};

// A switching inside the step that ends at step k.
double inside_step(int k) { return (k - 1 + 0.37) * kDt; }

std::vector<LoopCase> cases() {
  std::vector<LoopCase> out;
  // Two lines between nodes 1 and 2 in opposite senses, node 2 held at
  // -5 V by an ideal source to ground; 17.5 A flows from node 1 to node 2.
  out.push_back({"two nodes, five lines",
                 {2,
                  {{1, 2, "A"},
                   {2, 1, "A"},
                   {2, 0, "E", {5.0}},
                   {0, 1, "RE", {1.0, 10.0}},
                   {1, 0, "R", {2.0}}},
                  {},
                  1e-3},
                 1e-3,
                 {-5.0, -5.0},
                 {8.75, -8.75, 17.5, 15.0, -2.5},
                 {{2, 1}}});
  // Two ideal switches across nodes 1 and 2, the second in the opposite
  // sense: the first closes at step 5, the second at step 20, the first
  // opens again at step 35. 10/3 A from node 1 to node 2.
  {
    Net net{2,
            {{0, 1, "RE", {1.0, 10.0}}, {1, 2, "S"}, {2, 1, "S"}, {2, 0, "R", {2.0}}},
            {{1, 0.0, 1e6, {inside_step(5), inside_step(35)}}, {2, 0.0, 1e6, {inside_step(20)}}},
            2.5e-3};
    const double v = 20.0 / 3.0, i = 10.0 / 3.0;
    // Both closed.
    out.push_back({"bypass pair of ideal switches, both closed",
                   net,
                   30 * kDt,
                   {v, v},
                   {i, i / 2, -i / 2, i},
                   {{2, 1}}});
    // The second alone; the open one carries its OFF conductance's nothing.
    out.push_back({"bypass pair of ideal switches, one left",
                   net,
                   net.fintim,
                   {v, v},
                   {i, 0.0, -i, i},
                   {{2, 1}}});
  }
  // A pair from node 1 to ground, fed through an ideal source of 3 V from
  // node 2; 14.5 A flows from node 2 through the source and the pair.
  out.push_back({"pair to ground fed through an ideal source",
                 {2,
                  {{1, 0, "A"},
                   {0, 1, "A"},
                   {2, 1, "E", {3.0}},
                   {0, 2, "RE", {1.0, 10.0}},
                   {2, 0, "R", {2.0}}},
                  {},
                  1e-3},
                 1e-3,
                 {0.0, -3.0},
                 {7.25, -7.25, 14.5, 13.0, -1.5},
                 {{2, 1}}});
  // Three ideal branches in a ring: 10/3 A enters at node 1 and leaves at
  // node 3, a third of it by node 2.
  {
    const double i = 10.0 / 3.0;
    out.push_back(
        {"ring of three",
         {3,
          {{1, 2, "A"}, {2, 3, "A"}, {3, 1, "A"}, {0, 1, "RE", {1.0, 10.0}}, {3, 0, "R", {2.0}}},
          {},
          1e-3},
         1e-3,
         {20.0 / 3.0, 20.0 / 3.0, 20.0 / 3.0},
         {i / 3, i / 3, -2 * i / 3, i, i},
         {{1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}}});
  }
  return out;
}

// One run of a case: its lines in `order`, node n renumbered numbering[n - 1].
struct Variant {
  const LoopCase* c;
  std::vector<int> order, numbering;
  Net net;
};

Variant make(const LoopCase& c, const std::vector<int>& order, const std::vector<int>& numbering) {
  Variant r{&c, order, numbering, c.net};
  auto renumber = [&](int node) {
    return node == 0 ? 0 : numbering[static_cast<std::size_t>(node - 1)];
  };
  r.net.lines.clear();
  for (int k : order) {
    Line l = c.net.lines[static_cast<std::size_t>(k)];
    l.from = renumber(l.from);
    l.to = renumber(l.to);
    r.net.lines.push_back(l);
  }
  for (Switch& s : r.net.switches)
    s.line = static_cast<int>(std::find(order.begin(), order.end(), s.line) - order.begin());
  return r;
}

std::string describe(const Variant& r) {
  std::string d = r.c->name + ", lines";
  for (int k : r.order) d += " " + std::to_string(k + 1);
  d += ", nodes";
  for (int n : r.numbering) d += " " + std::to_string(n);
  return d;
}

// Writes each run's case files and runs them all straight through.
std::vector<Outcome> run_straight(const std::vector<Variant>& runs) {
  testio::TempDir dir;
  std::vector<Job> jobs;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const std::string folder = (dir.path() / ("run" + std::to_string(k))).string();
    write_case(runs[k].net, folder);
    jobs.push_back({&runs[k].net, folder, Mode::straight});
  }
  return run_jobs(jobs);
}

class IdealLoops : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    DataModelTest::TearDown();
  }
};

// Every order of the lines with the lines' own numbering, and every other
// numbering given with the lines in their first order and reversed: each
// run ends normally with the hand solution.
TEST_F(IdealLoops, EveryOrderOfTheLinesGivesTheHandSolution) {
  const std::vector<LoopCase> all = cases();
  std::vector<Variant> runs;
  for (const LoopCase& c : all) {
    std::vector<int> order(c.net.lines.size()), own(static_cast<std::size_t>(c.net.nodes));
    std::iota(order.begin(), order.end(), 0);
    std::iota(own.begin(), own.end(), 1);
    do runs.push_back(make(c, order, own));
    while (std::next_permutation(order.begin(), order.end()));
    for (const std::vector<int>& numbering : c.numberings) {
      std::iota(order.begin(), order.end(), 0);
      runs.push_back(make(c, order, numbering));
      std::reverse(order.begin(), order.end());
      runs.push_back(make(c, order, numbering));
    }
  }
  const std::vector<Outcome> out = run_straight(runs);
  int failed = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const Variant& r = runs[k];
    const LoopCase& c = *r.c;
    const Outcome& o = out[k];
    std::string wrong;
    auto row = std::find_if(o.rows.begin(), o.rows.end(), [&](const std::vector<double>& x) {
      return !x.empty() && std::abs(x[0] - c.at) < 1e-3 * kDt;
    });
    const int n = c.net.nodes;
    const std::size_t width = static_cast<std::size_t>(1 + n) + c.net.lines.size();
    if (o.status != 0 || row == o.rows.end() || row->size() != width) {
      wrong = "no record at " + real(c.at) + "\n" + o.log;
    } else {
      for (int node = 1; node <= n; ++node) {
        const double got =
            (*row)[static_cast<std::size_t>(r.numbering[static_cast<std::size_t>(node - 1)])];
        const double want = c.v[static_cast<std::size_t>(node - 1)];
        if (!(std::abs(got - want) <= 1e-9 * 10.0))
          wrong += " v" + std::to_string(node) + " " + real(got) + " (" + real(want) + ")";
      }
      for (std::size_t p = 0; p < r.order.size(); ++p) {
        const std::size_t line = static_cast<std::size_t>(r.order[p]);
        const double got = (*row)[static_cast<std::size_t>(1 + n) + p];
        if (!(std::abs(got - c.i[line]) <= 1e-9 * 10.0))
          wrong += " i(line " + std::to_string(line + 1) + ") " + real(got) + " (" +
                   real(c.i[line]) + ")";
      }
    }
    if (wrong.empty()) continue;
    if (++failed <= 5) ADD_FAILURE() << describe(r) << ":" << wrong;
  }
  EXPECT_EQ(failed, 0) << "of " << runs.size() << " runs";
}

// Random networks of 2 to 5 nodes, each node joined to a lower node or to
// ground through a resistance (or a resistance and an EMF), with one loop
// of 2 to 4 ideal branches among the nodes and ground, ideal branches and
// sources that close no other loop, and a few more resistances: each run
// in its own order and in 5 more orders of its lines with its nodes
// renumbered at random. Every run ends normally, with the voltages and
// line currents of the first.
TEST_F(IdealLoops, RandomNetworksWithOneLoopGiveOneOutcomeInEveryOrder) {
  std::mt19937 rng(7177);
  auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(rng);
  };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  std::vector<LoopCase> nets;
  for (int trial = 0; trial < 40; ++trial) {
    const int n = pick(2, 5);
    LoopCase c{"random network " + std::to_string(trial), {n, {}, {}, 1e-3}, 1e-3, {}, {}, {}};
    std::vector<int> root(static_cast<std::size_t>(n) + 1);
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](int a) {
      while (root[static_cast<std::size_t>(a)] != a) a = root[static_cast<std::size_t>(a)];
      return a;
    };
    auto join = [&](int a, int b) { root[static_cast<std::size_t>(find(a))] = find(b); };
    // The loop: 2 to 4 distinct nodes (ground among them, maybe), in a ring.
    std::vector<int> ring(static_cast<std::size_t>(n) + 1);
    std::iota(ring.begin(), ring.end(), 0);
    std::shuffle(ring.begin(), ring.end(), rng);
    ring.resize(static_cast<std::size_t>(std::min(pick(2, 4), n + 1)));
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const int a = ring[k], b = ring[(k + 1) % ring.size()];
      if (ring.size() == 2 && k == 1)
        c.net.lines.push_back(pick(0, 1) ? Line{a, b, "A"} : Line{b, a, "A"});
      else
        c.net.lines.push_back({a, b, "A"});
      if (k + 1 < ring.size()) join(a, b);
    }
    // Ideal branches and sources that close no loop.
    for (int k = pick(0, 2); k > 0; --k) {
      const int a = pick(0, n), b = pick(0, n);
      if (a == b || find(a) == find(b)) continue;
      join(a, b);
      c.net.lines.push_back(pick(0, 1) ? Line{a, b, "A"} : Line{a, b, "E", {uniform(-10.0, 10.0)}});
    }
    for (int i = 1; i <= n; ++i) {
      const int lower = pick(0, i - 1);
      c.net.lines.push_back(pick(0, 1)
                                ? Line{lower, i, "R", {uniform(0.5, 10.0)}}
                                : Line{lower, i, "RE", {uniform(0.5, 10.0), uniform(-10.0, 10.0)}});
    }
    for (int k = pick(0, 2); k > 0; --k) {
      const int a = pick(0, n), b = pick(1, n);
      if (a != b) c.net.lines.push_back({a, b, "RE", {uniform(0.5, 10.0), uniform(-10.0, 10.0)}});
    }
    nets.push_back(c);
  }
  std::vector<Variant> runs;
  for (const LoopCase& c : nets) {
    std::vector<int> order(c.net.lines.size()), numbering(static_cast<std::size_t>(c.net.nodes));
    std::iota(order.begin(), order.end(), 0);
    std::iota(numbering.begin(), numbering.end(), 1);
    runs.push_back(make(c, order, numbering));
    for (int k = 0; k < 5; ++k) {
      std::shuffle(order.begin(), order.end(), rng);
      std::shuffle(numbering.begin(), numbering.end(), rng);
      runs.push_back(make(c, order, numbering));
    }
  }
  const std::vector<Outcome> out = run_straight(runs);
  // A run's node voltages and line currents in the first run's terms.
  auto values = [&](std::size_t k) {
    const Variant& r = runs[k];
    std::vector<double> x;
    const std::vector<double>& row = out[k].rows.back();
    const int n = r.c->net.nodes;
    for (int node = 1; node <= n; ++node)
      x.push_back(row[static_cast<std::size_t>(r.numbering[static_cast<std::size_t>(node - 1)])]);
    x.resize(static_cast<std::size_t>(n) + r.order.size());
    for (std::size_t p = 0; p < r.order.size(); ++p)
      x[static_cast<std::size_t>(n) + static_cast<std::size_t>(r.order[p])] =
          row[static_cast<std::size_t>(1 + n) + p];
    return x;
  };
  int failed = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const std::size_t first = k - k % 6;
    std::string wrong;
    if (out[k].status != 0 || out[k].rows.empty()) {
      wrong = " ended with status " + std::to_string(out[k].status) + "\n" + out[k].log;
    } else if (k != first && out[first].status == 0 && !out[first].rows.empty()) {
      const std::vector<double> got = values(k), want = values(first);
      double scale = 1.0;
      for (double x : want) scale = std::max(scale, std::abs(x));
      for (std::size_t j = 0; j < got.size(); ++j)
        if (!(std::abs(got[j] - want[j]) <= 1e-9 * scale))
          wrong +=
              " value " + std::to_string(j + 1) + " " + real(got[j]) + " (" + real(want[j]) + ")";
    }
    if (wrong.empty()) continue;
    if (++failed <= 5) {
      std::string lines;
      for (const Line& l : runs[k].net.lines) {
        lines += "\n" + std::to_string(l.from) + " " + std::to_string(l.to) + " " + l.type;
        for (double v : l.values) lines += " " + real(v);
      }
      ADD_FAILURE() << describe(runs[k]) << ":" << wrong << lines;
    }
  }
  EXPECT_EQ(failed, 0) << "of " << runs.size() << " runs";
}

}  // namespace
