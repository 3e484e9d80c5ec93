// Configured magnetic-circuit transformers: an equivalent core of unit limb
// sections whose turns are the rated voltages in kV, with the magnetising
// curve scaled to it.
#include <string>

#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/e_warn.h"
#include "state/rt_config.h"
#include "transformers/configured.h"
#include "transformers/transformers.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRoot2 = 1.414213562373095;
// Peak flux in Wb of a winding at rated voltage, times w: the kV turns cancel the rated kV,
// leaving 1000 times root 2. At 50 Hz, 1414.2 / 314.16 gives 4.50 Wb whatever the voltage.
constexpr double kFluxScale = 1414.2135623730949;

using kv::transformers::check_transformer;

// Negative values count as below too, so each rating or ratio must be truly positive.
bool any_below(std::initializer_list<double> xs) {
  for (double x : xs)
    if (x < 1e-32) return true;
  return false;
}

// The checks of the single-phase routines, all reported before the stop.
void rating_checks(const char* routine, double s, std::initializer_list<double> v,
                   std::initializer_list<double> ratios, double f, double im) {
  kv::ErrorReport rep(routine);
  if (s < 1e-32) rep.fail("Unrealistic Transformer MVA Rating.");
  if (any_below(v)) rep.fail("Unrealistic Transformer Voltage Rating.");
  if (any_below(ratios)) rep.fail("Unrealistic Ratio of Area or Length.");
  // Written as a negated comparison so that a frequency that is not a number fails as well.
  if (!(f > 0.0)) rep.fail("Unrealistic Transformer Frequency.");
  if (!(im > 0.0)) rep.fail("Unrealistic Transformer Magnetising Current.");
  rep.stop_if_failed();
}

// Core, curve and windings of a single-phase core whose yoke has length ly
// and area ar; turns v[0..n-1], leakage permeances m[0..n-1].
void single_phase(int k, int n, double s, double f, const double* v, const double* m,
                  double im, double ar, double ly) {
  const double w = kTwoPi * f;
  const double cur = s / v[0];
  // Slope at which im percent of rated current drives rated flux through two unit limb sections
  // and the yoke in series, whose reluctance is (2 + ly / ar) over the slope.
  const double msl1 = (ly / ar + 2.0) / (cur * (v[0] * w * (im * 0.01)));
  // Turns x from percent of rated current into peak ampere-turns per unit length; the 10 is 1000 A
  // per kA times 0.01.
  const double xs = cur * 10.0 * kRoot2 * v[0] / (ly + 2.0);
  const double ys = kFluxScale / w;
  for (int p = 1; p <= 10; ++p) {
    // Scaled in place, so the unscaled curve must be loaded again before another call.
    rt_config::umecsatdata(p) *= xs;
    rt_config::umecsatdata(10 + p) *= ys;
  }
  for (int i = 1; i <= n; ++i) {
    rt_config::umecwdgdata(i, 1) = v[i - 1];
    rt_config::umecwdgdata(i, 2) = m[i - 1];
  }
  // The three zeros are the outer-limb and seventh entries, which only the six-winding routine
  // fills.
  const double core[8] = {1.0, 1.0, ar, ly, 0.0, 0.0, 0.0, msl1};
  for (int j = 1; j <= 8; ++j) rt_config::umectfdata(j) = core[j - 1];
  // Comes last because it builds the core from the three tables filled above.
  korva_settfparm(k, 3);
}

}  // namespace

void umec2w_cfg(int k, double s, double f, double x, double v1, double v2, double im, double ar,
                double lr) {
  check_transformer(k, 2, true, "UMEC_TF_2WDG");
  rating_checks("UMEC_TF_2WDG", s, {v1, v2}, {ar, lr}, f, im);
  const double w = kTwoPi * f;
  const double z = v1 / (s / v1);
  // v1 cancels, leaving x / (2 w s), half the leakage for each winding. With x = 0.1, s = 100 and
  // 50 Hz, m is about 1.59e-6.
  const double m = x * z / (2.0 * w * v1 * v1);
  const double v[2] = {v1, v2}, ms[2] = {m, m};
  single_phase(k, 2, s, f, v, ms, im, ar, 2.0 * lr);
}

void umec3w_cfg(int k, double s, double f, double x, double v1, double v2, double v3, double im,
                double ar, double lr) {
  check_transformer(k, 3, true, "UMEC_TF_3WDG");
  // This member stops at the first failed check.
  const auto stop_if = [](bool bad, const char* text) {
    if (!bad) return;
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
    korva_quit("UMEC_TF_3WDG", 0);
  };
  stop_if(s < 1e-32, "Unrealistic Transformer MVA Rating.");
  stop_if(any_below({v1, v2, v3}), "Unrealistic Transformer Voltage Rating.");
  stop_if(any_below({ar, lr}), "Unrealistic Ratio of Area or Length.");
  // f and im must pass before the arithmetic below, which divides by both.
  stop_if(!(f > 0.0), "Unrealistic Transformer Frequency.");
  stop_if(!(im > 0.0), "Unrealistic Transformer Magnetising Current.");
  const double w = kTwoPi * f;
  const double z = v1 / (s / v1);
  const double m = x * z / (2.0 * w * v1 * v1);
  const double v[3] = {v1, v2, v3}, ms[3] = {m, m, m};
  single_phase(k, 3, s, f, v, ms, im, ar, 2.0 * lr);
}

void umec3w2_cfg(int k, double s, double f, double x12, double x13, double x23, double v1,
                 double v2, double v3, double im, double ar, double lr) {
  check_transformer(k, 3, true, "UMEC_TF_3WDG");
  rating_checks("UMEC_TF_3WDG", s, {v1, v2, v3}, {ar, lr}, f, im);
  const double w = kTwoPi * f;
  // Splits the pair reactances into one star leg per winding, so any two legs add up to their
  // pair's value: 0.1, 0.2 and 0.15 give 0.075, 0.025 and 0.125.
  const double ms[3] = {(x12 + x13 - x23) * 0.5 / (w * s), (x12 - x13 + x23) * 0.5 / (w * s),
                        (x13 + x23 - x12) * 0.5 / (w * s)};
  const double v[3] = {v1, v2, v3};
  // The yoke length is the ratio itself here, not two halves.
  single_phase(k, 3, s, f, v, ms, im, ar, lr);
}

void umec4w_cfg(int k, double s, double f, double x, double v1, double v2, double v3, double v4,
                double im, double ar, double lr) {
  check_transformer(k, 4, true, "UMEC_TF_4WDG");
  rating_checks("UMEC_TF_4WDG", s, {v1, v2, v3, v4}, {ar, lr}, f, im);
  const double w = kTwoPi * f;
  const double z = v1 / (s / v1);
  // One m serves all four windings, so each pair of them sees the full x.
  const double m = x * z / (2.0 * w * v1 * v1);
  const double v[4] = {v1, v2, v3, v4}, ms[4] = {m, m, m, m};
  single_phase(k, 4, s, f, v, ms, im, ar, 2.0 * lr);
}

void umec6w5l_cfg(int k, int sel, double s, double f, double x, double v1, double v2, double im,
                  double lr, double ar, double ro, double rs) {
  check_transformer(k, 6, true, "UMEC_TF_3P2W");
  rating_checks("UMEC_TF_3P2W", s, {v1, v2}, {ar, lr, rs, ro}, f, im);
  const double w = kTwoPi * f;
  // Rated current of one phase in kA, from a third of the three-phase rating.
  const double cur = s * 0.333333333333333 / v1;
  const double ly = 2.0 * lr;
  // Any sel other than 2 keeps the outer section at unit size and counts the whole yoke in d.
  double aol = 1.0, lol = 1.0, g = 1.0;
  if (sel == 2) {
    aol = ar / rs;
    lol = ly / ro;
    g = 0.5;
  }
  // With lr = 1 and ar = 1, ly is 2, so d is 4, or 3 when sel is 2.
  const double d = g * (ly / ar) + 2.0;
  const double ff = 1.0 / (v1 * w * cur);
  const double msl1 = d * ff / (im * 0.01);
  const double kk = kFluxScale / w;
  for (int p = 1; p <= 10; ++p) {
    double& xp = rt_config::umecsatdata(p);
    double& yp = rt_config::umecsatdata(10 + p);
    const double q = xp > 1e-20 ? d * 100.0 * ff / xp : d;
    xp = yp * kk / q;
    // Cancels the yp in the line above, leaving x times 14.14 v1 cur / d. A point with y = 0 skips
    // this and gets x = 0, so it stays the empty point that ends the curve.
    if (yp > 1e-20) xp /= yp;
    yp *= kk;
  }
  const double m = x * (v1 / cur) / (v1 * v1 * 2.0 * w);
  for (int i = 1; i <= 6; ++i) {
    // Odd windings take v1 and even ones v2, since the core pairs windings 1-2, 3-4 and 5-6 on its
    // three phases.
    rt_config::umecwdgdata(i, 1) = i % 2 == 1 ? v1 : v2;
    rt_config::umecwdgdata(i, 2) = m;
  }
  const double core[8] = {1.0, 1.0, ar, ly, aol, lol, m, msl1};
  for (int j = 1; j <= 8; ++j) rt_config::umectfdata(j) = core[j - 1];
  korva_settfparm(k, 3);
}
