// Magnetic-circuit transformers read from their TRANSFORMERS: records,
// configured transformers and their enable components, run through the case
// reader and the run loop with the probe case model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/format.h"
#include "components/sources.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_s4.h"
#include "state/e_s5.h"
#include "state/e_s5tap.h"
#include "state/e_warn.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/rt_config.h"
#include "state/umec.h"
#include "support/checksum.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"
#include "support/umec_test_core.h"
#include "transformers/configured.h"
#include "transformers/transformers.h"
#include "transformers/umec_core.h"

namespace {

constexpr double kDt = 50e-6;
constexpr double kPi = 3.141592653589793;

using Sample = fixture_runs::Channels;

class UmecCases : public fixture_runs::ChannelRuns {
 protected:
  std::vector<Sample> run(const std::string& fixture, const std::string& map,
                          const std::function<void()>& edit = {}) {
    return run_channels(fixture_runs::folder("transformers", fixture), fixture_runs::answers(map), edit);
  }
};

double amplitude(const std::vector<Sample>& out, int ch, double from) {
  double lo = 1e300, hi = -1e300;
  for (const Sample& s : out) {
    if (s.time < from - 0.5 * kDt) continue;
    lo = std::min(lo, s.channels[ch]);
    hi = std::max(hi, s.channels[ch]);
  }
  return 0.5 * (hi - lo);
}

// The layout-3 core of the record, solved by hand as a magnetic circuit:
// its winding matrix is dt/2 times the inverse inductances, nothing
// inverted, no resistance.
TEST_F(UmecCases, LayoutThreeCoreGivesTheMagneticCircuitMatrix) {
  const double gamma[2][2] = {{2.0614455917395, -19.857029388403742},
                              {-19.857029388403742, 204.9531374106459}};
  bool seen = false;
  probe::hooks.dsdyn_begin = [&] {
    seen = true;
    ASSERT_EQ(e_s5::jset, 1);
    EXPECT_EQ(e_s5::nummag(1), 1);
    EXPECT_EQ(e_s5tap::tss(1), -1);
    EXPECT_EQ(umec::cor(1), 3);
    EXPECT_EQ(umec::bn(1), 5);
    EXPECT_EQ(umec::nturn(2, 1), 10.0);
    EXPECT_EQ(umec::ai(2, 1), 3e-5);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) {
        const double want = 0.5 * kDt * gamma[i - 1][j - 1];
        EXPECT_NEAR(e_s5::hm(i, j, 1), want, 1e-12 * std::abs(want)) << i << j;
        EXPECT_EQ(e_s5tap::lorig(i, j, 1), e_s5::hm(i, j, 1));
        EXPECT_EQ(e_s5tap::rorig(i, j, 1), 0.0);
        EXPECT_EQ(e_s5::sm(i, j, 1), i == j ? 1.0 : 0.0);
      }
  };
  double injected = 0.0;
  probe::hooks.dsdyn = [&] {
    korva_1pvsrc(1, 1, 0.0, 1, 100.0, 2 * kPi * 50, kPi / 2);
    injected = std::max(injected, std::abs(umec::fininjs(1, 1)) + std::abs(umec::fininjs(2, 1)));
  };
  const auto out = run("xf_umec", "umec_l3.map");
  ASSERT_TRUE(seen) << log;
  ASSERT_EQ(out.size(), 4001u) << log;
  EXPECT_EQ(injected, 0.0);  // no enable component: the core never injects
  // With I = Gamma V / (j w) and the 1 kohm load on winding 2,
  // V2 / V1 = -Gamma21 / (Gamma22 + j w / 1000).
  const double ratio = -gamma[1][0] / std::hypot(gamma[1][1], 2 * kPi * 50 / 1000.0);
  EXPECT_NEAR(amplitude(out, 1, 0.18) / amplitude(out, 0, 0.18), ratio, 1e-3 * ratio);
}

// The B-H clean-up of the reader, with its console lines and warnings.
TEST_F(UmecCases, ReaderCleansTheCurve) {
  std::vector<double> xt, yt;
  double msl1 = 0.0;
  int satenab = -1;
  probe::hooks.dsdyn_begin = [&] {
    for (int p = 1; p <= 10; ++p) {
      xt.push_back(umec::xt(p, 1));
      yt.push_back(umec::yt(p, 1));
    }
    msl1 = umec::msl1(1);
    satenab = umec::satenab(1);
  };
  run("xf_umec", "umec_bh.map");
  ASSERT_EQ(xt.size(), 10u) << log;
  EXPECT_EQ(msl1, 2.0);
  EXPECT_EQ(satenab, 1);
  const std::vector<double> want_x{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, want_y{2, 3, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(xt, want_x);
  EXPECT_EQ(yt, want_y);
  EXPECT_NE(log.find("Some T/F B-H data points ignored due to being unrealistic"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" WARNING:Transformer BH curve has unrealistic\n"
                     " data points. Trafo#           1\n"
                     " Some points were ignored.\n"),
            std::string::npos)
      << log;

  xt.clear();
  run("xf_umec", "umec_bh_none.map");
  ASSERT_EQ(xt.size(), 10u) << log;
  EXPECT_EQ(satenab, 0);
  EXPECT_EQ(msl1, 0.01);
  EXPECT_NE(log.find("Saturation disabled in one transformer due to lack of data"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" WARNING: Transformer BH curve has no data\n"
                     " Saturation has been disabled. Trafo#           1\n"),
            std::string::npos)
      << log;
}

// umec2w_cfg on the layout-3 record, saturation enabled every step, fed at
// 0.9 and 1.1 per unit.
class ConfiguredCore : public UmecCases {
 protected:
  double msl1 = 0.0, x1 = 0.0, x2 = 0.0, y1 = 0.0, injected = 0.0;

  std::vector<Sample> energise(const char* map, double vkv) {
    injected = 0.0;
    probe::hooks.dsdyn_begin = [this] {
      e_warn::comp_id1 = 7;
      e_warn::comp_id2 = 1;
      testsupport::configure_test_core();
      msl1 = umec::msl1(1);
      x1 = umec::xt(1, 1);
      x2 = umec::xt(2, 1);
      y1 = umec::yt(1, 1);
    };
    probe::hooks.dsdyn = [this, vkv] {
      korva_1pvsrc(1, 1, 0.0, 1, std::sqrt(2.0) * vkv, 2 * kPi * 50, kPi / 2);
      umecsat5(1, 1, 50.0);
      injected = std::max(injected, std::abs(umec::fininjs(1, 1)) + std::abs(umec::fininjs(2, 1)));
    };
    return run("xf_umec", map);
  }
};

TEST_F(ConfiguredCore, ScalesTheCurveAndSaturatesAboveTheKnee) {
  const auto linear = energise("umec_l3.map", 90.0);
  ASSERT_EQ(linear.size(), 4001u) << log;
  EXPECT_NEAR(msl1, 0.012732395447351627, 1e-15);  // satenab 0: the rating's slope

  const auto below = energise("umec_l3_sat.map", 90.0);
  ASSERT_EQ(below.size(), 4001u) << log;
  EXPECT_NEAR(msl1, 0.012732395447351627, 1e-15);
  EXPECT_NEAR(x1, 353.5533905932737, 1e-12);
  EXPECT_NEAR(x2, 11 * 353.5533905932737, 1e-11);
  EXPECT_NEAR(y1, 4.50158158078553, 1e-13);
  EXPECT_EQ(injected, 0.0);
  for (std::size_t n = 0; n < below.size(); ++n)
    ASSERT_EQ(below[n].channels, linear[n].channels) << below[n].time;

  const auto above = energise("umec_l3_sat.map", 110.0);
  ASSERT_EQ(above.size(), 4001u) << log;
  EXPECT_GT(injected, 0.0);
  // Source current: the magnetising current at 1.1 per unit flux, 6 % of
  // the rated crest current of 1.414 kA, and the small load current.
  EXPECT_NEAR(amplitude(above, 4, 0.18), 0.0849, 0.0849 * 0.05);
  EXPECT_LT(amplitude(linear, 4, 0.18), 0.03);
}

// umec6w5l_cfg on three-phase cores at rated voltage. Layout 0 closes each
// limb by its own yoke: each phase draws the rated magnetising current of
// 1 %, S / 3 / V1 = 1/3 kA. The five-limb core's phases share the yokes;
// theirs stays of that order. The secondaries show a tenth of the voltage.
TEST_F(UmecCases, ThreePhaseCoresDrawTheirMagnetisingCurrent) {
  const double crest = 0.01 * std::sqrt(2.0) / 3.0;
  for (const int layout : {0, 2}) {
    SCOPED_TRACE(layout);
    probe::hooks.dsdyn_begin = [layout] {
      umec6w5l_cfg(1, layout == 2 ? 2 : 1, 100, 50, 0.1, 100, 10, 1.0, 1.0, 1.0, 1.0, 1.0);
    };
    probe::hooks.dsdyn = [] {
      korva_3phvsrc(1, 1, 2, 3, 0.0, 1, std::sqrt(2.0) * 100.0, 2 * kPi * 50, kPi / 2);
    };
    const auto out = run("xf_umec", layout == 0 ? "umec_3p0.map" : "umec_3p2.map");
    ASSERT_EQ(out.size(), 2001u) << log;
    for (int p = 0; p < 3; ++p) {
      const double im = amplitude(out, 6 + 2 * p, 0.08);  // primary winding of phase p
      if (layout == 0)
        EXPECT_NEAR(im, crest, 0.01 * crest) << p;
      else
        EXPECT_TRUE(im > 0.3 * crest && im < 3 * crest) << p << " " << im;
      EXPECT_NEAR(amplitude(out, 3 + p, 0.08) / amplitude(out, p, 0.08), 0.1, 1e-3) << p;
    }
  }
}

// The single-phase routines of three and four windings: their yoke lengths,
// slopes and leakage permeances in the core record.
TEST_F(UmecCases, SinglePhaseConfiguredCores) {
  const double w = 2 * kPi * 50;
  double ly3 = 0, ly32 = 0, ly4 = 0, msl32 = 0, ai3 = 0, ai32[3] = {}, turns4[4] = {};
  int tss1 = 0;
  probe::hooks.dsdyn_begin = [&] {
    tss1 = e_s5tap::tss(1);
    umec3w_cfg(1, 100, 50, 0.1, 100, 10, 1, 1.0, 1.0, 1.0);
    ly3 = umec::lyok(1);
    ai3 = umec::ai(3, 1);
    umec3w2_cfg(1, 100, 50, 0.1, 0.2, 0.15, 100, 10, 1, 1.0, 1.0, 1.0);
    ly32 = umec::lyok(1);
    msl32 = umec::msl1(1);
    for (int i = 0; i < 3; ++i) ai32[i] = umec::ai(i + 1, 1);
    umec4w_cfg(2, 100, 50, 0.1, 100, 10, 1, 5, 1.0, 1.0, 1.0);
    ly4 = umec::lyok(2);
    for (int i = 0; i < 4; ++i) turns4[i] = umec::nturn(i + 1, 2);
  };
  run("xf_umec", "umec_single.map");
  ASSERT_EQ(tss1, -1) << log;  // a negative count: the same core, |N| windings
  EXPECT_EQ(ly3, 2.0);
  EXPECT_NEAR(ai3, 0.1 / (2 * w * 100), 1e-20);
  EXPECT_EQ(ly32, 1.0);
  EXPECT_NEAR(msl32, 3.0 / (100 * w * 0.01), 1e-16);
  EXPECT_NEAR(ai32[0], (0.1 + 0.2 - 0.15) * 0.5 / (w * 100), 1e-20);
  EXPECT_NEAR(ai32[1], (0.1 - 0.2 + 0.15) * 0.5 / (w * 100), 1e-20);
  EXPECT_NEAR(ai32[2], (0.2 + 0.15 - 0.1) * 0.5 / (w * 100), 1e-20);
  EXPECT_EQ(ly4, 2.0);
  const std::vector<double> t(turns4, turns4 + 4), want{100, 10, 1, 5};
  EXPECT_EQ(t, want);
}

// The two enable components on a core and its copy: umecsat5 on the first,
// umecsat1 on the second; the first is switched off at 10 ms.
TEST_F(UmecCases, EnableComponentsRamp) {
  for (const double f : {50.0, 0.0}) {
    SCOPED_TRACE(f);
    struct Row {
      double t, r1, r2;
      int inj2;
    };
    std::vector<Row> rows;
    int copied_cor = -1, copied_bn = -1, copied_sat = -1;
    double copied_turns = 0.0, copied_y2 = 0.0;
    bool plotted = true;
    probe::hooks.dsdyn_begin = [&, f] {
      umecsat1_cfg(f);
      copied_cor = umec::cor(2);
      copied_bn = umec::bn(2);
      copied_sat = umec::satenab(2);
      copied_turns = umec::nturn(2, 2);
      copied_y2 = umec::yt(2, 2);
    };
    probe::hooks.dsdyn = [&, f] {
      const int on = e_s1::time < 0.01 - 0.5 * kDt ? 1 : 0;
      umecsat5(on, 1, f);
      umecsat1_exe(1, 2);
      // The fluxes of the five branches, in 19 slots.
      const int first = e_s2::nexc;
      fplot19(1);
      plotted = plotted && e_s2::nexc == first + 19;
      for (int j = 1; j <= 5; ++j) plotted = plotted && e_s2::stor(first + j) == umec::dphi(j, 1);
      rows.push_back({e_s1::time, umec::ramp(1), umec::ramp(2), umec::injcur(2)});
    };
    run("xf_umec", "umec_pair.map");
    ASSERT_EQ(rows.size(), 401u) << log;
    EXPECT_TRUE(plotted);
    // The copy record steps a core of its own: the copied one.
    EXPECT_EQ(copied_cor, 3);
    EXPECT_EQ(copied_bn, 5);
    EXPECT_EQ(copied_sat, 1);
    EXPECT_EQ(copied_turns, 10.0);
    EXPECT_EQ(copied_y2, 0.011);
    const double rate = f > 0 ? 100.0 : 120.0;  // the configured form assumes 60 Hz
    EXPECT_EQ(rows[0].r1, 1.0);                 // at once from time zero
    EXPECT_EQ(rows[0].r2, 0.0);
    EXPECT_EQ(rows[0].inj2, 0);
    EXPECT_NEAR(rows[100].t, 0.005, 1e-12);
    EXPECT_NEAR(rows[100].r2, rate * 0.005, 1e-9);
    EXPECT_EQ(rows[199].r1, 1.0);
    EXPECT_NEAR(rows[300].r1, 0.5, 1e-9);  // 5 ms into the ramp down
    EXPECT_EQ(rows[400].r1, 0.0);
    EXPECT_EQ(rows[400].r2, 1.0);
    EXPECT_EQ(rows[400].inj2, 1);
    const bool warned = log.find(" Warning: Trafo            1  frequency is 0 or negative") !=
                        std::string::npos;
    EXPECT_EQ(warned, f == 0.0) << log;
    EXPECT_EQ(log.find("Frequency is 0 or negative, assuming 60Hz") != std::string::npos, f == 0.0)
        << log;
  }
}

// FNV-1a over the bits of every output step's channels.
std::uint64_t checksum(const std::vector<Sample>& out) {
  testsupport::Checksum c;
  for (const Sample& s : out)
    for (const double v : s.channels) c.num(v);
  return c.h;
}

// The layout-3 core of umec_runaway fed at vkv rms (its knee is the crest
// flux of 100 kV rms) from behind 1 ohm, its secondary nearly open,
// saturation on from time zero.
void feed_runaway_core(double vkv = 150.0) {
  probe::hooks.dsdyn = [vkv] {
    korva_1pvsrc(1, 1, 0.0, 1, std::sqrt(2.0) * vkv, 2 * kPi * 50, kPi / 2);
    umecsat5(1, 1, 50.0);
  };
}

// Deep-saturation ratio of umec_runaway's core with the last segment of its
// curve at slope mu, by hand. Seen from one winding with the other held,
// the core's reluctance is 1/P + (Py + a)/S, S = Py (a1 + a2) + a1 a2, with
// P = mu 0.5 / 2.0 a limb section's permeance, Py = mu 0.5 / 3.0 the yoke's
// and a = 2e-5 each leakage path's; the first segment's slope is 1.
double runaway_core_ratio(double mu) {
  const double a = 2e-5;
  const auto seen = [a](double m) {
    const double p = m * 0.25, py = m / 6.0;
    return 1.0 / p + (py + a) / (py * 2.0 * a + a * a);
  };
  return seen(mu) / seen(1.0);
}

// The slope that gives umec_runaway's core the ratio r (it falls as the
// slope rises).
double slope_for_ratio(double r) {
  double lo = 1e-9, hi = 1.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = std::sqrt(lo * hi);
    (runaway_core_ratio(mid) > r ? lo : hi) = mid;
  }
  return std::sqrt(lo * hi);
}

// umec_runaway's case file with the last point of its curve set for the
// slope mu.
std::function<void()> last_slope(double mu) {
  return [mu] {
    fixture_runs::replace_in("umec_runaway.dta", " 29.0 /", " " + kv::fmt::real_free(9.0 + mu * 1e6) + " /");
  };
}

// The largest magnitude of channel ch from time `from` on.
double peak(const std::vector<Sample>& out, int ch, double from) {
  double m = 0.0;
  for (const Sample& s : out)
    if (s.time > from - 0.5 * kDt) m = std::max(m, std::abs(s.channels[ch]));
  return m;
}

// The console of a run of xf_umec's `map`, after `edit`, that ends with
// status 1.
std::string run_ending_with_status_1(const std::string& map, const std::function<void()>& edit = {}) {
  const std::string log_path = testsupport::make_temp_dir() + "log.txt";
  EXPECT_EXIT(
      {
        testio::TempDir dir;
        fixture_runs::copy_files(fixture_runs::folder("transformers", "xf_umec"));
        if (edit) edit();
        fixture_runs::run_logged(fixture_runs::answers(map), log_path);
      },
      ::testing::ExitedWithCode(1), "");
  return testsupport::read_file(log_path);
}

// Three fluxes of a limb section, per unit of the knee flux, against the
// criterion: a sign change at each step and growth, all beyond the knee.
TEST(UmecFlux, RunawayIsGrowthChangingSignEachStepBeyondTheKnee) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double before, last, now;
    bool runaway;
  };
  const Case cases[] = {
      {"growth 1.1 from 1.1 knees", -1.1, 1.21, -1.331, true},
      {"shrinking 0.9", -1.1, 0.99, -0.891, false},
      {"growth 1.1 from 0.9 knees", -0.9, 0.99, -1.089, false},
      {"first step without growth", -1.1, 0.99 * 1.1, -1.331, false},
      {"last step without growth", -1.1, 1.21, -1.21 * 0.99, false},
      {"no sign change at the first step", 1.1, 1.21, -1.331, false},
      {"no sign change at the last step", -1.1, 1.21, 1.331, false},
      {"a swing through zero", -50.0, -1.0, 60.0, false},
      {"not a number", 0.0, 0.0, nan, true},
      {"infinite", 1.0, 2.0, inf, true},
  };
  const double knee = 4.5;
  for (const Case& c : cases)
    EXPECT_EQ(kv::umec_core::flux_runs_away(c.before * knee, c.last * knee, c.now * knee, knee), c.runaway)
        << c.name;
}

// umec_l3_sat with its own curve, whose last point is a flux density of
// 0.011 (0.0055 Wb over the limb's area), fed at 90 and 200 kV rms from
// behind 10 mohm: the voltage imposes 4.08 and 9.07 Wb, hundreds of times
// the curve's last flux. Sound studies: they run to their end with the
// channels of the build before the runaway check, bit for bit. Its
// secondary's load of 1 kohm holds it; the same core with the secondary
// open runs away (the runaway table), which is what set-up warns of.
TEST_F(UmecCases, DeeplySaturatedCoresRunToTheirEnd) {
  struct Case {
    double vkv, flux;
    std::uint64_t sum;
  };
  for (const Case& c : {Case{90.0, 4.08189, 0x13bb63cd302345e3ull}, Case{200.0, 9.07079, 0x5d1a68d8542f7173ull}}) {
    SCOPED_TRACE(c.vkv);
    double flux = 0.0;
    probe::hooks.dsdyn = [&flux, vkv = c.vkv] {
      korva_1pvsrc(1, 1, 0.0, 1, std::sqrt(2.0) * vkv, 2 * kPi * 50, kPi / 2);
      umecsat5(1, 1, 50.0);
      flux = std::max(flux, std::abs(umec::dphi(1, 1)));
    };
    const auto out = run("xf_umec", "umec_l3_sat.map");
    ASSERT_EQ(out.size(), 4001u) << log;
    EXPECT_NEAR(flux, c.flux, 1e-5);
    EXPECT_EQ(checksum(out), c.sum) << std::hex << checksum(out);
    EXPECT_NE(log.find(" With winding 2 fed and the others open, deep saturation\n"
                       " (limbs and yokes on the last segment of the curve) lowers the\n"
                       " short-circuit inductance of the open windings by up to a factor\n"
                       " of 1.2619749. From 1.1500000 on, the saturation correction,\n"
                       " one step late, makes an open winding chatter or run away.\n"),
              std::string::npos)
        << log;
  }
}

// Runs whose saturation correction runs away end, soon after it starts,
// with the transformer, the winding, the fluxes and the time.
TEST_F(UmecCases, RunawaysEndTheRun) {
  struct Case {
    const char* name;
    const char* map;
    std::function<void()> edit, feed;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      // Its last segment gives a limb section a quarter of the leakage
      // permeance; at 150 kV the correction runs away in the first cycle.
      {"umec_runaway", "umec_runaway.map", {}, [] { feed_runaway_core(); },
       {" ***WARN*** Saturation correction of a UMEC transformer may chatter or run away in deep "
        "saturation\n WARNING: Transformer UMEC core, Trafo#           1\n"
        " With winding 1 fed and the others open, deep saturation\n"
        " (limbs and yokes on the last segment of the curve) lowers the\n"
        " short-circuit inductance of the open windings by up to a factor\n"
        " of 9.7478555. From 1.1500000 on, the saturation correction,\n"
        " one step late, makes an open winding chatter or run away.\n",
        " ***ERROR** Flux of the limb section of winding 2 of UMEC transformer 1 is -1585.0306 Wb at "
        "t = 0.13400000E-01 s, after 57.969172 and -6.0102648 Wb: it has changed sign at each of the "
        "last two steps and grown, beyond the knee of its curve (4.5000000 Wb)\n"
        " ***ERROR** The saturation correction, formed from the previous step's fluxes, has run "
        "away: look for an open or weakly loaded winding and for a last segment of the curve too "
        "flat for the leakage permeances (the set-up warning gives the ratio).\n"}},
      {"umec_l3_sat at 90 kV with its secondary open", "umec_l3_sat.map",
       [] { fixture_runs::replace_in("umec_l3_sat.dta", " 2 0 R 1000.0", " 2 0 R 1.0E6"); },
       [] {
         probe::hooks.dsdyn = [] {
           korva_1pvsrc(1, 1, 0.0, 1, std::sqrt(2.0) * 90.0, 2 * kPi * 50, kPi / 2);
           umecsat5(1, 1, 50.0);
         };
       },
       {" has changed sign at each of the last two steps and grown, beyond the knee of its curve "
        "(0.50000000E-02 Wb)\n"}},
      // 1.1 times the ratio of the warning, driven 30 times beyond the knee.
      {"ratio 1.1 times the warning's", "umec_runaway.map",
       last_slope(slope_for_ratio(1.1 * kv::umec_core::kChatterRatio)), [] { feed_runaway_core(3000.0); },
       {" of 1.2650000. From 1.1500000 on,",
        " has changed sign at each of the last two steps and grown, beyond the knee of its curve "
        "(4.5000000 Wb)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.feed();
    const std::string out = run_ending_with_status_1(c.map, c.edit);
    for (const std::string& line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by INJCAL"), std::string::npos) << out;
  }
}

// A curve no core has, or one that cannot be stepped, is refused at
// set-up, naming the transformer, the points as given and their values: one
// that falls at a point, one that ends at a point with data at 0 or below
// (only an empty point ends a curve), and a flat segment, which ends the
// curve (a steeper point after it is dropped) and leaves a flux density
// above it without a field intensity. A rising last segment is taken. Read
// from umec_bh's record (its first point, the origin, dropped: the points
// keep their numbers), and configured with umec2w_cfg, whose scaling shows
// in the values.
TEST_F(UmecCases, CurvesThatFallOrEndFlatAreRefused) {
  struct Case {
    const char* what;
    const char* curve;  // umec_bh's curve line; nullptr: configured, x then y
    std::vector<double> configured;
    const char* refusal;  // nullptr: taken, its points in use `kept_x`
    std::vector<double> kept_x = {};
  };
  const std::vector<Case> cases = {
      {"falls at the last point", " 0 0 1 1.0 10 9.0 20 8.9 /", {},
       " UMEC transformer 1: B-H point 4 has a flux density of 8.9, below the 9.0 of point 3: the "
       "curve must not fall\n"},
      {"falls by a hair and rises again", " 1 1.0 10 9.0 20 8.9999999 30 9.5 /", {},
       " UMEC transformer 1: B-H point 3 has a flux density of 8.9999999, below the 9.0 of point 2: "
       "the curve must not fall\n"},
      {"ends at 0", " 0 0 1 1.0 10 9.0 20 0 /", {},
       " UMEC transformer 1: B-H point 4 (x = 20.0) has a flux density of 0.0, not above 0: only "
       "an empty point (0, 0) ends the curve\n"},
      {"ends below 0", " 0 0 1 1.0 10 9.0 20 -1 /", {},
       " UMEC transformer 1: B-H point 4 (x = 20.0) has a flux density of -1.0, not above 0: only "
       "an empty point (0, 0) ends the curve\n"},
      {"configured, falls", nullptr, {1, 11, 21, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.2, 1.1, 0, 0, 0, 0, 0, 0, 0},
       " ***ERROR** UMEC transformer 1: B-H point 3 has a flux density of 4.951739738864083, below "
       "the 5.401897896942636 of point 2: the curve must not fall"},
      {"flat last segment", " 0 0 100 1.5 20000 1.95 100000 1.95 /", {},
       " UMEC transformer 1: B-H point 4 (x = 100000.0) has the flux density 1.95 of point 3 "
       "(x = 20000.0): the curve's last segment must rise\n"},
      {"flat, then steeper", " 0 0 1 1.0 10 9.0 20 9.0 30 9.5 /", {},
       " UMEC transformer 1: B-H point 4 (x = 20.0) has the flux density 9.0 of point 3 (x = 10.0): "
       "the curve's last segment must rise\n"},
      {"rising last segment", " 0 0 1 1.0 10 9.0 20 9.1 /", {}, nullptr, {1, 10, 20, 0}},
      // A point not beyond the one before is dropped, whatever its slope.
      {"rising, then a point at the same x", " 0 0 1 1.0 10 9.0 20 9.1 20 9.5 /", {}, nullptr,
       {1, 10, 20, 0}},
      {"configured, flat", nullptr, {1, 11, 21, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.2, 1.2, 0, 0, 0, 0, 0, 0, 0},
       " ***ERROR** UMEC transformer 1: B-H point 3 (x = 7424.6212024587485) has the flux density "
       "5.401897896942636 of point 2 (x = 3889.087296526011): the curve's last segment must rise"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> kept;
    probe::hooks.dsdyn_begin = [&c, &kept] {
      e_warn::comp_id1 = 7;
      e_warn::comp_id2 = 1;
      if (!c.curve) {
        for (int p = 1; p <= 20; ++p) rt_config::umecsatdata(p) = c.configured[static_cast<std::size_t>(p - 1)];
        umec2w_cfg(1, 100, 50, 0.1, 100, 10, 1.0, 1.0, 1.0);
      }
      for (int p = 1; p <= 4; ++p) kept.push_back(umec::xt(p, 1));
    };
    const char* map = c.curve ? "umec_bh.map" : "umec_l3_sat.map";
    const auto edit = [&c] {
      if (c.curve) fixture_runs::replace_in("umec_bh.dta", " 0 0 1 2 2 3 3 5 /", c.curve);
    };
    if (c.refusal) {
      const std::string out = run_ending_with_status_1(map, edit);
      EXPECT_NE(out.find(c.refusal), std::string::npos) << out;
      EXPECT_NE(out.find(c.curve ? "Abnormal termination of KORVA by DSMINT"
                                 : "Abnormal termination of KORVA by TRANSFORMER"),
                std::string::npos)
          << out;
    } else {
      const auto out = run("xf_umec", map, edit);
      EXPECT_EQ(out.size(), c.curve ? 21u : 4001u) << log;
      ASSERT_EQ(kept.size(), 4u) << log;
      for (std::size_t p = 0; p < 4; ++p) EXPECT_NEAR(kept[p], c.kept_x[p], 1e-9 * c.kept_x[p]) << p;
    }
  }
}

// The warning's limit from both sides: umec_runaway's core with the ratio
// at 0.9 and 1.1 times it. At 0.9 times the limit no warning, and the
// secondary left open under a drive 30 times beyond the knee stays at the
// voltage its turns give; at 1.1 times the warning (and the same run runs
// away: the runaway table).
TEST_F(UmecCases, ChatterRatioWarnsFromItsLimit) {
  for (const double share : {0.9, 1.1}) {
    SCOPED_TRACE(share);
    const double ratio = share * kv::umec_core::kChatterRatio;
    feed_runaway_core(share < 1.0 ? 3000.0 : 150.0);
    const auto out = run("xf_umec", "umec_runaway.map", last_slope(slope_for_ratio(ratio)));
    ASSERT_EQ(out.size(), 501u) << log;
    const std::size_t at = log.find(". From 1.1500000 on");
    EXPECT_EQ(at != std::string::npos, share > 1.0) << log;
    if (at != std::string::npos) {
      const std::size_t from = log.rfind(" of ", at) + 4;
      EXPECT_NEAR(std::stod(log.substr(from, at - from)), ratio, 1e-7 * ratio);
    } else {
      const double crest = std::sqrt(2.0) * 3000.0 / 10;
      EXPECT_LT(peak(out, 1, 0.0), 1.01 * crest);
    }
  }
}

// What the warning is about: a core whose last segment gives a limb section
// twice the leakage permeance, fed 1.5 times beyond its knee with 1 kohm on
// its secondary. At 50 us its secondary chatters, some 50 times its crest
// in every cycle to the end (no runaway: the run ends normally); at 5 us
// the same case is physical.
TEST_F(UmecCases, WarnedCoreChattersAtLargeSteps) {
  const auto loaded = [](const char* step, const char* finish) {
    return [step, finish] {
      last_slope(1.6e-4)();
      fixture_runs::replace_in("umec_runaway.dta", " 2 0 R 1.0E6", " 2 0 R 1000.0");
      fixture_runs::replace_in("umec_runaway.map", "TIME_STEP = 50E-6", std::string("TIME_STEP = ") + step);
      fixture_runs::replace_in("umec_runaway.map", "PRINT_STEP = 50E-6", std::string("PRINT_STEP = ") + step);
      fixture_runs::replace_in("umec_runaway.map", "FINISH_TIME = 0.025", std::string("FINISH_TIME = ") + finish);
    };
  };
  const double crest = std::sqrt(2.0) * 150.0 / 10;
  feed_runaway_core();
  const auto coarse = run("xf_umec", "umec_runaway.map", loaded("50E-6", "0.2"));
  ASSERT_EQ(coarse.size(), 4001u) << log;
  EXPECT_NE(log.find(" of 2.2722274. From 1.1500000 on,"), std::string::npos) << log;
  for (int cycle = 0; cycle < 10; ++cycle) {
    double m = 0.0;
    for (const Sample& s : coarse)
      if (s.time > 0.02 * cycle && s.time <= 0.02 * (cycle + 1)) m = std::max(m, std::abs(s.channels[1]));
    EXPECT_GT(m, 30.0 * crest) << cycle;
  }
  const auto fine = run("xf_umec", "umec_runaway.map", loaded("5E-6", "0.06"));
  ASSERT_EQ(fine.size(), 12001u) << log;
  EXPECT_LT(peak(fine, 1, 0.0), 1.01 * crest);
}

// The ratio of cores of three and six windings against the same figure
// formed in the test: the inverse inductance matrices with the iron at the
// first and at the last segment's slope (admf with the slope in msl1), and,
// for each choice of one held winding per limb, the largest eigenvalue of
// B^-1 A over the open windings by power iteration.
TEST_F(UmecCases, RatioOfMultiWindingCores) {
  struct Case {
    const char* map;
    const char* dta;
    std::vector<std::vector<int>> limbs;  // the windings of each limb
    std::vector<std::pair<const char*, const char*>> leakages;  // made to differ
  };
  const std::vector<std::pair<const char*, const char*>> three_phase = {
      {" 4 0 10.0 1e-5", " 4 0 10.0 3e-5"},
      {" 2 0 100.0 1e-5", " 2 0 100.0 2e-5"},
      {" 5 0 10.0 1e-5", " 5 0 10.0 0.5e-5"},
      {" 6 0 10.0 1e-5", " 6 0 10.0 2.5e-5"}};
  const Case cases[] = {
      {"umec_single.map", "umec_single.dta", {{1, 2, 3}}, {{" 2 0 10.0 1e-5", " 2 0 10.0 2e-5"}, {" 3 0 1.0 1e-5", " 3 0 1.0 4e-5"}}},
      {"umec_3p0.map", "umec_3p0.dta", {{1, 2}, {3, 4}, {5, 6}}, three_phase},
      {"umec_3p2.map", "umec_3p2.dta", {{1, 2}, {3, 4}, {5, 6}}, three_phase}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    double engine = 0.0, test = 0.0;
    probe::hooks.dsdyn_begin = [&] {
      unsigned fed = 0;
      engine = kv::umec_core::deep_saturation_ratio(1, fed);
      const int n = e_s5::msiz(1), ld = e_s5::hm.extent(1);
      const auto gamma = [&](double mu) {
        std::vector<double> g(static_cast<std::size_t>(ld * n));
        const double keep = umec::msl1(1);
        umec::msl1(1) = mu;
        admf(1, g.data());
        umec::msl1(1) = keep;
        return g;
      };
      const std::vector<double> lin = gamma(umec::msl1(1)), sat = gamma(1e-4);
      const auto at = [ld](const std::vector<double>& g, int i, int j) { return g[(i - 1) + (j - 1) * ld]; };
      // Every choice of one winding per limb.
      std::vector<std::vector<int>> choices{{}};
      for (const auto& limb : c.limbs) {
        std::vector<std::vector<int>> more;
        for (const auto& ch : choices)
          for (const int w : limb) {
            more.push_back(ch);
            more.back().push_back(w);
          }
        choices = more;
      }
      for (const auto& held : choices) {
        std::vector<int> open;
        for (int i = 1; i <= n; ++i)
          if (std::find(held.begin(), held.end(), i) == held.end()) open.push_back(i);
        const std::size_t o = open.size();
        std::vector<double> x(o, 1.0);
        double lambda = 0.0;
        for (int it = 0; it < 500; ++it) {
          // Solve B y = A x by elimination on [B | A x].
          std::vector<std::vector<double>> m(o, std::vector<double>(o + 1, 0.0));
          for (std::size_t r = 0; r < o; ++r) {
            for (std::size_t q = 0; q < o; ++q) {
              m[r][q] = at(lin, open[r], open[q]);
              m[r][o] += at(sat, open[r], open[q]) * x[q];
            }
          }
          for (std::size_t p = 0; p < o; ++p)
            for (std::size_t r = p + 1; r < o; ++r) {
              const double f = m[r][p] / m[p][p];
              for (std::size_t q = p; q <= o; ++q) m[r][q] -= f * m[p][q];
            }
          std::vector<double> y(o);
          for (std::size_t r = o; r-- > 0;) {
            double v = m[r][o];
            for (std::size_t q = r + 1; q < o; ++q) v -= m[r][q] * y[q];
            y[r] = v / m[r][r];
          }
          double xa = 0.0, xb = 0.0, norm = 0.0;
          for (std::size_t r = 0; r < o; ++r)
            for (std::size_t q = 0; q < o; ++q) {
              xa += y[r] * at(sat, open[r], open[q]) * y[q];
              xb += y[r] * at(lin, open[r], open[q]) * y[q];
            }
          lambda = xa / xb;
          for (const double v : y) norm = std::max(norm, std::abs(v));
          for (std::size_t r = 0; r < o; ++r) x[r] = y[r] / norm;
        }
        test = std::max(test, lambda);
      }

    };
    run("xf_umec", c.map, [&c] {
      // Saturation on, the first segment's slope 1, the last one's 1e-4.
      fixture_runs::replace_in(c.dta, " 0.01 0\n 0 0 /", " 1.0 1\n 9.0 9.0 1000009.0 109.0 /");
      for (const auto& [from, to] : c.leakages) fixture_runs::replace_in(c.dta, from, to);
    });
    EXPECT_GT(test, 1.0) << log;
    EXPECT_NEAR(engine, test, 1e-9 * test);
  }
}

// The cores before the runaway check came and within the warning's limit
// or not, fed where they do not chatter: the channels bit for bit those of
// the build before. umec_runaway's core with a last segment of twelve times
// the leakage permeance at 150 kV, and a configured core below its knee
// (its curve above the knee gives it a ratio of 4).
TEST_F(UmecCases, CoresWithinTheirLimitsRunAsBefore) {
  feed_runaway_core();
  const auto stiff = run("xf_umec", "umec_runaway.map",
                         [] { fixture_runs::replace_in("umec_runaway.dta", " 29.0 /", " 1009.0 /"); });
  ASSERT_EQ(stiff.size(), 501u) << log;
  EXPECT_NE(log.find(" of 1.2163362. From 1.1500000 on,"), std::string::npos) << log;
  EXPECT_EQ(checksum(stiff), 0x9755fc33f6c4fbadull) << std::hex << checksum(stiff);

  probe::hooks.dsdyn_begin = [] {
    e_warn::comp_id1 = 7;
    e_warn::comp_id2 = 1;
    testsupport::configure_test_core(101.0, 1.01);
  };
  probe::hooks.dsdyn = [] {
    korva_1pvsrc(1, 1, 0.0, 1, std::sqrt(2.0) * 90.0, 2 * kPi * 50, kPi / 2);
    umecsat5(1, 1, 50.0);
  };
  const auto below = run("xf_umec", "umec_l3_sat.map");
  ASSERT_EQ(below.size(), 4001u) << log;
  EXPECT_NE(log.find(" ***WARN*** With winding 1 fed and the others open, deep saturation lowers their "
                     "short-circuit inductance by up to a factor of 4.0540354 (1.1500000 or more): the "
                     "saturation correction, one step late, may make an open winding chatter or run "
                     "away[           7 :           1 ]\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(checksum(below), 0x2bec1459a119a468ull) << std::hex << checksum(below);
}

// Configured coupled-winding and N-winding transformers on placeholder
// records: the ratings routines against each other and the closed form.
TEST_F(UmecCases, ConfiguredWindingMatrices) {
  const double g = 7.853981633974483e-4;  // dt/2 * w / (Z1 X12)
  double hm[7][5][5] = {}, sm[3][3] = {}, again[2][4][4] = {};
  std::string name_after, section_after;
  probe::hooks.dsdyn_begin = [&] {
    fnames::filename = "page.dta";
    fnames::section = "DATADSD:";
    e_tf2w_cfg(1, 1, 100, 50, 0.1, 0, 100, 10, 1);
    const double v2[2] = {100, 10};
    n_wdg_tf_cfg(2, 0, 0, 1, 2, 50, 100, v2, "nw_01.txt");
    name_after = fnames::filename;
    section_after = fnames::section;
    e_tf3w_cfg(3, 1, 100, 50, 0.1, 0.2, 0.15, 0, 100, 10, 1, 1);
    const double v3[3] = {100, 10, 1}, x3[3] = {0.1, 0.2, 0.15}, p0[4] = {};
    e_tfnw1_cfg(4, 3, 100, 50, x3, p0, v3, 1);
    e_tf4w2_cfg(5, 1, 100, 50, 0.1, 0.2, 0.3, 0.15, 0.25, 0.12, 0, 100, 10, 1, 5, 1);
    const double v4[4] = {100, 10, 1, 5}, x4[6] = {0.1, 0.2, 0.15, 0.3, 0.25, 0.12};
    e_tfnw1_cfg(6, 4, 100, 50, x4, p0, v4, 1);
    for (int k = 1; k <= 6; ++k)
      for (int i = 1; i <= e_s5::msiz(k); ++i)
        for (int j = 1; j <= e_s5::msiz(k); ++j) hm[k][i][j] = e_s5::hm(i, j, k);
    // Transformer 1 again in the inductance form, with copper losses.
    e_tf2w_cfg(1, 2, 100, 50, 0.1, 0.02, 100, 10, 1);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) {
        hm[0][i][j] = e_s5::hm(i, j, 1);
        sm[i][j] = e_s5::sm(i, j, 1);
      }
    // Coupled R-L branches on transformer 3, an auto-transformer with
    // tertiary on transformer 4 (windings: tertiary, series, common).
    coupled_pi3_tf_cfg(3, 2, 1.0, 0.1, 0.2, 0.05);
    e_tf3wa_cfg(4, 1, 100, 50, 0.1, 0.2, 0.15, 0, 230, 115, 10, 1);
    for (int k = 3; k <= 4; ++k)
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) again[k - 3][i][j] = e_s5::hm(i, j, k);
  };
  run("xf_config", "cfg_mix.map");
  ASSERT_EQ(name_after, "page.dta") << log;
  EXPECT_EQ(section_after, "DATADSD:");
  EXPECT_NEAR(hm[1][1][1], g, 1e-12 * g);
  EXPECT_NEAR(hm[1][2][2], 100 * g, 1e-12 * 100 * g);
  EXPECT_NEAR(hm[1][2][1], -10 * g, 1e-12 * 10 * g);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      EXPECT_NEAR(hm[2][i][j], hm[1][i][j], 1e-12 * std::abs(hm[1][i][j])) << i << j;
  // Inductance form: L11 = V1 / (w Im I1), L22 likewise, the mutual
  // (1 - Im X / 2) sqrt(L11 L22); R(i,i) = Cu / 2 on each winding's base.
  {
    const double w = 2 * kPi * 50, l11 = 100 / (w * 0.01 * 1), l22 = 10 / (w * 0.01 * 10);
    const double m = (1 - 0.01 * 0.1 / 2) * std::sqrt(l11 * l22);
    const double r[2] = {0.01 * 100 / 1.0, 0.01 * 100 / 100.0};
    const double a = r[0] + 2 * l11 / kDt, b = 2 * m / kDt, d = r[1] + 2 * l22 / kDt;
    const double det = a * d - b * b;
    const double gw[2][2] = {{d / det, -b / det}, {-b / det, a / det}};
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) {
        const double want = gw[i - 1][j - 1];
        EXPECT_NEAR(hm[0][i][j], want, 1e-9 * std::abs(want)) << i << j;
        EXPECT_NEAR(sm[i][j], (i == j ? 1.0 : 0.0) - 2 * want * r[j - 1], 1e-12) << i << j;
      }
  }
  // G (R + 2L/dt) = I for the coupled branches.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double p = 0.0;
      for (int l = 1; l <= 3; ++l)
        p += again[0][i][l] * (l == j ? 1.0 + 2 * 0.1 / kDt : 0.2 + 2 * 0.05 / kDt);
      EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-12) << i << j;
    }
  // The ideal auto-transformer draws nothing at its rated winding voltages.
  for (int i = 1; i <= 3; ++i) {
    const double row = again[1][i][1] * 10 + again[1][i][2] * 115 + again[1][i][3] * 115;
    EXPECT_NEAR(row, 0.0, 1e-9 * std::abs(again[1][i][i])) << i;
  }
  // The star formula of three windings and the ideal-transformer matrix.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(hm[4][i][j], hm[3][i][j], 1e-9 * std::abs(hm[3][i][j])) << i << j;
  for (int i = 1; i <= 4; ++i) {
    double row = 0.0;
    for (int j = 1; j <= 4; ++j) {
      EXPECT_NEAR(hm[6][i][j], hm[5][i][j], 1e-12 * std::abs(hm[5][i][j])) << i << j;
      row += hm[5][i][j] * (j == 1 ? 100 : j == 2 ? 10 : j == 3 ? 1 : 5);
    }
    EXPECT_NEAR(row, 0.0, 1e-9);  // no magnetising branch: rated voltages draw nothing
  }
}

// A configured routine's failed check ends the run with its message and
// its routine's name.
TEST_F(UmecCases, ConfiguredFaultsEndTheRun) {
  struct Case {
    const char* name;
    std::function<void()> begin, dyn;
    std::vector<std::string> lines;
    const char* routine;
    const char* absent = nullptr;  // a line that must not be there
  };
  const double v2[2] = {100, 10};
  const auto nw = [v2](const char* file) {
    return [v2, file] { n_wdg_tf_cfg(2, 0, 0, 1, 2, 50, 100, v2, file); };
  };
  const std::vector<Case> cases = {
      {"no rating", [] { e_tf2w_cfg(1, 1, 0, 50, 0.1, 0, 100, 10, 1); }, nullptr,
       {"Unrealistic Transformer MVA Rating."}, "TF_2WDG     "},
      {"no frequency", [] { e_tf2w_cfg(1, 2, 100, 0, 0.1, 0, 100, 10, 0); }, nullptr,
       {"Unrealistic Transformer Frequency.", "Unrealistic Transformer Magnetising Current."},
       "TF_2WDG     "},
      {"missing file", nw("missing.txt"), nullptr,
       {"KORVA: Error while opening file for read: missing.txt"}, "OPENFILE    "},
      {"copper losses",
       [] { e_tf3w2_cfg(3, 1, 100, 50, 0.1, 0.2, 0.15, 1, 1, 3, 100, 10, 1, 1); }, nullptr,
       {"Unrealitic Copper losses, maximum loss between any two windings cannot be more than "
        "the half of the sum of total losses."},
       "TF_3WDG     "},
      {"auto HV", [] { e_tf2wa_cfg(1, 1, 100, 50, 0.1, 0, 101, 100, 1); }, nullptr,
       {"Voltage rating at HV side is too small"}, "AUTO_TF_2WDG"},
      {"auto LV", [] { e_tf2wa_cfg(1, 1, 100, 50, 0.1, 0, 600, 10, 1); }, nullptr,
       {"Voltage rating at LV side is too small"}, "AUTO_TF_2WDG"},
      {"winding count", [] { e_tf2w_cfg(3, 1, 100, 50, 0.1, 0, 100, 10, 1); }, nullptr,
       {"Transformer number does not match the TRANSFORMERS: data"}, "TF_2WDG     "},
      {"zero leakage in the file", nw("nw_zero.txt"), nullptr,
       {"Unrealistic Transformer Leakage Value."}, "N_WDG_TF_CFG"},
      {"text in the file", nw("nw_text.txt"), nullptr,
       {"Unexpected error in reading file ", "nw_text.txt"}, "N_WDG_TF_CFG"},
      {"file too short", nw("nw_short.txt"), nullptr,
       {"Unexpected error in reading file ", "nw_short.txt"}, "N_WDG_TF_CFG"},
      {"umec routine on coupled windings",
       [] { umec2w_cfg(1, 100, 50, 0.1, 100, 10, 1, 1, 1); }, nullptr,
       {"Transformer number does not match the TRANSFORMERS: data"}, "UMEC_TF_2WDG"},
      {"enable on coupled windings", nullptr, [] { umecsat5(1, 1, 50.0); },
       {"Transformer number does not match the TRANSFORMERS: data"}, "UMECSAT     "},
      {"configured enable on coupled windings", [] { umecsat1_cfg(50.0); },
       [] { umecsat1_exe(1, 1); },
       {"Transformer number does not match the TRANSFORMERS: data"}, "UMECSAT     "},
      {"core form on coupled windings", [] { korva_settfparm(1, 3); }, nullptr,
       {"UMEC core layout does not match the record:"}, "TRANSFORMER "},
      {"four windings, first check only",
       [] { e_tf4w_cfg(5, 0, 50, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0, 0, 10, 1, 5, 1); }, nullptr,
       {"Unrealistic Transformer MVA Rating."}, "TF_4WDG     ",
       "Unrealistic Transformer Voltage Rating."},
  };
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          probe::hooks.dsdyn_begin = [&] {
            testsupport::stdout_to_file(path);
            e_warn::comp_id1 = 3;
            e_warn::comp_id2 = 4;
            if (c.begin) c.begin();
          };
          probe::hooks.dsdyn = [&] {
            if (c.dyn) c.dyn();
          };
          run("xf_config", "cfg_mix.map");
        },
        ::testing::ExitedWithCode(1), "");
    const std::string out = testsupport::read_file(path);
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      const std::size_t p = out.find(line, at);
      EXPECT_NE(p, std::string::npos) << line << "\n" << out;
      if (p != std::string::npos) at = p;
    }
    EXPECT_NE(out.find(std::string("Abnormal termination of KORVA by ") + c.routine),
              std::string::npos)
        << out;
    if (c.absent) {
      EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
    }
  }
}

}  // namespace
