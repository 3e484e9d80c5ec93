// Configured coupled-winding transformers: nameplate ratings to the winding
// R and L (or inverse-inductance) rows of the matrix former.
#include <algorithm>
#include <cmath>
#include <string>

#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "runctl/quit.h"
#include "state/e_warn.h"
#include "state/rt_config.h"
#include "transformers/configured.h"
#include "transformers/transformers.h"

namespace {

// Converts the ratings of transformers with two, three or four windings into triangles of R and of
// L or inverse inductance, which pass through a local Rows and rt_config::tfdata to
// korva_settfparm. Each rating routine runs its checks first, since the formulas divide by the
// voltages and the rating. Where there is an ideal argument, 1 selects inverse inductances without
// magnetising current (form 1), and other values select self and mutual inductances that need it
// (form 2). Autotransformers are first restated as separate windings. The coupled-pi routines take
// their matrix values and form directly.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 0.333333333333333;

using kv::transformers::check_transformer;

// Lower triangles of R and L (or Gamma), 1-based, up to six windings.
struct Rows {
  // Index 0 is unused, and only places with i >= j are filled. The zero start means that
  // resistances between windings need no assignment in the rating routines.
  double r[7][7] = {};
  double l[7][7] = {};
};

// Column i of rt_config::tfdata holds row i: (2j - 1, i) = R(i, j),
// (2j, i) = L(i, j), j = 1..i.
void put_tfdata(int n, const Rows& m) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      rt_config::tfdata(2 * j - 1, i) = m.r[i][j];
      rt_config::tfdata(2 * j, i) = m.l[i][j];
    }
}

// Form 2: self inductances from the magnetising current, mutuals from the
// pair leakages x[i][j] (i > j) on the base of the lower winding j.
void inductances(int n, const double* v, const double* cur, const double (*x)[7], double w,
                 double im, Rows& m) {
  // The self inductances come first because the mutuals below read them. im is a fraction of rated
  // current here; the callers turn percent into it with 0.01.
  for (int i = 1; i <= n; ++i) m.l[i][i] = v[i] / (w * im * cur[i]);
  for (int i = 2; i <= n; ++i)
    for (int j = 1; j < i; ++j) {
      const double z = v[j] / cur[j];
      // As w * L(j, j) is z / im, the bracket is a coupling factor of 1 - x * im / 2: x = 0.1 and
      // im = 0.01 give 0.9995. Being so close to 1, it carries the whole leakage in its last
      // digits.
      m.l[i][j] = (x[i][j] * z / (-2.0 * w * m.l[j][j]) + 1.0) * std::sqrt(m.l[i][i] * m.l[j][j]);
    }
}

// Form 1 of two windings: Gamma of the leakage x on base z1, ratio a.
void ideal2(double w, double z1, double x, double a, Rows& m) {
  // The matrix is singular, since g11 * a * a * g11 equals the square of a * g11. It therefore
  // goes to the former as form 1, which does not invert it. With a = 2 the entries are 1, 4 and -2
  // times g11.
  const double g11 = w / (z1 * x);
  m.l[1][1] = g11;
  m.l[2][2] = a * a * g11;
  m.l[2][1] = -a * g11;
}

// Form 1 of three windings: star leakages referred to winding 1.
void ideal3(double w, double z1, const double* v, double x12, double x13, double x23, Rows& m) {
  // Each star leg is half of its two pair leakages less the third. A leg may be negative: x12 =
  // 0.1, x13 = 0.2 and x23 = 0.08 give 0.11, -0.01 and 0.09. Only the sum of products d divides,
  // here 0.0079 before the base is applied.
  const double l1 = z1 * ((x13 - x23 + x12) * 0.5) / w;
  const double l2 = z1 * ((x12 - x13 + x23) * 0.5) / w;
  const double l3 = z1 * ((x13 - x12 + x23) * 0.5) / w;
  const double d = l1 * l2 + l2 * l3 + l1 * l3;
  // Voltage ratios bring windings 2 and 3 from winding 1's side to their own: once for each mutual
  // entry, squared on the diagonal.
  const double a2 = v[1] / v[2], a3 = v[1] / v[3];
  m.l[1][1] = (l2 + l3) / d;
  m.l[2][2] = (l1 + l3) * (a2 * a2) / d;
  m.l[3][3] = (l1 + l2) * (a3 * a3) / d;
  m.l[2][1] = -a2 * l3 / d;
  m.l[3][1] = -a3 * l2 / d;
  m.l[3][2] = -l1 * (a2 * a3) / d;
}

// The frequency and magnetising-current checks every rating routine adds.
void check_f_im(kv::ErrorReport& rep, double f, bool uses_im, double im) {
  // The negated tests also refuse a NaN. The magnetising current matters only where form 2 divides
  // by it.
  if (!(f > 0.0)) rep.fail("Unrealistic Transformer Frequency.");
  if (uses_im && !(im > 0.0)) rep.fail("Unrealistic Transformer Magnetising Current.");
}

bool any_below(std::initializer_list<double> xs) {
  // Zero and negative values fall below the limit too, so this one test covers them.
  for (double x : xs)
    if (x < 1e-32) return true;
  return false;
}

// A configured three-winding transformer from its windings' ratings v[1..3],
// pair leakages and winding resistances.
void three_windings(int k, int ideal, double f, double x12, double x13, double x23,
                    const double* v, const double* cur, const double* r, double im) {
  // v, cur and r count from 1. The leakages are per unit on the same s that gave cur, so v[1] /
  // cur[1] is winding 1's base impedance.
  const double w = kTwoPi * f;
  Rows m;
  for (int i = 1; i <= 3; ++i) m.r[i][i] = r[i];
  if (ideal == 1) {
    ideal3(w, v[1] / cur[1], v, x12, x13, x23, m);
  } else {
    double x[7][7] = {};
    // The higher winding is the first index, as inductances reads only i > j.
    x[2][1] = x12;
    x[3][1] = x13;
    x[3][2] = x23;
    inductances(3, v, cur, x, w, im * 0.01, m);
  }
  put_tfdata(3, m);
  korva_settfparm(k, ideal == 1 ? 1 : 2);
}

// Four windings: form 1 from the ideal-transformer matrix, form 2 from the
// magnetising current.
void four_windings(int k, int ideal, double s, double f, const double (*x)[7], const double* v,
                   const double* r, double im, const char* routine) {
  const double w = kTwoPi * f;
  double cur[5];
  for (int i = 1; i <= 4; ++i) cur[i] = s / v[i];
  Rows m;
  for (int i = 1; i <= 4; ++i) m.r[i][i] = r[i];
  if (ideal == 1) {
    // idealymatrix wants the pairs packed by the higher winding, so X23 comes before X14. It also
    // counts voltages from 0, hence v + 1 in the call.
    const double xl[6] = {x[2][1], x[3][1], x[3][2], x[4][1], x[4][2], x[4][3]};
    double g[16];
    idealymatrix(4, f, s, xl, v + 1, g, routine);
    // g is column-major and symmetric, so its lower half fills the Rows triangle directly.
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= i; ++j) m.l[i][j] = g[(i - 1) + (j - 1) * 4];
  } else {
    inductances(4, v, cur, x, w, im * 0.01, m);
  }
  put_tfdata(4, m);
  korva_settfparm(k, ideal == 1 ? 1 : 2);
}

}  // namespace

void e_tf2w_cfg(int k, int ideal, double s, double f, double x12, double cu, double v1, double v2,
                double im) {
  check_transformer(k, 2, false, "TF_2WDG");
  kv::ErrorReport rep("TF_2WDG");
  if (s < 1e-32) rep.fail("Unrealistic Transformer MVA Rating.");
  if (any_below({v1, v2})) rep.fail("Unrealistic Transformer Voltage Rating.");
  if (x12 < 1e-32) rep.fail("Unrealistic Transformer Leakage Value.");
  check_f_im(rep, f, ideal != 1, im);
  rep.stop_if_failed();

  const double v[3] = {0.0, v1, v2};
  const double cur[3] = {0.0, s / v1, s / v2};
  const double w = kTwoPi * f;
  Rows m;
  // The copper loss is split evenly between the windings, each share on its own base v * v / s.
  // With s = 100, v1 = 230 and cu = 0.004, winding 1 gets 0.002 * 529 = 1.058.
  if (cu > 0.0)
    for (int i = 1; i <= 2; ++i) m.r[i][i] = cu * 0.5 * s / (cur[i] * cur[i]);
  if (ideal == 1) {
    ideal2(w, v1 / cur[1], x12, v1 / v2, m);
  } else {
    double x[7][7] = {};
    x[2][1] = x12;
    inductances(2, v, cur, x, w, im * 0.01, m);
  }
  put_tfdata(2, m);
  korva_settfparm(k, ideal == 1 ? 1 : 2);
}

// The HV side is the series and common windings in series, so the model has winding 1 rated vhv -
// vlv and winding 2 rated vlv.
void e_tf2wa_cfg(int k, int ideal, double s, double f, double x, double cu, double vhv,
                 double vlv, double im) {
  check_transformer(k, 2, false, "AUTO_TF_2WDG");
  kv::ErrorReport rep("AUTO_TF_2WDG");
  // Together the two limits keep the series voltage between 0.02 and 50 times vlv, so vs cannot be
  // 0 in the divisions below.
  if (vlv * 1.02 > vhv) rep.fail("Voltage rating at HV side is too small");
  if (vhv > 51.0 * vlv) rep.fail("Voltage rating at LV side is too small");
  if (s < 1e-32) rep.fail("Unrealistic Transformer MVA Rating.");
  if (any_below({vhv, vlv})) rep.fail("Unrealistic Transformer Voltage Rating.");
  if (x < 1e-32) rep.fail("Unrealistic Transformer Leakage Value.");
  check_f_im(rep, f, ideal != 1, im);
  rep.stop_if_failed();

  const double vs = vhv - vlv;
  const double v[3] = {0.0, vs, vlv};
  const double cur[3] = {0.0, s / vs, s / vlv};
  const double w = kTwoPi * f;
  // For vhv = 230 and vlv = 115 the series winding has half the HV voltage, so x = 0.1 becomes
  // 0.4.
  const double xs = x * vhv * vhv / (vs * vs);  // the leakage on the series winding's base
  Rows m;
  if (cu > 0.0) {
    m.r[1][1] = cu * 0.5 * vs * vs / s;
    m.r[2][2] = cu * 0.5 * vlv * vlv / s;
  }
  if (ideal == 1) {
    ideal2(w, vs * vs / s, xs, vs / vlv, m);
  } else {
    double xx[7][7] = {};
    xx[2][1] = xs;
    inductances(2, v, cur, xx, w, im * 0.01, m);
  }
  put_tfdata(2, m);
  korva_settfparm(k, ideal == 1 ? 1 : 2);
  const kv::Slots c = kv::rtcf_slots(2);
  // c[1] is the inverse of the rated HV current, and c[2] is the angular frequency divided by the
  // HV voltage. No other routine here keeps such values.
  c[1] = vhv / s;
  c[2] = w / vhv;
}

void e_tf3w_cfg(int k, int ideal, double s, double f, double x12, double x13, double x23,
                double cu, double v1, double v2, double v3, double im) {
  check_transformer(k, 3, false, "TF_3WDG");
  kv::ErrorReport rep("TF_3WDG");
  if (s < 1e-32) rep.fail("Unrealistic Transformer MVA Rating.");
  if (any_below({v1, v2, v3})) rep.fail("Unrealistic Transformer Voltage Rating.");
  if (any_below({x12, x13, x23})) rep.fail("Unrealistic Transformer Leakage Value.");
  check_f_im(rep, f, ideal != 1, im);
  rep.stop_if_failed();

  const double v[4] = {0.0, v1, v2, v3};
  const double cur[4] = {0.0, s / v1, s / v2, s / v3};
  double r[4] = {};
  // Each winding carries a third of the copper loss on its own base. A loss of 0 or less leaves
  // all three resistances at 0.
  if (cu > 0.0)
    for (int i = 1; i <= 3; ++i) r[i] = cu * kThird * s / (cur[i] * cur[i]);
  three_windings(k, ideal, f, x12, x13, x23, v, cur, r, im);
}

void e_tf3w2_cfg(int k, int ideal, double s, double f, double x12, double x13, double x23,
                 double p12, double p13, double p23, double v1, double v2, double v3, double im) {
  check_transformer(k, 3, false, "TF_3WDG");
  kv::ErrorReport rep("TF_3WDG");
  if (s < 1e-32) rep.fail("Unrealistic Transformer MVA Rating.");
  if (any_below({v1, v2, v3})) rep.fail("Unrealistic Transformer Voltage Rating.");
  if (any_below({x12, x13, x23})) rep.fail("Unrealistic Transformer Leakage Value.");
  const double pmax = std::max(p12, std::max(p13, p23));
  // A pair loss above half the sum would make the third winding's resistance negative: 0.01, 0.01
  // and 0.03 would give winding 1 a value of -0.005. Three zero losses pass and mean no
  // resistance.
  if (pmax > 0.5 * (p12 + p13 + p23))
    rep.fail(
        "Unrealitic Copper losses, maximum loss between any two windings cannot be more than "
        "the half of the sum of total losses.");
  check_f_im(rep, f, ideal != 1, im);
  rep.stop_if_failed();

  const double v[4] = {0.0, v1, v2, v3};
  const double cur[4] = {0.0, s / v1, s / v2, s / v3};
  double r[4] = {};
  // Each pair loss is the sum of two winding resistances, so they separate as the star leakages
  // do: p12 = 0.01, p13 = 0.012 and p23 = 0.008 give 0.007, 0.003 and 0.005 per unit. The factor v
  // / cur is the winding's base impedance.
  if (p12 > 0.0 || p13 > 0.0) r[1] = (p12 + p13 - p23) * 0.5 * (v1 / cur[1]);
  if (p12 > 0.0 || p23 > 0.0) r[2] = (p12 + p23 - p13) * 0.5 * (v2 / cur[2]);
  if (p13 > 0.0 || p23 > 0.0) r[3] = (p13 + p23 - p12) * 0.5 * (v3 / cur[3]);
  three_windings(k, ideal, f, x12, x13, x23, v, cur, r, im);
}

void e_tf3wa_cfg(int k, int ideal, double s, double f, double xhl, double xht, double xlt,
                 double /*cu*/, double vhv, double vlv, double vt, double im) {
  check_transformer(k, 3, false, "AUTO_TF_3WDG");
  kv::ErrorReport rep("AUTO_TF_3WDG");
  if (vlv * 1.02 > vhv) rep.fail("Voltage rating at HV side is too small");
  if (vhv > 51.0 * vlv) rep.fail("Voltage rating at LV side is too small");
  if (s < 1e-32) rep.fail("Unrealistic Transformer MVA Rating.");
  if (any_below({vhv, vlv, vt})) rep.fail("Unrealistic Transformer Voltage Rating.");
  if (any_below({xhl, xht, xlt})) rep.fail("Unrealistic Transformer Leakage Value.");
  check_f_im(rep, f, ideal != 1, im);
  rep.stop_if_failed();

  // Windings: tertiary, series, common.
  const double vs = vhv - vlv;
  // This order fixes the call at the end: pair 12 is tertiary to series, 13 tertiary to common,
  // and 23 series to common.
  const double v[4] = {0.0, vt, vs, vlv};
  const double cur[4] = {0.0, s / vt, s / vs, s / vlv};
  const double xsc = xhl * vhv * vhv / (vs * vs);
  // Restates the measured terminal leakages for the series and tertiary windings. With vhv = 2,
  // vlv = 1, xhl = 0.1, xht = 0.2 and xlt = 0.15, it gives 0.2 + 0.4 - 0.15 = 0.45, and xsc is
  // 0.4.
  const double xst = (xhl * vhv * vlv / vs + xht * vhv - xlt * vlv) / vs;
  // The common winding is the LV side itself, so its leakage to the tertiary needs no change of
  // base.
  const double xct = xlt;
  const double r[4] = {};
  three_windings(k, ideal, f, xst, xct, xsc, v, cur, r, im);
}

void e_tf4w_cfg(int k, double s, double f, double x12, double x13, double x14, double x23,
                double x24, double x34, double cu, double v1, double v2, double v3, double v4,
                double im) {
  check_transformer(k, 4, false, "TF_4WDG");
  // Stops at the first failed test, unlike the ErrorReport routines, which go through all their
  // tests before stopping.
  const auto stop_if = [](bool bad, const char* text) {
    if (!bad) return;
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
    korva_quit("TF_4WDG", 0);
  };
  stop_if(s < 1e-32, "Unrealistic Transformer MVA Rating.");
  stop_if(any_below({v1, v2, v3, v4}), "Unrealistic Transformer Voltage Rating.");
  stop_if(any_below({x12, x13, x14, x23, x24, x34}), "Unrealistic Transformer Leakage Value.");
  stop_if(!(f > 0.0), "Unrealistic Transformer Frequency.");
  // Required without condition, because this routine has no ideal argument and takes the form 2
  // path through the 2 it passes to four_windings.
  stop_if(!(im > 0.0), "Unrealistic Transformer Magnetising Current.");

  const double v[5] = {0.0, v1, v2, v3, v4};
  double x[7][7] = {};
  x[2][1] = x12;
  x[3][1] = x13;
  x[4][1] = x14;
  x[3][2] = x23;
  x[4][2] = x24;
  x[4][3] = x34;
  double r[5] = {};
  if (cu > 0.0)
    for (int i = 1; i <= 4; ++i) r[i] = cu * 0.25 * s / ((s / v[i]) * (s / v[i]));
  four_windings(k, 2, s, f, x, v, r, im, "TF_4WDG");
}

namespace {

// v counts from 1 and must reach v[4]. Nothing is divided here, so the caller can run all the
// tests before rep.stop_if_failed.
void four_winding_checks(kv::ErrorReport& rep, int ideal, double s, double f, const double* v,
                         std::initializer_list<double> xs, double im) {
  if (s < 1e-32) rep.fail("Unrealistic Transformer MVA Rating.");
  if (any_below({v[1], v[2], v[3], v[4]})) rep.fail("Unrealistic Transformer Voltage Rating.");
  if (any_below(xs)) rep.fail("Unrealistic Transformer Leakage Value.");
  check_f_im(rep, f, ideal != 1, im);
}

}  // namespace

void e_tf4w2_cfg(int k, int ideal, double s, double f, double x12, double x13, double x14,
                 double x23, double x24, double x34, double cu, double v1, double v2, double v3,
                 double v4, double im) {
  check_transformer(k, 4, false, "TF_4WDG");
  const double v[5] = {0.0, v1, v2, v3, v4};
  kv::ErrorReport rep("TF_4WDG");
  four_winding_checks(rep, ideal, s, f, v, {x12, x13, x14, x23, x24, x34}, im);
  rep.stop_if_failed();

  double x[7][7] = {};
  x[2][1] = x12;
  x[3][1] = x13;
  x[4][1] = x14;
  x[3][2] = x23;
  x[4][2] = x24;
  x[4][3] = x34;
  double r[5] = {};
  // A quarter of the copper loss goes to each winding, on its own base v * v / s.
  if (cu > 0.0)
    for (int i = 1; i <= 4; ++i) r[i] = cu * 0.25 * s / ((s / v[i]) * (s / v[i]));
  four_windings(k, ideal, s, f, x, v, r, im, "TF_4WDG");
}

void e_tf4w3_cfg(int k, int ideal, double s, double f, double x12, double x13, double x14,
                 double x23, double x24, double x34, double p1, double p2, double p3, double p4,
                 double v1, double v2, double v3, double v4, double im) {
  check_transformer(k, 4, false, "TF_4WDG");
  const double v[5] = {0.0, v1, v2, v3, v4};
  kv::ErrorReport rep("TF_4WDG");
  four_winding_checks(rep, ideal, s, f, v, {x12, x13, x14, x23, x24, x34}, im);
  rep.stop_if_failed();

  double x[7][7] = {};
  x[2][1] = x12;
  x[3][1] = x13;
  x[4][1] = x14;
  x[3][2] = x23;
  x[4][2] = x24;
  x[4][3] = x34;
  const double p[5] = {0.0, p1, p2, p3, p4};
  double r[5] = {};
  // Here each winding has its own loss, used whole: 0.01 for all four matches a total cu of 0.04
  // in e_tf4w2_cfg. A winding with a loss of 0 or less keeps resistance 0.
  for (int i = 1; i <= 4; ++i)
    if (p[i] > 0.0) r[i] = p[i] * s / ((s / v[i]) * (s / v[i]));
  four_windings(k, ideal, s, f, x, v, r, im, "TF_4WDG");
}

// The values enter the matrices unscaled, so no rating is needed. The caller's form decides how ls
// and lm are read: inverse inductances for 1, inductances for 2.
void coupled_pi3_tf_cfg(int k, int form, double rs, double ls, double rm, double lm) {
  check_transformer(k, 3, false, "COUPLED_PI3");
  Rows m;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= i; ++j) {
      // All three windings share one self value and all pairs one mutual value, so the matrix does
      // not depend on their order.
      m.r[i][j] = i == j ? rs : rm;
      m.l[i][j] = i == j ? ls : lm;
    }
  put_tfdata(3, m);
  korva_settfparm(k, form);
}

void coupled_pi6_tf_cfg(int k, int form, double rs, double ls, double rm, double lm, double rs2,
                        double ls2, double rm2, double lm2, double rm12, double lm12) {
  check_transformer(k, 6, false, "COUPLED_PI6");
  Rows m;
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= i; ++j) {
      // As j never exceeds i, i <= 3 puts both windings in the first group and j >= 4 both in the
      // second. The nine pairs left, such as (4, 1) and (6, 3), cross the groups and share rm12
      // and lm12.
      if (i <= 3) {
        m.r[i][j] = i == j ? rs : rm;
        m.l[i][j] = i == j ? ls : lm;
      } else if (j >= 4) {
        m.r[i][j] = i == j ? rs2 : rm2;
        m.l[i][j] = i == j ? ls2 : lm2;
      } else {
        m.r[i][j] = rm12;
        m.l[i][j] = lm12;
      }
    }
  put_tfdata(6, m);
  korva_settfparm(k, form);
}
