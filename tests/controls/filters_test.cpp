// Filter design and transfer-function blocks.
#include "controls/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "caseinput/case_files.h"
#include "state/snpdat.h"
#include "state/storage.h"
#include "support/block_driver.h"

namespace {

using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;
using cplx = std::complex<double>;
using testsupport::BlockDriver;

constexpr double kPi = 3.141592653589793;
constexpr double kDt = 50e-6;

// |num(s) / den(s)| at s = j w, ascending coefficients.
double gain(const double* num, const double* den, double w) {
  cplx n = 0.0, d = 0.0, s = 1.0;
  for (int k = 0; k < 11; ++k) {
    n += num[k] * s;
    d += den[k] * s;
    s *= cplx(0.0, w);
  }
  return std::abs(n / d);
}

struct Design {
  double den[11], num[11];
};

Design design(int n, double ripple, double f, double q, int characteristic, int type) {
  Design d;
  chlpfn(n, ripple, 2 * kPi * f, q, characteristic, type, d.den, d.num);
  return d;
}

// Amplitude and phase (degrees) of the fundamental of y over its last
// `periods` periods of frequency f (steps of kDt, whole periods).
std::pair<double, double> fundamental(const std::vector<double>& y, double f, int steps) {
  double a = 0.0, b = 0.0;
  const int first = static_cast<int>(y.size()) - steps;
  for (int k = first; k < static_cast<int>(y.size()); ++k) {
    const double wt = 2 * kPi * f * k * kDt;
    a += y[k] * std::sin(wt);
    b += y[k] * std::cos(wt);
  }
  a *= 2.0 / steps;
  b *= 2.0 / steps;
  return {std::hypot(a, b), std::atan2(b, a) * 180.0 / kPi};
}

}  // namespace

TEST(Chlpfn, ButterworthLowPassIsThreeDecibelsDownAtFForEveryOrder) {
  for (int n = 1; n <= 10; ++n) {
    const Design d = design(n, 0.0, 50.0, 0.0, 1, 1);
    EXPECT_NEAR(gain(d.num, d.den, 2 * kPi * 50.0), std::sqrt(0.5), 1e-9) << n;
    EXPECT_NEAR(gain(d.num, d.den, 0.0), 1.0, 1e-12) << n;
  }
  // The high-pass mirrors it.
  const Design h = design(3, 0.0, 50.0, 0.0, 1, 2);
  EXPECT_NEAR(gain(h.num, h.den, 2 * kPi * 50.0), std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(gain(h.num, h.den, 2 * kPi * 5e5), 1.0, 1e-9);
}

TEST(Chlpfn, ChebyshevBandPassAndBandStopGains) {
  const double w = 2 * kPi * 60.0;
  const Design c2 = design(2, 1.0, 60.0, 0.0, 2, 1);
  EXPECT_NEAR(gain(c2.num, c2.den, 0.0), 0.8912509, 1e-7);
  EXPECT_NEAR(gain(c2.num, c2.den, w), 0.7071068, 1e-7);
  const Design c3 = design(3, 0.5, 60.0, 0.0, 2, 1);
  EXPECT_NEAR(gain(c3.num, c3.den, 0.0), 1.0, 1e-12);  // odd order: 1 at DC
  for (int n : {2, 4}) {
    const Design bp = design(n, 0.0, 60.0, 2.0, 1, 3);
    EXPECT_NEAR(gain(bp.num, bp.den, w), 1.0, 1e-9) << n;
    EXPECT_LT(gain(bp.num, bp.den, w * 4), 0.2) << n;
  }
  const Design bs = design(4, 0.0, 60.0, 2.0, 1, 4);
  EXPECT_NEAR(gain(bs.num, bs.den, 0.0), 1.0, 1e-12);
  EXPECT_NEAR(gain(bs.num, bs.den, w), 0.0, 1e-9);
}

TEST(Polynomials, ProductsOfFactors) {
  const cplx roots[] = {{-1, 2}, {-1, -2}, {-3, 0}};
  double c[11];
  polycn(roots, 3, c);  // (s^2 + 2 s + 5)(s + 3)
  const double want[] = {15, 11, 5, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 11; ++k) EXPECT_NEAR(c[k], want[k], 1e-14) << k;
  const cplx a[] = {1.0, 2.0}, b[] = {0.0, 1.0}, q[] = {4.0, 3.0};
  polyqn(a, b, q, 2, c);  // (s^2 + 4)(2 s^2 + s + 3)
  const double wq[] = {12, 4, 11, 1, 2, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 11; ++k) EXPECT_NEAR(c[k], wq[k], 1e-14) << k;
  double num[] = {1, 2, 0}, den[] = {3, 4, 5};
  cscaln(2, 2.0, 2, num, den);  // s -> 2 / s, times s^2
  EXPECT_EQ(std::vector<double>(num, num + 3), (std::vector<double>{0, 4, 1}));
  EXPECT_EQ(std::vector<double>(den, den + 3), (std::vector<double>{20, 8, 3}));
}

TEST(Tfnn35, InputFormOneIsTheBilinearTransform) {
  const double num[11] = {0, 2000}, den[11] = {98596.0, 0.314, 1.0}, x0[10] = {};
  const int n = 2, steps = 2000;
  // H(z) from s = K (z - 1) / (z + 1): each a_k s^k gives a_k K^k (z-1)^k (z+1)^(n-k).
  const double kk = 2.0 / kDt;
  auto substitute = [&](const double* a) {
    std::vector<double> p(n + 1, 0.0);  // descending powers of z
    for (int k = 0; k <= n; ++k) {
      std::vector<double> t{a[k] * std::pow(kk, k)};
      for (int m = 0; m < n; ++m) {
        const double r = m < k ? -1.0 : 1.0;  // (z - 1) k times, then (z + 1)
        std::vector<double> u(t.size() + 1, 0.0);
        for (size_t i = 0; i < t.size(); ++i) {
          u[i] += t[i];
          u[i + 1] += r * t[i];
        }
        t = u;
      }
      for (int i = 0; i <= n; ++i) p[i] += t[i];
    }
    return p;
  };
  const auto bz = substitute(num), az = substitute(den);
  std::vector<double> x(steps + 1), ref(steps + 1);
  for (int k = 0; k <= steps; ++k) {
    x[k] = k == 0 ? 0.0 : 1.0;
    double acc = 0.0;
    for (int i = 0; i <= n; ++i) {
      if (k - i < 0) continue;
      acc += bz[i] * x[k - i];
      if (i > 0) acc -= az[i] * ref[k - i];
    }
    ref[k] = acc / az[0];
  }
  double peak = 0.0;
  for (double v : ref) peak = std::max(peak, std::fabs(v));
  BlockDriver drv(kDt);
  std::vector<double> y;
  drv.dsdyn = [&] {
    double out = 0.0;
    tfnn35(n, num, den, x0, 1, 1.0, x[ctrl::iii], out);
    y.push_back(out);
  };
  drv.new_run(steps);
  drv.finish();
  for (int k = 0; k <= steps; ++k) ASSERT_NEAR(y[k], ref[k], 1e-9 * peak) << k;
  EXPECT_EQ(drv.first_use(), (testsupport::StoreUse{.stor = 56, .storf = 10}));
}

TEST(Tfnn35, CharacteristicFrequencyScalesTheVariable) {
  // 1 / (1 + s / wc) with wc = 100 is realp2's lag of 10 ms; form 1, a step.
  const double num[11] = {1}, den[11] = {1, 1}, x0[10] = {};
  const auto y = testsupport::block_outputs(kDt, 400, [&] {
    double out = 0.0;
    tfnn35(1, num, den, x0, 1, 100.0, ctrl::iii == 0 ? 0.0 : 1.0, out);
    return out;
  });
  // Bilinear lag: the error 1 / (1 + b) after the first step (the input
  // averaged with the 0 before it) shrinks by (1 - b) / (1 + b) each step.
  const double b = kDt * 0.5 * 100.0, r = (1 - b) / (1 + b);
  EXPECT_NEAR(y[400], 1.0 - (1.0 - b / (1 + b)) * std::pow(r, 399), 1e-12);
}

TEST(Filn15, FirstOrderLowPassIsFortyFiveDegreesLateAtItsCorner) {
  const int steps = 20000, last = 10000;  // 0.5 s: three whole periods of 6 Hz
  const auto y = testsupport::block_outputs(kDt, steps - 1, [] {
    double out = 0.0;
    filn15(1, 6.0, 0.0, 0.0, 1, 1, 1, std::sin(2 * kPi * 6.0 * e_s1::time), out);
    return out;
  });
  const auto [amp, phase] = fundamental(y, 6.0, last);
  EXPECT_NEAR(amp, 0.70711, 1e-4);
  EXPECT_NEAR(phase, -45.0, 0.01);
}

// Orders up to 10 at power-system and switching frequencies, whose leading
// coefficient after the scaling to s lies below 1e-20 (a design at w rad/s
// carries w^-N there): each runs, and with input form 1 its steady state at
// a few frequencies is H(s) at the bilinear transform's s = j (2 / dt)
// tan(w dt / 2).
TEST(FilterDesigns, HighOrdersWithTinyLeadingCoefficientsFollowTheirTransferFunctions) {
  // Butterworth prototype 1 / prod(S - p_i), S the normalised variable.
  auto butterworth = [](int n, cplx S) {
    cplx d = 1.0;
    for (int i = 1; i <= n; ++i) d *= S - std::polar(1.0, ((i - 0.5) / n + 0.5) * kPi);
    return 1.0 / d;
  };
  auto low_pass = [&](int n, double f) {
    return [=](cplx s) { return butterworth(n, s / (2 * kPi * f)); };
  };
  const double binomial10[11] = {1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1};
  const double binomial6[11] = {1, 6, 15, 20, 15, 6, 1}, cube[11] = {0, 0, 0, 1}, one[11] = {1};
  const double x0[10] = {};
  struct Case {
    const char* what;
    double lead;           // leading coefficient in s
    int steps, period, window;  // base frequency 1 / (period dt)
    std::vector<int> harmonics;
    std::function<double(double)> block;
    std::function<cplx(cplx)> h;
  };
  const double w100 = 2 * kPi * 100.0, w3k = 2 * kPi * 3000.0;
  const Case cases[] = {
      {"Butterworth low-pass, order 7 at 528.2 Hz", design(7, 0, 528.2, 0, 1, 1).den[7], 2000, 80,
       800, {1, 2, 4},
       [](double x) { double y; filn15(7, 528.2, 0, 0, 1, 1, 1, x, y); return y; },
       low_pass(7, 528.2)},
      {"Butterworth low-pass, order 10 at 50 Hz", design(10, 0, 50.0, 0, 1, 1).den[10], 16000, 800,
       1600, {1, 2, 4},
       [](double x) { double y; filn15(10, 50.0, 0, 0, 1, 1, 1, x, y); return y; },
       low_pass(10, 50.0)},
      {"Butterworth low-pass, order 4 at 20 kHz", design(4, 0, 2e4, 0, 1, 1).den[4], 400, 40, 200,
       {2, 5, 10},
       [](double x) { double y; filn15(4, 2e4, 0, 0, 1, 1, 1, x, y); return y; },
       low_pass(4, 2e4)},
      {"Butterworth band-pass, order 10 at 2 kHz, Q 1", design(10, 0, 2000.0, 1.0, 1, 3).den[10],
       2000, 40, 400, {2, 4, 8},
       [](double x) { double y; filn15(10, 2000.0, 1.0, 0, 1, 3, 1, x, y); return y; },
       [&](cplx s) {
         const double w0 = 2 * kPi * 2000.0;
         return butterworth(5, s / w0 + w0 / s);
       }},
      {"transfer function 1 / (1 + s/wc)^10, wc = 2 pi 100", std::pow(w100, -10), 4000, 400, 800,
       {1, 2, 4},
       [&](double x) { double y; tfnn35(10, one, binomial10, x0, 1, w100, x, y); return y; },
       [&](cplx s) { return 1.0 / std::pow(1.0 + s / w100, 10); }},
      {"transfer function (s/wc)^3 / (1 + s/wc)^6, wc = 2 pi 3000", std::pow(w3k, -6), 800, 40,
       400, {2, 6, 12},
       [&](double x) { double y; tfnn35(6, cube, binomial6, x0, 1, w3k, x, y); return y; },
       [&](cplx s) { return std::pow(s / w3k, 3) / std::pow(1.0 + s / w3k, 6); }},
  };
  for (const Case& c : cases) {
    EXPECT_LT(std::fabs(c.lead), 1e-20) << c.what;
    const auto y = testsupport::block_outputs(kDt, c.steps, [&] {
      double x = 0.0;
      for (int m : c.harmonics) x += std::cos(2 * kPi * m * ctrl::iii / c.period);
      return c.block(x);
    });
    for (int m : c.harmonics) {
      cplx got = 0.0;
      for (int k = c.steps + 1 - c.window; k <= c.steps; ++k)
        got += y[k] * std::polar(1.0, -2 * kPi * m * k / c.period);
      got *= 2.0 / c.window;
      const cplx s(0.0, 2.0 / kDt * std::tan(kPi * m / c.period));
      EXPECT_LT(std::abs(got - c.h(s)), 1e-9)
          << c.what << ", " << m / (c.period * kDt) << " Hz: " << got << " for " << c.h(s);
    }
  }
}

// Designs whose leading coefficient in s was at least 1e-20 run as they
// always have: outputs at steps 1, 10, 500 and 2000, taken from the engine
// before smaller leading coefficients were judged against the others.
TEST(FilterDesigns, DesignsThatRanBeforeGiveTheSameOutputsToTheBit) {
  const double rnum[11] = {0, 2000}, rden[11] = {98596.0, 0.314, 1.0}, x0[10] = {};
  const double lnum[11] = {1}, lden[11] = {1, 2, 2, 1};
  auto x = [] {
    const double t = e_s1::time;
    return std::sin(2 * kPi * 180.0 * t) + 0.3 * std::cos(2 * kPi * 1100.0 * t) + 0.1;
  };
  struct Case {
    const char* what;
    std::function<double()> call;
    double want[4];
  };
  const Case cases[] = {
      {"Butterworth low-pass, order 5 at 528.2 Hz, form 0",
       [&] { double y; filn15(5, 528.2, 0, 0, 1, 1, 0, x(), y); return y; },
       {0x1.81d95e5fcd6ddp-16, 0x1.8c26b2e7f9143p-6, 0x1.f61fd69e44d82p-1, -0x1.8fb97037debebp-1}},
      {"Butterworth low-pass, order 10 at 6 Hz, form 1",
       [&] { double y; filn15(10, 6.0, 0, 0, 1, 1, 1, x(), y); return y; },
       {-0x1.202e2f05babcap-78, -0x1.202b018cf6117p-67, 0x1.3507dc25be947p-25,
        0x1.3567ab2bbe4efp-9}},
      {"Chebyshev band-pass, order 4 at 60 Hz, form 0",
       [&] { double y; filn15(4, 60.0, 2.0, 0.5, 2, 3, 0, x(), y); return y; },
       {0x1.c115d36aeb0c5p-15, 0x1.7c4b6c1919996p-10, -0x1.9d474adf55cb3p-5,
        -0x1.539c07e25fe85p-8}},
      {"resonator 2000 s / (s^2 + 0.314 s + 98596), form 1",
       [&] { double y; tfnn35(2, rnum, rden, x0, 1, 1.0, x(), y); return y; },
       {0x1.fb53c4c3069d9p-5, 0x1.777ec57ac2db8p-2, 0x1.46c16c78588e3p+1, -0x1.53783058f33bdp-6}},
      {"third-order Butterworth at wc = 1e6 (leading coefficient 1e-18), form 0",
       [&] { double y; tfnn35(3, lnum, lden, x0, 0, 1e6, x(), y); return y; },
       {0x1.8472122397f1ap-3, 0x1.654f2e2b27bdap-2, -0x1.d0531da1374bap-3, 0x1.b4f65b9fb9881p-2}},
  };
  for (const Case& c : cases) {
    const auto y = testsupport::block_outputs(kDt, 2000, c.call);
    const int at[4] = {1, 10, 500, 2000};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(y[at[i]], c.want[i]) << c.what << ", step " << at[i];
  }
}

namespace {

using ld = long double;
using cld = std::complex<long double>;

// Ascending coefficients at x, in extended precision.
cld polynomial(const double* c, int n, cld x) {
  cld v = 0.0L;
  for (int k = n; k >= 0; --k) v = v * x + static_cast<ld>(c[k]);
  return v;
}

// The steady response to the input e^(j theta k), with input form 1, of the
// step that tfdn10 of order n keeps in storf from slot 1: the sum of
// (phi / z)^k gamma (1 + 1/z) / 2 over 2^64 steps, by doubling in extended
// precision, plus D. It is what the stored numbers do, however they were
// found.
cld realised_response(int n, double theta) {
  const cld z = std::polar(1.0L, static_cast<ld>(theta));
  std::vector<cld> p(n * n), q(n * n), sum(n), next(n);
  for (int k = 0; k < n * n; ++k) p[k] = static_cast<ld>(storage::storf(k + 1)) / z;  // by columns
  for (int i = 0; i < n; ++i) sum[i] = storage::storf(n * n + i + 1);
  for (int round = 0; round < 64; ++round) {
    for (int i = 0; i < n; ++i) {
      cld v = sum[i];
      for (int c = 0; c < n; ++c) v += p[c * n + i] * sum[c];
      next[i] = v;
    }
    for (int c = 0; c < n; ++c)
      for (int i = 0; i < n; ++i) {
        cld v = 0.0L;
        for (int k = 0; k < n; ++k) v += p[k * n + i] * p[c * n + k];
        q[c * n + i] = v;
      }
    sum.swap(next);
    p.swap(q);
  }
  return sum[0] * (1.0L + 1.0L / z) / 2.0L + static_cast<ld>(storage::storf(n * n + 2 * n + 1));
}

}  // namespace

// Designs of order 8 to 10 whose poles lie within 1e-4 or 1e-5 of the
// step's frequency of z = 1 (w dt), or at f0 dt = 4e-4 (order 8), which the
// companion form missed by 3e-6 to 4 % of their gain: the step as stored
// follows the transfer function (the bilinear transform's, at DC and around
// the design frequency) to 1e-6 of its gain. Where poles lie so near z = 1
// that rounding the step's numbers to doubles moves the response by about
// 1e-6 (order 8 over 4, poles spread over 3.7 decades, wc dt 1.2e-8), the
// design runs, within that rounding. A design that no realisation in
// doubles can hold stops the run with what to change.
TEST(FilterDesigns, StiffDesignsFollowTheirTransferFunctionOrStopTheRun) {
  double s_den[11], s_num[11];
  chlpfn(10, 1.0, 1.0, 0.0, 2, 2, s_den, s_num);  // in S = s / wc
  const double x0[10] = {};
  const double r_num[11] = {92.333079173662568, 559.22764777701798, 318.44321944951884,
                            120.45299266435792, 3.2531908815375763};
  const double r_den[11] = {0.00025318229995775478, 0.022213431340854097, 1.8900052051072582,
                            58.788522281814743,     567.65454480179153,   219.60609207728177,
                            95.89750105998904,      17.757948419609207,   1.0};
  const double r_wc = 0.00043519564773234658;
  struct Case {
    const char* what;
    double dt, w;  // step, design frequency (rad/s)
    int n;
    std::function<double(double)> block;
    std::function<cld(cld)> h;
    double within = 1e-6;  // of the gain
  };
  auto designed = [](int n, double ripple, double f, double q, int characteristic, int type) {
    const Design d = design(n, ripple, f, q, characteristic, type);
    return [=](cld s) { return polynomial(d.num, n, s) / polynomial(d.den, n, s); };
  };
  const Case cases[] = {
      {"Chebyshev low-pass, order 10, 0.5 dB, 1.6 Hz, step 1 us", 1e-6, 2 * kPi * 1.6, 10,
       [](double x) { double y; filn15(10, 1.6, 0.0, 0.5, 2, 1, 1, x, y); return y; },
       designed(10, 0.5, 1.6, 0.0, 2, 1)},
      {"Butterworth high-pass, order 10, 1.6 Hz, step 10 us", 1e-5, 2 * kPi * 1.6, 10,
       [](double x) { double y; filn15(10, 1.6, 0.0, 0.0, 1, 2, 1, x, y); return y; },
       designed(10, 0.0, 1.6, 0.0, 1, 2)},
      {"Chebyshev band-stop, order 10, 1 dB, Q 2, 1.6 Hz, step 1 us", 1e-6, 2 * kPi * 1.6, 10,
       [](double x) { double y; filn15(10, 1.6, 2.0, 1.0, 2, 4, 1, x, y); return y; },
       designed(10, 1.0, 1.6, 2.0, 2, 4)},
      {"Chebyshev band-pass, order 8, 1 dB, Q 10, 8 Hz, step 50 us", 5e-5, 2 * kPi * 8.0, 8,
       [](double x) { double y; filn15(8, 8.0, 10.0, 1.0, 2, 3, 1, x, y); return y; },
       designed(8, 1.0, 8.0, 10.0, 2, 3)},
      {"transfer function of order 10 in s / 11.9 (Chebyshev high-pass), step 10 us", 1e-5, 11.9,
       10, [&](double x) { double y; tfnn35(10, s_num, s_den, x0, 1, 11.9, x, y); return y; },
       [&](cld s) { return polynomial(s_num, 10, s / 11.9L) / polynomial(s_den, 10, s / 11.9L); }},
      {"transfer function of order 8 over 4, poles spread over 3.7 decades about 1.6e-4 rad/s, "
       "step 27.7 us", 2.7653097924620552e-05, 1.6e-4, 8,
       [&](double x) { double y; tfnn35(8, r_num, r_den, x0, 1, r_wc, x, y); return y; },
       [&](cld s) {
         return polynomial(r_num, 8, s / static_cast<ld>(r_wc)) /
                polynomial(r_den, 8, s / static_cast<ld>(r_wc));
       },
       1e-5},
  };
  for (const Case& c : cases) {
    BlockDriver drv(c.dt);
    drv.dsdyn = [&] { c.block(1.0); };
    drv.new_run(0);
    drv.finish();
    cld got[4], want[4];
    ld gain = 0.0L;
    const double at[4] = {0.0, 0.5, 1.0, 2.0};  // of the design frequency
    for (int i = 0; i < 4; ++i) {
      const double theta = 2.0 * std::atan(at[i] * c.w * c.dt / 2.0);
      got[i] = realised_response(c.n, theta);
      want[i] = c.h(cld(0.0L, 2.0L / c.dt * std::tan(theta / 2.0L)));
      gain = std::max(gain, std::abs(want[i]));
    }
    for (int i = 0; i < 4; ++i)
      EXPECT_LT(static_cast<double>(std::abs(got[i] - want[i]) / gain), c.within)
          << c.what << ", at " << at[i] << " of the design frequency: "
          << static_cast<double>(std::abs(got[i])) << " for " << static_cast<double>(std::abs(want[i]));
  }

  // Poles at 1e-11 of the step's frequency: no realisation in doubles holds
  // them.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        BlockDriver drv(1e-6);
        drv.dsdyn = [] { double y; filn15(10, 1e-5 / (2 * kPi), 0.0, 0.0, 1, 1, 1, 1.0, y); };
        drv.new_run(2);
        drv.finish();
      },
      ended,
      "^" + literal(" ***ERROR** Transfer function of order 10 with poles at about 0.100E-04 rad/s\n"
                    " ***ERROR** cannot be stepped at the time step 0.100E-05 s within 1E-6 of its\n"
                    " ***ERROR** response in doubles. Use a larger time step, a higher cut-off,\n"
                    " ***ERROR** a lower order, or cascade blocks of lower order.\n") +
          "(.|\n)*by TFDN10      \n");
}

// A stiff low-pass started from the equilibrium of a steady input, its
// initial state given in the companion form's terms (the output, then its
// derivatives): the output stays at the gain at DC.
TEST(FilterDesigns, StiffDesignStartsFromTheInitialStateItIsGiven) {
  double den[11], num[11];
  chlpfn(10, 0.5, 1.0, 0.0, 2, 1, den, num);  // in S = s / wc
  double x0[10] = {};
  x0[0] = num[0] / den[0];
  const auto y = testsupport::block_outputs(1e-6, 2000, [&] {
    double out = 0.0;
    tfnn35(10, num, den, x0, 0, 12.0, 1.0, out);
    return out;
  });
  for (size_t k = 0; k < y.size(); ++k) ASSERT_NEAR(y[k], x0[0], 1e-9 * x0[0]) << "step " << k;
}

// Builds before the second form kept every design in the companion form: a
// snapshot of such a build, restarted with the state at rest in those
// terms, stays at rest once the restart's redesign takes the cascade form.
TEST(FilterDesigns, StiffDesignFromAnEarlierLayoutTakesItsStateInTheCascadeForm) {
  double den[11], num[11];
  chlpfn(10, 0.5, 1.0, 0.0, 2, 1, den, num);
  double x0[10] = {};
  x0[0] = num[0] / den[0];
  BlockDriver drv(1e-6);
  std::vector<double> y;
  drv.dsdyn = [&] {
    double out = 0.0;
    tfnn35(10, num, den, x0, 0, 12.0, 1.0, out);
    y.push_back(out);
  };
  drv.new_run(20);
  drv.finish();
  const int state = 10 * 10 + 10;  // storf slots of the state, after phi and gamma
  ASSERT_NE(storage::storf(state + 2), 0.0) << "not in the cascade form";
  for (int i = 1; i <= 10; ++i) storage::storf(state + i) = x0[i - 1];
  // The step as such a build stored it: phi = (I - h A)^-1 (I + h A) of the
  // companion matrix A, by columns.
  double ns[11], ds[11];
  std::copy(num, num + 11, ns);
  std::copy(den, den + 11, ds);
  cscaln(10, 12.0, 1, ns, ds);
  const double h = 0.5e-6;
  double m1[100] = {}, m2[100] = {}, m2i[100];
  for (int i = 0; i < 10; ++i) {
    m1[i * 10 + i] = m2[i * 10 + i] = 1.0;
    if (i + 1 < 10) {
      m1[(i + 1) * 10 + i] = h;
      m2[(i + 1) * 10 + i] = -h;
    }
    m1[i * 10 + 9] -= h * ds[i] / ds[10];
    m2[i * 10 + 9] += h * ds[i] / ds[10];
  }
  ASSERT_NE(swminn(m2, 10, 10, m2i), 0.0);
  for (int c = 0; c < 10; ++c)
    for (int i = 0; i < 10; ++i) {
      double phi = 0.0;
      for (int k = 0; k < 10; ++k) phi += m2i[k * 10 + i] * m1[c * 10 + k];
      storage::storf(c * 10 + i + 1) = phi;
    }
  snpdat::layout = 0;
  y.clear();
  drv.snapshot_run(2000);
  drv.finish();
  snpdat::layout = snpdat::layout_now;
  for (size_t k = 0; k < y.size(); ++k) ASSERT_NEAR(y[k], x0[0], 1e-9 * x0[0]) << "step " << k;
}

// A snapshot of layout 1, whose builds stepped this Chebyshev band-pass of
// order 8 in a modal form (the state each mode's own, the output first):
// the stores as such a build wrote them at step 2000 of 50 us. The restart
// takes the modal state over exactly and follows that build's run that
// never stopped (its outputs at steps 2001 .. 6000) to 1e-9 of its scale.
TEST(FilterDesigns, ModalStateOfTheEarlierLayoutIsTakenOver) {
  const double stor[25] = {
      0x1p+3, 0x1p+0, 0x1.4p+3, 0x1.2462c0b87d233p+36, 0x1.0d7c1408fdd12p+27,
      0x1.db8d3f4d13dfap+26, 0x1.486bfa5636ac8p+17, 0x1.216aaf903c717p+16, 0x1.0a356bb6a89c9p+6,
      0x1.3872c871af00fp+4, 0x1.1f08f36ef9068p-7, 0x1.f8de0177dd9dcp-10, 0, 0, 0, 0, 0, 0,
      0x1.f719194f884e2p-3, 0, 0, 0, 0, 0, 0};
  const double storf[82] = {  // phi by columns
      0x1.fffd42dba1f67p-1, -0x1.59259d41104b4p-9, 0, 0, 0, 0, 0, -0.0, 0x1.59259d41104b4p-9,
      0x1.fffd42dba1f67p-1, 0, 0, 0, 0, 0, 0, -0x1.87fd1131c8cacp-16, 0x1.59259d41104b4p-9,
      0x1.fffa32e17f92ep-1, -0x1.4fcbe4a756faep-9, 0, 0, 0, 0, 0x1.4fcbe4a756faep-9,
      -0x1.57c0e637caab1p-87, 0x1.4fcbe4a756faep-9, 0x1.fffa32e17f92ep-1, 0, 0, 0, 0,
      -0x1.69cd387a3fb81p-16, 0x1.59259d41104b3p-9, 0, 0, 0x1.fffa6f413101fp-1,
      -0x1.430e018e08db2p-9, 0, 0, 0x1.430e018e08db1p-9, 0x1.a36ce3fc30aa7p-71, 0, 0,
      0x1.430e018e08db2p-9, 0x1.fffa6f413101fp-1, 0, 0, 0x1.1fc0508f1acd5p-19,
      0x1.59259d41104b4p-9, 0, 0, 0, 0, 0x1.fffd8acbb61a3p-1, -0x1.3a6259f3f7b8p-9,
      0x1.3a6259f3f7b8p-9, 0x1.a36da98623c1dp-71, 0, 0, 0, 0, 0x1.3a6259f3f7b8p-9,
      0x1.fffd8acbb61a3p-1,
      // input vector, state, feed-through, previous input
      0x1.cb758adab9f56p-54, -0x1.0fa36cd1e5135p-15, 0x1.267312b488cbcp-16, 0x1.603109473b4cap-14,
      0x1.d8b7b355ea859p-17, -0x1.55118d7409229p-14, -0x1.f1db7d6ff2eadp-17, 0x1.f2d661c8be0bbp-16,
      -0x1.1f6c95e1a5e6dp-14, 0x1.b59b9a71a8262p-7, 0x1.49c7a03121cfep-7, -0x1.183da6dec695fp-5,
      -0x1.c959a0102517ep-6, 0x1.e706f6343c263p-6, 0x1.0cbd2b8e78005p-6, -0x1.22ac5827cd02cp-7, 0,
      0x1.000000000000ap+0};
  const struct {
    int step;
    double y;
  } earlier[] = {{2001, -0x1.1fc514bbe9ee4p-14},
                 {2010, -0x1.22cc86a6529dp-14},
                 {2100, -0x1.37eb221b2b756p-14},
                 {3000, 0x1.69dbb124daa3p-13},
                 {6000, 0x1.7b71763cdf104p-11}};
  BlockDriver drv(kDt);
  std::vector<double> y;
  drv.dsdyn = [&] {
    const double x = 1.0 + std::sin(2 * kPi * 50.0 * e_s1::time);
    double out = 0.0;
    filn15(8, 8.0, 10.0, 1.0, 2, 3, 1, x, out);
    y.push_back(out);
  };
  for (int i = 0; i < 25; ++i) e_s2::stor(i + 1) = stor[i];
  for (int i = 0; i < 82; ++i) storage::storf(i + 1) = storf[i];
  ctrl::iii = 2001;
  snpdat::layout = 1;
  drv.snapshot_run(4000);
  drv.finish();
  snpdat::layout = snpdat::layout_now;
  ASSERT_EQ(y.size(), 4000u);
  for (const auto& e : earlier)
    EXPECT_NEAR(y[e.step - 2001], e.y, 1e-9 * std::fabs(earlier[4].y)) << "step " << e.step;
}

// Designs that the companion form holds, one of them within a little of
// the 1e-6 bound, keep it: outputs at steps 1, 10, 500 and 2000, taken from
// the engine before stiff designs were realised otherwise.
TEST(FilterDesigns, DesignsTheCompanionFormHoldsKeepIt) {
  auto x = [] {
    const double t = e_s1::time;
    return std::sin(2 * kPi * 9.0 * t) + 0.3 * std::cos(2 * kPi * 1.1 * t) + 0.1;
  };
  struct Case {
    const char* what;
    double dt;
    std::function<double()> call;
    double want[4];
  };
  const Case cases[] = {
      {"Chebyshev band-pass, order 8, 2 dB, Q 8, 10 Hz, step 50 us", 5e-5,
       [&] { double y; filn15(8, 10.0, 8.0, 2.0, 2, 3, 1, x(), y); return y; },
       {0x1.d517a42269c43p-51, 0x1.adfa395b372d6p-41, 0x1.2eedddbfa1fecp-18, -0x1.66e7eddd79178p-13}},
      {"Butterworth low-pass, order 10, 1.6 Hz, step 10 us", 1e-5,
       [&] { double y; filn15(10, 1.6, 0.0, 0.0, 1, 1, 1, x(), y); return y; },
       {0x1.498eec4d243bp-52, 0x1.383cfcf662f9dp-47, 0x1.5f41016864521p-36, 0x1.8d48ffbec6bbap-32}},
  };
  for (const Case& c : cases) {
    const auto y = testsupport::block_outputs(c.dt, 2000, c.call);
    const int at[4] = {1, 10, 500, 2000};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(y[at[i]], c.want[i]) << c.what << ", step " << at[i];
  }
}

// The judge's bound, 1e-6 of the gain: a Chebyshev low-pass of order 10
// (0.5 dB, 10 us) whose companion form departs by 1.28e-6 of its gain at
// 3.049 Hz is stepped in the cascade form (phi(N, 1) holds its negative
// zero), and at 5.191 Hz, 7.07e-7, in the companion form. A bound of 2e-6
// or of 5e-7 steps either in the other form.
TEST(FilterDesigns, TheJudgeTakesTheCompanionFormWithinOneMillionthOfTheGain) {
  const struct {
    double f;
    bool cascade;
  } cases[] = {{0x1.864f1b665efc3p+1, true}, {0x1.4c3ccbae5e6f8p+2, false}};
  for (const auto& c : cases) {
    BlockDriver drv(1e-5);
    drv.dsdyn = [&] {
      double y;
      filn15(10, c.f, 0.0, 0.5, 2, 1, 1, 1.0, y);
    };
    drv.new_run(1);
    drv.finish();
    const double mark = storage::storf(10);
    EXPECT_EQ(mark == 0.0 && std::signbit(mark), c.cascade) << c.f << " Hz";
  }
}

TEST(Filn15, RedesignsOnlyWhenAParameterMovesBeyondTheTolerance) {
  BlockDriver drv(kDt);
  double f = 6.0;
  drv.dsdyn = [&] {
    double out = 0.0;
    filn15(1, f, 0.0, 0.0, 1, 1, 0, 1.0, out);
  };
  drv.new_run(10);
  drv.step();
  const double den2 = e_s2::stor(5), phi = storage::storf(1);
  f = 6.0 + 5e-7;
  drv.step();
  EXPECT_EQ(e_s2::stor(1), 6.0);
  EXPECT_EQ(e_s2::stor(5), den2);
  EXPECT_EQ(storage::storf(1), phi);
  f = 6.0 + 2e-6;
  drv.step();
  EXPECT_EQ(e_s2::stor(1), 6.0 + 2e-6);
  EXPECT_NE(e_s2::stor(5), den2);
  EXPECT_NE(storage::storf(1), phi);
  drv.finish();
  EXPECT_EQ(drv.first_use(), (testsupport::StoreUse{.stor = 25, .storf = 5}));
}

// The state of either form (the band-pass of order 8 at 8 Hz is stepped in
// modal form) goes on across the restart's redesign.
TEST(FilterBlocks, ARunFromASnapshotRedesignsAndKeepsTheFilterState) {
  const double num[11] = {0, 2000}, den[11] = {98596.0, 0.314, 1.0}, x0[10] = {};
  auto outputs = [&](bool snapshot) {
    BlockDriver drv(kDt);
    std::vector<double> y;
    drv.dsdyn = [&] {
      const double x = std::sin(2 * kPi * 50.0 * e_s1::time) + 0.2;
      double a = 0.0, b = 0.0, c = 0.0;
      tfnn35(2, num, den, x0, 1, 1.0, x, a);
      filn15(4, 60.0, 2.0, 0.5, 2, 3, 0, x, b);
      filn15(8, 8.0, 10.0, 1.0, 2, 3, 1, x, c);
      y.push_back(a);
      y.push_back(b);
      y.push_back(c);
    };
    if (snapshot) {
      drv.new_run(99);
      drv.finish();
      drv.snapshot_run(101);
    } else {
      drv.new_run(200);
    }
    drv.finish();
    return y;
  };
  const auto whole = outputs(false), restarted = outputs(true);
  ASSERT_EQ(whole.size(), restarted.size());
  for (size_t k = 0; k < whole.size(); ++k) EXPECT_NEAR(whole[k], restarted[k], 1e-12) << k;
}

TEST(Filn15Pre, BandEdgesToMidBandAndQ) {
  double f0 = 0.0, q = 0.0;
  filn15_pre(40.0, 90.0, f0, q);
  EXPECT_DOUBLE_EQ(f0, 60.0);
  EXPECT_DOUBLE_EQ(q, 60.0 / 50.0);
  EXPECT_EXIT((stdout_to_stderr(), filn15_pre(90.0, 40.0, f0, q)), ended,
              "^" + literal(" ***ERROR** Upper Frequency must be greater than Lower Frequency\n") +
                  "(.|\n)*by FILN15      \n");
}

TEST(FilterErrors, StopWithTheirMessages) {
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string text, routine;
  };
  const double num[11] = {1, 1}, den[11] = {1, 0}, x0[10] = {};
  const double good[11] = {1, 1};
  const double pole[11] = {-4.0, 1.0};  // s - 2/delt with delt = 0.5
  const double lower[11] = {1, 1, 0}, tiny[11] = {1, 1, 1e-45};
  const double steep[11] = {1, 1, 1e300}, wide[11] = {1e300, 0, 1e-20};
  const Case cases[] = {
      {"odd band-pass", [] { double y; filn15(3, 60, 2, 0, 1, 3, 0, 1, y); },
       " ***ERROR** Bandpass or Bandstop filer order must \n"
       " ***ERROR** be an even number, Change order from 3\n",
       "CHLPFN      "},
      {"order 11", [] { double y; filn15(11, 60, 2, 0, 1, 1, 0, 1, y); },
       " ***ERROR** Transfer Function TFDN10 array overflow: Order of \n"
       " ***ERROR** denominator cannot be greater than 10\n"
       " ***ERROR** . Try factoring the transfer function \n"
       " ***ERROR** and use two or more cascaded blocks.\n",
       "TFDN10      "},
      {"zero leading coefficient", [&] { double y; tfnn35(1, num, den, x0, 0, 1.0, 1.0, y); },
       " ***ERROR** Ill conditioned coefficient matrix in \n"
       " ***ERROR** non-linear transfer function block. Denominator \n"
       " ***ERROR** should be of higher order than the order of Numerator.\n",
       "TFDN10      "},
      {"pole at 2 / delt", [&] { double y; tfnn35(1, good, pole, x0, 1, 1.0, 1.0, y); },
       " ***ERROR** Transfer function of order 1 has a pole at s = 2/delt = 4.00 1/s,\n"
       " ***ERROR** where the trapezoidal rule has no step. Change the time step.\n",
       "TFDN10      "},
      // Coefficients beyond the doubles once scaled to s (1e300 / 1e-10^2), or
      // once divided by the one of s^2 (1e300 / 1e-20).
      {"denominator scaled beyond the doubles", [&] { double y; tfnn35(2, good, steep, x0, 0, 1e-10, 1.0, y); },
       " ***ERROR** Denominator of the transfer function of order 2 does not fit in doubles:\n"
       " ***ERROR** its coefficients, or these divided by the one of s^2, exceed the range\n"
       " ***ERROR** of doubles. Scale the coefficients or the characteristic frequency.\n",
       "TFDN10      "},
      {"denominator normalised beyond the doubles", [&] { double y; tfnn35(2, good, wide, x0, 0, 1.0, 1.0, y); },
       " ***ERROR** Denominator of the transfer function of order 2 does not fit in doubles:\n"
       " ***ERROR** its coefficients, or these divided by the one of s^2, exceed the range\n"
       " ***ERROR** of doubles. Scale the coefficients or the characteristic frequency.\n",
       "TFDN10      "},
      // A denominator of lower order than it says, exactly or to 1e-45 beside
      // its other coefficients (a root beyond 1e40 of the other's), over a
      // numerator of lower order still.
      {"zero leading coefficient, numerator of order 0",
       [&] { double y; tfnn35(2, good, lower, x0, 0, 1.0, 1.0, y); },
       " ***ERROR** Ill conditioned coefficient matrix in \n"
       " ***ERROR** non-linear transfer function block. Denominator \n"
       " ***ERROR** coefficient of s^2 is zero or negligible beside the others.\n",
       "TFDN10      "},
      {"negligible leading coefficient", [&] { double y; tfnn35(2, good, tiny, x0, 1, 1.0, 1.0, y); },
       " ***ERROR** Ill conditioned coefficient matrix in \n"
       " ***ERROR** non-linear transfer function block. Denominator \n"
       " ***ERROR** coefficient of s^2 is zero or negligible beside the others.\n",
       "TFDN10      "},
      {"undefined filter arguments", [] { double y; filn15(0, 60, 2, 4.0, 3, 5, 2, 1, y); },
       " ***ERROR** Filter order must be at least 1\n"
       " ***ERROR** Filter characteristic must be 1 or 2\n"
       " ***ERROR** Filter type must be 1, 2, 3 or 4\n"
       " ***ERROR** Input form must be 0 or 1\n",
       "FILN15      "},
      {"ripple 0", [] { double y; filn15(2, 60, 2, 0.0, 2, 1, 0, 1, y); },
       " ***ERROR** Chebyshev ripple must be above 0 and at most 3.0103 dB\n", "FILN15      "},
      {"ripple 3.5", [] { double y; filn15(2, 60, 2, 3.5, 2, 1, 0, 1, y); },
       " ***ERROR** Chebyshev ripple must be above 0 and at most 3.0103 dB\n", "FILN15      "},
      {"frequency 0", [] { double y; filn15(2, 0.0, 2, 1.0, 1, 1, 0, 1, y); },
       " ***ERROR** Filter frequency must be above 0\n", "FILN15      "},
      {"transfer function order and form", [&] { double y; tfnn35(0, good, good, x0, 3, 0.0, 1.0, y); },
       " ***ERROR** Filter order must be at least 1\n"
       " ***ERROR** Input form must be 0 or 1\n"
       " ***ERROR** Characteristic frequency must not be 0\n",
       "TFNN35      "},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          stdout_to_stderr();
          BlockDriver drv(0.5);
          drv.dsdyn = c.call;
          drv.new_run(2);
          drv.finish();
        },
        ended, "^" + literal(c.text) + "(.|\n)*by " + c.routine + "\n")
        << c.what;
}

// A run from a snapshot whose stored step cannot be carried over stops on
// its first step, naming the block and what to do: a transfer function
// whose stored step is not told as a form of the design its block keeps
// (here an entry of it changed), and one called directly, which keeps no
// earlier design, whose step in the cascade form was formed at another
// time step. So does a stored step in the cascade form under the layout
// mark 0 (edited, or its lines gone), whose builds held every design in
// the companion form: with the design the block keeps, and called
// directly.
TEST(FilterErrors, RestartsThatCannotCarryTheStateStopWithTheirMessages) {
  double den[11], num[11];
  chlpfn(10, 0.5, 1.0, 0.0, 2, 1, den, num);  // in S = s / wc: stiff at 12 rad/s and 1 us
  struct Case {
    const char* what;
    bool direct;
    double new_dt;
    bool edit;
    int layout;
    std::string text, routine;
  };
  const std::string layout_zero =
      " ***ERROR** The stored step of the transfer function of order 10 is not in the companion\n"
      " ***ERROR** form that a snapshot of layout 0 holds: the snapshot's layout mark does not\n"
      " ***ERROR** match its stored values. Run the case again from time zero.\n";
  const Case cases[] = {
      {"stored step edited", false, 1e-6, true, 2,
       " ***ERROR** The stored step of the transfer function of order 10 is not told as a form of\n"
       " ***ERROR** its stored design: its state cannot be carried to the time step 0.100E-05 s.\n"
       " ***ERROR** Restart at the time step the snapshot was written with; refused there too,\n"
       " ***ERROR** the snapshot was edited: run the case again from time zero.\n",
       "TFNN35      "},
      {"tfdn10 at another step", true, 3e-6, false, 2,
       " ***ERROR** Transfer function of order 10 called without a design of its own kept:\n"
       " ***ERROR** its stored step (cascade form) was not formed at this run's time step 0.300E-05 s,\n"
       " ***ERROR** and the step of such a design cannot be changed. Restart at the time step\n"
       " ***ERROR** the snapshot was written with.\n",
       "TFDN10      "},
      {"layout mark 0", false, 1e-6, false, 0, layout_zero, "TFNN35      "},
      {"layout mark 0, tfdn10", true, 1e-6, false, 0, layout_zero, "TFDN10      "},
  };
  auto restart = [&](const Case& c) {
    stdout_to_stderr();
    BlockDriver drv(1e-6);
    const double x0[10] = {};
    drv.dsdyn = [&] {
      double out = 0.0;
      if (c.direct) {
        double n2[11], d2[11];
        std::copy(num, num + 11, n2);
        std::copy(den, den + 11, d2);
        cscaln(10, 12.0, 1, n2, d2);
        tfdn10(10, n2, d2, x0, 1, e_s1::firststep ? 1 : 0, 1.0, out);
      } else {
        tfnn35(10, num, den, x0, 1, 12.0, 1.0, out);
      }
    };
    drv.new_run(20);
    drv.finish();
    if (c.edit) storage::storf(12) *= 1.5;
    ctrl::ddelt = c.new_dt;
    snpdat::layout = c.layout;
    drv.snapshot_run(2);
    drv.finish();
  };
  for (const Case& c : cases)
    EXPECT_EXIT(restart(c), ended, "^" + literal(c.text) + "(.|\n)*by " + c.routine + "\n")
        << c.what;
}
