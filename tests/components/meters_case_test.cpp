// EMF routines and meters in the real run loop: a three-phase source into
// star resistors, the EMFs written in the dynamics pass, the meters read in
// the output pass. The run loop's end-of-step checks catch a meter whose
// slot count changes from step to step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "components/phasor_meters.h"
#include "components/rms_meters.h"
#include "components/sampled_meters.h"
#include "controls/enabled.h"
#include "controls/generators.h"
#include "network/circuit.h"
#include "support/block_driver.h"
#include "support/engine_state.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDt = 50e-6;
constexpr double kRs = 1e-4, kRload = 10.0;
// Each node sits between kRs and kRload, so it reads the source EMF times 10 / 10.0001.
constexpr double kRatio = kRload / (kRload + kRs);

class MetersCase : public ::testing::Test {
 protected:
  void SetUp() override {
    e_s1::delt = kDt;
    circuit::allocate({.nodes = 6, .branches = 16, .subsystems = 1, .stor = 2000});
    // Branch k of each group belongs to node k: nodes 1 to 3 carry the three-phase set, node 4 a
    // single-phase source of its own.
    for (int k = 1; k <= 4; ++k) src[k - 1] = circuit::branch(1, 0, k, "RE", {kRs, 0.0});
    for (int k = 1; k <= 4; ++k) load[k - 1] = circuit::branch(1, k, 0, "R", {kRload});
  }
  // The hooks outlive a test, while the lambdas in them refer to its local variables, so they have
  // to be emptied before the next test runs.
  void TearDown() override {
    probe::reset_hooks();
    testsupport::reset_data_model();
  }

  // The run loop from time zero to fintim with the probe model.
  static void run(double fintim, std::function<void()> dyn, std::function<void()> out) {
    // Everything the run reads, hooks and times alike, is in place before korva_initcom and the
    // loop.
    probe::reset_hooks();
    probe::hooks.dsdyn = std::move(dyn);
    probe::hooks.dsout = std::move(out);
    e_s1::fintim = fintim;
    e_s1::print = kDt;
    korva_initcom();
    int abort = 0;
    korva_runloop(false, abort);
    probe::reset_hooks();
  }

  // Branch numbers returned by circuit::branch; index 0 stands for node 1.
  int src[4] = {}, load[4] = {};
};

TEST_F(MetersCase, Esys1RampsUpOverThreePeriodsAndReversesANegativeBranch) {
  const double w = 314.159, vmag = 2.0;
  std::vector<double> t, va, vb, vc;
  // The frequency is passed as -w while the expected waves turn with +w, so its sign has no
  // effect. The minus on src[2] inverts phase c, seen in the -v of its check.
  run(
      0.1, [&] { esys1(1, src[0], src[1], -src[2], vmag, -w, 0.0); },
      [&] {
        t.push_back(e_s1::time);
        va.push_back(e_s0::vdc(1, 1));
        vb.push_back(e_s0::vdc(2, 1));
        vc.push_back(e_s0::vdc(3, 1));
      });
  // 0.1 s holds 2000 steps, and the output pass also runs at time zero.
  ASSERT_EQ(t.size(), 2001u);
  for (size_t i = 0; i < t.size(); ++i) {
    const double th = w * i * kDt;
    // 18.84955592 is 6 pi, three periods in radians, and 0.053051648 its inverse. At t = 0.03 s, w
    // * t = 9.425, so the magnitude is half of vmag, 1.0.
    const double v =
        kRatio * (t[i] < 18.84955592 / w ? w * t[i] * vmag * 0.053051648 : vmag);
    ASSERT_NEAR(va[i], v * std::sin(th), 1e-9) << t[i];
    ASSERT_NEAR(vb[i], v * std::sin(th - 2 * kPi / 3), 1e-9) << t[i];
    ASSERT_NEAR(vc[i], -v * std::sin(th + 2 * kPi / 3), 1e-9) << t[i];
  }
  // Linear to the full magnitude at three periods.
  EXPECT_NEAR(w * 0.06 * 0.053051648, 1.0, 1e-5);
}

TEST_F(MetersCase, DeltaConnectionAndSingleBranchRamp) {
  const double w = 2 * kPi * 50;
  std::vector<double> va, v4, t;
  run(
      0.01,
      [&] {
        // A first argument of -1 gives the delta connection: the phase EMF is sqrt(3) times the
        // magnitude and leads by pi/6, the 0.523598776 below. It starts at full size, with no
        // three-period ramp.
        esys1(-1, src[0], src[1], src[2], 1.0, w, 0.2);
        ebr1p2(1, src[3], 3.0, w, 0.0, 0.004, 1);  // DC, ramped over 4 ms
      },
      [&] {
        t.push_back(e_s1::time);
        va.push_back(e_s0::vdc(1, 1));
        v4.push_back(e_s0::vdc(4, 1));
      });
  for (size_t i = 0; i < t.size(); ++i) {
    const double a = 0.2 + w * i * kDt + 0.523598776;
    EXPECT_NEAR(va[i], kRatio * std::sqrt(3.0) * std::sin(a), 1e-9) << t[i];
    // Halfway up the ramp, at 2 ms, the expected voltage is 1.5 * kRatio.
    EXPECT_NEAR(v4[i], kRatio * 3.0 * std::min(1.0, t[i] / 0.004), 1e-9) << t[i];
  }
}

TEST_F(MetersCase, MetersOnASolvedBalancedSet) {
  const double w0 = 2 * kPi * 50, vr = std::sqrt(1.5);
  struct Out {
    double t, opt2, opt1, rms, irms, drms;
  };
  std::vector<Out> out;
  testsupport::StoreUse used;
  run(
      1.0,
      [&] {
        // Dividing by kRatio cancels the drop over kRs, so the node voltages have a peak of 1 and
        // the line-to-line rms value is vr.
        esys1(1, src[0], src[1], src[2], 1.0 / kRatio, w0, 0.0);
        ebr1p2(1, src[3], 1.0, w0, 0.0, 0.0, 0);
      },
      [&] {
        Out o{e_s1::time, 0, 0, 0, 0, 0};
        vmea35(1, 2, 3, 1, 2.0, vr, w0, o.opt2);
        vmea35(1, 2, 3, 1, 1.0, vr, w0, o.opt1);
        o.rms = vrms10(1, 0, 2, 0.02, 50.0, 0.0);
        o.irms = crms11(1, load[2], 0.02, 50.0, 0.0);
        dgtl_rms3(32, 1, 1, 2, 3, 50.0, 1.0, 0.0, o.drms);
        out.push_back(o);
        // Read after the last meter; the counts also hold the slots taken in the dynamics pass of
        // the same step. Each step overwrites them, so the last one is checked.
        used = testsupport::StoreUse::now();
      });
  ASSERT_EQ(out.size(), 20001u);
  // esys1 1, ebr1p2 1 and e_omegaref 2, then 35 + 35 + 10 + 11 and
  // dgtl_rms3's 37 and 2.
  EXPECT_EQ(used.stor, 1 + 1 + 35 + 35 + 10 + 11);
  EXPECT_EQ(used.storf, 2 + 37);
  EXPECT_EQ(used.stori, 2);
  for (const Out& o : out) {
    // The ramp of esys1 ends at 0.06 s; the rest of this time lets the meters settle.
    if (o.t < 0.5) continue;
    ASSERT_GE(o.opt2, 0.9990) << o.t;
    ASSERT_LE(o.opt2, 1.0010) << o.t;
    ASSERT_NEAR(o.opt1, 0.9895, 0.002) << o.t;  // the band-stops are no exact notches
    // A peak of 1 gives 0.7071 for the phase rms and 0.0707 through 10 ohm, while dgtl_rms3 reads
    // line to line, sqrt(1.5) = 1.2247.
    ASSERT_NEAR(o.rms, std::sqrt(0.5), 0.001) << o.t;
    ASSERT_NEAR(o.irms, std::sqrt(0.5) / kRload, 0.0001) << o.t;
    ASSERT_NEAR(o.drms, vr, 0.001) << o.t;
  }
}

TEST_F(MetersCase, EveryRoutineInOneCaseKeepsItsSlotsStepAfterStep) {
  const double w0 = 2 * kPi * 50;
  int steps = 0;
  testsupport::StoreUse used;
  circuit::branch(1, 4, 5, "R", {kRload});
  circuit::branch(1, 5, 0, "R", {kRload});
  auto dyn = [&] {
    const int i = ctrl::iii;
    // A block that is switched off must still take its slots, or the blocks called after it would
    // find their state shifted.
    const int on = i % 4 == 0 ? 1 : 0;  // the enabled blocks on some steps only
    esys1(1, src[0], src[1], src[2], 1.0, w0, 0.0);
    ebr3p2(1, load[0], load[1], load[2], 0.0, w0, 0.0, 0.01);
    ebr1p2(1, src[3], 1.0, w0, 0.0, 0.01, 0);
    const double x = sgen11(1, 1.0, 50.0, 1, 0, 3, 0.0);
    sampl2(0.001, x);
    double oa, ob, oc;
    edph2(x, -x, 0.0, oa, ob, oc, 50.0);
    vrealp8(1, 0.01, x, 0, 0, on);
    vdifpl8(1, 0.01, x, 0, 0, on);
    vldlag8(0.01, 0.02, 1, x, 0, 0, on);
    vpi9(1, 0.1, -1, 1, 0, x, 0, on);
    realpole(0, on, 1, 1, 0.01, x, 0, -1, 1);
    diffpole(0, on, 0, 1, 0.01, x, 0, -1, 1);
    ldlgpole(0, on, 0, 0.01, 0.02, 1, x, 0, -1, 1);
  };
  auto out = [&] {
    const double va = e_s0::vdc(1, 1), vb = e_s0::vdc(2, 1), vc = e_s0::vdc(3, 1);
    const double v[3] = {va, vb, vc};
    double a, b, c, d, r1, r2;
    v1max4(va, 1.0);
    d1ph10(va, 0.0, w0, 1.0);
    phas3p(va, vb, vc, vb, vc, va, r1, r2);
    // The option changes from step to step; both settings take 35 slots.
    vmea35(1, 2, 3, 1, ctrl::iii % 2 ? 1.0 : 2.0, std::sqrt(1.5), w0, a);
    arms10(va, 0.02, 50.0, 0.0);
    crms10(1, 5, 4, 0.02, 50.0, 0.0);
    fwav22(va, vb, vc, std::sqrt(1.5), w0, 0.1, a, b, c, d);
    // The outputs are overwritten from call to call because this test checks only the storage the
    // routines use.
    e_fwav1_exe(v, a, b, c);
    mphase3ps(1, 0, va, vb, vc, 0.02, 50.0, a);
    mphase1ps(1, 0, va, 0.02, 50.0, a);
    dgtl_rms(32, 50.0, va, 1.0, 0.0, a);
    dgtl_rms3a(16, va, vb, vc, 50.0, 1.0, 0.0, a);
    used = testsupport::StoreUse::now();
    ++steps;
  };
  // The configuration of the output pass's e_fwav1_exe, written in its start
  // pass.
  probe::hooks.dsout_begin = [] { e_fwav1_cfg(std::sqrt(1.5), 50.0, 0.1); };
  // The hooks are set directly because run() clears them first and takes no start-pass hook, which
  // would drop the configuration above.
  probe::hooks.dsdyn = dyn;
  probe::hooks.dsout = out;
  e_s1::fintim = 0.2;
  e_s1::print = kDt;
  korva_initcom();
  int abort = 0;
  {
    testsupport::CaptureStdout quiet;  // the generator's description
    korva_runloop(false, abort);
  }
  probe::reset_hooks();
  // 0.2 s holds 4000 steps, plus time zero.
  EXPECT_EQ(steps, 4001);
  // The run loop's storage checks passed; the counts of the step:
  EXPECT_EQ(used.stor, 1 + 1 + 1 + 11 + 2 + 2 + 8 + 8 + 8 + 9 + 4 + 10 + 35 + 10 + 10 + 22);
  // The last two terms grow with the sample count: 32 samples take 37 slots and 16 take 21, five
  // more than the samples each time.
  EXPECT_EQ(used.storf, 2 + 2 + 5 + 5 + 6 + 15 + 11 + 13 + 37 + 21);
  EXPECT_EQ(used.stori, 2 + 2 + 2 + 7 + 4 + 4 + 2 + 2);
  EXPECT_EQ(used.rtcf, 7);
}

}  // namespace
