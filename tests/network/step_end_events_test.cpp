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

namespace {

// Events right at the end of a step or right after another one, each run
// beside the same case moved 1e-6 of a step earlier: no event may be
// doubled or dropped, and two steps after the first event both runs hold
// the same state.
enum class Near { doubled, ideal_current, after_opening, resolution };

struct NearCase {
  const char* what;
  Near near;
  double dt;
  bool remove_chatter;
  int events;  // switchings over the run
  double ron = 1.0;  // of the watched switch; 0: ideal
};

// One run: the switch states at the end of every step, and the network
// state two steps after the step of the first event.
struct NearRun {
  std::vector<std::vector<bool>> open;
  circuit::Sample later;
  double scale = 0.0;

  int switchings() const {
    int n = 0;
    for (std::size_t s = 1; s < open.size(); ++s)
      for (std::size_t j = 0; j < open[s].size(); ++j) n += open[s][j] != open[s - 1][j];
    return n;
  }
};

// The cases, their first event at the end of step k (or inside it), all of
// their instants moved `shift` steps.
NearRun run_near(const NearCase& c, double shift) {
  circuit::allocate({});
  const double dt = c.dt;
  e_s1::delt = dt;
  // Step 57 of 50 us: an order at its end has a fraction that rounds above 1.
  const int k = c.near == Near::ideal_current ? 57 : static_cast<int>(std::lround(2e-3 / dt));
  const double t0 = (k + shift) * dt;  // the first event's step end, moved
  std::vector<int> sw;
  double fintim = 0.0;
  std::function<void()> dyn;
  switch (c.near) {
    case Near::doubled: {
      // 60 Hz behind 1 ohm, a switch of 1 ohm (or an ideal one), 10 ohm to
      // ground. Closed, it opens where its current crosses zero; open, it
      // closes where its voltage does: once at every zero of the source.
      // The first zero lies at t0, where the source has only just passed
      // it (1e-18 V); the others fall inside steps.
      circuit::branch(1, 0, 1, "RE", {1.0, 0.0});
      sw.push_back(circuit::branch(1, 1, 2, "S", {}));
      circuit::branch(1, 2, 0, "R", {10.0});
      fintim = 40e-3;
      dyn = [=] {
        branches::ebr(1, 1) = 100.0 * std::sin(kW * (e_s1::time - t0)) + 1e-18;
        const int s = sw[0];
        if (e_s1::timezero) {
          korva_initswbr(1, s, c.ron, 1e6, 0.0, 0.0, "SWITCH");
          korva_turnon(1, s, 6, 0.0);
        } else {
          int1::iorv(s, 1) = branches::openbr(s, 1) ? 10 : 2;
          branches::swlevl(s, 1) = 0.0;
        }
      };
      break;
    }
    case Near::ideal_current: {
      // 60 Hz behind 1 ohm, an ideal switch, 10 ohm to ground, and a switch
      // of 10 ohm across those closed by an order at t0, where the source
      // has only just passed zero (1e-18 V). From the next step on, the
      // ideal switch opens at the next zero of its current, half a period
      // later: the state at t0 holds its current of the end of the step.
      circuit::branch(1, 0, 1, "RE", {1.0, 0.0});
      sw.push_back(circuit::branch(1, 1, 2, "S", {}));
      circuit::branch(1, 2, 0, "R", {10.0});
      sw.push_back(circuit::branch(1, 2, 0, "S", {}));
      fintim = (k + 12) * dt;
      dyn = [=] {
        branches::ebr(1, 1) = 100.0 * std::sin(kW * (e_s1::time - t0)) + 1e-18;
        const int b = sw[0], a = sw[1];
        if (e_s1::timezero) {
          korva_initswbr(1, b, 0.0, 1e6, 0.0, 0.0, "SWITCH");
          korva_turnon(1, b, 6, 0.0);
          korva_initswbr(1, a, 10.0, 1e6, 0.0, 0.0, "SWITCH");
          return;
        }
        if (ctrl::iii == k && branches::openbr(a, 1)) {
          int1::iorv(a, 1) = 8;
          branches::swlevl(a, 1) = t0;
        }
        if (ctrl::iii > k && !branches::openbr(b, 1)) {
          int1::iorv(b, 1) = 2;
          branches::swlevl(b, 1) = 0.0;
        }
      };
      break;
    }
    case Near::after_opening: {
      // A spark gap fed from two sources: 100 V through 1 ohm and a switch
      // of 1 ohm (1e12 ohm open), and a ramp through 1 ohm that passes zero
      // 3e-5 of a step after the switch opens at 0.99995 of step k. The gap
      // then goes out at that zero (or at the step end), and stays out.
      circuit::branch(1, 0, 1, "RE", {1.0, 0.0});
      circuit::branch(1, 0, 2, "RE", {1.0, 100.0});
      sw.push_back(circuit::branch(1, 2, 1, "S", {}));
      sw.push_back(circuit::branch(1, 1, 0, "S", {}));
      fintim = (k + 12) * dt;
      const double opening = t0 - 5e-5 * dt, zero = opening + 3e-5 * dt;
      dyn = [=] {
        branches::ebr(1, 1) = 1e4 * (zero - e_s1::time);
        const int a = sw[0];
        if (e_s1::timezero) {
          korva_initswbr(1, a, 1.0, 1e12, 0.0, 0.0, "SWITCH");
          korva_turnon(1, a, 6, 0.0);
        } else if (ctrl::iii == k && !branches::openbr(a, 1)) {
          int1::iorv(a, 1) = 8;
          branches::swlevl(a, 1) = opening;
        }
        e_sparkgap(1, sw[1], 0.1, 1e6, 30.0);
      };
      break;
    }
    case Near::resolution: {
      // Two sources of picovolts, -1e-11 V and 1e-10 V, each behind 1 ohm;
      // a switch of 1 ohm between them, which opens at 0.4 of step k, and a
      // switch of 0.1 ohm from the first to ground that opens where its
      // current crosses zero. The opening turns that current from +3.5e-11 A
      // to -9.1e-12 A: a crossing of less than the interpolation tolerance,
      // found by the solution repeated at the opening.
      circuit::branch(1, 0, 1, "RE", {1.0, -1e-11});
      circuit::branch(1, 0, 2, "RE", {1.0, 1e-10});
      sw.push_back(circuit::branch(1, 2, 1, "S", {}));
      sw.push_back(circuit::branch(1, 1, 0, "S", {}));
      fintim = (k + 12) * dt;
      const double opening = t0 - 0.6 * dt;
      dyn = [=] {
        const int a = sw[0], g = sw[1];
        if (e_s1::timezero) {
          korva_initswbr(1, a, 1.0, 1e6, 0.0, 0.0, "SWITCH");
          korva_turnon(1, a, 6, 0.0);
          korva_initswbr(1, g, 0.1, 1e6, 0.0, 0.0, "GAP");
          korva_turnon(1, g, 6, 0.0);
          return;
        }
        if (ctrl::iii == k && !branches::openbr(a, 1)) {
          int1::iorv(a, 1) = 8;
          branches::swlevl(a, 1) = opening;
        }
        if (!branches::openbr(g, 1)) {
          int1::iorv(g, 1) = 2;
          branches::swlevl(g, 1) = 0.0;
        }
      };
      break;
    }
  }
  circuit::set_options(true, c.remove_chatter);
  NearRun r;
  auto states = [&] {
    std::vector<bool> s;
    for (int j : sw) s.push_back(branches::openbr(j, 1));
    return s;
  };
  const std::vector<circuit::Sample> out = circuit::run(fintim, [&] {
    if (!e_s1::timezero) r.open.push_back(states());
    dyn();
  });
  r.open.push_back(states());
  for (const circuit::Sample& s : out) {
    if (s.iii == k + 2) r.later = s;
    for (double v : s.v) r.scale = std::max(r.scale, std::abs(v));
    for (double i : s.i) r.scale = std::max(r.scale, std::abs(i));
  }
  testsupport::reset_data_model();
  return r;
}

TEST(StepEndSwitchings, NoneDoubledOrDroppedAndAsWhenMovedAMillionthEarlier) {
  const NearCase cases[] = {
      {"switching at fraction 1", Near::doubled, 50e-6, false, 5},
      {"switching at fraction 1", Near::doubled, 50e-6, true, 5},
      {"switching at fraction 1", Near::doubled, 20e-6, false, 5},
      {"switching at fraction 1", Near::doubled, 20e-6, true, 5},
      {"ideal switch at fraction 1", Near::doubled, 50e-6, false, 5, 0.0},
      {"ideal switch at fraction 1", Near::doubled, 50e-6, true, 5, 0.0},
      // The order closes its switch; the ideal switch waits for the next zero.
      {"ideal current at a switching at fraction 1", Near::ideal_current, 50e-6, true, 1},
      // The switch opens, the gap (fired at time zero) goes out.
      {"crossing 3e-5 of a step after an opening at 0.99995", Near::after_opening, 50e-6, true, 2},
      {"crossing at fraction 1 of a repeated solution", Near::resolution, 50e-6, true, 2},
  };
  for (const NearCase& c : cases) {
    const std::string what = std::string(c.what) + ", dt " + std::to_string(c.dt * 1e6) +
                             " us, removal " + (c.remove_chatter ? "on" : "off");
    const NearRun at = run_near(c, 0.0), moved = run_near(c, -1e-6);
    EXPECT_EQ(at.switchings(), c.events) << what;
    EXPECT_EQ(moved.switchings(), c.events) << what << ", moved";
    ASSERT_EQ(at.later.v.size(), moved.later.v.size()) << what;
    const double tol = 1e-5 * at.scale;
    for (std::size_t i = 0; i < at.later.v.size(); ++i)
      EXPECT_NEAR(at.later.v[i], moved.later.v[i], tol) << what << ", node " << i + 1;
    for (std::size_t i = 0; i < at.later.i.size(); ++i)
      EXPECT_NEAR(at.later.i[i], moved.later.i[i], tol) << what << ", branch " << i + 1;
  }
}

}  // namespace

namespace {

// A switch opened by an order at the end of step k, where the 60 Hz source
// feeding it passes zero, and from then on watched for the zero of its
// current, which starts from exactly zero. It closes at the next zero of
// the source, half a period later, not at once.
TEST(StepEndSwitchings, SwitchOpenedAtAZeroWaitsForTheNextOne) {
  const double dt = 50e-6;
  const int k = 57;  // the order's fraction rounds beyond 1: it acts at the end
  circuit::allocate({});
  e_s1::delt = dt;
  circuit::branch(1, 0, 1, "RE", {1.0, 0.0});
  const int sw = circuit::branch(1, 1, 0, "S", {});
  const double t0 = k * dt;
  std::vector<int> open_in;  // the steps that end with the switch open
  circuit::run(t0 + 0.012, [&] {
    branches::ebr(1, 1) = 100.0 * std::sin(kW * (e_s1::time - t0));
    if (e_s1::timezero) {
      korva_initswbr(1, sw, 1.0, 1e6, 0.0, 0.0, "SWITCH");
      korva_turnon(1, sw, 6, 0.0);
      return;
    }
    if (branches::openbr(sw, 1)) open_in.push_back(ctrl::iii - 1);
    if (ctrl::iii == k) {
      int1::iorv(sw, 1) = 8;
      branches::swlevl(sw, 1) = t0;
    } else if (branches::openbr(sw, 1)) {
      int1::iorv(sw, 1) = 2;
      branches::swlevl(sw, 1) = 0.0;
    }
  });
  testsupport::reset_data_model();
  // Open from the end of step k to the step that holds the next zero.
  const int next_zero = static_cast<int>(std::ceil((t0 + kPi / kW) / dt));
  ASSERT_FALSE(open_in.empty());
  EXPECT_EQ(open_in.front(), k);
  EXPECT_EQ(open_in.back(), next_zero - 1);
  EXPECT_EQ(open_in.size(), static_cast<std::size_t>(next_zero - k));
}

}  // namespace
