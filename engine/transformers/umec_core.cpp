// Magnetic-circuit transformer cores: layouts, core admittance, operating
// points, per-step flux integration and saturation injection.
#include "transformers/umec_core.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "base/format.h"
#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "machines/dense_matrix.h"
#include "runctl/quit.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s5.h"
#include "state/e_warn.h"
#include "state/temp1.h"
#include "state/umec.h"

using kv::fmt::message_real;

namespace {

using kv::umec_core::kLd;

// Element (r, c), 1-based, of a 23 x 23 column-major matrix.
inline double& m23(double* a, int r, int c) {
  return a[static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(c - 1) * kLd];
}
inline double m23(const double* a, int r, int c) {
  return a[static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(c - 1) * kLd];
}

constexpr std::size_t kMat = static_cast<std::size_t>(kLd) * kLd;

void clear(double* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) a[i] = 0.0;
}

// Incidence matrix (nodes x branches) of core layout lay.
void incidence(int lay, double* a) {
  clear(a, kMat);
  if (lay >= 3 && lay <= 5) {
    const int n = lay - 1;
    for (int i = 1; i <= n; ++i) {
      m23(a, i, i) = 1.0;
      if (i < n) m23(a, i + 1, i) = -1.0;
      m23(a, i, n + i) = -1.0;
      if (i < n) m23(a, i + 1, n + i) = 1.0;
    }
    m23(a, 1, 2 * n + 1) = -1.0;
    return;
  }
  if (lay < 0 || lay > 2) return;
  for (int p = 1; p <= 3; ++p) {
    const int top = 2 * p - 1, mid = 2 * p;
    m23(a, top, 2 * p - 1) = 1.0;
    m23(a, mid, 2 * p - 1) = -1.0;
    m23(a, mid, 2 * p) = 1.0;
    m23(a, top, 6 + 2 * p - 1) = -1.0;
    m23(a, mid, 6 + 2 * p - 1) = 1.0;
    m23(a, mid, 6 + 2 * p) = -1.0;
  }
  if (lay == 0) {
    for (int p = 1; p <= 3; ++p) m23(a, 2 * p - 1, 12 + p) = -1.0;
    return;
  }
  m23(a, 1, 13) = -1.0;
  m23(a, 3, 13) = 1.0;
  m23(a, 3, 14) = 1.0;
  m23(a, 5, 14) = -1.0;
  m23(a, 1, 15) = -1.0;
  m23(a, 3, 16) = -1.0;
  m23(a, 5, 17) = -1.0;
  if (lay == 2) {
    m23(a, 1, 18) = -1.0;
    m23(a, 5, 19) = -1.0;
  }
}

// The curve segment that holds a value, searched over yt (from a flux) or
// xt (from an MMF): its slope, and either the first segment (from the
// origin) or the lower point q of a higher one.
struct Segment {
  double slope;
  int q;
  bool first;
};

// Points of transformer k's curve in use: up to the first point, from the
// second on, whose y is not above 0.
int curve_points(int k) {
  int m = 1;
  while (m < 10 && umec::yt(m + 1, k) > 0.0) ++m;
  return m;
}

// Slope of the last segment of transformer k's curve in use (at least two
// points).
double last_slope(int k) {
  const int m = curve_points(k);
  return (umec::yt(m, k) - umec::yt(m - 1, k)) / (umec::xt(m, k) - umec::xt(m - 1, k));
}

// Branch permeances of transformer k's core with every iron branch (limb
// sections, yokes, outer limbs) at the slope mu, the air paths (leakage,
// zero sequence) as given.
void core_permeances(int k, double mu, double* perm) {
  const int n = e_s5::msiz(k);
  for (int i = 1; i <= n; ++i) {
    perm[i - 1] = mu * umec::awlm(k) / umec::lwlm(k);
    perm[n + i - 1] = umec::ai(i, k);
  }
  const double yoke = mu * umec::ayok(k) / umec::lyok(k);
  const double zes = umec::zes(k);
  switch (umec::cor(k)) {
    case 0:
      perm[12] = perm[13] = perm[14] = yoke;
      break;
    case 1:
      perm[12] = perm[13] = yoke;
      perm[14] = perm[15] = perm[16] = zes;
      break;
    case 2:
      perm[12] = perm[13] = yoke;
      perm[14] = perm[16] = mu * umec::aol(k) / umec::lol(k);
      perm[15] = perm[17] = perm[18] = zes;
      break;
    case 3:
      perm[4] = yoke;
      break;
    case 4:
      perm[6] = yoke;
      break;
    case 5:
      perm[8] = yoke;
      break;
    default:
      break;
  }
}

// Winding admittance dt/2 L^-1 of transformer k's core with its iron at the
// slope mu.
void core_admittance(int k, double mu, double* y) {
  double perm[kLd] = {}, turns[kLd] = {}, volt[kLd] = {}, flux[kLd] = {}, cur[kLd] = {};
  for (int i = 1; i <= e_s5::msiz(k); ++i) turns[i - 1] = umec::nturn(i, k);
  core_permeances(k, mu, perm);
  admform(perm, turns, volt, flux, e_s5::msiz(k), umec::bn(k), y, cur, umec::cor(k));
}

// A limb section's flux has run away: its last three values (before, last,
// now) change sign at each step and grow, all beyond the knee. No sound run
// swings a core's flux from beyond the knee one way to beyond it the other
// way within a step, let alone twice and growing; the saturation correction
// formed one step late does once it runs away. A value that is not a number
// counts too.
[[noreturn, gnu::cold]] void flux_ran_away(int k, int i, double before, double last, double now,
                                           double knee) {
  const std::string where = "Flux of the limb section of winding " + std::to_string(i) +
                            " of UMEC transformer " + std::to_string(k) + " is " + message_real(now) +
                            " Wb at t = " + message_real(e_s1::time) + " s";
  if (std::isfinite(now)) {
    korva_message(0, 0, 2, 2,
                  where + ", after " + message_real(last) + " and " + message_real(before) +
                      " Wb: it has changed sign at each of the last two steps and grown, beyond "
                      "the knee of its curve (" +
                      message_real(knee) + " Wb)");
  } else {
    korva_message(0, 0, 2, 2, where);
  }
  korva_message(0, 0, 2, -1,
                "The saturation correction, formed from the previous step's fluxes, has run away: "
                "look for an open or weakly loaded winding and for a last segment of the curve "
                "too flat for the leakage permeances (the set-up warning gives the ratio).");
  korva_quit("INJCAL", 0);
}

Segment find_segment(int k, double v, bool by_flux) {
  const auto key = [&](int p) { return by_flux ? umec::yt(p, k) : umec::xt(p, k); };
  const auto slope = [&](int lo, int hi) {
    return (umec::yt(hi, k) - umec::yt(lo, k)) / (umec::xt(hi, k) - umec::xt(lo, k));
  };
  const Segment first{umec::yt(1, k) / umec::xt(1, k), 0, true};
  if (key(1) > v) return first;
  for (int p = 2; p <= 10; ++p) {
    if (!(key(p) > 0.0)) {
      if (p == 2) return first;
      return {slope(p - 2, p - 1), p - 2, false};
    }
    if (key(p) > v) return {slope(p - 1, p), p - 1, false};
  }
  return {slope(9, 10), 9, false};
}

}  // namespace

namespace kv::umec_core {

int layout_windings(int cor) {
  static constexpr int n[] = {6, 6, 6, 2, 3, 4};
  return cor >= 0 && cor <= 5 ? n[cor] : 0;
}

int layout_branches(int cor) {
  static constexpr int b[] = {15, 17, 19, 5, 7, 9};
  return cor >= 0 && cor <= 5 ? b[cor] : 0;
}

bool layout_matches(int cor, int n, int bn) {
  return cor >= 0 && cor <= 5 && n == layout_windings(cor) && bn == layout_branches(cor);
}

bool core_data_positive(int k) {
  const auto pos = [](double x) { return x > 0.0; };
  for (int i = 1; i <= e_s5::msiz(k); ++i)
    if (!pos(umec::nturn(i, k))) return false;
  if (!pos(umec::awlm(k)) || !pos(umec::lwlm(k)) || !pos(umec::ayok(k)) || !pos(umec::lyok(k)) ||
      !pos(umec::msl1(k)))
    return false;
  return umec::cor(k) != 2 || (pos(umec::aol(k)) && pos(umec::lol(k)));
}

std::string bh_cleanup(int k, bool configured) {
  using kv::fmt::real_free;
  using kv::fmt::write_free;
  if (umec::satenab(k) != 1) return {};
  const auto x = [k](int p) -> double& { return umec::xt(p, k); };
  const auto y = [k](int p) -> double& { return umec::yt(p, k); };
  int p = 0;
  for (int q = 1; q <= 10; ++q)
    if (x(q) > 0.0) {
      p = q;
      break;
    }
  if (p == 0) {
    umec::satenab(k) = 0;
    if (configured) {
      korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "BH curve has no data, Saturation disabled");
    } else {
      korva_warn(0, 0, 1, "Saturation disabled in one transformer due to lack of data");
      write_free(std::cout, "WARNING: Transformer BH curve has no data");
      write_free(std::cout, "Saturation has been disabled. Trafo#", k);
    }
    return {};
  }
  umec::msl1(k) = y(p) / x(p);
  if (p > 1) {
    for (int q = p; q <= 10; ++q) {
      x(q - p + 1) = x(q);
      y(q - p + 1) = y(q);
    }
    x(12 - p) = 0.0;
    y(12 - p) = 0.0;
  }
  // The points' numbers as given, for the refusals.
  int number[11] = {};
  for (int q = 1; q <= 11 - p; ++q) number[q] = q + p - 1;
  const std::string which = "UMEC transformer " + std::to_string(k) + ": B-H point ";

  double s0 = y(1) / x(1);
  int m = 11 - p;
  bool warn = false;
  int j = 2;
  while (j <= m) {
    if (y(j) <= 1e-20) {
      // Only an empty point ends the curve; one with data here is a curve
      // that falls to 0 or below, which no core has.
      if (x(j) != 0.0 || y(j) < 0.0)
        return which + std::to_string(number[j]) + " (x = " + real_free(x(j)) +
               ") has a flux density of " + real_free(y(j)) +
               ", not above 0: only an empty point (0, 0) ends the curve";
      m = j;
      break;
    }
    const double dx = x(j) - x(j - 1);
    const double s = dx > 1e-20 ? (y(j) - y(j - 1)) / dx : s0;
    // A point not beyond the one before is dropped whatever the slope
    // before it (also after a flat segment).
    if (dx <= 1e-20 || s > 0.999999 * s0) {
      for (int q = j + 1; q <= m; ++q) {
        x(q - 1) = x(q);
        y(q - 1) = y(q);
        number[q - 1] = number[q];
      }
      x(m) = 0.0;
      y(m) = 0.0;
      --m;
      if (s > 1.000001 * s0) warn = true;
    } else if (s < 0.0) {
      // A falling segment would give the core a negative permeance.
      return which + std::to_string(number[j]) + " has a flux density of " + real_free(y(j)) +
             ", below the " + real_free(y(j - 1)) + " of point " + std::to_string(number[j - 1]) +
             ": the curve must not fall";
    } else if (s == 0.0) {
      // A flat segment ends the curve (no later point may be steeper), and
      // its extension has no field intensity for a flux density above it:
      // the operating point would divide by its slope of 0.
      return which + std::to_string(number[j]) + " (x = " + real_free(x(j)) +
             ") has the flux density " + real_free(y(j)) + " of point " +
             std::to_string(number[j - 1]) + " (x = " + real_free(x(j - 1)) +
             "): the curve's last segment must rise";
    } else {
      s0 = s;
      ++j;
    }
  }
  umec::msl1(k) = y(1) / x(1);
  if (!warn) return {};
  if (configured) {
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "BH curve has unrealistic data points, Some points were ignored");
  } else {
    korva_warn(0, 0, 1, "Some T/F B-H data points ignored due to being unrealistic");
    write_free(std::cout, "WARNING:Transformer BH curve has unrealistic");
    write_free(std::cout, "data points. Trafo#", k);
    write_free(std::cout, "Some points were ignored.");
  }
  return {};
}

bool flux_runs_away(double before, double last, double now, double knee) {
  if (!std::isfinite(now)) return true;
  return now * last < 0.0 && last * before < 0.0 && std::abs(now) > std::abs(last) &&
         std::abs(last) > std::abs(before) && std::abs(before) > knee;
}

double deep_saturation_ratio(int k, unsigned& fed) {
  fed = 0;
  const int n = e_s5::msiz(k);
  if (umec::satenab(k) != 1 || curve_points(k) < 2 || n < 2) return 0.0;
  const bool three_phase = umec::cor(k) <= 2;
  // A last segment that is flat or falls (refused at set-up) holds nothing
  // in deep saturation.
  const double slope = last_slope(k);
  if (!(slope > 0.0)) {
    fed = three_phase ? 0b010101u : 1u;
    return std::numeric_limits<double>::infinity();
  }
  double lin[kMat], sat[kMat];
  core_admittance(k, umec::msl1(k), lin);
  core_admittance(k, slope, sat);
  // Each limb is held by one of its windings: one winding of a single-phase
  // core, one of each phase's pair on a three-phase one. For each choice, the
  // open windings' block of each admittance, B^-1 A, and its largest
  // eigenvalue (real: both blocks are symmetric, B positive definite).
  constexpr int kMax = kLd - 1;
  const int choices = three_phase ? 8 : n;
  double worst = 0.0;
  for (int c = 0; c < choices; ++c) {
    const unsigned held = three_phase ? (1u << (c & 1)) | (1u << (2 + ((c >> 1) & 1))) |
                                            (1u << (4 + ((c >> 2) & 1)))
                                      : 1u << c;
    int open[kMax];
    int o = 0;
    for (int i = 1; i <= n; ++i)
      if (!(held & (1u << (i - 1)))) open[o++] = i;
    double a[kMax * kMax], b[kMax * kMax], binv[kMax * kMax], ba[kMax * kMax], work[kMax * kMax];
    double wr[kMax], wi[kMax];
    int lp[kMax], mp[kMax];
    for (int r = 0; r < o; ++r)
      for (int q = 0; q < o; ++q) {
        a[r + q * o] = m23(sat, open[r], open[q]);
        b[r + q * o] = m23(lin, open[r], open[q]);
      }
    matinv(b, binv, o, kMax * kMax, work, lp, mp);
    mymatmul(binv, a, o, o, o, ba, 1.0);
    double top = std::numeric_limits<double>::infinity();
    if (eigenvalues(ba, o, wr, wi)) {
      top = 0.0;
      for (int e = 0; e < o; ++e) top = std::max(top, wr[e]);
    }
    if (!(top <= worst)) {
      worst = top;
      fed = held;
    }
  }
  return worst;
}

void saturation_limit(int k, bool configured) {
  using kv::fmt::write_free;
  unsigned fed = 0;
  const double ratio = deep_saturation_ratio(k, fed);
  if (ratio < kChatterRatio) return;
  std::vector<int> held;
  for (int i = 1; i <= e_s5::msiz(k); ++i)
    if (fed & (1u << (i - 1))) held.push_back(i);
  std::string windings = held.size() == 1 ? "winding " : "windings ";
  for (std::size_t w = 0; w < held.size(); ++w)
    windings += (w == 0 ? "" : w + 1 == held.size() ? " and " : ", ") + std::to_string(held[w]);
  const std::string factor = message_real(ratio);
  const std::string limit = message_real(kChatterRatio);
  if (configured) {
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "With " + windings +
                   " fed and the others open, deep saturation lowers their short-circuit "
                   "inductance by up to a factor of " +
                   factor + " (" + limit +
                   " or more): the saturation correction, one step late, may make an open "
                   "winding chatter or run away");
  } else {
    korva_warn(0, 0, 1,
               "Saturation correction of a UMEC transformer may chatter or run away in deep "
               "saturation");
    write_free(std::cout, "WARNING: Transformer UMEC core, Trafo#", k);
    write_free(std::cout, "With " + windings + " fed and the others open, deep saturation");
    write_free(std::cout, "(limbs and yokes on the last segment of the curve) lowers the");
    write_free(std::cout, "short-circuit inductance of the open windings by up to a factor");
    write_free(std::cout, "of " + factor + ". From " + limit + " on, the saturation correction,");
    write_free(std::cout, "one step late, makes an open winding chatter or run away.");
  }
}

}  // namespace kv::umec_core

void matmat(int m, int kk, int /*ignored*/, int nc, const double* a, const double* b, double* c) {
  for (int i = 1; i <= m; ++i)
    for (int jj = 1; jj <= nc; ++jj) {
      double s = 0.0;
      for (int l = 1; l <= kk; ++l) s += m23(a, i, l) * m23(b, l, jj);
      m23(c, i, jj) = s;
    }
}

void shipco(double* a, int n, int& flag) {
  flag = 0;
  if (n <= 0) return;
  if (n == 1) {
    m23(a, 1, 1) = 1.0 / m23(a, 1, 1);
    return;
  }
  for (int i = 1; i <= n; ++i) {
    if (std::abs(m23(a, i, i)) < 1e-20) {
      flag = 1;
      continue;
    }
    const double p = 1.0 / m23(a, i, i);
    m23(a, i, i) = p;
    for (int r = 1; r <= n; ++r) {
      if (r == i) continue;
      const double b = m23(a, r, i) * p;
      m23(a, r, i) = b;
      if (std::abs(b) >= 1e-20)
        for (int c = 1; c <= n; ++c)
          if (c != i) m23(a, r, c) -= m23(a, i, c) * b;
      if (r == n)
        for (int c = 1; c <= n; ++c)
          if (c != i) m23(a, i, c) = -m23(a, i, c) * p;
    }
  }
  for (int c = 1; c <= n - 1; ++c) m23(a, n, c) = -m23(a, n, c) * m23(a, n, n);
}

void admform(const double* perm, const double* turns, const double* volt, const double* flux,
             int n, int nb, double* y, double* cur, int lay) {
  double a[kMat], w1[kMat], w5[kMat];
  clear(y, kMat);
  clear(cur, kLd);
  incidence(lay, a);
  clear(w1, kMat);
  clear(w5, kMat);
  const auto turn = [&](int j) { return j <= n ? turns[j - 1] : 0.0; };

  // K = P N - P A' (A P A')^-1 A P N; the diagonal products are scalings.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= nb; ++i) m23(w1, i, j) = perm[i - 1] * m23(a, j, i);  // P A'
  matmat(n, nb, 0, n, a, w1, w5);                                             // A P A'
  int flag = 0;
  shipco(w5, n, flag);
  matmat(n, n, 0, nb, w5, a, w1);  // (A P A')^-1 A
  for (int j = 1; j <= nb; ++j)    // A' W1
    for (int i = 1; i <= nb; ++i) {
      double s = 0.0;
      for (int l = 1; l <= n; ++l) s += m23(a, l, i) * m23(w1, l, j);
      m23(w5, i, j) = s;
    }
  for (int j = 1; j <= nb; ++j)
    for (int i = 1; i <= nb; ++i)
      m23(w1, i, j) = -(perm[i - 1] * m23(w5, i, j) * perm[j - 1] * turn(j));
  for (int j = 1; j <= nb; ++j) m23(w1, j, j) += perm[j - 1] * turn(j);

  // The limb block of K maps winding currents to limb fluxes; its inverse
  // the fluxes to the currents.
  shipco(w1, n, flag);
  const double dt = e_s1::delt;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) m23(y, i, j) = m23(w1, i, j) * (1.0 / turns[j - 1]) * 0.5 * dt;
  double w[kLd];
  for (int i = 1; i <= n; ++i) w[i - 1] = 500.0 * dt * volt[i - 1] / turns[i - 1] + flux[i - 1];
  for (int i = 1; i <= n; ++i) {
    double s = 0.0;
    for (int l = 1; l <= n; ++l) s += m23(w1, i, l) * w[l - 1];
    cur[i - 1] = s * 0.001;
  }
}

void admf(int k, double* gamma) {
  const int n = e_s5::msiz(k);
  double y[kMat];
  core_admittance(k, umec::msl1(k), y);
  const int ld = e_s5::hm.extent(1);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      gamma[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * ld] =
          2.0 * m23(y, i, j) / e_s1::delt;
}

void permpt(int k, double phi, double& mmf, int& seg, double area, double length, double& perm) {
  if (umec::satenab(k) != 1) {
    seg = 0;
    perm = umec::msl1(k) * area / length;
    mmf = phi / perm;
    return;
  }
  const double bflux = phi / area;
  const double b = std::abs(bflux);
  const Segment s = find_segment(k, b, true);
  seg = s.first ? 0 : 1;
  const double h =
      s.first ? b / s.slope : (b - umec::yt(s.q, k)) / s.slope + umec::xt(s.q, k);
  mmf = bflux > 0.0 ? length * h : -length * h;
  perm = mmf == 0.0 ? area * s.slope / length : phi / mmf;
}

void permtp(int k, double mmf, double& phi, int& seg, double area, double length, double& perm) {
  if (umec::satenab(k) != 1) {
    seg = 0;
    perm = umec::msl1(k) * area / length;
    phi = perm * mmf;
    return;
  }
  const double hfield = mmf / length;
  const double h = std::abs(hfield);
  const Segment s = find_segment(k, h, false);
  seg = s.first ? 0 : 1;
  const double bflux =
      s.first ? s.slope * h : (h - umec::xt(s.q, k)) * s.slope + umec::yt(s.q, k);
  phi = hfield > 0.0 ? area * bflux : -(area * bflux);
  perm = mmf == 0.0 ? area * s.slope / length : phi / mmf;
}

void injcal(int ss, int k) {
  if (e_s5::nummag(k) != 1) return;
  const int n = e_s5::msiz(k);
  const int bn = umec::bn(k);
  const int cor = umec::cor(k);
  const double dt = e_s1::delt;
  double v[kLd] = {}, cI[kLd] = {}, turns[kLd] = {}, phi[kLd] = {}, f[kLd] = {}, perm[kLd] = {};
  int seg[kLd] = {};
  // The limb sections' fluxes two steps back, for the runaway check.
  double before[kLd];
  for (int i = 1; i <= n; ++i) before[i - 1] = umec::dphid(i, k);
  for (int j = 1; j <= kLd; ++j) umec::dphid(j, k) = umec::dphi(j, k);
  const double* vdc = e_s0::vdc.slice(ss) - 1;
  const auto volt = [vdc](int node) { return node == 0 ? 0.0 : vdc[node]; };
  for (int i = 1; i <= n; ++i) {
    umec::fininjsd(i, k) = umec::fininjs(i, k);
    // Kept for the interpolation of the network solution to a switching
    // instant, which moves dvolt back towards it.
    umec::dvoltd(i, k) = umec::dvolt(i, k);
    v[i - 1] = volt(e_s5::mcb(i, k)) - volt(e_s5::ncb(i, k));
    cI[i - 1] = e_s0::cdctr(i, k) + umec::fininjs(i, k);
    turns[i - 1] = umec::nturn(i, k);
  }

  // Winding-limb sections from the integrated voltage, leakage paths from
  // the winding MMF less the section's.
  for (int i = 1; i <= n; ++i) {
    phi[i - 1] =
        umec::dphi(i, k) + 1000.0 * dt / (2.0 * turns[i - 1]) * (v[i - 1] + umec::dvolt(i, k));
    permpt(k, phi[i - 1], f[i - 1], seg[i - 1], umec::awlm(k), umec::lwlm(k), perm[i - 1]);
    const double ai = umec::ai(i, k);
    phi[n + i - 1] = (1000.0 * turns[i - 1] * cI[i - 1] - f[i - 1]) * ai;
    perm[n + i - 1] = ai;
  }
  if (umec::injcur(k) == 1 && umec::satenab(k) == 1) {
    const double knee = umec::yt(1, k) * umec::awlm(k);
    for (int i = 1; i <= n; ++i) {
      const double last = umec::dphid(i, k);
      if (kv::umec_core::flux_runs_away(before[i - 1], last, phi[i - 1], knee))
        flux_ran_away(k, i, before[i - 1], last, phi[i - 1], knee);
    }
  }
  const auto limb_mmf = [&](int p) {
    return 1000.0 * (turns[2 * p - 2] * cI[2 * p - 2] + turns[2 * p - 1] * cI[2 * p - 1]) -
           f[2 * p - 2] - f[2 * p - 1];
  };
  const auto P = [&](int j) -> double& { return phi[j - 1]; };
  double mmf = 0.0;
  switch (cor) {
    case 0:
      for (int p = 1; p <= 3; ++p) {
        P(12 + p) = P(2 * p - 1) - P(2 * p + 5);
        permpt(k, P(12 + p), mmf, seg[11 + p], umec::ayok(k), umec::lyok(k), perm[11 + p]);
      }
      break;
    case 1: {
      const double zes = umec::zes(k);
      for (int p = 1; p <= 3; ++p) {
        perm[13 + p] = zes;
        P(14 + p) = limb_mmf(p) * zes;
        seg[13 + p] = 0;
      }
      P(13) = P(1) - P(7) - P(15);
      P(14) = P(5) - P(11) - P(17);
      permpt(k, P(13), mmf, seg[12], umec::ayok(k), umec::lyok(k), perm[12]);
      permpt(k, P(14), mmf, seg[13], umec::ayok(k), umec::lyok(k), perm[13]);
      break;
    }
    case 2: {
      const double u1 = limb_mmf(1), u2 = limb_mmf(2), u3 = limb_mmf(3);
      permtp(k, u1, P(15), seg[14], umec::aol(k), umec::lol(k), perm[14]);
      permtp(k, u3, P(17), seg[16], umec::aol(k), umec::lol(k), perm[16]);
      permtp(k, u1 - u2, P(13), seg[12], umec::ayok(k), umec::lyok(k), perm[12]);
      permtp(k, u3 - u2, P(14), seg[13], umec::ayok(k), umec::lyok(k), perm[13]);
      const double zes = umec::zes(k);
      perm[15] = perm[17] = perm[18] = zes;
      seg[15] = seg[17] = seg[18] = 0;
      P(16) = P(3) - P(9) + P(13) + P(14);
      P(18) = P(1) - P(7) - P(13) - P(15);
      P(19) = P(5) - P(11) - P(14) - P(17);
      break;
    }
    case 3:
    case 4:
    case 5:
      P(2 * n + 1) = P(1) - P(n + 1);
      permpt(k, P(2 * n + 1), mmf, seg[2 * n], umec::ayok(k), umec::lyok(k), perm[2 * n]);
      break;
    default:
      break;
  }

  // The linear model's next currents for the present fluxes, and G v.
  double fl[kLd] = {}, g[kLd] = {};
  for (int i = 1; i <= n; ++i) {
    double sf = 0.0, sg = 0.0;
    for (int l = 1; l <= n; ++l) {
      const double h = e_s5::hm(i, l, k);
      sf += h * (v[l - 1] + 2.0 * turns[l - 1] * phi[l - 1] / (1000.0 * dt));
      sg += h * v[l - 1];
    }
    fl[i - 1] = sf;
    g[i - 1] = sg;
  }

  bool sat = false;
  for (int j = 1; j <= bn; ++j) {
    if (seg[j - 1] == 1) sat = true;
    if (seg[j - 1] != umec::satflag(j, k)) temp1::stabck(ss) = true;
  }
  if (sat && umec::injcur(k) == 1) {
    double ys[kMat], cs[kLd];
    admform(perm, turns, v, phi, n, bn, ys, cs, cor);
    const double ramp = umec::ramp(k);
    for (int i = 1; i <= n; ++i) {
      double mi = 0.0;
      for (int l = 1; l <= n; ++l) mi += m23(ys, i, l) * v[l - 1];
      umec::fininjs(i, k) = (mi + cs[i - 1] - g[i - 1] - fl[i - 1]) * ramp;
    }
  } else {
    for (int i = 1; i <= n; ++i) umec::fininjs(i, k) = 0.0;
  }

  for (int i = 1; i <= n; ++i) umec::dvolt(i, k) = v[i - 1];
  for (int j = 1; j <= bn; ++j) {
    umec::dphi(j, k) = phi[j - 1];
    umec::satflag(j, k) = seg[j - 1];
  }
}

void fplot19(int k) {
  const kv::Slots s = kv::model_slots(19);
  if (k < 1 || k > e_s5::jset) {
    korva_message(e_warn::comp_id1, e_warn::comp_id2, 2, 1,
                  "Transformer number does not match the TRANSFORMERS: data");
    korva_quit("FPLOT19", 0);
  }
  const int bn = umec::bn(k) < 19 ? umec::bn(k) : 19;
  for (int j = 1; j <= bn; ++j) s[j] = umec::dphi(j, k);
}
