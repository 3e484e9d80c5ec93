// On-line harmonic analysis: sampled FFT with anti-aliasing, frequency
// tracking, sequence components, distortion.
#include "controls/harmonics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "machines/dense_matrix.h"
#include "runctl/quit.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/e_warn.h"
#include "state/snpdat.h"
#include "state/storage.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeg = 57.29577951308232;
constexpr int kMaxSamples = 512;

// Butterworth denominator of order 6.
constexpr double kB[7] = {1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641,
                          7.464101615137755, 3.863703305156273, 1.0};

// Samples per period for NH harmonics; 0 when NH is not one of 7 .. 255.
int samples_for(int nh) {
  switch (nh) {
    case 7: case 15: case 31: case 63: case 127: case 255:
      return 2 * nh + 2;
    default:
      return 0;
  }
}

[[noreturn]] void bad_harmonic_count() {
  kv::component_error(
      "ON_LINE_FFT",
      {"Number of harmonics in On-Line Frequency Scanner must be 7, 15, 31, 63, 127 or 255"});
}

// Twiddle factors W^k = exp(-j 2π k / 512), k = 0..255; W_N^k is entry
// k * 512 / N. Constant data, computed once.
const std::array<cplx, kMaxSamples / 2>& twiddles() {
  static const auto table = [] {
    std::array<cplx, kMaxSamples / 2> w;
    for (int k = 0; k < kMaxSamples / 2; ++k) {
      const double a = kTwoPi * k / kMaxSamples;
      w[k] = {std::cos(a), -std::sin(a)};
    }
    return w;
  }();
  return table;
}

// Rounded to `digits` significant digits, as the tables are written.
double rounded(double x, int digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*e", digits - 1, x);
  return std::strtod(text, nullptr);
}

struct ZftnTables {
  std::array<double, 256> gain{}, phase{};  // index j = 1..255
};

const ZftnTables& zftn_tables() {
  static const ZftnTables t = [] {
    ZftnTables z;
    double previous = 0.0, turns = 0.0;
    for (int j = 1; j <= 255; ++j) {
      const double w = j / 216.0;
      cplx b = 0.0, jw_k = 1.0;
      for (double a : kB) {
        b += a * jw_k;
        jw_k *= cplx(0.0, w);
      }
      // Gains to 15 significant digits (G(1) .. G(14) exactly 1); phases
      // as written in E format with 15 decimals.
      const double w3 = w * w * w, w6 = w3 * w3;
      z.gain[j] = rounded(std::sqrt(1.0 + w6 * w6), 15);
      // Continuous phase from 0 at Ω = 0: one more turn at each wrap.
      const double raw = std::arg(b);
      if (raw < previous - kPi) turns += kTwoPi;
      previous = raw;
      z.phase[j] = rounded(raw + turns, 16);
    }
    return z;
  }();
  return t;
}

double phase_in_form(double a, int form) {
  switch (form) {
    case 1:
      return a * kDeg;
    case 2:
      a += 1.570796326794896;
      return a > kPi ? a - kTwoPi : a;
    case 3:
      a = a * kDeg + 90.0;
      return a > 180.0 ? a - 360.0 : a;
    default:
      return a;
  }
}

// Symmetrical components of three phasors with the operator a.
struct Sequences {
  cplx v1, v2, v0;
};

// m (cos a + j sin a), for any sign of m.
cplx phasor(double m, double a) { return {m * std::cos(a), m * std::sin(a)}; }

Sequences sequences(cplx va, cplx vb, cplx vc, cplx a) {
  const cplx a2 = a * a;
  return {va + a * vb + a2 * vc, va + a2 * vb + a * vc, va + vb + vc};
}

}  // namespace

void ftcaln(const double* x, int nh, double* mag, double* phase, double& dc) {
  const int n = samples_for(nh);
  if (n == 0) bad_harmonic_count();
  // Stockham radix-2 on two work arrays, natural order without reordering.
  // Real and imaginary parts apart and left uninitialised: only the first
  // N values of each are ever read, after they are written.
  struct Work {
    double re[kMaxSamples], im[kMaxSamples];
  };
  Work work_a, work_b;
  Work* u = &work_a;
  Work* v = &work_b;
  for (int k = 0; k < n; ++k) {
    u->re[k] = x[k];
    u->im[k] = 0.0;
  }
  const auto& w = twiddles();
  for (int len = n, stride = 1; len > 1; len /= 2, stride *= 2) {
    const int half = len / 2, step = kMaxSamples / len;
    for (int p = 0; p < half; ++p) {
      const double wr = w[p * step].real(), wi = w[p * step].imag();
      for (int q = 0; q < stride; ++q) {
        const int i = q + stride * p, j = i + stride * half;
        const int o = q + stride * 2 * p;
        const double ar = u->re[i], ai = u->im[i], br = u->re[j], bi = u->im[j];
        v->re[o] = ar + br;
        v->im[o] = ai + bi;
        const double dr = ar - br, di = ai - bi;
        v->re[o + stride] = dr * wr - di * wi;
        v->im[o + stride] = dr * wi + di * wr;
      }
    }
    std::swap(u, v);
  }
  for (int h = 1; h <= nh; ++h) {
    // X(N - h) + conj(X(h)), and the angle of conj(X(N - h)).
    const double br = u->re[n - h], bi = u->im[n - h];
    const double sr = br + u->re[h], si = bi - u->im[h];
    mag[h - 1] = std::sqrt(sr * sr + si * si) / n;
    phase[h - 1] = std::sqrt(br * br + bi * bi) >= 1e-20 ? std::atan2(-bi, br) : 0.0;
  }
  const double x0r = u->re[0], x0i = u->im[0];
  const double x0 = std::sqrt(x0r * x0r + x0i * x0i);
  const double mr = x0r + u->re[n / 2], mi = x0i - u->im[n / 2];
  dc = x0 >= 1e-20 ? x0r * std::sqrt(mr * mr + mi * mi) / (n * x0) : 0.0;
}

namespace {

// The anti-aliasing filter's discrete matrices for the half step h: phi
// (by columns) and the input vector, the sixth column of P^-1 times h / A6.
// The input vector carries this design's h, so that every step until the
// next design is the trapezoidal rule of this one, unit gain at DC, however
// the cut-off moves below the redesign threshold. Apart from the filter's
// step, which runs on every call while this runs at a redesign only. With
// `column`, also that column alone (as builds before h / A6 kept it).
[[gnu::noinline]] void pfft49_design(double h, double a0, double a1, double a2, double a3,
                                     double a4, double a5, double a6, double* phi,
                                     double* gamma, double* column = nullptr) {
  const double c[6] = {a0 / a6, a1 / a6, a2 / a6, a3 / a6, a4 / a6, a5 / a6};
  double p[36] = {}, q[36] = {}, pinv[36], work[36];
  int lp[6], mp[6];
  for (int k = 0; k < 6; ++k) p[k * 6 + k] = q[k * 6 + k] = 1.0;
  for (int k = 0; k < 5; ++k) {  // C(k, k + 1) = 1
    p[(k + 1) * 6 + k] -= h;
    q[(k + 1) * 6 + k] += h;
  }
  for (int k = 0; k < 6; ++k) {  // C(6, k) = -c_k
    p[k * 6 + 5] += h * c[k];
    q[k * 6 + 5] -= h * c[k];
  }
  matinv(p, pinv, 6, 36, work, lp, mp);
  mymatmul(pinv, q, 6, 6, 6, phi, 1.0);
  const double input = h / a6;
  for (int i = 0; i < 6; ++i) gamma[i] = pinv[5 * 6 + i] * input;
  if (column != nullptr)
    for (int i = 0; i < 6; ++i) column[i] = pinv[5 * 6 + i];
}

}  // namespace

double pfft49(double x, double fc, double a0, double a1, double a2, double a3, double a4,
              double a5, double a6, int redesign) {
  const kv::Slots s = kv::model_slots(49);
  double* phi = s.data();       // slots 1..36, by columns
  double* gamma = phi + 36;     // slots 37..42
  double* state = phi + 42;     // slots 43..48
  if (e_s1::timezero || redesign != 0)
    pfft49_design(e_s1::delt * kTwoPi * fc * 0.5, a0, a1, a2, a3, a4, a5, a6, phi, gamma);
  const double u = x + s[49];
  double next[6];
  for (int i = 0; i < 6; ++i) {
    double sum = gamma[i] * u;
    for (int k = 0; k < 6; ++k) sum += phi[k * 6 + i] * state[k];
    next[i] = sum;
  }
  for (int i = 0; i < 6; ++i) state[i] = next[i];
  s[49] = x;
  return state[0];
}

double zftn_gain(int j) { return j >= 1 && j <= 255 ? zftn_tables().gain[j] : 1.0; }
double zftn_phase(int j) { return j >= 1 && j <= 255 ? zftn_tables().phase[j] : 0.0; }

void zftn(int nh, double* mag, double* phase) {
  if (nh < 1 || nh > 255) return;  // no harmonic falls on the tables
  const ZftnTables& t = zftn_tables();
  const int step = 256 / (nh + 1);
  for (int k = 1; k <= nh; ++k) {
    const int j = k * step;
    mag[k - 1] *= t.gain[j];
    const double a = phase[k - 1] + t.phase[j];
    phase[k - 1] = a > kPi ? a - kTwoPi : a;
  }
}

namespace {

// The filter's gain |B(jΩ)| and phase lag arg B(jΩ) at Ω = ratio j / 216,
// j = k (256 / (NH + 1)), for harmonics k = 1..NH: where they sit on a filter
// designed at 1 / ratio of the present cut-off. The lag is the angle of the
// product of B's three second-order factors 1 - Ω² + j d Ω, each of phase
// 0..π: below Ω = 1 it lies in 0..3π/2, above in 3π/2..3π.
void off_design_factors(int nh, double ratio, double* gain, double* lag) {
  constexpr double kDamping[3] = {0.5176380902050415, 1.4142135623730951, 1.9318516525781366};
  const int step = 256 / (nh + 1);
  for (int k = 1; k <= nh; ++k) {
    const double w = ratio * (k * step) / 216.0;
    const double w2 = w * w, w6 = w2 * w2 * w2;
    gain[k - 1] = std::sqrt(1.0 + w6 * w6);
    cplx b = 1.0;
    for (double d : kDamping) b *= cplx(1.0 - w2, d * w);
    const double a = std::atan2(b.imag(), b.real());
    lag[k - 1] = w < 1.0 && a >= 0.0 ? a : a + kTwoPi;
  }
}

// The factors of recent ratios, by the bits of (NH, ratio): the three
// analysers of a group share their ratio, which moves only when the tracked
// frequency does, once a period. A pure function of its key, so a kept
// result is the one the computation would give again; no model state.
struct OffDesignMemo {
  static constexpr int kSets = 32, kMaxNh = 31;  // larger NH: computed each time
  struct Entry {
    std::uint64_t ratio = 0;
    int nh = 0;  // 0: empty
    double gain[kMaxNh], lag[kMaxNh];
  };
  std::array<Entry, kSets> entries{};
};

// zftn for a filter designed at 1 / ratio of the present cut-off.
void zftn_off_design(int nh, double ratio, double* mag, double* phase) {
  static OffDesignMemo memo;
  double own_gain[255], own_lag[255];
  const double *gain = own_gain, *lag = own_lag;
  if (nh <= OffDesignMemo::kMaxNh) {
    std::uint64_t key;
    std::memcpy(&key, &ratio, sizeof key);
    const std::uint64_t h = (key ^ static_cast<std::uint64_t>(nh)) * 0x9e3779b97f4a7c15ull;
    OffDesignMemo::Entry& e = memo.entries[static_cast<std::size_t>(h >> 59)];
    if (e.nh != nh || e.ratio != key) {
      off_design_factors(nh, ratio, e.gain, e.lag);
      e.ratio = key;
      e.nh = nh;
    }
    gain = e.gain;
    lag = e.lag;
  } else {
    off_design_factors(nh, ratio, own_gain, own_lag);
  }
  for (int k = 0; k < nh; ++k) {
    mag[k] *= gain[k];
    const double a = phase[k] + lag[k];
    phase[k] = a > kPi ? a - kTwoPi : a;
  }
}

}  // namespace

void ftn180(int mag_form, int phase_form, int nh, int anti_alias, double /*fnom*/, double f,
            double x, int& pos, double* mag, double* phase, double& dc) {
  // Checked before NH sizes anything, on every call: a run from a snapshot
  // has no time-zero step.
  const int n = samples_for(nh);
  if (n == 0) bad_harmonic_count();
  const kv::Slots cut = kv::storf_slots(1);  // the cut-off at which the harmonics read on-design
  double xf = x, fc = 0.0;
  if (anti_alias == 1) {
    if (e_s1::firststep) pfft49_restored(cut[1]);
    fc = 0.84375 * (nh + 1) * f;
    // Against the slot (the last design's cut-off, or the one an earlier
    // build's snapshot read at), so that a slow drift redesigns once it has
    // moved by the threshold however little it moves from call to call.
    const int redesign = std::fabs(fc - cut[1]) > 0.5 ? 1 : 0;
    if (e_s1::timezero || redesign != 0) cut[1] = fc;
    xf = pfft49(x, fc, kB[0], kB[1], kB[2], kB[3], kB[4], kB[5], kB[6], redesign);
  } else {
    kv::model_slots(49);
  }
  const kv::Slots s = kv::model_slots(2 * n + 2);
  double* buffer = s.data() + 3;  // position p in slot p + 3
  double* mags = s.data() + n + 3;
  double* phases = mags + nh;
  const double ts = 1.0 / (n * f);
  if (e_s1::timezero) {
    s[1] = ts;
    s[2] = 1.0;
  }
  const double t = e_s1::time, dt = e_s1::delt;
  if (t >= s[1]) {
    if (dt > ts)
      kv::component_error("ON_LINE_FFT",
                          {"Sampling rate is too high for calculation time step.",
                           " Reduce time step in Project Settings or Reduce ",
                           "Number of Harmonics in On-Line Frequency Scanner."});
    const double fraction = (s[1] - t + dt) / dt;
    // The position that follows the last one written, wrapping N to 1.
    const int last = kv::nint(s[2]) % n;
    const int p = (last < 0 ? last + n : last) + 1;
    buffer[p - 1] = s[3] + (xf - s[3]) * fraction;
    ftcaln(buffer, nh, mag, phase, dc);
    // Compensated where the harmonics sit relative to the slot's cut-off;
    // at that cut-off itself, from the tables.
    if (anti_alias == 1) {
      if (fc == cut[1])
        zftn(nh, mag, phase);
      else
        zftn_off_design(nh, fc / cut[1], mag, phase);
    }
    for (int k = 0; k < nh; ++k) {
      if (mag_form == 0) mag[k] *= 0.707106781186548;
      phase[k] = phase_in_form(phase[k], phase_form);
      mags[k] = mag[k];
      phases[k] = phase[k];
    }
    s[2 * n + 2] = dc;
    s[1] += ts;
    s[2] = p;
    pos = p;
  } else {
    // The held values, in blocks: the caller's arrays lie apart from the
    // model store.
    std::memcpy(mag, mags, sizeof(double) * static_cast<std::size_t>(nh));
    std::memcpy(phase, phases, sizeof(double) * static_cast<std::size_t>(nh));
    dc = s[2 * n + 2];
    pos = 0;
  }
  s[3] = xf;
}

void ftrac2(int pos, int unit, const double* phases, double fnom, double& f) {
  const kv::Slots s = kv::model_slots(2);
  if (e_s1::timezero) s[1] = fnom;
  if (pos == 1) {
    const double fr = s[1];
    const double phase = phases[0];
    if (e_s1::time >= 2.0 / fr) {
      const bool radians = unit == 0 || unit == 2;
      const double half = radians ? kPi : 180.0;
      const double k = radians ? 0.159154943091895 : 0.002777777777778;
      double d = phase - s[2];
      if (d > half) {
        d -= 2.0 * half;
      } else if (d < -half) {
        d += 2.0 * half;
      }
      s[1] = fr * (k * d + 1.0);
    }
    s[2] = phase;
  }
  f = s[1];
}

void ftseqn(int nh, int phase_form, double* ma, double* mb, double* mc, double* aa, double* ab,
            double* ac) {
  const cplx a(-0.5, 0.8660254037844385);
  for (int k = 0; k < nh; ++k) {
    const Sequences q =
        sequences(phasor(ma[k], aa[k]), phasor(mb[k], ab[k]), phasor(mc[k], ac[k]), a);
    const cplx* v[3] = {&q.v1, &q.v2, &q.v0};
    double* m[3] = {ma, mb, mc};
    double* ang[3] = {aa, ab, ac};
    for (int i = 0; i < 3; ++i) {
      const double r = std::abs(*v[i]);
      m[i][k] = r * 0.333333333333333;
      const double angle = r < 1e-20 ? 0.0 : std::atan2(v[i]->imag(), v[i]->real());
      ang[i][k] = phase_in_form(angle, phase_form);
    }
  }
}

namespace {

// The sequence components of one set of phasors, as seqfilter gives them.
struct SeqResult {
  double m1, m2, m0, a1, a2, a0;
};

SeqResult sequence_components(const double (&in)[6], int in_unit, int out_unit) {
  double aa = in[3], ab = in[4], ac = in[5];
  if (in_unit != 0) {
    aa *= 0.017453292519943;
    ab *= 0.017453292519943;
    ac *= 0.017453292519943;
  }
  const Sequences q = sequences(phasor(in[0], aa), phasor(in[1], ab), phasor(in[2], ac),
                                cplx(-0.4999999999999994, 0.8660254037844389));
  SeqResult r;
  r.m1 = std::abs(q.v1) * 0.333333333333333;
  r.m2 = std::abs(q.v2) * 0.333333333333333;
  r.m0 = std::abs(q.v0) * 0.333333333333333;
  const double scale = out_unit == 1 ? kDeg : 1.0;
  r.a1 = std::atan2(q.v1.imag(), q.v1.real()) * scale;
  r.a2 = std::atan2(q.v2.imag(), q.v2.real()) * scale;
  r.a0 = std::atan2(q.v0.imag(), q.v0.real()) * scale;
  return r;
}

// The analysers feeding a sequence filter hold their phasors between
// samples, so most calls repeat one of the last few. Results of recent
// calls are kept by the bits of their arguments: a pure function of them,
// so a kept result is exactly the one the trigonometry would give again.
// It holds no model state (nothing to save, restore or reset with a run).
struct SeqMemo {
  static constexpr int kSets = 128;  // of two entries, the older one replaced
  struct Entry {
    std::uint64_t key[6];
    int in_unit, out_unit;
    bool used;
    SeqResult result;
  };
  std::array<Entry, 2 * kSets> entries{};
  std::array<unsigned char, kSets> older{};
};

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

}  // namespace

void seqfilter(double ma, double mb, double mc, double aa, double ab, double ac, double& m1,
               double& m2, double& m0, double& a1, double& a2, double& a0, int in_unit,
               int out_unit) {
  static SeqMemo memo;
  const double in[6] = {ma, mb, mc, aa, ab, ac};
  std::uint64_t key[6];
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ static_cast<std::uint64_t>(in_unit * 2 + out_unit);
  for (int i = 0; i < 6; ++i) {
    key[i] = bits(in[i]);
    h = (h ^ key[i]) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  const std::size_t set = static_cast<std::size_t>(h % SeqMemo::kSets);
  auto holds = [&](const SeqMemo::Entry& e) {
    bool same = e.used && e.in_unit == in_unit && e.out_unit == out_unit;
    for (int i = 0; i < 6; ++i) same = same && e.key[i] == key[i];
    return same;
  };
  std::size_t way = 0;
  if (!holds(memo.entries[2 * set])) {
    if (holds(memo.entries[2 * set + 1])) {
      way = 1;
    } else {
      way = memo.older[set];
      SeqMemo::Entry& e = memo.entries[2 * set + way];
      e.result = sequence_components(in, in_unit, out_unit);
      std::memcpy(e.key, key, sizeof key);
      e.in_unit = in_unit;
      e.out_unit = out_unit;
      e.used = true;
    }
  }
  memo.older[set] = static_cast<unsigned char>(1 - way);
  const SeqMemo::Entry& e = memo.entries[2 * set + way];
  m1 = e.result.m1;
  m2 = e.result.m2;
  m0 = e.result.m0;
  a1 = e.result.a1;
  a2 = e.result.a2;
  a0 = e.result.a0;
}

double thdn(int n, int pct, const double* mag, double* rel) {
  if (n < 1 || std::fabs(mag[0]) < 1e-20) return 0.0;
  const double inv = 1.0 / mag[0];
  rel[0] = 1.0;
  double sum = 0.0;
  for (int k = 1; k < n; ++k) {
    rel[k] = mag[k] * inv;
    sum += rel[k] * rel[k];
  }
  double thd = std::sqrt(sum);
  if (pct > 0) {
    for (int k = 0; k < n; ++k) rel[k] *= 100.0;
    thd *= 100.0;
  }
  return thd;
}

// ---------------------------------------------------------------------------
// A run from a snapshot of an earlier layout. Builds before the layout mark
// kept the filter's input vector with its design's h / A6 or, earlier
// still, without it; they wrote reals with 16 significant digits. The
// stored design tells what the filter was: the transition matrix depends on
// the design's h alone, so a cut-off whose design, written as those builds
// wrote it, reads back as the stored matrix and the input vector in one of
// the two meanings is one the filter was designed at, to the digits the
// file holds.
//
// Their component slot held the previous call's cut-off, at which they
// read the harmonics from the tables however long ago the filter had been
// designed. That is what the slot means in this build too (the cut-off at
// which the harmonics read on-design), so it is kept: the run goes on
// reading them as the build that wrote the file did, and a cut-off that
// moves on from there is compensated, and redesigned, from that value.

namespace {

enum class Stored { none, this_build, without_step };

// A value of a design as a file of an earlier build holds it: exactly, or
// rounded to 16 significant digits.
bool as_written(double design, double stored) {
  return stored == design || stored == rounded(design, 16);
}

struct Design {
  Stored how = Stored::none;
  double phi[36] = {}, gamma[6] = {};
};

// The design at cut-off fc, and how the filter's slots s[0..48] hold it.
Design design_at(const double* s, double fc) {
  Design d;
  const double h = e_s1::delt * kTwoPi * fc * 0.5;  // as pfft49 takes it
  double column[6];
  pfft49_design(h, kB[0], kB[1], kB[2], kB[3], kB[4], kB[5], kB[6], d.phi, d.gamma, column);
  for (int k = 0; k < 36; ++k)
    if (!as_written(d.phi[k], s[k])) return d;
  bool this_build = true, without_step = true;
  for (int i = 0; i < 6; ++i) {
    this_build = this_build && as_written(d.gamma[i], s[36 + i]);
    without_step = without_step && as_written(column[i], s[36 + i]);
  }
  d.how = this_build ? Stored::this_build : without_step ? Stored::without_step : Stored::none;
  return d;
}

// The design the slots hold: the one at the stored cut-off when it fits,
// else the middle one of those that fit near the cut-off the transition
// matrix gives ((I - hC) phi = I + hC, row 1 of column 2); none when no
// design fits, or designs of both meanings do.
Design stored_design(const double* s, double cut) {
  Design at_cut = design_at(s, cut);
  if (at_cut.how != Stored::none) return at_cut;
  const double h = s[6] / (s[7] + 1.0);
  const double centre = 2.0 * h / (e_s1::delt * kTwoPi);
  if (!std::isfinite(centre) || !(centre > 0.0)) return {};
  constexpr int kReach = 512;  // cut-offs each way from the estimate
  double low = 0.0, high = 0.0;
  Stored how = Stored::none;
  for (const double toward : {-INFINITY, INFINITY}) {
    double fc = centre;
    for (int k = 0; k <= kReach; ++k, fc = std::nextafter(fc, toward)) {
      const Stored here = design_at(s, fc).how;
      if (here == Stored::none) continue;
      if (how != Stored::none && here != how) return {};
      if (how == Stored::none) low = high = fc;
      how = here;
      low = std::min(low, fc);
      high = std::max(high, fc);
    }
  }
  if (how == Stored::none) return {};
  const Design middle = design_at(s, low + 0.5 * (high - low));
  return middle.how == how ? middle : design_at(s, low);
}

[[noreturn]] void refuse_filter(int first_slot) {
  const int id1 = e_warn::comp_id1, id2 = e_warn::comp_id2;
  korva_message(id1, id2, 2, 3,
                "Snapshot written by an earlier build: an on-line frequency scanner's");
  korva_message(id1, id2, 2, 0,
                "anti-aliasing filter (e_s2::stor(" + std::to_string(first_slot) + ".." +
                    std::to_string(first_slot + 48) + ")) cannot be restored.");
  korva_message(id1, id2, 2, -1,
                "Run the case again from time zero with this build and take a new snapshot.");
  korva_quit("READSNP", 0);
}

}  // namespace

void pfft49_restored(double cut) {
  if (!e_s1::firststep || e_s1::timezero || snpdat::layout >= 1) return;
  const int first = e_s2::nexc + 1;
  if (first + 48 > static_cast<int>(e_s2::stor.size())) return;  // pfft49 reports the store
  double* s = e_s2::stor.data() + e_s2::nexc;
  const Design d = stored_design(s, cut);
  if (d.how == Stored::none) refuse_filter(first);
  std::memcpy(s, d.phi, sizeof d.phi);
  std::memcpy(s + 36, d.gamma, sizeof d.gamma);
}
