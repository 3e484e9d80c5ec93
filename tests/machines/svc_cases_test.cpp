// Static var compensators in cases run from their map and page files: a
// stiff 100 kV, 60 Hz source (0.01 ohm, magnitude ramped over 0.1 s) feeds
// the compensator; the reactive power drawn from the source over the last
// cycle of a 1 s run is compared with the linear steady state of the model
// (valves blocked or conducting, damping branches included).
#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <iomanip>
#include <vector>

#include "components/access.h"
#include "hostlink/bridge.h"
#include "hostlink/exchange.h"
#include "hostlink/test_peer.h"
#include "machine_cases.h"
#include "machines/svc1.h"
#include "machines/svc400.h"
#include "machines/svc_core.h"
#include "runctl/guard.h"
#include "state/ctrl.h"
#include "state/e_s2.h"
#include "state/fnames.h"
#include "state/telmav3.h"

namespace {

using namespace machine_cases;

constexpr double kPi = 3.141592653589793;
constexpr double kW60 = 376.99111843077515;
constexpr double kVpeak = 81.64965809277261;  // 100 kV line to line, phase crest

// Terminal voltages and source currents of one busbar, sampled after every
// solution.
struct Wave {
  std::vector<double> t, v[3], i[3];
  void sample(int node0, int br0) {
    t.push_back(e_s1::time);
    for (int p = 0; p < 3; ++p) {
      v[p].push_back(e_s0::vdc(node0 + p, 1));
      i[p].push_back(cbranch(1, br0 + p));
    }
  }
  // Fundamental over the last cycle, trapezoidal, the first segment cut at
  // the start of the cycle.
  std::complex<double> phasor(const std::vector<double>& x) const {
    const double t1 = t.back(), t0 = t1 - 2.0 * kPi / kW60;
    std::complex<double> sum = 0.0;
    const auto f = [&](double tt, double xx) { return xx * std::exp(std::complex<double>(0.0, -kW60 * tt)); };
    for (std::size_t k = t.size() - 1; k > 0 && t[k] > t0; --k) {
      double ta = t[k - 1], xa = x[k - 1];
      if (ta < t0) {
        xa += (x[k] - xa) * (t0 - ta) / (t[k] - ta);
        ta = t0;
      }
      sum += 0.5 * (t[k] - ta) * (f(ta, xa) + f(t[k], x[k]));
    }
    return sum * (2.0 / (t1 - t0));
  }
  // Reactive power delivered by the source (MVar).
  double q() const {
    double q = 0.0;
    for (int p = 0; p < 3; ++p) q += 0.5 * std::imag(phasor(v[p]) * std::conj(phasor(i[p])));
    return q;
  }
};

void source(int br0) { korva_3phvsrc(1, br0, br0 + 1, br0 + 2, 0.1, 1, kVpeak, kW60, 0.0); }

// The configured compensator of the reference case.
struct Svc1Data {
  double x13 = 0.1, x12 = 0.1, x23 = 0.2;
  double qtcr = 60.0, qcap = 50.0, qmin = 0.0, rsn = 1000.0, csn = 0.1, ron = 0.01, roff = 1e6;
  int ncap = 5, nc0 = 5, nsub = 1, nref = 4;
  void cfg(int b0) {
    svc1_cfg(1, b0 + 4, b0 + 5, b0 + 6, b0 + 7, b0 + 8, b0 + 9, 100.0, 100.0, 10.0, 1.0, 1.0, 1.0,
             60.0, x13, x12, x23, qtcr, qcap, qmin, rsn, csn, ron, roff, 1e5, ncap, nc0, 50.0,
             500.0, nsub, nref, 0.2, 1.5, 0.0, 1.0, 1.0);
  }
};

// Slots of the last svc1_exe call (its base in e_s2::stor).
struct Svc1Call {
  double alpha = kPi;
  int req = 0, dir = 0, ntarget = 0, base = 0;
  void exe(int b0) {
    base = e_s2::nexc;
    svc1_exe(1, b0 + 4, b0 + 5, b0 + 6, alpha, req, 1, dir, ntarget, 0);
  }
  double slot(int k) const { return e_s2::stor(base + k); }
};

class Svc : public MachineCases {
 protected:
  Svc() { fixture = "svc"; }
};

// The largest reactor current and snubber voltage of the six arms.
struct Peaks {
  double irea = 0.0, vsnb = 0.0;
  void sample(int base) {
    for (const int first : {svc::slot::irea1, svc::slot::irea4})
      for (int k = 0; k < 3; ++k) irea = std::max(irea, std::abs(e_s2::stor(base + first + k)));
    for (const int first : {svc::slot::vsnb1, svc::slot::vsnb4})
      for (int k = 0; k < 3; ++k) vsnb = std::max(vsnb, std::abs(e_s2::stor(base + first + k)));
  }
  // Sound for the 10 kV arms and the reactors of these cases: the arm
  // crest is 14 kV, a reactor's crest current at most 2.5 kA.
  bool sound() const { return irea < 6.0 && vsnb < 30.0; }
};

TEST_F(Svc, ConfiguredReactivePowerWithValvesBlockedAndConducting) {
  struct Case {
    double alpha;
    int nc0;
    double q, tol;
  };
  for (const Case& c : {Case{kPi, 5, -50.4, 0.03}, Case{kPi / 2, 0, 59.7, 0.05}}) {
    SCOPED_TRACE(c.nc0);
    Svc1Data d;
    d.nc0 = c.nc0;
    Svc1Call call;
    call.alpha = c.alpha;
    Wave wave;
    bool finite = true;
    probe::hooks.dsdyn_begin = [&] { d.cfg(0); };
    probe::hooks.dsdyn = [&] {
      source(1);
      call.exe(0);
      for (int k = 1; k <= 241; ++k) finite = finite && std::isfinite(call.slot(k));
      EXPECT_EQ(call.slot(48), -(call.slot(46) + call.slot(47)));
    };
    probe::hooks.dsout = [&] { wave.sample(1, 1); };
    run("svc1.map");
    ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;
    EXPECT_TRUE(finite);
    EXPECT_NEAR(wave.q(), c.q, std::abs(c.q) * c.tol) << log;
    testsupport::reset_data_model();
  }
}

TEST_F(Svc, StageOperationOnRequest) {
  Svc1Data d;
  d.nc0 = 2;
  Svc1Call call;
  double accepted = -1.0, done = -1.0;
  int second = -1;
  probe::hooks.dsdyn_begin = [&] { d.cfg(0); };
  probe::hooks.dsdyn = [&] {
    source(1);
    const bool request = accepted < 0.0 && e_s1::time >= 0.5;
    if (request) call.req = 1;
    const bool again = accepted > 0.0 && second < 0;
    if (again) call.req = 1;
    call.exe(0);
    if (request) {
      accepted = e_s1::time;
      EXPECT_EQ(call.dir, 1);
      EXPECT_EQ(call.ntarget, 3);
    }
    if (again) second = call.req;
    bool all = true;
    for (int k = 0; k < 6; ++k) all = all && kv::nint(call.slot(svc::kLayout1.ncarm + k)) == 3;
    if (all && done < 0.0 && accepted > 0.0) {
      done = e_s1::time;
      EXPECT_EQ(call.dir, 0);
    }
  };
  run("svc1.map");
  ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;
  EXPECT_EQ(second, 0);
  ASSERT_GT(done, 0.0);
  EXPECT_LE(done - accepted, 2.0 / 60.0);
  EXPECT_EQ(call.dir, 0);
  EXPECT_EQ(call.ntarget, 3);
}

TEST_F(Svc, ConfiguredStageCountsAreLimited) {
  Svc1Data d;
  d.ncap = 12;
  d.nc0 = 12;
  d.nsub = 2;  // stages sized for 12: the last one leaves the arms at 5 % of a small stage
  int ncap = 0, nc0 = 0;
  probe::hooks.dsdyn_begin = [&] {
    Svc1Data e = d;
    e.cfg(0);
    ncap = e.ncap;
    nc0 = e.nc0;
  };
  Svc1Call call;
  int ncarm = -1;
  probe::hooks.dsdyn = [&] {
    source(1);
    call.exe(0);
    ncarm = kv::nint(call.slot(svc::kLayout1.ncarm));
  };
  run("svc1.map");
  EXPECT_EQ(ncarm, 10);
  EXPECT_EQ(ncap, 10);
  EXPECT_EQ(nc0, 10);
  EXPECT_NE(log.find("The maximum number of capacitor stages is reset to 10"), std::string::npos) << log;
  EXPECT_NE(log.find("The initial number of capacitor stages entered reset to the maximum"),
            std::string::npos);
}

TEST_F(Svc, ConfiguredDataOutOfRangeStopsTheRun) {
  struct Case {
    const char* text;
    void (*edit)(Svc1Data&);
  };
  for (const Case& c :
       {Case{"On resistance must be less than Off resistance", [](Svc1Data& d) { d.ron = d.roff; }},
        Case{"Data out of range: NC0", [](Svc1Data& d) { d.nc0 = -1; }},
        Case{"Data out of range: RSN = -1.0E-09\n", [](Svc1Data& d) { d.rsn = -1e-9; }},
        Case{"Data out of range: CSN\n", [](Svc1Data& d) { d.csn = 0.0; }},
        // No snubber resistance: the capacitor discharges through RON, 0.01 ohm.
        Case{"RSN*CSN = 0.0 s, a mode of the compensator grows by a factor of 0.125E+15 per "
             "sub-step\n ***ERROR** The smallest NSUB that is stable in every state of the valves "
             "and stages with the time step 5.0E-05 s is 36950\n",
             [](Svc1Data& d) { d.rsn = 0.0; }},
        Case{"Data out of range: RON", [](Svc1Data& d) { d.ron = 0.0; }},
        Case{"Data out of range: NSUB", [](Svc1Data& d) { d.nsub = 0; }},
        Case{"Data out of range: NREF", [](Svc1Data& d) { d.nref = 0; }},
        Case{"Data out of range: NCAP", [](Svc1Data& d) { d.ncap = 0; }}}) {
    SCOPED_TRACE(c.text);
    Svc1Data d;
    c.edit(d);
    probe::hooks.dsdyn_begin = [&] { d.cfg(0); };
    expect_ended_by(run_to_stop("svc1.map"), c.text, "SVC");
  }
}

// Two compensators on two busbars are each what they are alone; two runs
// repeat each other.
TEST_F(Svc, TwoCompensatorsAreIndependentAndRunsRepeat) {
  const std::vector<int> samples = {100, 2000, 10000, 19999};
  std::vector<double> both[3][2];  // [run][bus]
  Svc1Data a, b;
  b.nc0 = 0;
  probe::hooks.dsdyn_begin = [&] {
    Svc1Data x = a, y = b;
    x.cfg(0);
    y.cfg(9);
  };
  Svc1Call ca, cb;
  cb.alpha = kPi / 2;
  probe::hooks.dsdyn = [&] {
    source(1);
    source(10);
    ca.exe(0);
    cb.exe(9);
  };
  probe::hooks.dsout = [&] {
    for (const int n : samples)
      if (ctrl::iii == n) {
        both[ctrl::mmm][0].push_back(cbranch(1, 1));
        both[ctrl::mmm][1].push_back(cbranch(1, 10));
      }
  };
  run("svc1_two.map", 2);
  ASSERT_NE(log.find("Completed run #     2 of     2"), std::string::npos) << log;
  EXPECT_EQ(log.find("exceeded"), std::string::npos) << log;
  EXPECT_EQ(log.find("Abnormal"), std::string::npos) << log;
  EXPECT_EQ(both[1][0], both[2][0]);
  EXPECT_EQ(both[1][1], both[2][1]);

  for (int bus = 0; bus < 2; ++bus) {
    testsupport::reset_data_model();
    std::vector<double> alone;
    Svc1Data d = bus == 0 ? a : b;
    Svc1Call c;
    c.alpha = bus == 0 ? kPi : kPi / 2;
    probe::hooks.dsdyn_begin = [&] {
      Svc1Data x = d;
      x.cfg(0);
    };
    probe::hooks.dsdyn = [&] {
      source(1);
      c.exe(0);
    };
    probe::hooks.dsout = [&] {
      for (const int n : samples)
        if (ctrl::iii == n) alone.push_back(cbranch(1, 1));
    };
    run("svc1.map");
    ASSERT_EQ(alone.size(), samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k)
      EXPECT_NEAR(both[1][bus][k], alone[k], 1e-9 * std::abs(alone[k]) + 1e-12) << bus << " " << k;
  }
}

// The second line of a refusal.
std::string smallest_nsub(int n) {
  return "The smallest NSUB that is stable in every state of the valves and stages with the time "
         "step 5.0E-05 s is " + std::to_string(n);
}

// The first line of a refusal for the snubber's own mode.
std::string snubber_line(int nsub, const char* tau, const char* factor) {
  return "NSUB = " + std::to_string(nsub) +
         " is too small: with a valve conducting, the snubber's time constant RSN*CSN = " + tau +
         " s, a mode of the compensator grows by a factor of " + factor + " per sub-step";
}

// Sub-steps against the modes of the compensator: an NSUB that cannot hold
// them ends the run at set-up with the NSUB to use; the others run as they
// always have, to the bit, and a blocked arm carries no more than its
// snubber current. With a 96.5 Mvar reactor a blocked arm rings, its
// reactor against its snubber capacitor, too fast for fewer than 3
// sub-steps of 50 us; with a 70 Mvar reactor for fewer than 2.
TEST_F(Svc, SubStepsThatCannotHoldAModeEndTheRun) {
  struct Case {
    const char* what;
    double qtcr;
    int nc0, nsub;
    const char* line1;  // the refusal, or nullptr
    int named = 0;
    double i_end = 0.0, irea_end = 0.0;  // the last source current of phase a, arm-1 reactor current
  };
  for (const Case& c :
       {Case{"reference", 60.0, 5, 1, nullptr, 0, 0.4109523986522764, 0.00053678989161407909},
        Case{"no stage in service", 60.0, 0, 1, nullptr, 0, 0.012046201396951006,
             0.00077413336616949998},
        Case{"small reactor, NSUB 3", 96.5, 5, 3, nullptr, 0, 0.41064141083140365,
             0.00054504208855253339},
        Case{"small reactor, NSUB 1", 96.5, 5, 1,
             "NSUB = 1 is too small: with the valves of an arm blocked, its reactor against the "
             "snubber capacitor, sqrt(LR*CSN) = 3.86E-05 s, a mode of the compensator grows by a "
             "factor of 14.8 per sub-step",
             3},
        Case{"small reactor, NSUB 2", 96.5, 5, 2,
             "NSUB = 2 is too small: with the valves of an arm blocked, its reactor against the "
             "snubber capacitor, sqrt(LR*CSN) = 3.86E-05 s, a mode of the compensator grows by a "
             "factor of 1.07 per sub-step",
             3},
        Case{"70 Mvar reactor, no stage in service", 70.0, 0, 1,
             "NSUB = 1 is too small: with the valves of an arm blocked, its reactor against the "
             "snubber capacitor, sqrt(LR*CSN) = 4.6E-05 s, a mode of the compensator grows by a "
             "factor of 2.39 per sub-step",
             2}}) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    Svc1Data d;
    d.qtcr = c.qtcr;
    d.nc0 = c.nc0;
    d.nsub = c.nsub;
    probe::hooks.dsdyn_begin = [&] { d.cfg(0); };
    Svc1Call call;
    double peak = 0.0, i_end = 0.0, irea_end = 0.0;
    probe::hooks.dsdyn = [&] {
      source(1);
      call.exe(0);
      for (int k = 0; k < 3; ++k)
        peak = std::max({peak, std::abs(call.slot(svc::slot::irea1 + k)),
                         std::abs(call.slot(svc::slot::irea4 + k))});
      irea_end = call.slot(svc::slot::irea1);
    };
    probe::hooks.dsout = [&] { i_end = cbranch(1, 1); };
    if (c.line1 != nullptr) {
      expect_ended_by(run_to_stop("svc1.map"),
                      std::string("***ERROR** ") + c.line1 + "\n ***ERROR** " + smallest_nsub(c.named) + "\n",
                      "SVC");
      continue;
    }
    run("svc1.map");
    ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;
    EXPECT_EQ(i_end, c.i_end) << std::setprecision(17) << i_end;
    EXPECT_EQ(irea_end, c.irea_end) << std::setprecision(17) << irea_end;
    EXPECT_LT(peak, 0.03);  // kA
  }
}

// Settings whose sub-steps cannot hold a mode of some state they can reach
// are refused at set-up with the NSUB that holds every one, and run soundly
// with it, the valves firing at pi / 2: snubbers too fast for the three
// passes with a valve conducting (RSN*CSN at 0.1, 0.5 and 0.7 of the
// sub-step, where a real mode needs 0.74), a small reactor whose blocked
// arms need 2 sub-steps and whose snubber needs 3, and ten small stages
// behind a transformer with X13 = X12 = 0.2, X23 = 0.1, whose arms leave
// their last stage one by one for 5 % of a stage and need ever more
// sub-steps on the way (the start holds with 1; the arms leaving need 2,
// then 3, then 4).
TEST_F(Svc, ConfiguredSettingsRefusedAtSetUpRunWithTheNsubNamed) {
  struct Case {
    const char* what;
    void (*edit)(Svc1Data&);
    int nsub;
    std::string line1;
    int named;
    bool remove = false;  // the run at the named NSUB takes the stage out at 0.1 s
  };
  for (const Case& c : {
           Case{"RSN*CSN 0.1 of 50 us", [](Svc1Data& d) { d.rsn = 50.0; }, 1,
                snubber_line(1, "5.0E-06", "908."), 8},
           Case{"RSN*CSN 0.5 of 50 us", [](Svc1Data& d) { d.rsn = 250.0; }, 1,
                snubber_line(1, "2.5E-05", "5.00"), 2},
           Case{"RSN*CSN 0.7 of 50 us", [](Svc1Data& d) { d.rsn = 350.0; }, 1,
                snubber_line(1, "3.5E-05", "1.30"), 2},
           Case{"RSN*CSN 0.1 of 25 us", [](Svc1Data& d) { d.rsn = 25.0; }, 2,
                snubber_line(2, "2.5E-06", "908."), 15},
           Case{"RSN*CSN 0.5 of 25 us", [](Svc1Data& d) { d.rsn = 125.0; }, 2,
                snubber_line(2, "1.25E-05", "5.00"), 3},
           Case{"RSN*CSN 0.7 of 25 us", [](Svc1Data& d) { d.rsn = 175.0; }, 2,
                snubber_line(2, "1.75E-05", "1.30"), 3},
           Case{"small reactor, fast snubber",
                [](Svc1Data& d) {
                  d.qtcr = 96.5;
                  d.rsn = 150.0;
                },
                1, snubber_line(1, "1.5E-05", "28.3"), 3},
           Case{"last stages out one by one",
                [](Svc1Data& d) {
                  d.x13 = d.x12 = 0.2;
                  d.x23 = 0.1;
                  d.qcap = 14.0;
                  d.ncap = 10;
                  d.nc0 = 1;
                },
                1,
                "NSUB = 1 is too small: with the valves conducting and no stage in service, a mode "
                "of the compensator grows by a factor of 95.4 per sub-step",
                4, true}}) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    Svc1Data d;
    c.edit(d);
    d.nsub = c.nsub;
    probe::hooks.dsdyn_begin = [&] { d.cfg(0); };
    probe::hooks.dsdyn = [&] { source(1); };
    const std::string out = run_to_stop("svc1.map");
    EXPECT_NE(out.find(std::string(" ***ERROR** ") + c.line1 + "\n ***ERROR** " +
                       smallest_nsub(c.named) + "\n"),
              std::string::npos)
        << out;

    testsupport::reset_data_model();
    d.nsub = c.named;
    probe::hooks.dsdyn_begin = [&] { d.cfg(0); };
    Svc1Call call;
    call.alpha = kPi / 2;
    Peaks peaks;
    int stages = -1;
    probe::hooks.dsdyn = [&] {
      source(1);
      if (c.remove && ctrl::iii == 2000) call.req = -1;
      call.exe(0);
      peaks.sample(call.base);
      stages = 0;
      for (int k = 0; k < 6; ++k) stages += kv::nint(call.slot(svc::kLayout1.ncarm + k));
    };
    run("svc1.map", 1, [] { fixture_runs::replace_in("svc1.map", "FINISH_TIME = 1.0", "FINISH_TIME = 0.25"); });
    ASSERT_NEAR(e_s1::time, 0.25, 1e-9) << log;
    EXPECT_TRUE(peaks.sound()) << peaks.irea << " kA, " << peaks.vsnb << " kV";
    EXPECT_EQ(stages, c.remove ? 0 : 6 * d.nc0);
  }
}

// A circuit that grows by its own data cannot be helped by any NSUB: the
// check leaves it, and the run ends once the energy held in the reactors,
// snubbers and banks passes 100 times the rated SRAT / (2 pi FRAT) and
// twice what it has taken in at its terminals, long before anything is not
// finite. Leakage reactances with X23 > X12 + X13 give winding 1 a negative
// leakage of its own (it gives out energy it never took in).
TEST_F(Svc, StatesThatRunAwayEndTheRun) {
  struct Case {
    const char* what;
    void (*edit)(Svc1Data&);
    const char* line;
  };
  for (const Case& c :
       {Case{"X23 beyond X12 + X13",
             [](Svc1Data& d) {
               d.x13 = d.x12 = 0.05;
               d.x23 = 0.3;
               d.nsub = 2;  // what its stages need
             },
             "At 0.00275 s the energy held in the reactors, snubbers and capacitor banks, 34.1 MJ, "
             "exceeds both its bound of 26.5 MJ, 100 times SRAT / (2 pi FRAT), and 2 times the "
             "-0.0652 MJ it has taken in: the states of the compensator run away"}}) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    Svc1Data d;
    c.edit(d);
    Svc1Call call;
    call.alpha = kPi / 2;
    probe::hooks.dsdyn_begin = [&] { d.cfg(0); };
    probe::hooks.dsdyn = [&] {
      source(1);
      call.exe(0);
    };
    expect_ended_by(run_to_stop("svc1.map"), std::string(" ***ERROR** ") + c.line + "\n", "SVC");
  }
}

// ------------------------------------------------------------- data file

struct Svc400Call {
  double alpha = kPi, srat = 100.0;
  int req = 0, dir = 0, ntarget = 0, nsub = 1, base = 0;
  void exe() {
    base = e_s2::nexc;
    svc400(1, 1, 2, 3, alpha, req, 1, dir, ntarget, 0, 50.0, 500.0, nsub, 4, srat, 100.0, 60.0,
           0.2, 1.5, 0.0, 1.0, 1.0);
  }
  double slot(int k) const { return e_s2::stor(base + k); }
};

TEST_F(Svc, DataFileCompensatorMatchesTheConfiguredOne) {
  Svc400Call call;
  Wave wave;
  int ncap = -1;
  probe::hooks.dsdyn = [&] {
    if (e_s1::timezero) open_page_data("svc400.dta");
    source(1);
    call.exe();
    ncap = kv::nint(call.slot(376));
    if (e_s1::timezero) korva_closefile();
  };
  probe::hooks.dsout = [&] { wave.sample(1, 1); };
  run("svc400.map");
  ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;
  EXPECT_EQ(ncap, 5);
  EXPECT_NEAR(wave.q(), -50.4, 50.4 * 0.03) << log;
}

TEST_F(Svc, DataFileStageCountsAreLimitedWithTheirBoxes) {
  const std::string box1 =
      " ***************************************************\n"
      " * WARNING   WARNING   WARNING   WARNING   WARNING *\n"
      " * ------------------------------------------------*\n"
      " * The maximum number of capacitor stages entered  *\n"
      " * in the eleventh line of SVC data in DATAFILE    *\n"
      " * cannot be greater then 10. Thus, NCAP=10 is set.*\n"
      " ***************************************************\n";
  const std::string box2 =
      " ***************************************************\n"
      " * WARNING   WARNING   WARNING   WARNING   WARNING *\n"
      " * ------------------------------------------------*\n"
      " * The initial number of capacitor stages entered  *\n"
      " * in the eleventh line of SVC data in DATAFILE    *\n"
      " * can not be greater then the number of capacitor *\n"
      " * stages NCAP, thus NC0=NCAP is set.              *\n"
      " ***************************************************\n";
  struct Case {
    const char* name;
    int ncarm;
    bool second;
  };
  for (const Case& c : {Case{"svc400_ncap12", 5, false}, Case{"svc400_nc12", 10, true}}) {
    SCOPED_TRACE(c.name);
    testsupport::reset_data_model();
    Svc400Call call;
    int ncap = -1, ncarm[6] = {};
    probe::hooks.dsdyn = [&] {
      if (e_s1::timezero) open_page_data(std::string(c.name) + ".dta");
      source(1);
      call.exe();
      ncap = kv::nint(call.slot(376));
      for (int k = 0; k < 6; ++k) ncarm[k] = kv::nint(call.slot(svc::kLayout400.ncarm + k));
      if (e_s1::timezero) korva_closefile();
    };
    run(std::string(c.name) + ".map");
    ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;
    EXPECT_NE(log.find(box1), std::string::npos) << log;
    EXPECT_EQ(log.find(box2) != std::string::npos, c.second) << log;
    EXPECT_EQ(ncap, 10);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(ncarm[k], c.ncarm);
  }
}

TEST_F(Svc, DataFileErrorsStopTheRun) {
  struct Case {
    const char* name;
    int nsub;
    const char* text;
  };
  for (const Case& c : {Case{"svc400_ten", 1, " Unexpected end of data encountered by SVC400\n"},
                        Case{"svc400_ron", 1, " On resistance must be less than Off resistance\n"},
                        Case{"svc400_nc0", 1, " SVC400: data out of range: NC0\n"},
                        Case{"svc400", 0, " SVC400: data out of range: NSUB\n"}}) {
    SCOPED_TRACE(c.name);
    probe::hooks.dsdyn = [&] {
      if (e_s1::timezero) open_page_data(std::string(c.name) + ".dta");
      source(1);
      Svc400Call call;
      call.nsub = c.nsub;
      call.exe();
      if (e_s1::timezero) korva_closefile();
    };
    expect_ended_by(run_to_stop(std::string(c.name) + ".map"), c.text, "SVC400");
  }
}

// The data-file form checks its data the same way, at time zero and when
// its NSUB changes (from step 10000 on), and names itself by its
// terminals; stages that would need more sub-steps once out are refused at
// time zero.
TEST_F(Svc, DataFileSubStepsThatCannotHoldAModeEndTheRun) {
  const std::string who = " SVC400 at nodes 1, 2, 3 of subsystem 1: ";
  struct Case {
    const char* name;
    int nsub, nsub_later;
    std::string refusal;  // empty: runs
    double i_end = 0.0;
  };
  for (const Case& c :
       {Case{"svc400", 1, 1, "", 0.40892637968097684},
        Case{"svc400_small_lr", 3, 3, "", 0.40861538918289103},
        Case{"svc400_small_lr", 1, 1,
             who + "NSUB = 1 is too small: with the valves of an arm blocked, its reactor against "
                   "the snubber capacitor, sqrt(LR*CSN) = 3.86E-05 s, a mode of the compensator "
                   "grows by a factor of 14.8 per sub-step\n " + smallest_nsub(3) + "\n"},
        Case{"svc400_small_lr", 3, 2,
             who + "At 0.5 s, NSUB = 2 is too small: with the valves of an arm blocked, its "
                   "reactor against the snubber capacitor, sqrt(LR*CSN) = 3.86E-05 s, a mode of "
                   "the compensator grows by a factor of 1.07 per sub-step\n " +
                 smallest_nsub(3) + "\n"},
        Case{"svc400_stages", 1, 1,
             who + "NSUB = 1 is too small: with the valves conducting and no stage in service, a "
                   "mode of the compensator grows by a factor of 18.9 per sub-step\n " +
                 smallest_nsub(3) + "\n"}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.nsub) + " " +
                 std::to_string(c.nsub_later));
    testsupport::reset_data_model();
    Svc400Call call;
    probe::hooks.dsdyn = [&] {
      if (e_s1::timezero) open_page_data(std::string(c.name) + ".dta");
      source(1);
      call.nsub = ctrl::iii < 10000 ? c.nsub : c.nsub_later;
      call.exe();
      if (e_s1::timezero) korva_closefile();
    };
    double i_end = 0.0;
    probe::hooks.dsout = [&] { i_end = cbranch(1, 1); };
    if (!c.refusal.empty()) {
      expect_ended_by(run_to_stop(std::string(c.name) + ".map"), c.refusal, "SVC400");
      continue;
    }
    run(std::string(c.name) + ".map");
    ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;
    EXPECT_EQ(i_end, c.i_end) << std::setprecision(17) << i_end;
  }
}

// The data-file form of the settings above, refused at set-up and run
// soundly with the NSUB named: RSN of the snubbers edited in the reference
// data, the small reactor with a fast snubber, and the ten small stages of
// a transformer with X13 = X12 = 0.2, X23 = 0.1.
TEST_F(Svc, DataFileSettingsRefusedAtSetUpRunWithTheNsubNamed) {
  const std::string who = " SVC400 at nodes 1, 2, 3 of subsystem 1: ";
  const std::string reference = "0.02493427441773027 1000 0.1 0.01 1E6";
  const std::string small_lr = "0.01490119078585777 1000 0.1 0.01 1E6";
  struct Case {
    const char* what;
    const char* name;
    std::string line10;  // the data line of LR, RSN, CSN, RON, ROFF
    int nsub;
    std::string line1;
    int named;
    bool remove = false;  // the run at the named NSUB takes the stage out at 0.1 s
  };
  for (const Case& c : {
           Case{"RSN*CSN 0.1 of 50 us", "svc400", "0.02493427441773027 50 0.1 0.01 1E6", 1,
                snubber_line(1, "5.0E-06", "908."), 8},
           Case{"RSN*CSN 0.5 of 50 us", "svc400", "0.02493427441773027 250 0.1 0.01 1E6", 1,
                snubber_line(1, "2.5E-05", "5.00"), 2},
           Case{"RSN*CSN 0.7 of 50 us", "svc400", "0.02493427441773027 350 0.1 0.01 1E6", 1,
                snubber_line(1, "3.5E-05", "1.30"), 2},
           Case{"RSN*CSN 0.1 of 25 us", "svc400", "0.02493427441773027 25 0.1 0.01 1E6", 2,
                snubber_line(2, "2.5E-06", "908."), 15},
           Case{"RSN*CSN 0.5 of 25 us", "svc400", "0.02493427441773027 125 0.1 0.01 1E6", 2,
                snubber_line(2, "1.25E-05", "5.00"), 3},
           Case{"RSN*CSN 0.7 of 25 us", "svc400", "0.02493427441773027 175 0.1 0.01 1E6", 2,
                snubber_line(2, "1.75E-05", "1.30"), 3},
           Case{"small reactor, fast snubber", "svc400_small_lr",
                "0.01490119078585777 150 0.1 0.01 1E6", 1, snubber_line(1, "1.5E-05", "28.3"), 3},
           Case{"last stages out one by one", "svc400_chain", "", 1,
                "NSUB = 1 is too small: with the valves conducting and no stage in service, a mode "
                "of the compensator grows by a factor of 95.4 per sub-step",
                4, true}}) {
    SCOPED_TRACE(c.what);
    const std::string name = c.name;
    const auto edit = [&](const char* finish) {
      return [&, finish] {
        if (!c.line10.empty())
          fixture_runs::replace_in(name + ".dta", name == "svc400" ? reference : small_lr, c.line10);
        fixture_runs::replace_in(name + ".map", "FINISH_TIME = 1.0", finish);
      };
    };
    testsupport::reset_data_model();
    Svc400Call call;
    call.alpha = kPi / 2;
    call.nsub = c.nsub;
    Peaks peaks;
    int stages = -1, nc0 = -1;
    probe::hooks.dsdyn = [&] {
      if (e_s1::timezero) open_page_data(name + ".dta");
      source(1);
      if (c.remove && ctrl::iii == 2000) call.req = -1;
      call.exe();
      if (e_s1::timezero) korva_closefile();
      peaks.sample(call.base);
      stages = 0;
      for (int k = 0; k < 6; ++k) stages += kv::nint(call.slot(svc::kLayout400.ncarm + k));
      if (e_s1::timezero) nc0 = stages;
    };
    const std::string out = run_to_stop(name + ".map", edit("FINISH_TIME = 1.0"));
    EXPECT_NE(out.find(who + c.line1 + "\n " + smallest_nsub(c.named) + "\n"), std::string::npos)
        << out;

    call.nsub = c.named;
    run(name + ".map", 1, edit("FINISH_TIME = 0.25"));
    ASSERT_NEAR(e_s1::time, 0.25, 1e-9) << log;
    EXPECT_TRUE(peaks.sound()) << peaks.irea << " kA, " << peaks.vsnb << " kV";
    EXPECT_EQ(stages, c.remove ? 0 : nc0);
  }
}

// The data-file form ends a run that grows by its data the same way (coils
// that give winding 1 a negative leakage, with the two sub-steps its stages
// need), and refuses at set-up a valve that conducts without resistance,
// a snubber resistance below 0, which would give out energy, and a snubber
// without capacitance. At RSN 0 the snubber is a capacitor across the
// valve: taken, with the sub-steps its discharge through RON needs (RON
// 100 ohm keeps them few; RON 0.01 ohm asks for 36950).
TEST_F(Svc, DataFileStatesThatRunAwayEndTheRun) {
  const std::string who = " SVC400 at nodes 1, 2, 3 of subsystem 1: ";
  struct Case {
    const char* name;
    const char* line10;  // LR, RSN, CSN, RON, ROFF; nullptr: the fixture's
    int nsub;
    std::string text;    // empty: the run goes to its end
  };
  for (const Case& c :
       {Case{"svc400_leak", nullptr, 2,
             who + "At 0.00275 s the energy held in the reactors, snubbers and capacitor banks, "
                   "34.1 MJ, exceeds both its bound of 26.5 MJ, 100 times SRAT / (2 pi FRAT), and 2 "
                   "times the -0.0652 MJ it has taken in: the states of the compensator run away\n"},
        Case{"svc400", "0.02493427441773027 1000 0.1 0 1E6", 1, " SVC400: data out of range: RON\n"},
        Case{"svc400", "0.02493427441773027 -100 0.1 0.01 1E6", 1,
             who + "data out of range: RSN = -100.0\n"},
        Case{"svc400", "0.02493427441773027 -1E-9 0.1 0.01 1E6", 1,
             who + "data out of range: RSN = -1.0E-09\n"},
        Case{"svc400", "0.02493427441773027 1000 0 0.01 1E6", 1, " SVC400: data out of range: CSN\n"},
        Case{"svc400", "0.02493427441773027 0 0.1 0.01 1E6", 1,
             "RSN*CSN = 0.0 s, a mode of the compensator grows by a factor of 0.125E+15 per sub-step\n"
             " The smallest NSUB that is stable in every state of the valves and stages with the "
             "time step 5.0E-05 s is 36950\n"},
        Case{"svc400", "0.02493427441773027 0 0.1 100 1E6", 4, ""}}) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.line10 ? c.line10 : ""));
    testsupport::reset_data_model();
    Svc400Call call;
    call.alpha = kPi / 2;
    call.nsub = c.nsub;
    const std::string name = c.name;
    probe::hooks.dsdyn = [&] {
      if (e_s1::timezero) open_page_data(name + ".dta");
      source(1);
      call.exe();
      if (e_s1::timezero) korva_closefile();
    };
    const auto edit = [&] {
      if (c.line10)
        fixture_runs::replace_in(name + ".dta", "0.02493427441773027 1000 0.1 0.01 1E6", c.line10);
    };
    if (c.text.empty()) {
      expect_runs_to_end(name + ".map", [&] {
        edit();
        fixture_runs::replace_in(name + ".map", "FINISH_TIME = 1.0", "FINISH_TIME = 0.1");
      });
      EXPECT_NEAR(e_s1::time, 0.1, 1e-9) << log;
    } else {
      expect_ended_by(run_to_stop(name + ".map", edit), c.text, "SVC400");
    }
  }
}

// A compensator whose reactors and banks are rated far above its SRAT
// holds many times SRAT / (2 pi FRAT) in a sound run: the reference case's
// data with SRAT 0.5 MVA, its valves conducting at pi / 2, holds about 112
// times it (0.56 with its own 100 MVA) and runs to its end, never holding
// more than it has taken in at its terminals.
TEST_F(Svc, DataFileRatedFarAboveSratRunsToItsEnd) {
  Svc400Call call;
  call.alpha = kPi / 2;
  call.srat = 0.5;
  double ratings = 0.0, of_taken = 0.0;
  probe::hooks.dsdyn = [&] {
    if (e_s1::timezero) open_page_data("svc400.dta");
    source(1);
    call.exe();
    if (e_s1::timezero) korva_closefile();
    svc::Params p{};
    p.lr = call.slot(58);
    p.csn = call.slot(60);
    svc::Swc w;
    for (int k = 0; k < 6; ++k) w.carm[k] = call.slot(svc::kLayout400.carm + k);
    const kv::Slots s(e_s2::stor.data() + call.base, 377);
    const double energy = svc::stored_energy(p, w, s);
    ratings = std::max(ratings, energy / (call.srat / (2.0 * kPi * 60.0)));
    if (energy > 1e-6) of_taken = std::max(of_taken, energy / s[svc::slot::taken_in]);
  };
  run("svc400.map");
  ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;
  EXPECT_GT(ratings, 100.0);
  EXPECT_LT(of_taken, 0.99);
}

// Under TELMA the texts that end a data-file compensator's run reach it as
// one error message each, as a configured model's errors do, before the
// abnormal termination: the NSUB refused at set-up (with the smallest NSUB
// that holds), the energy guard and a snubber resistance below 0.
TEST_F(Svc, DataFileEndsReachTelmaAsMessages) {
  const std::string who = "SVC400 at nodes 1, 2, 3 of subsystem 1: ";
  struct Case {
    const char* what;
    const char* name;
    std::string line10;  // replaces the reference data line of LR, RSN, CSN, RON, ROFF
    int nsub;
    std::vector<std::string> lines;
  };
  for (const Case& c :
       {Case{"NSUB refused at set-up", "svc400_small_lr", "", 1,
             {who + "NSUB = 1 is too small: with the valves of an arm blocked, its reactor "
                    "against the snubber capacitor, sqrt(LR*CSN) = 3.86E-05 s, a mode of the "
                    "compensator grows by a factor of 14.8 per sub-step",
              smallest_nsub(3)}},
        Case{"energy guard", "svc400_leak", "", 2,
             {who + "At 0.00275 s the energy held in the reactors, snubbers and capacitor "
                    "banks, 34.1 MJ, exceeds both its bound of 26.5 MJ, 100 times SRAT / (2 pi "
                    "FRAT), and 2 times the -0.0652 MJ it has taken in: the states of the "
                    "compensator run away"}},
        Case{"RSN refused at set-up", "svc400", "0.02493427441773027 -100 0.1 0.01 1E6", 1,
             {who + "data out of range: RSN = -100.0"}}}) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    peer::TestPeer telma;
    telma.run({peer::accept(), peer::expect_until(0)});  // up to the end of the run
    ASSERT_TRUE(host_link_connect("127.0.0.1", static_cast<unsigned short>(telma.port())));
    const std::string name = c.name;
    Svc400Call call;
    call.alpha = kPi / 2;
    call.nsub = c.nsub;
    // The compensator runs as under TELMA; the rest of the run on the console.
    probe::hooks.dsdyn = [&] {
      if (e_s1::timezero) open_page_data(name + ".dta");
      source(1);
      telmav3::guisoc = true;
      call.exe();
      telmav3::guisoc = false;
      if (e_s1::timezero) korva_closefile();
    };
    int status = 0;
    try {
      run(name + ".map", 1, [&] {
        if (!c.line10.empty())
          fixture_runs::replace_in("svc400.dta", "0.02493427441773027 1000 0.1 0.01 1E6", c.line10);
      });
    } catch (const kv::RunGuardExit& e) {
      status = e.status;
    }
    telmav3::guisoc = false;
    while (fnames::iunit > 49) korva_closefile();
    delete exTELMA;
    exTELMA = nullptr;
    EXPECT_EQ(telma.join(), std::vector<std::string>{});
    EXPECT_EQ(status, 2000);

    peer::Message want;
    want.i(14).i(0).i(0).i(2).i(static_cast<int>(c.lines.size()));  // error, its lines
    for (const std::string& line : c.lines) want.s(line);
    const std::vector<peer::Bytes>& got = telma.received();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(peer::hex(got[got.size() - 3], 400), peer::hex(want.encode(peer::Order::native), 400));
    EXPECT_EQ(got[got.size() - 2], peer::Message().i(10).encode(peer::Order::native));  // abort
  }
}

// Settings that are stable in every state they can reach run as they always
// have, to the bit: valves conducting, and all stages taken out one by one
// at 0.5 s while the valves fire at 2 rad, in both forms.
TEST_F(Svc, StableSettingsRunAsTheyAlwaysHave) {
  struct Case {
    const char* what;
    bool data_file;
    double alpha;
    bool remove;
    double i_end, irea_end, vsnb_end, vcap_end;  // phase-a source, arm 1, group 1
  };
  for (const Case& c :
       {Case{"configured, conducting", false, kPi / 2, false, -0.11473258372272045,
             -1.4847477627555434, -0.014826697797742315, -0.0082073370805970103},
        Case{"configured, stages out", false, 2.0, true, -0.24492148187111087,
             -0.88519652771481261, -0.0088389674613739647, 0.16293518734771756},
        Case{"data file, conducting", true, kPi / 2, false, -0.11675871940096907,
             -1.484748073814858, -0.014826701046800589, -0.0082038582958214312},
        Case{"data file, stages out", true, 2.0, true, -0.24694741891587449,
             -0.8851962392272652, -0.0088389647119238787, 0.16293858863101368}}) {
    SCOPED_TRACE(c.what);
    testsupport::reset_data_model();
    Svc1Data d;
    Svc1Call call1;
    Svc400Call call400;
    call1.alpha = call400.alpha = c.alpha;
    double irea_end = 0.0, vsnb_end = 0.0, vcap_end = 0.0, i_end = 0.0;
    int stages_end = -1;
    probe::hooks.dsdyn_begin = [&] {
      if (!c.data_file) d.cfg(0);
    };
    probe::hooks.dsdyn = [&] {
      source(1);
      const bool remove = c.remove && ctrl::iii >= 10000 && ctrl::iii % 400 == 0;
      int base = 0;
      if (c.data_file) {
        if (e_s1::timezero) open_page_data("svc400.dta");
        if (remove) call400.req = -1;
        call400.exe();
        if (e_s1::timezero) korva_closefile();
        base = call400.base;
      } else {
        if (remove) call1.req = -1;
        call1.exe(0);
        base = call1.base;
      }
      irea_end = e_s2::stor(base + svc::slot::irea1);
      vsnb_end = e_s2::stor(base + svc::slot::vsnb1);
      vcap_end = e_s2::stor(base + svc::slot::vcap1);
      const svc::Layout& lay = c.data_file ? svc::kLayout400 : svc::kLayout1;
      stages_end = 0;
      for (int k = 0; k < 6; ++k) stages_end += kv::nint(e_s2::stor(base + lay.ncarm + k));
    };
    probe::hooks.dsout = [&] { i_end = cbranch(1, 1); };
    run(c.data_file ? "svc400.map" : "svc1.map");
    ASSERT_NEAR(e_s1::time, 1.0, 1e-9) << log;
    EXPECT_EQ(i_end, c.i_end) << std::setprecision(17) << i_end;
    EXPECT_EQ(irea_end, c.irea_end) << std::setprecision(17) << irea_end;
    EXPECT_EQ(vsnb_end, c.vsnb_end) << std::setprecision(17) << vsnb_end;
    EXPECT_EQ(vcap_end, c.vcap_end) << std::setprecision(17) << vcap_end;
    EXPECT_EQ(stages_end, c.remove ? 0 : 30);
  }
}

}  // namespace
