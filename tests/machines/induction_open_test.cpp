// An induction machine whose supply is switched off: with its terminals
// open its stator carries only its damping branches' current, and its rotor
// flux decays with the rotor's open-circuit time constant.
#include <iostream>

#include "components/breakers.h"
#include "machine_cases.h"
#include "machines/induction_machine.h"

namespace {

using namespace machine_cases;

class InductionOpen : public MachineCases {
 protected:
  InductionOpen() { fixture = "induction"; }
  static constexpr double kRr = 0.02, kXm = 3.0, kXlr = 0.12;
  // The fixture machine (Rs 0.01, Xls 0.1 pu, no saturation), configured
  // in the begin pass.
  static void configure() {
    const double r[5] = {0.01, kRr, 0, 0, 0};
    const double x[12] = {kXm, 0.1, kXlr, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const double cx[10] = {0, 1, -1, 0, 0, 0, 0, 0, 0, 0}, cy[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    inducmc1_cfg(0, 2.0, 0.69, kWb, 1.0, 0.0, 1.0, 20.0, 10.0, r, x, cx, cy, cx, cy);
  }
};

// The fixture machine at 0.98 pu of speed, its supply opened at 0.3 s (all
// three switches at once, the currents cut): from 10 ms on its stator
// carries only what its damping branches draw, and its rotor flux, at a
// speed held, decays as exp(-t / T'do), T'do = (Xm + Xlr) / (wb Rr). The
// damping's capacitance goes with the step: its current (0.0039 pu at
// 20 us, 0.021 at 100 us) and the magnetising current it lends, which
// keeps 0.0023 and 0.0115 more of the flux, do too.
TEST_F(InductionOpen, StatorCarriesOnlyItsDampingAndTheRotorFluxDecays) {
  const double t_open = 0.3, t_from = 0.31;
  const double t_do = (kXm + kXlr) / (kWb * kRr);
  struct Case {
    const char* step;
    double current;  // largest stator current after the cut, pu
    double flux;     // the flux's share kept, off the time constant's
  };
  for (const Case c : {Case{"20E-6", 0.005, 0.004}, Case{"100E-6", 0.025, 0.015}}) {
    SCOPED_TRACE(c.step);
    testsupport::reset_data_model();
    double largest = 0.0, flux_from = 0.0, flux = 0.0, t_flux = 0.0;
    probe::hooks.dsdyn_begin = configure;
    probe::hooks.dsdyn = [&] {
      const double t = e_s1::time;
      korva_3phvsrc(1, 1, 2, 3, 0.0, 1, 0.69 * 0.816496580927726, kWb, 0.0);
      const bool open = t >= t_open;
      for (int k = 0; k < 3; ++k) korva_breaker(1, 10 + k, 1e-5, 1e8, open, !open);
      const int b = e_s2::nexc;
      inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.98, 2, 0.0);
      if (t < t_from) return;
      largest = std::max(largest, std::hypot(e_s2::stor(b + 12), e_s2::stor(b + 17)));
      flux = std::hypot(e_s2::stor(b + 2), e_s2::stor(b + 7));
      if (flux_from == 0.0) flux_from = flux, t_flux = t;
    };
    expect_runs_to_end("induction_open.map", [&c] {
      fixture_runs::replace_in("induction_open.map", "TIME_STEP = 50E-6", std::string("TIME_STEP = ") + c.step);
    });
    ASSERT_GT(flux_from, 0.0);
    EXPECT_LT(largest, c.current);
    EXPECT_NEAR(flux / flux_from, std::exp(-(e_s1::time - t_flux) / t_do), c.flux);
  }
}

// Opened as breakers open, each where its current passes zero, the
// fixture machine's zero sequence against the one-step interface has a
// root beyond -1 at a long step (X'' = 0.215 pu, beyond twice its stator
// leakage of 0.1 pu; its damping holds it at 300 us): the current changes
// sign at every step and grows, and the run ends where it has grown eight
// times, its terminals within three times their crest (unwatched, at 100
// times the short-circuit current: 796 and 293 times).
TEST_F(InductionOpen, OpenTerminalsRunningAwayThroughTheInterfaceEndWithinTheirCrest) {
  const double crest = 0.69 * 0.816496580927726;
  double peak = 0.0;
  probe::hooks.dsdyn_begin = configure;
  probe::hooks.dsdyn = [&] {
    korva_3phvsrc(1, 1, 2, 3, 0.0, 1, crest, kWb, 0.0);
    const bool open = e_s1::time >= 0.3;
    for (int k = 0; k < 3; ++k) korva_breaker(1, 10 + k, 1e-5, 1e8, 0, !open);
    inducmc1_exe(1, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0.98, 2, 0.0);
    const double before = peak;
    for (const int node : {1, 2, 3}) peak = std::max(peak, std::abs(e_s0::vdc(node, 1)) / crest);
    if (peak > before) std::cout << "terminal peak " << peak << " times the crest\n";
  };
  for (const char* step : {"500E-6", "1E-3"}) {
    SCOPED_TRACE(step);
    const std::string out = run_to_stop("induction_open.map", [step] {
      fixture_runs::replace_in("induction_open.map", "TIME_STEP = 50E-6", std::string("TIME_STEP = ") + step);
    });
    expect_ended_by(out, "Zero-sequence current changing sign at every step and growing by a factor ", "INDUCMC");
    const std::size_t last = out.rfind("terminal peak ");
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_LT(std::stod(out.substr(last + 14)), 3.0) << out;
  }
}

}  // namespace
