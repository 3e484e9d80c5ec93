// engine/components/sources.cpp: voltage and current sources. A voltage
// source writes its branch's EMF every step; a current source is a branch of
// zero conductance whose injected current it writes.
#include "components/sources.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "components/access.h"
#include "hostlink/messages.h"
#include "network/solution.h"
#include "runctl/quit.h"
#include "runctl/stores.h"
#include "state/branches.h"
#include "state/e_s1.h"
#include "state/e_warn.h"
#include "state/harmimp.h"
#include "state/int1.h"
#include "state/rt_config.h"
#include "state/storage.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeg = 0.017453292519943;  // degrees to radians, as stored
constexpr double kSqrt2 = 1.414213562373095;
constexpr double kThird = 2.094395102393195;  // 120 degrees in radians

// sin(x), kept for recent arguments by their bits. An AC source is
// evaluated in the dynamics pass and again for the step's first solution at
// the same instant, which gives the same angle: the second sine is the
// first one's. A pure function of x, so a kept value is exactly what sin
// would give again; no model state.
double source_sin(double x) {
  // An empty entry stands for sin(+0) = +0, which is right as it is.
  struct Entry {
    std::uint64_t key;
    double value;
  };
  static std::array<Entry, 1024> kept{};
  std::uint64_t key;
  std::memcpy(&key, &x, sizeof key);
  Entry& e = kept[static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> 54)];
  if (e.key != key) {
    e.value = std::sin(x);
    e.key = key;
  }
  return e.value;
}
}  // namespace

// Record at this: type (101 AC, 0 DC), bases of storl, storf, storc, ss, br.
// storl(L): AC flag; storf(F+1..F+7): TRAMP, 1/TRAMP or 0, MAG, OMEGA,
// PHASE, instant of the last angle advance, accumulated angle.
void korva_1pvsrc(int ss, int br, double tramp, int ac, double mag, double omega, double phase) {
  if (e_s1::timezero) korva_testbrn("1PVSRC", br, ss);
  // The record's slots, taken on every call so the cursors move alike each step.
  const int l = storage::take_storl(1);
  const int rec = storage::take_stori(6);
  const int f = storage::take_storf(8);
  if (e_s1::timezero) {
    branches::thisbr(br, ss) = rec;
    storage::stori(rec) = ac != 0 ? 101 : 0;
    storage::stori(rec + 1) = l;
    storage::stori(rec + 2) = f;
    storage::stori(rec + 3) = storage::nstorc;
    storage::stori(rec + 4) = ss;
    storage::stori(rec + 5) = br;
    storage::storl(l) = ac != 0;
    storage::storf(f + 1) = tramp;
    storage::storf(f + 2) = tramp > e_s1::delt ? 1.0 / tramp : 0.0;
    storage::storf(f + 6) = 0.0;
  }
  storage::storf(f + 3) = mag;
  storage::storf(f + 4) = omega;
  storage::storf(f + 5) = phase;
  storage::this_ = rec;
  korva_vsrc_dyn();
}

void korva_vsrc_dyn() {
  const int rec = storage::this_;
  const int l = storage::stori(rec + 1), f = storage::stori(rec + 2);
  const int ss = storage::stori(rec + 4), br = storage::stori(rec + 5);
  double mag = storage::storf(f + 3);
  const double omega = storage::storf(f + 4), phase = storage::storf(f + 5);
  const double t = e_s1::time;
  if (storage::storf(f + 1) > t) mag = mag * t * storage::storf(f + 2);
  if (!storage::storl(l)) {
    branches::ebr(br, ss) = mag;
    return;
  }
  // The angle advances by OMEGA over the time since its last advance, so a
  // change of OMEGA bends it without a jump.
  double theta = 0.0;
  if (!e_s1::timezero) {
    const double tau = int1::solution_time + e_s1::delt;
    theta = storage::storf(f + 7) + omega * (tau - storage::storf(f + 6));
    storage::storf(f + 6) = tau;
  }
  if (theta > kTwoPi)
    theta -= kTwoPi;
  else if (theta < 0.0)
    theta += kTwoPi;
  storage::storf(f + 7) = theta;
  branches::ebr(br, ss) = mag * source_sin(phase + theta);
}

void korva_3phvsrc(int ss, int bra, int brb, int brc, double tramp, int ac, double mag,
                   double omega, double phase) {
  if (e_s1::timezero) {
    korva_testbrn("3PVSRC", bra, ss);
    korva_testbrn("3PVSRC", brb, ss);
    korva_testbrn("3PVSRC", brc, ss);
  }
  korva_1pvsrc(ss, bra, tramp, ac, mag, omega, phase);
  korva_1pvsrc(ss, brb, tramp, ac, mag, omega, phase - kThird);
  korva_1pvsrc(ss, brc, tramp, ac, mag, omega, phase + kThird);
}

void e_1pvsrc_cfg(int type, int terminal, int kind, double v, double f, double phase, double r,
                  double l, double c, double p, double q, double last) {
  const bool ac = type == 1;
  if (ac && v < 0.0)
    korva_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "Negative manitude specified for an AC source");
  const double w = ac ? kTwoPi * f : 0.0;
  double emf, ph;
  if (terminal == 0) {
    emf = ac ? v * kSqrt2 : v;
    ph = ac ? phase * kDeg : 0.0;
  } else {
    // The EMF behind the impedance that delivers P and Q at the terminal.
    if (std::abs(v) < 1e-20) {
      korva_message(e_warn::comp_id1, e_warn::comp_id2, 2, 1,
                    "Terminal voltage of a source given by its terminal values must not be zero");
      korva_quit("E_1PVSRC_CFG", 0);
    }
    double m = 0.0, a = 0.0;
    switch (kind) {
      case 1:
        m = r;
        break;
      case 2:
        m = r;
        if (ac && l > 1e-10 && c > 1e-10) {
          const double x = w * l;
          const double pm = 1.0 / std::sqrt(1.0 / (c * c) + 1.0 / (x * x));
          const double pa = r2pa(x, c);
          const double sx = r + p2rx(pm, pa), sy = p2ry(pm, pa);
          m = r2pm(sx, sy);
          a = r2pa(sx, sy);
        }
        break;
      case 3:
        if (ac) {
          const double x = c > 1e-10 ? w * l - 1e6 / (w * c) : w * l;
          m = r2pm(r, x);
          a = r2pa(r, x);
        }
        break;
      case 4:
        if (ac) {
          m = w * l;
          a = 90.0;
        }
        break;
      case 5:
        if (ac && c > 1e-10) {
          m = 1e6 / (c * w);
          a = -90.0;
        }
        break;
      default:
        break;
    }
    if (ac) {
      const double s = r2pm(p, q), b = r2pa(p, q);
      const double d = m * s / v, da = a + phase - b;
      const double ex = p2rx(v, phase) + p2rx(d, da), ey = p2ry(v, phase) + p2ry(d, da);
      emf = r2pm(ex, ey) * kSqrt2;
      ph = r2pa(ex, ey) * kDeg;
    } else {
      emf = m * p / v + v;
      ph = 0.0;
    }
  }
  const int k = rt_config::take_rtcf(4);
  rt_config::rtcf(k) = emf;
  rt_config::rtcf(k + 1) = w;
  rt_config::rtcf(k + 2) = ph;
  rt_config::rtcf(k + 3) = last;
}

void e_3pvsrc_cfg(int kind, double v, double f, double phase, double r, double l, double c,
                  double p, double q, double vscale, double pscale, double last) {
  e_1pvsrc_cfg(1, 1, kind, v * 0.577350269189626 * vscale, f, phase, r, l, c,
               p * pscale * 0.333333333333333, q * pscale * 0.333333333333333, last);
}

void current_source1_cfg(int type, double mag, double f, double phase, double tramp) {
  double ramp = 0.0, slope = mag;
  if (tramp > 1e-20) {
    ramp = tramp;
    slope = mag / tramp;
  }
  const bool ac = type == 1;
  const int k = rt_config::take_rtcf(5);
  rt_config::rtcf(k) = mag;
  rt_config::rtcf(k + 1) = ramp;
  rt_config::rtcf(k + 2) = slope;
  rt_config::rtcf(k + 3) = ac ? kTwoPi * f : 0.0;
  rt_config::rtcf(k + 4) = ac ? phase * kDeg : 1.570796326794896;
  rt_config::rtci(rt_config::take_rtci(1)) = type;
}

void current_source1_exe(int br, int ss) {
  const int k = rt_config::take_rtcf(5), t = rt_config::take_rtci(1);
  const int a = storage::take_storf(1);  // the angle
  const double mag = rt_config::rtcf(k), ramp = rt_config::rtcf(k + 1);
  const double slope = rt_config::rtcf(k + 2), w = rt_config::rtcf(k + 3);
  const double phase = rt_config::rtcf(k + 4);
  const int type = rt_config::rtci(t);
  double theta = storage::storf(a);
  if (e_s1::timezero) {
    branches::defrdbr(br, ss) = true;
    branches::geq(br, ss) = 0.0;
    harmimp_add(9, br, 0, ss);
    theta = phase - w * e_s1::delt;
  }
  double i = mag;
  if (e_s1::time < ramp) i = slope * e_s1::time;
  if (type == 1) {
    theta += w * e_s1::delt;
    if (theta > kTwoPi) theta -= kTwoPi;
    storage::storf(a) = theta;
    i *= std::sin(theta);
  }
  branches::ccbr(br, ss) = i;
  if (e_s1::timezero) branches::ccbrd(br, ss) = i;
}

void current_source2_cfg(int br, int ss) {
  branches::defrdbr(br, ss) = true;
  branches::geq(br, ss) = 0.0;
  harmimp_add(9, br, 0, ss);
}

void current_source2_exe(int br, int ss, double g, double i) {
  branches::ccbr(br, ss) = i;
  if (std::abs(g - branches::geq(br, ss)) > 1e-32) {
    branches::geq(br, ss) = g;
    setmxinv(ss, branches::ief(br, ss), branches::iet(br, ss));
  }
}

void source3r1_cfg(int form, int second, double z1a, double z1b, double z2a, double z2b, double f,
                   double& r1, double& l1, double& r2p, double& l2p) {
  const char* error = nullptr;
  if (form != 1 ? (z1a <= 1e-20 && z1b <= 1e-20) : z1a <= 1e-20)
    error = "Positive sequence impedance too small";
  else if (f <= 1e-20)
    error = "Frequency too small";
  if (error) {
    korva_message(e_warn::comp_id1, e_warn::comp_id2, 2, 1, error);
    korva_quit("SOURCE3R", 0);
  }
  const double w = kTwoPi * f;
  r2p = l2p = 0.0;
  if (form != 1) {
    r1 = z1a;
    l1 = z1b / w;
    if (second == 1) {
      r2p = z2a <= 1e-10 ? 1e10 : z2a + z2b * z2b / z2a;
      l2p = z2b <= 1e-10 ? 1e10 : (z2a * z2a + z2b * z2b) / (z2b * w);
    }
    return;
  }
  if (z1b <= 0.0) {
    r1 = z1a;
    l1 = 0.0;
  } else if (z1b >= 90.0) {
    r1 = 0.0;
    l1 = z1a / w;
  } else {
    r1 = z1a * std::cos(z1b * kDeg);
    l1 = z1a * std::sin(z1b * kDeg) / w;
  }
  if (second == 1) {
    if (z2b <= 0.0) {
      r2p = z2a;
      l2p = 0.0;
    } else if (z2b >= 90.0) {
      r2p = 0.0;
      l2p = z2a / w;
    } else {
      r2p = z2a / std::cos(z2b * kDeg);
      l2p = z2a / std::sin(z2b * kDeg) / w;
    }
  }
}

void ser2par(double r, double x, double& rp, double& xp) {
  const double d = r * r + x * x;
  if (d > 1e-6) {
    rp = std::abs(r) > 1e-6 ? d / r : 1e6;
    xp = std::abs(x) > 1e-6 ? d / x : 1e6;
  } else {
    rp = xp = 0.0;
  }
}

void par2ser(double rp, double xp, double& r, double& x) {
  const double k = (rp > 1e-6 && xp > 1e-6) ? rp * xp / (rp * rp + xp * xp) : 0.0;
  r = xp * k;
  x = rp * k;
}

void harmimp_add(int kind, int col1, int col2, int ss, std::initializer_list<double> values) {
  if (harmimp::harm_num >= harmimp::maxharm) return;
  const int n = ++harmimp::harm_num;
  harmimp::harm_node[n] = {};
  harmimp::harm_node[n][1] = col1;
  harmimp::harm_node[n][2] = col2;
  harmimp::harm_type[n] = kind;
  harmimp::harm_ss[n] = ss;
  harmimp::harm_var[n] = {};
  int k = 0;
  for (const double v : values) {
    if (++k > 5) break;
    harmimp::harm_var[n][k] = v;
  }
}
