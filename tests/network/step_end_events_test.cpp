// Switching events at the very end of a step: a timed order at the step end,
// a crossing whose quantity reaches its level there, a spark gap whose
// current zero falls there, a valve order there. Each must switch once, at
// the end of that step or at the very start of the next, as the same event
// moved by a millionth of a step either way does; and a crossing of a
// quantity that changes by less than the interpolation tolerance in a step
// must still switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "circuit.h"
#include "components/sparkgap.h"
#include "network/solution.h"
#include "network/valves.h"
#include "state/spcial.h"
#include "state/temp1.h"
#include "support/engine_state.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kW = 2 * kPi * 60;
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Event { order_on, order_off, current_crossing, voltage_crossing, gap, thyristor };

const char* name(Event e) {
  switch (e) {
    case Event::order_on: return "timed on";
    case Event::order_off: return "timed off";
    case Event::current_crossing: return "current crossing";
    case Event::voltage_crossing: return "voltage crossing";
    case Event::gap: return "gap extinction";
    case Event::thyristor: return "thyristor order";
  }
  return "";
}

// Where the event lies against the end of step k: exactly there, one digit of
// the step time (or of the watched quantity) before or after, or moved by a
// fraction of a step.
struct Placement {
  const char* what;
  int digits = 0;        // -1, 0, +1: digits of the step time or the level
  double moved = 0.0;    // fraction of a step, when not 0
};

struct Config {
  Event event;
  double dt;
  bool remove_chatter;
  bool earlier_event;  // another switching at 0.3 of the same step
};

std::string describe(const Config& c, const Placement& p) {
  return std::string(name(c.event)) + ", dt " + std::to_string(c.dt * 1e6) + " us, removal " +
         (c.remove_chatter ? "on" : "off") + (c.earlier_event ? ", earlier event" : "") + ", " +
         p.what;
}

// One run: a sample per step and the state of the watched switch at the end
// of every step.
struct Trace {
  std::vector<circuit::Sample> out;
  std::vector<bool> open;
  // Changes of state from the end of step `from` on.
  int switchings(int from) const {
    int n = 0;
    for (std::size_t s = static_cast<std::size_t>(from) + 1; s < open.size(); ++s)
      n += open[s] != open[s - 1];
    return n;
  }
};

// The small networks. Node 1 is fed by a source branch (branch 1); the
// watched switch is `sw`, `aux` an ordinary switch that closes at 0.3 of
// step k when the configuration asks for an earlier event.
struct Network {
  Config c;
  int k = 0;           // the step at whose end the event lies
  int sw = 0, aux = 0;
  double level = 0.0;  // crossing level, order instant or current zero
  double phase = 0.0;  // of the AC source
  bool watch = true;   // false: the reference run, the switch is never watched
  int last = 12;       // steps run after step k

  void build() {
    circuit::allocate({});
    e_s1::delt = c.dt;
    switch (c.event) {
      case Event::order_on:
      case Event::order_off:
        // A 60 Hz source behind R-L, closing onto a capacitor node.
        circuit::branch(1, 0, 1, "RLE", {1.0, 1e-3, 0.0});
        circuit::branch(1, 1, 0, "R", {100.0});
        sw = circuit::branch(1, 1, 2, "S", {});
        circuit::branch(1, 2, 0, "C", {100.0});
        circuit::branch(1, 2, 0, "R", {50.0});
        break;
      case Event::current_crossing:
      case Event::voltage_crossing:
        circuit::branch(1, 0, 1, "RE", {10.0, 0.0});
        circuit::branch(1, 1, 0, "C", {10.0});
        sw = circuit::branch(1, 1, 2, "S", {});
        circuit::branch(1, 2, 0, "R", {20.0});
        break;
      case Event::gap:
        // Resistive: the gap current has the sign of the source EMF exactly.
        circuit::branch(1, 0, 1, "RE", {1.0, 0.0});
        circuit::branch(1, 1, 0, "R", {10.0});
        sw = circuit::branch(1, 1, 0, "S", {});
        break;
      case Event::thyristor:
        circuit::branch(1, 0, 1, "RLE", {1.0, 1e-3, 0.0});
        sw = circuit::branch(1, 1, 2, "S", {});
        circuit::branch(1, 2, 0, "R", {10.0});
        break;
    }
    aux = circuit::branch(1, 1, 0, "S", {});
    circuit::set_options(true, c.remove_chatter);
  }

  double source(double t) const {
    if (c.event == Event::gap) return 1e4 * (level - t);  // 0 at the current zero
    return 100.0 * std::sin(kW * t + phase);
  }

  void dynamics() {
    const double t = e_s1::time, dt = c.dt;
    const int iii = ctrl::iii;
    branches::ebr(1, 1) = source(t);
    if (e_s1::timezero) {
      korva_initswbr(1, aux, 1000.0, 1e6, 0.0, 0.0, "AUX");
      switch (c.event) {
        case Event::order_on:
        case Event::order_off:
          korva_initswbr(1, sw, 0.01, 1e6, 0.0, 0.0, "SWITCH");
          break;
        case Event::current_crossing:
          korva_initswbr(1, sw, 1.0, 1e6, 0.0, 0.0, "SWITCH");
          korva_turnon(1, sw, 6, 0.0);
          break;
        case Event::voltage_crossing:
          korva_initswbr(1, sw, 1.0, 1e6, 0.0, 0.0, "SWITCH");
          break;
        default:
          break;
      }
    }
    if (c.earlier_event && iii == k && branches::openbr(aux, 1)) {
      int1::iorv(aux, 1) = 8;
      branches::swlevl(aux, 1) = (k - 1 + 0.3) * dt;
    }
    switch (c.event) {
      case Event::order_on:
        if (watch && branches::openbr(sw, 1) && !e_s1::timezero) {
          int1::iorv(sw, 1) = 8;
          branches::swlevl(sw, 1) = level;
        }
        break;
      case Event::order_off: {
        // Closed inside an early step, then ordered open.
        const int kc = k / 2;
        if (iii == kc) {
          int1::iorv(sw, 1) = 8;
          branches::swlevl(sw, 1) = (kc - 1 + 0.37) * dt;
        } else if (iii > kc && watch && !branches::openbr(sw, 1)) {
          int1::iorv(sw, 1) = 8;
          branches::swlevl(sw, 1) = level;
        }
        break;
      }
      // Watched from a few steps before the crossing on.
      case Event::current_crossing:
        if (watch && iii >= k - 3 && !branches::openbr(sw, 1)) {
          int1::iorv(sw, 1) = 2;
          branches::swlevl(sw, 1) = level;
        }
        break;
      case Event::voltage_crossing:
        if (watch && iii >= k - 3 && branches::openbr(sw, 1)) {
          int1::iorv(sw, 1) = 10;
          branches::swlevl(sw, 1) = level;
        }
        break;
      case Event::gap:
        // Fires at once; the source stays below the level after the zero.
        e_sparkgap(1, sw, 0.1, 1e6, 0.8 * source(0.0));
        break;
      case Event::thyristor: {
        // The order comes in step k (offset from its end) or, for an
        // instant after the end of step k, in step k + 1.
        int d = valve::thyristor;
        const double now = t;
        int n = 0;
        double offset = 0.0;
        if (watch && iii == (level <= k * dt ? k : k + 1)) {
          n = 1;
          // Above 0 but below the last digit of the time: the end itself.
          offset = level == now ? 0.25 * ulp(now) : now - level;
        }
        korva_peswitch2(1, sw, 0.01, 1e6, n, offset, d, 1, 1e5, 1e5, 0.7, 0.0);
        break;
      }
    }
  }

  static double ulp(double x) { return std::nextafter(x, kInf) - x; }

  Trace run() {
    build();
    Trace tr;
    const double fintim = (k + last) * c.dt;
    tr.out = circuit::run(fintim, [&] {
      if (!e_s1::timezero) tr.open.push_back(branches::openbr(sw, 1));
      dynamics();
    });
    tr.open.push_back(branches::openbr(sw, 1));
    return tr;
  }
};

// The watched quantity at the end of each step of a run whose switch is never
// watched.
std::vector<double> watched_values(const Config& c, int k, double phase) {
  Network n{c, k};
  n.watch = false;
  n.phase = phase;
  n.last = 40;
  const Trace tr = n.run();
  std::vector<double> x;
  for (const circuit::Sample& s : tr.out)
    x.push_back(c.event == Event::voltage_crossing ? s.v[0] - s.v[1] : s.i[n.sw - 1]);
  testsupport::reset_data_model();
  return x;
}

// A crossing is placed by its level. Only a level small beside the change of
// the quantity in a step can be met at the very end of a step and give the
// fraction 1 there: the source phase is set so that the quantity rises
// through 0 at the end of step k, to a small part of a step.
struct Crossing {
  double phase = 0.0;
  std::vector<double> x;
};
Crossing place_crossing(const Config& c, int k) {
  Crossing cr;
  cr.phase = -kW * k * c.dt;  // the source rises through 0 there
  for (int pass = 0; pass < 3; ++pass) {
    cr.x = watched_values(c, k, cr.phase);
    double nearest = kInf;
    for (std::size_t j = 1; j < cr.x.size(); ++j) {
      if (!(cr.x[j - 1] < 0.0 && cr.x[j] >= 0.0)) continue;
      const double t = (static_cast<double>(j) - cr.x[j] / (cr.x[j] - cr.x[j - 1])) * c.dt;
      if (std::abs(t - k * c.dt) < std::abs(nearest)) nearest = t - k * c.dt;
    }
    cr.phase += kW * nearest;
  }
  cr.x = watched_values(c, k, cr.phase);
  return cr;
}
// The event of a placement: an instant, a crossing level or a current zero.
double event_value(const Config& c, int k, const Placement& p, const std::vector<double>& x) {
  const double end = k * c.dt;
  if (c.event != Event::current_crossing && c.event != Event::voltage_crossing) {
    if (p.moved != 0.0) return end + p.moved * c.dt;
    return p.digits < 0 ? std::nextafter(end, 0.0) : p.digits > 0 ? std::nextafter(end, kInf) : end;
  }
  // The quantity rises through the level: a level a digit below its value
  // at the end of step k is crossed just before the end.
  const double at_end = x[static_cast<std::size_t>(k)];
  if (p.moved < 0.0) return at_end + p.moved * (at_end - x[static_cast<std::size_t>(k - 1)]);
  if (p.moved > 0.0) return at_end + p.moved * (x[static_cast<std::size_t>(k + 1)] - at_end);
  return p.digits < 0 ? std::nextafter(at_end, -kInf)
                      : p.digits > 0 ? std::nextafter(at_end, kInf) : at_end;
}

double largest_difference(const Trace& a, const Trace& b) {
  double d = 0.0;
  for (std::size_t s = 0; s < std::min(a.out.size(), b.out.size()); ++s) {
    for (std::size_t i = 0; i < a.out[s].v.size(); ++i)
      d = std::max(d, std::abs(a.out[s].v[i] - b.out[s].v[i]));
    for (std::size_t i = 0; i < a.out[s].i.size(); ++i)
      d = std::max(d, std::abs(a.out[s].i[i] - b.out[s].i[i]));
  }
  return d;
}

double scale(const Trace& a) {
  double m = 0.0;
  for (const circuit::Sample& s : a.out) {
    for (double v : s.v) m = std::max(m, std::abs(v));
    for (double i : s.i) m = std::max(m, std::abs(i));
  }
  return m;
}

class StepEndEvents : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    testsupport::DataModelTest::TearDown();
  }

  static int event_step(const Config& c) {
    const double at = c.event == Event::order_on || c.event == Event::order_off ? 4.4e-3 : 2e-3;
    return static_cast<int>(std::lround(at / c.dt));
  }

  Trace run(const Config& c, int k, const Placement& p, const Crossing& cr) {
    Network n{c, k};
    n.level = event_value(c, k, p, cr.x);
    n.phase = cr.phase;
    Trace tr = n.run();
    testsupport::reset_data_model();
    return tr;
  }

  // Every placement switches once, and its run equals one of the runs with
  // the event a millionth of a step before or after the end, to within what
  // a move of a millionth of a step makes (the runs moved by one and by two
  // millionths tell how much that is).
  void check(Event event) {
    for (double dt : {100e-6, 50e-6, 25e-6, 6.25e-6})
      for (bool removal : {false, true})
        for (bool earlier : {false, true}) {
          const Config c{event, dt, removal, earlier};
          const int k = event_step(c);
          Crossing x;
          if (event == Event::current_crossing || event == Event::voltage_crossing) {
            x = place_crossing(c, k);
            // Small beside its change in the step.
            const double at_end = x.x[static_cast<std::size_t>(k)];
            ASSERT_LT(std::abs(at_end), 1e-3 * (x.x[static_cast<std::size_t>(k + 1)] - at_end))
                << describe(c, {"placing the crossing"});
          }
          const Trace before = run(c, k, {"1e-6 before", 0, -1e-6}, x);
          const Trace before2 = run(c, k, {"2e-6 before", 0, -2e-6}, x);
          const Trace after = run(c, k, {"1e-6 after", 0, 1e-6}, x);
          const Trace after2 = run(c, k, {"2e-6 after", 0, 2e-6}, x);
          const double floor = 1e-12 * scale(before);
          const double tol_before = 3.0 * largest_difference(before, before2) + floor;
          const double tol_after = 3.0 * largest_difference(after, after2) + floor;
          const int from = k - 3;  // after any switching that prepares the event
          ASSERT_EQ(before.switchings(from), 1) << describe(c, {"1e-6 before"});
          ASSERT_EQ(after.switchings(from), 1) << describe(c, {"1e-6 after"});
          for (const Placement& p : {Placement{"a digit before", -1}, Placement{"at the end", 0},
                                     Placement{"a digit after", 1}}) {
            const Trace tr = run(c, k, p, x);
            EXPECT_EQ(tr.switchings(from), 1) << describe(c, p);
            const double d_before = largest_difference(tr, before);
            const double d_after = largest_difference(tr, after);
            EXPECT_TRUE(d_before <= tol_before || d_after <= tol_after)
                << describe(c, p) << ": differs by " << d_before
                << " from the run 1e-6 before (up to " << tol_before << "), by " << d_after
                << " from the run 1e-6 after (up to " << tol_after << ")";
          }
        }
  }
};

TEST_F(StepEndEvents, TimedClosing) { check(Event::order_on); }
TEST_F(StepEndEvents, TimedOpening) { check(Event::order_off); }
TEST_F(StepEndEvents, CurrentCrossing) { check(Event::current_crossing); }
TEST_F(StepEndEvents, VoltageCrossing) { check(Event::voltage_crossing); }
TEST_F(StepEndEvents, SparkGapExtinction) { check(Event::gap); }
TEST_F(StepEndEvents, ThyristorOrder) { check(Event::thyristor); }

// A switch opened where its current crosses zero, on a current of 0.9 nA
// amplitude: near its zeros it changes by less than the interpolation
// tolerance in a step. The model closes it again at the start of the next
// step; it opens in the step of every zero, whatever their alignment.
TEST_F(StepEndEvents, NanoampereCurrentOpensAtEveryZero) {
  const double dt = 50e-6, fintim = 0.04;
  for (double phase : {0.1, 0.7, 1.3, 2.2, 2.9}) {
    circuit::allocate({});
    e_s1::delt = dt;
    circuit::branch(1, 0, 1, "RE", {1.0, 0.0});
    const int sw = circuit::branch(1, 1, 0, "S", {});
    std::vector<int> opened;  // the steps in which it opened
    circuit::run(fintim, [&] {
      branches::ebr(1, 1) = 1.8e-9 * std::sin(kW * e_s1::time + phase);
      // Watched from the first step: at time zero the current leaves 0.
      if (e_s1::timezero) {
        korva_initswbr(1, sw, 1.0, 1e6, 0.0, 0.0, "SWITCH");
        korva_turnon(1, sw, 6, 0.0);
      } else if (!branches::openbr(sw, 1)) {
        int1::iorv(sw, 1) = 2;
      } else {
        opened.push_back(ctrl::iii - 1);
        korva_turnon(1, sw, 2, 0.0);
      }
    });
    if (branches::openbr(sw, 1)) opened.push_back(ctrl::iii);
    std::vector<int> zeros;  // the steps that hold a zero of the source
    for (int n = 1;; ++n) {
      const double t = (n * kPi - phase) / kW;
      if (t > fintim) break;
      zeros.push_back(static_cast<int>(std::ceil(t / dt)));
    }
    EXPECT_EQ(opened, zeros) << "phase " << phase;
    testsupport::reset_data_model();
  }
}

}  // namespace
