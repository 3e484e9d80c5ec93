// What the induction machine's start check says of any data: a refused
// magnetising reactance, steps it leaves unjudged with the reason, and its
// criteria against the machine's own step.
#include <cmath>

#include "machine_cases.h"
#include "machines/induction_equations.h"
#include "machines/induction_machine.h"
#include "machines/induction_step_check.h"

namespace {

using namespace machine_cases;
using kv::machines::InductionConstants;

class InductionVerdict : public MachineCases {
 protected:
  InductionVerdict() { fixture = "induction"; }
  static constexpr double kVpeak = 0.69 * 0.816496580927726;
  void source() { korva_3phvsrc(1, 1, 2, 3, 0.0, 1, kVpeak, kWb, 0.0); }
};

struct Data {
  double rs, rr, xm, xls, xlr, m, d = 0.0;
  void cfg() const {
    const double r[5] = {rs, rr, 0, 0, 0};
    const double x[12] = {xm, xls, xlr, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const double cx[10] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0}, cy[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    inducmc1_cfg(0, 2.0, 0.69, kWb, m, d, 1.0, 20.0, 10.0, r, x, cx, cy, cx, cy);
  }
  InductionConstants constants() const {
    InductionConstants c;
    c.r[0] = rs;
    c.r[1] = rr;
    c.x[0] = xm;
    c.x[1] = xls;
    c.x[2] = xlr;
    c.wb = kWb;
    c.m = m;
    c.d = d;
    return c;
  }
};

std::function<void()> timing(const char* step, const char* finish, const char* map = "induction_cfg.map") {
  return [=] {
    fixture_runs::replace_in(map, "TIME_STEP = 50E-6", std::string("TIME_STEP = ") + step);
    fixture_runs::replace_in(map, "FINISH_TIME = 1.0", std::string("FINISH_TIME = ") + finish);
  };
}

// A magnetising reactance of 0, below 0 or so small that its inverse is
// not finite is refused at set-up in both forms, naming it.
TEST_F(InductionVerdict, AMagnetisingReactanceOfZeroOrBelowIsRefused) {
  struct Value {
    const char* xm;
    double x;
  };
  for (const Value v : {Value{"0.0", 0.0}, Value{"-1.0", -1.0}, Value{"1.0E-320", 1e-320}}) {
    const char* xm = v.xm;
    const double x = v.x;
    SCOPED_TRACE(xm);
    const StopCase cases[] = {
        {"data file", "induction.map",
         [xm] { fixture_runs::replace_in("induction.dta", " 3.0 0.1 0.12", std::string(" ") + xm + " 0.1 0.12"); },
         [] {},
         [this] {
           if (e_s1::timezero) open_page_data("induction.dta");
           source();
           inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.0, 0, 0.5, 0);
           if (e_s1::timezero) korva_closefile();
         },
         nullptr},
    };
    const std::string file_out = std::string(" INDUCMC: data out of range: X(1) = ") + xm + "\n";
    StopCase data_file = cases[0];
    data_file.out = file_out.c_str();
    expect_stops({&data_file, 1}, "INDUCMC");
    const std::string cfg_out = std::string(" ***ERROR** Data out of range: X(1) = ") + xm + "\n";
    const StopCase configured{"configured", "induction_cfg.map", {},
                              [x] { Data{0.01, 0.02, x, 0.1, 0.12, 1.0}.cfg(); },
                              [this] {
                                source();
                                inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, 0.5);
                              },
                              cfg_out.c_str()};
    expect_stops({&configured, 1}, "INDUCMC");
  }
}

// Data the check cannot judge within its work, or whose start does not
// settle at the fine step either, run with a warning that says why:
// - the fixture machine damped so that its torque less its damping comes
//   within 1e-3 of zero on the way up (its start would take hours to
//   follow), at 1 ms;
// - a 20 MW machine whose stator's slowly decaying flux holds its rotor
//   back at any step, at 30 us;
// - machine F with a stator resistance of 0.1 pu, whose own swing hardly
//   dies, at 100 us.
TEST_F(InductionVerdict, DataTheCheckCannotJudgeRunWithTheReason) {
  struct Case {
    const char* what;
    Data m;
    const char* step;
    const char* shown;
    const char* why;
  };
  const Case cases[] = {
      {"damped to the edge", {0.01, 0.02, 3.0, 0.1, 0.12, 1.0, 1.512653008334768}, "1E-3", "0.001",
       "its start, an interruption and their settling take more than 200000 steps"},
      {"20 MW", {0.003, 0.004, 4.2, 0.13, 0.14, 0.1}, "3E-5", "3.0E-05",
       "its start does not settle at 2.0E-05 s either"},
      {"stator resistance 0.1 pu", {0.1, 0.04, 1.8, 0.035, 0.04, 0.07}, "1E-4", "0.0001",
       "its own swings take more than 10 s to fall by a factor e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    probe::hooks.dsdyn_begin = [&c] { c.m.cfg(); };
    probe::hooks.dsdyn = [this] {
      source();
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.0, 0, 0.0);
    };
    expect_runs_to_end("induction_cfg.map", timing(c.step, "2E-3"));
    EXPECT_NE(log.find(std::string(" ***WARN*** Time step ") + c.shown +
                       " s not judged by a start of the machine:\n ***WARN*** " + c.why),
              std::string::npos)
        << log;
  }
}

// The start's speed judged on its own: a machine whose start at 2 ms
// settles 0.014 pu below the speed it settles at, its torque steady, is
// refused for that alone; at 0.2 ms it settles where the machine does.
TEST_F(InductionVerdict, AStartThatSettlesOffItsSpeedIsRefused) {
  const Data m{0.0301, 0.0489, 2.654, 0.0729, 0.0532, 0.0702};
  const InductionConstants c = m.constants();
  kv::machines::Mat5 l, gamma;
  frmlmat_nv(c.x, c.wb, l, c.n);
  inverse_nv(l, gamma, c.n);
  const kv::machines::StartPoint p = kv::machines::start_point(c, gamma);
  ASSERT_TRUE(p.found);
  long work = kv::machines::kStartWork;
  const auto coarse = kv::machines::start_at_step(c, gamma, p, 2e-3, work, false);
  EXPECT_EQ(coarse.end, kv::machines::StartOutcome::swings);
  EXPECT_GT(coarse.speed_off, kv::machines::kSpeedOff);
  EXPECT_LT(coarse.torque_swing, 0.01 * kv::machines::kTorqueSwing);
  work = kv::machines::kStartWork;
  const auto fine = kv::machines::start_at_step(c, gamma, p, 2e-4, work, false);
  EXPECT_TRUE(fine.holds());
  EXPECT_LT(fine.speed_off, 0.1 * kv::machines::kSpeedOff);
}

}  // namespace
