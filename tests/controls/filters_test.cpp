// Filter design and transfer-function blocks.
#include "controls/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "caseinput/case_files.h"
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

TEST(FilterBlocks, ARunFromASnapshotRedesignsAndKeepsTheFilterState) {
  const double num[11] = {0, 2000}, den[11] = {98596.0, 0.314, 1.0}, x0[10] = {};
  auto outputs = [&](bool snapshot) {
    BlockDriver drv(kDt);
    std::vector<double> y;
    drv.dsdyn = [&] {
      const double x = std::sin(2 * kPi * 50.0 * e_s1::time) + 0.2;
      double a = 0.0, b = 0.0;
      tfnn35(2, num, den, x0, 1, 1.0, x, a);
      filn15(4, 60.0, 2.0, 0.5, 2, 3, 0, x, b);
      y.push_back(a);
      y.push_back(b);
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
       " ***ERROR** Ill conditioned coefficient matrix in \n"
       " ***ERROR** non-linear transfer function block. Denominator \n"
       " ***ERROR** should be of higher order than the order of Numerator.\n",
       "TFDN10      "},
      // (2 pi F)^-N below 1e-20 counts as a missing leading coefficient.
      {"order 10 at 600 Hz", [] { double y; filn15(10, 600, 0, 0, 1, 1, 0, 1, y); },
       " ***ERROR** Ill conditioned coefficient matrix in \n"
       " ***ERROR** non-linear transfer function block. Denominator \n"
       " ***ERROR** should be of higher order than the order of Numerator.\n",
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
