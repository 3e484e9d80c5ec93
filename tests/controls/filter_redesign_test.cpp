// Filters whose design moves during a run: the state each redesign carries
// over, whichever form either design is stepped in, and runs from a
// snapshot taken in the middle of such a run, at its own time step or
// another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "caseinput/units.h"
#include "controls/filters.h"
#include "controls/stiff_design.h"
#include "snapshot/restart.h"
#include "snapshot/schema.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/storage.h"
#include "support/block_driver.h"
#include "support/checksum.h"
#include "support/console_io.h"
#include "support/quad_companion.h"

namespace {

constexpr double kPi = 3.141592653589793;

const double kZero[10] = {};

// Order 8 over 7 (s / wc), DC gain -1.37, poles spread over three decades
// (0.0028 to 12.3 of wc): at wc 0.01 rad/s and 20 us the companion form
// departs by up to 86 % of its gain at DC.
const double kNum8[11] = {-8.8547800103143981e-05, -0.00037594448789605615, -0.11591385664432359,
                          -0.30633622758692763,    -19.458463324339895,     -29.338338252368466,
                          -9.4608622506532729,     -2.1455699029185209,     0.0,
                          0.0,                     0.0};
const double kDen8[11] = {6.4633430732221879e-05, 0.0028400297308084064, 0.10558515270754559,
                          3.2324179318027562,     9.092499114062786,     128.73024480293668,
                          152.30124537094929,     1.9574190915869667,    1.0,
                          0.0,                    0.0};

// Order 10 over 9 (s / wc), DC gain 1, four lightly damped pairs within
// 0.08 .. 1.5 of wc and one at 23 (damping 0.04 to 0.7).
const double kNum10b[11] = {0.0022386470872990606, 0.070968632890120328, 0.8334438593248612,
                            9.4079151334596336,    54.759233644558698,   329.54698914855317,
                            868.84787991674807,    703.68424534942756,   17.253454602128901,
                            2.2537771132686677,    0.0};
const double kDen10b[11] = {0.0022386470872990606, 0.0067521209552856192, 0.6080679997205749,
                            1.297391875539736,     49.294649049880036,    63.034021110858617,
                            1250.2536668343548,    552.68904200082181,    576.96689554084833,
                            33.720830730821547,    1.0};
// Order 10 over 9, poles spread over 3.3 decades, that neither the
// companion form (8.7e-4 of its gain off at DC) nor the cascade form by
// rising magnitude (7.0e-5) holds.
const double kNum10c[11] = {148.25722935773555, 1195.8725009929858, 2347.8189475087502,
                            2518.7989977501993, 1178.1174064816453, 594.01729929071973,
                            62.09554427537762,  6.8181100623092554, 0.33379227899721348,
                            0.014311880267775124, 0.0};
const double kDen10c[11] = {148.25722935773555, 2799.4883403091358, 6627.0054990960052,
                            12768.997550977558, 15529.696394773771, 9446.6587462251027,
                            8026.5169587665314, 1640.5635391870801, 784.16684517600822,
                            55.640166832892852, 1.0};

// Pade delays of orders 8 and 10 (delay 1 / wc, s / wc ascending): the
// companion form in s holds them only where its step is inverted in
// sigma's coordinates.
const double kPadeNum8[11] = {1.0, -0.5, 0.11666666666666667, -0.016666666666666666,
                              0.0016025641025641025, -0.00010683760683760684,
                              4.856254856254856e-06, -1.3875013875013875e-07,
                              1.9270852604185937e-09};
const double kPadeDen8[11] = {1.0, 0.5, 0.11666666666666667, 0.016666666666666666,
                              0.0016025641025641025, 0.00010683760683760684,
                              4.856254856254856e-06, 1.3875013875013875e-07,
                              1.9270852604185937e-09};
const double kPadeNum10[11] = {1.0, -0.5, 0.11842105263157894, -0.017543859649122806,
                               0.001805985552115583, -0.00013544891640866874,
                               7.524939800481596e-06, -3.07140400019657e-07,
                               8.85981923133626e-09, -1.6407072650622701e-10,
                               1.4915520591475184e-12};
const double kPadeDen10[11] = {1.0, 0.5, 0.11842105263157894, 0.017543859649122806,
                               0.001805985552115583, 0.00013544891640866874,
                               7.524939800481596e-06, 3.07140400019657e-07,
                               8.85981923133626e-09, 1.6407072650622701e-10,
                               1.4915520591475184e-12};

// From a to b between t0 and t1 s.
struct Ramp {
  double a, b, t0, t1;
  double at(double t) const {
    if (t <= t0) return a;
    if (t >= t1) return b;
    return a + (b - a) * (t - t0) / (t1 - t0);
  }
};

double dc() { return 1.0; }
double sine50() { return std::sin(2 * kPi * 50.0 * e_s1::time); }
double one_and_sine50() { return 1.0 + sine50(); }
double one_and_slow_sine() { return 1.0 + std::sin(2 * kPi * 0.01714 * e_s1::time); }

// A block whose parameter p follows a schedule in time; `design` gives the
// ascending numerator and denominator that the block hands to its step
// for p.
struct Moving {
  const char* name;
  double dt;
  int last;  // step
  double (*schedule)(double t);
  int order, form;
  double (*input)();
  double (*block)(double p, double x);
  void (*design)(double p, double* num, double* den);
  double earlier_peak;  // largest output of the run on the build before the modal form
};

double tf10(double wc, double x) {
  double y;
  tfnn35(10, kNum10, kDen10, kZero, 1, wc, x, y);
  return y;
}
void tf10_design(double wc, double* num, double* den) {
  std::copy(kNum10, kNum10 + 11, num);
  std::copy(kDen10, kDen10 + 11, den);
  cscaln(10, wc, 1, num, den);
}
// Once wc has reached 10.02, a tenfold pole at 3000 rad/s instead, which
// only the companion form holds.
void tenfold_design(double wc, double* num, double* den) {
  if (wc < 10.02) return tf10_design(wc, num, den);
  std::fill(num, num + 11, 0.0);
  std::fill(den, den + 11, 0.0);
  num[0] = den[0] = 1.0;
  for (int k = 1; k <= 10; ++k)
    for (int j = k; j >= 1; --j) den[j] += den[j - 1];
  cscaln(10, 3000.0, 1, num, den);
}
double tenfold(double wc, double x) {
  if (wc < 10.02) return tf10(wc, x);
  double num[11], den[11], y;
  tenfold_design(wc, num, den);
  tfnn35(10, num, den, kZero, 1, 1.0, x, y);
  return y;
}
// tfnn35 of order N over the coefficients NUM and DEN (s / wc), form 1.
template <int N, const double* NUM, const double* DEN>
double transfer(double wc, double x) {
  double y;
  tfnn35(N, NUM, DEN, kZero, 1, wc, x, y);
  return y;
}
template <int N, const double* NUM, const double* DEN>
void transfer_design(double wc, double* num, double* den) {
  std::copy(NUM, NUM + 11, num);
  std::copy(DEN, DEN + 11, den);
  cscaln(N, wc, 1, num, den);
}
// The same design through tfdn10 called directly, redesigned at every step.
template <int N, const double* NUM, const double* DEN>
double direct(double wc, double x) {
  double num[11], den[11], y;
  transfer_design<N, NUM, DEN>(wc, num, den);
  tfdn10(N, num, den, kZero, 1, 1, x, y);
  return y;
}

// A triangle in log between 0.0140 and 0.00828 rad/s, a cycle every
// 42.5 ms from 0.04 s.
double triangle(double t) {
  if (t <= 0.04) return 0.0140;
  const double x = std::fmod((t - 0.04) / 0.0425, 1.0);
  return 0.0140 * std::pow(0.00828 / 0.0140, x < 0.5 ? 2 * x : 2 - 2 * x);
}

// Chebyshev, 0.885 dB, Q 4.01, of order N and kind K (2 high-pass, 4 band-stop).
template <int N, int K>
double chebyshev(double f, double x) {
  double y;
  filn15(N, f, 4.01, 0.885, 2, K, 0, x, y);
  return y;
}
template <int N, int K>
void chebyshev_design(double f, double* num, double* den) {
  chlpfn(N, 0.885, 6.283185307179586 * f, 4.01, 2, K, den, num);
}

using testsupport::QuadCompanion;

// Whether the design in storf from slot 1 is stepped in the cascade form, as
// the stored design marks it.
bool stored_cascade(int n) { return storage::storf(n) == 0.0 && std::signbit(storage::storf(n)); }

void PrintTo(const Moving& m, std::ostream* os) { *os << m.name; }

class LiveRedesign : public ::testing::TestWithParam<Moving> {};

// Parameters moved across the line between the companion and the cascade
// form, or within the cascade form, redesigning every step or every few,
// hopping, or moved once. The state carried over each redesign keeps its
// meaning, the output and its derivatives, whatever the forms: the output
// follows the companion form computed in quadruple precision (which holds
// these designs) to 1e-6 of its largest value, and stays within twice the
// largest output of the build before the modal form, which stepped every
// design in the companion form in doubles. Before, these runs grew to
// 1e46 .. inf, or departed by 0.2 .. 10 of their scale.
TEST_P(LiveRedesign, KeepsTheStateItCarriesOverInOneMeaning) {
  const Moving& c = GetParam();
  testsupport::BlockDriver drv(c.dt);
  QuadCompanion reference;
  double slot = 0.0, worst = 0.0, peak = 0.0, peak_reference = 0.0;
  int worst_step = 0;
  bool finite = true;
  drv.dsdyn = [&] {
    const double p = c.schedule(e_s1::time), x = c.input();
    const double y = c.block(p, x);
    if (e_s1::timezero || std::fabs(p - slot) > 1e-6) {
      slot = p;
      double num[11], den[11];
      c.design(p, num, den);
      reference.design(c.order, num, den, c.dt);
    }
    const double want = reference.step(x, c.form);
    finite = finite && std::isfinite(y);
    peak = std::max(peak, std::fabs(y));
    peak_reference = std::max(peak_reference, std::fabs(want));
    if (std::fabs(y - want) > worst) {
      worst = std::fabs(y - want);
      worst_step = ctrl::iii;
    }
  };
  drv.new_run(c.last);
  drv.finish();
  ASSERT_TRUE(finite);
  EXPECT_LE(worst, 1e-6 * peak_reference) << "at step " << worst_step;
  EXPECT_LE(peak, 2.0 * c.earlier_peak);
}

const Moving kAcrossTheLine[] = {
    {"tfnn35_10_wc_10_to_10_01", 1e-5, 62000,
     [](double t) { return Ramp{10.0, 10.01, 0.2, 0.6}.at(t); }, 10, 1, dc, tf10, tf10_design,
     0.92032183980065041},
    {"tfnn35_10_wc_300_to_3000", 1e-5, 22000,
     [](double t) { return Ramp{300.0, 3000.0, 0.1, 0.2}.at(t); }, 10, 1, dc, tf10, tf10_design,
     3911.7915999879974},
    {"tfnn35_10_wc_3000_to_300", 1e-5, 22000,
     [](double t) { return Ramp{3000.0, 300.0, 0.1, 0.2}.at(t); }, 10, 1, dc, tf10, tf10_design,
     5737.5604272582314},
    {"tfnn35_10_wc_10_to_10_02_then_a_tenfold_pole", 1e-5, 8000,
     [](double t) { return Ramp{10.0, 10.02, 0.0, 0.04}.at(t); }, 10, 1, dc, tenfold,
     tenfold_design, 0.99999999999999944},
    {"filn15_9_Chebyshev_high_pass_5_96_to_6_5_Hz", 1e-5, 25000,
     [](double t) { return Ramp{5.96, 6.5, 0.1, 0.2}.at(t); }, 9, 0, sine50, chebyshev<9, 2>,
     chebyshev_design<9, 2>, 23.795275685399904},
    {"filn15_10_Chebyshev_band_stop_5_96_to_6_1_Hz", 1e-5, 20000,
     [](double t) { return Ramp{5.96, 6.1, 0.1, 0.15}.at(t); }, 10, 0, sine50,
     chebyshev<10, 4>, chebyshev_design<10, 4>, 1.0754322893579633},
    // In the cascade form all along: redesigned at every step (before,
    // 2.7e-5 of scale off by 0.24 s, 10 times its scale by 0.8 s), hopping
    // between 12.15 and 1.35 rad/s every 1000 steps (before, 1.2e46 where
    // the reference reaches 6.9e9), and moved once by 0.024 % (before,
    // 1.8e-2 of scale added).
    {"tfnn35_8_triangle_in_log_every_step", 20e-6, 12000, triangle, 8, 1, one_and_slow_sine,
     transfer<8, kNum8, kDen8>, transfer_design<8, kNum8, kDen8>, 0.0059370446193150227},
    {"tfnn35_10_hops_every_1000_steps", 1e-5, 33000,
     [](double t) { return std::lround(t / 1e-5) / 1000 % 2 == 0 ? 12.15 : 1.35; }, 10, 1,
     one_and_sine50,
     transfer<10, kNum10b, kDen10b>, transfer_design<10, kNum10b, kDen10b>, 6901648047.8787518},
    // The same hops where the cascade form in falling order, whose states
    // hold the higher derivatives only beside the fast poles' products,
    // lost 5.2e-6 of scale.
    {"tfnn35_10_hops_of_a_design_of_spread_zeros", 1e-5, 33000,
     [](double t) { return std::lround(t / 1e-5) / 1000 % 2 == 0 ? 12.15 : 1.35; }, 10, 1,
     one_and_sine50, transfer<10, kNum10c, kDen10c>, transfer_design<10, kNum10c, kDen10c>,
     287823543.25745767},
    // tfdn10 called directly keeps no design: it tells the stored step's
    // form, and the old poles, from the step itself. Two of the same hops
    // (the bound on its peak that of the whole run above).
    {"tfdn10_10_called_directly_hops_every_1000_steps", 1e-5, 2200,
     [](double t) { return std::lround(t / 1e-5) / 1000 % 2 == 0 ? 12.15 : 1.35; }, 10, 1,
     one_and_sine50, direct<10, kNum10b, kDen10b>, transfer_design<10, kNum10b, kDen10b>, 6901648047.8787518},
    {"tfnn35_10_moved_once_by_0_024_percent", 1e-5, 40000,
     [](double t) { return t < 0.2 ? 4.09 : 4.09 * 1.00024; }, 10, 1, one_and_sine50,
     transfer<10, kNum10b, kDen10b>, transfer_design<10, kNum10b, kDen10b>, 3.5793827405517056},
};

INSTANTIATE_TEST_SUITE_P(Ramps, LiveRedesign, ::testing::ValuesIn(kAcrossTheLine),
                         [](const auto& info) { return std::string(info.param.name); });

// Ramps that the companion form holds all along, one of them close to the
// 1e-6 line and one of a lossless resonator (poles on the axis, whose
// companion form is the rotation that a one-pair cascade form is too),
// give the outputs of the build before the modal form to the bit
// (checksums of every output, taken there).
TEST(LiveRedesign, RampsInTheCompanionFormGiveTheEarlierOutputsToTheBit) {
  struct Case {
    const char* what;
    double dt;
    int last;
    Ramp ramp;
    double (*input)();
    double (*block)(double p, double x);
    std::uint64_t want;
  };
  const Case cases[] = {
      {"filn15 Chebyshev band-pass of order 4, 60 -> 66 Hz", 5e-5, 12000, {60.0, 66.0, 0.2, 0.5},
       sine50,
       [](double f, double x) { double y; filn15(4, f, 2.0, 0.5, 2, 3, 1, x, y); return y; },
       0xa1b35ef67d567483ull},
      {"tfnn35 resonator of order 2, wc 1 -> 1.05", 5e-5, 12000, {1.0, 1.05, 0.2, 0.5},
       [] { return sine50() + 0.2; },
       [](double wc, double x) {
         const double num[11] = {0, 2000}, den[11] = {98596.0, 0.314, 1.0};
         double y;
         tfnn35(2, num, den, kZero, 1, wc, x, y);
         return y;
       },
       0x6dde57ba9c3d5323ull},
      {"filn15 Butterworth low-pass of order 10, 1.6 -> 1.7 Hz", 1e-5, 15000,
       {1.6, 1.7, 0.05, 0.12}, [] { return sine50() + 0.1; },
       [](double f, double x) { double y; filn15(10, f, 0.0, 0.0, 1, 1, 1, x, y); return y; },
       0x90ea64b67b86f98aull},
      {"filn15 Butterworth high-pass of order 9, 5.96 -> 6.5 Hz", 1e-5, 15000,
       {5.96, 6.5, 0.05, 0.12}, sine50,
       [](double f, double x) { double y; filn15(9, f, 4.01, 0.885, 1, 2, 0, x, y); return y; },
       0x2890cefdaf5623d0ull},
      {"tfnn35 lossless resonator s / (s^2 + 1), wc 1 -> 1.05", 1e-5, 15000,
       {1.0, 1.05, 0.05, 0.12}, [] { return sine50() + 0.2; },
       [](double wc, double x) {
         const double num[11] = {0, 1}, den[11] = {1, 0, 1};
         double y;
         tfnn35(2, num, den, kZero, 1, wc, x, y);
         return y;
       },
       0x2c07a29768fa1996ull},
  };
  for (const Case& c : cases) {
    testsupport::Checksum sum;
    const auto y = testsupport::block_outputs(
        c.dt, c.last, [&] { return c.block(c.ramp.at(e_s1::time), c.input()); });
    for (double v : y) sum.num(v);
    EXPECT_EQ(sum.h, c.want) << c.what;
  }
}

// The stores written as a snapshot writes them, cleared, and read back.
void stores_through_text() {
  constexpr int kUnit = 60;
  {
    std::ofstream f("stores.txt");
    kv::snap::write_section(kv::snap::snapshot_schema(), "stores", f);
  }
  e_s2::stor.clear();
  storage::storf.clear();
  ASSERT_TRUE(kv::units().open(kUnit, "stores.txt", kv::Units::Mode::old_file));
  kv::snap::read_section(kUnit, "stores", {"READSNP", "failed", "ended"});
  kv::units().close(kUnit);
}

// A run from a snapshot taken while a design in the cascade form moves at
// every step (its first step redesigns from a design stored in that form),
// which later changes into a design that only the companion form holds (a
// tenfold pole), continues the run that never stopped to the bit; so does
// one whose stored step lost the negative zero that marks the form (as an
// edit of the text can make of it): the form is told from the design the
// block keeps, not from a value of the stored step.
TEST(LiveRedesign, RunFromASnapshotInTheCascadeFormGoesOnIntoTheCompanionForm) {
  testio::TempDir dir;
  double binomial[11] = {1.0};
  for (int k = 1; k <= 10; ++k)
    for (int j = k; j >= 1; --j) binomial[j] += binomial[j - 1];
  const double one[11] = {1.0};
  constexpr int kLast = 600, kChange = 400;
  auto call = [&](std::vector<double>& y) {
    double out;
    if (ctrl::iii < kChange)
      tfnn35(10, kNum10, kDen10, kZero, 1, 10.0 + 2e-6 * ctrl::iii, 1.0, out);
    else
      tfnn35(10, one, binomial, kZero, 1, 3000.0, 1.0, out);
    y.push_back(out);
    return stored_cascade(10);
  };
  std::vector<double> straight;
  {
    testsupport::BlockDriver drv(1e-5);
    std::vector<bool> cascade;
    drv.dsdyn = [&] { cascade.push_back(call(straight)); };
    drv.new_run(kLast);
    drv.finish();
    ASSERT_TRUE(cascade[kChange - 1]);
    ASSERT_FALSE(cascade[kChange]);
  }
  for (bool unmark : {false, true})
    for (int split : {1, 150, kChange - 1}) {
      std::vector<double> y;
      testsupport::BlockDriver drv(1e-5);
      drv.dsdyn = [&] { call(y); };
      drv.new_run(kLast);
      for (int k = 0; k <= split; ++k) drv.step();
      stores_through_text();
      if (unmark) storage::storf(10) = 0.0;
      drv.snapshot_run(kLast - split);
      drv.finish();
      ASSERT_EQ(y.size(), straight.size());
      for (std::size_t k = 0; k < y.size(); ++k)
        ASSERT_EQ(y[k], straight[k]) << "split after step " << split << (unmark ? " unmarked" : "")
                                     << ", step " << k;
    }

  // A design stored without the mark of its form goes on where the
  // restart's redesign gives the same design.
  auto constant = [](std::vector<double>& y) {
    double out;
    tfnn35(10, kNum10, kDen10, kZero, 1, 10.0, 1.0, out);
    y.push_back(out);
  };
  std::vector<double> whole, unmarked;
  {
    testsupport::BlockDriver drv(1e-5);
    drv.dsdyn = [&] { constant(whole); };
    drv.new_run(kLast);
    drv.finish();
  }
  testsupport::BlockDriver drv(1e-5);
  drv.dsdyn = [&] { constant(unmarked); };
  drv.new_run(kLast);
  for (int k = 0; k <= 150; ++k) drv.step();
  ASSERT_TRUE(stored_cascade(10));
  storage::storf(10) = 0.0;
  drv.snapshot_run(kLast - 150);
  drv.finish();
  EXPECT_EQ(unmarked, whole);
}

// Lossless resonators s / (s^2 + 1), poles on the axis, at cut-offs 0.25 to
// 4 rad/s and a step of 10 us, in both input forms: they run (the judge of
// the forms looks beside the poles, where the response is finite) and
// follow the quadruple-precision companion form to 1e-6 of their scale.
TEST(LosslessResonator, RunsWithinItsReference) {
  const double num[11] = {0, 1}, den[11] = {1, 0, 1};
  for (double wc : {0.25, 1.0, 4.0})
    for (int form : {0, 1}) {
      testsupport::BlockDriver drv(1e-5);
      QuadCompanion reference;
      double worst = 0.0, scale = 0.0;
      drv.dsdyn = [&] {
        const double x = 1.0 + std::sin(2 * kPi * 0.3 * e_s1::time);
        double y;
        tfnn35(2, num, den, kZero, form, wc, x, y);
        if (e_s1::timezero) {
          double n2[11], d2[11];
          std::copy(num, num + 11, n2);
          std::copy(den, den + 11, d2);
          cscaln(2, wc, 1, n2, d2);
          reference.design(2, n2, d2, 1e-5);
        }
        const double want = reference.step(x, form);
        worst = std::max(worst, std::fabs(y - want));
        scale = std::max(scale, std::fabs(want));
      };
      drv.new_run(400000);
      drv.finish();
      EXPECT_LE(worst, 1e-6 * scale) << "wc " << wc << ", form " << form;
    }
}

// A run from a snapshot at another time step (a snapshot edited, or a host
// that sets another step): the stored step is formed anew at the new step
// from the design the block keeps (or from its parameters where they moved),
// and the state, whose meaning (the output and its derivatives) is no
// step's, goes over as it is. The run follows the quadruple-precision
// companion form that changes its step at the same instant to 1e-6 of its
// scale, for designs in either form, held or moving at every step.
TEST(RestartAtAnotherStep, CarriesTheStateToTheNewStep) {
  struct Case {
    const char* what;
    double dt, new_dt;
    int order, form;
    double (*schedule)(double t);
    double (*input)();
    double (*block)(double p, double x);
    void (*design)(double p, double* num, double* den);
  };
  const Case cases[] = {
      {"cascade form, held", 1e-5, 7e-6, 10, 1, [](double) { return 4.09; }, one_and_sine50,
       transfer<10, kNum10b, kDen10b>, transfer_design<10, kNum10b, kDen10b>},
      {"cascade form, moving at every step", 1e-5, 2e-5, 10, 1,
       [](double t) { return 4.09 + 0.2 * t; }, one_and_sine50, transfer<10, kNum10b, kDen10b>,
       transfer_design<10, kNum10b, kDen10b>},
      {"companion form, held", 5e-5, 2e-5, 9, 0, [](double) { return 5.96; }, sine50,
       chebyshev<9, 2>, chebyshev_design<9, 2>},
      {"companion form, moving at every step", 5e-5, 7e-5, 9, 0,
       [](double t) { return 5.96 + 0.5 * t; }, sine50, chebyshev<9, 2>, chebyshev_design<9, 2>},
      {"Pade delay of order 8, held", 5e-5, 2e-5, 8, 1, [](double) { return 1000.0; },
       one_and_sine50, transfer<8, kPadeNum8, kPadeDen8>, transfer_design<8, kPadeNum8, kPadeDen8>},
      {"Pade delay of order 10, moving at every step", 1e-5, 7e-6, 10, 1,
       [](double t) { return 1000.0 + 2000.0 * t; }, one_and_sine50,
       transfer<10, kPadeNum10, kPadeDen10>, transfer_design<10, kPadeNum10, kPadeDen10>},
  };
  testio::TempDir dir;
  constexpr int kSplit = 2500, kMore = 2500;
  for (const Case& c : cases) {
    testsupport::BlockDriver drv(c.dt);
    QuadCompanion reference;
    double slot = 0.0, worst = 0.0, scale = 0.0;
    drv.dsdyn = [&] {
      const double p = c.schedule(e_s1::time), x = c.input();
      const double y = c.block(p, x);
      // The reference takes the new step on the restart's first step.
      if (e_s1::firststep || std::fabs(p - slot) > 1e-6) {
        slot = p;
        double num[11], den[11];
        c.design(p, num, den);
        reference.design(c.order, num, den, e_s1::delt);
      }
      const double want = reference.step(x, c.form);
      worst = std::max(worst, std::fabs(y - want));
      scale = std::max(scale, std::fabs(want));
    };
    drv.new_run(kSplit + kMore);
    for (int k = 0; k <= kSplit; ++k) drv.step();
    stores_through_text();
    ctrl::ddelt = c.new_dt;
    drv.snapshot_run(kMore);
    drv.finish();
    EXPECT_LE(worst, 1e-6 * scale) << c.what;
  }
}

// A run from a snapshot taken between two redesigns of a slow ramp (the
// parameter moves by less than the tolerance at each step) keeps the
// stored design on its first step, as the run that never stopped does, and
// continues it to the bit: a resonator in the companion form, an order-10
// design in the cascade form, and a designed filter.
TEST(RestartInASlowRamp, ContinuesTheStraightRunToTheBit) {
  struct Case {
    const char* what;
    double dt;
    double (*call)();
  };
  const Case cases[] = {
      {"tfnn35 resonator of order 2, wc 1 + 3e-7 per step", 5e-5,
       [] {
         const double num[11] = {0, 2000}, den[11] = {98596.0, 0.314, 1.0};
         double y;
         tfnn35(2, num, den, kZero, 1, 1.0 + 3e-7 * ctrl::iii, sine50() + 0.2, y);
         return y;
       }},
      {"tfnn35 of order 10 in the cascade form, wc 4.09 + 3e-7 per step", 1e-5,
       [] { return transfer<10, kNum10b, kDen10b>(4.09 + 3e-7 * ctrl::iii, one_and_sine50()); }},
      {"filn15 Chebyshev band-pass of order 4, F 60 + 4e-7 per step", 5e-5,
       [] {
         double y;
         filn15(4, 60.0 + 4e-7 * ctrl::iii, 2.0, 0.5, 2, 3, 1, sine50(), y);
         return y;
       }},
  };
  testio::TempDir dir;
  constexpr int kLast = 3000;
  for (const Case& c : cases) {
    const std::vector<double> straight = testsupport::block_outputs(c.dt, kLast, c.call);
    for (int split : {1001, 1002, 1003}) {
      std::vector<double> y;
      testsupport::BlockDriver drv(c.dt);
      drv.dsdyn = [&] { y.push_back(c.call()); };
      drv.new_run(kLast);
      for (int k = 0; k <= split; ++k) drv.step();
      stores_through_text();
      drv.snapshot_run(kLast - split);
      drv.finish();
      ASSERT_EQ(y.size(), straight.size()) << c.what;
      for (std::size_t k = 0; k < y.size(); ++k)
        ASSERT_EQ(y[k], straight[k]) << c.what << ", split after step " << split << ", step " << k;
    }
  }
}


// tfdn10 called directly keeps no design of its own: on the first step of a
// run from a snapshot it tells the stored step's form as the run that never
// stopped does (the stored step formed at this run's step, the snapshot's
// own), so a design redesigned at every step continues to the bit. A
// second-order low-pass in the companion form, its cut-off ramped from 10
// to 12 rad/s over 0.2 s at 100 us; the Chebyshev low-pass of order 10, its
// cut-off moving by 2e-5 per step at 1 us, which the companion form holds;
// and the stiff design of order 10 moving alike at 10 us, stored in the
// cascade form where the run stops.
TEST(DirectTransferFunction, RestartsAtItsOwnStepToTheBit) {
  struct Case {
    const char* what;
    double dt;
    int split, last;
    double (*call)();
    int order;
    bool cascade;  // the stored step's form at the split
  };
  const Case cases[] = {
      {"order 2, companion form", 1e-4, 1000, 3000,
       [] {
         double num[11] = {1.0}, den[11] = {1.0, 0.5, 1.0};
         cscaln(2, Ramp{10.0, 12.0, 0.0, 0.2}.at(e_s1::time), 1, num, den);
         double y;
         tfdn10(2, num, den, kZero, 1, 1, 1.0 + std::sin(2 * kPi * 5.0 * e_s1::time), y);
         return y;
       },
       2, false},
      {"order 10, companion form", 1e-6, 400, 1000,
       [] {
         double num[11], den[11];
         chlpfn(10, 0.5, 1.0, 0.0, 2, 1, den, num);
         cscaln(10, 12.0 + 2e-5 * ctrl::iii, 1, num, den);
         double y;
         tfdn10(10, num, den, kZero, 1, 1, one_and_sine50(), y);
         return y;
       },
       10, false},
      {"order 10, cascade form", 1e-5, 400, 1000,
       [] {
         double num[11], den[11];
         std::copy(kNum10, kNum10 + 11, num);
         std::copy(kDen10, kDen10 + 11, den);
         cscaln(10, 12.0 + 2e-5 * ctrl::iii, 1, num, den);
         double y;
         tfdn10(10, num, den, kZero, 1, 1, one_and_sine50(), y);
         return y;
       },
       10, true},
  };
  testio::TempDir dir;
  for (const Case& c : cases) {
    const std::vector<double> straight = testsupport::block_outputs(c.dt, c.last, c.call);
    std::vector<double> y;
    testsupport::BlockDriver drv(c.dt);
    drv.dsdyn = [&] { y.push_back(c.call()); };
    drv.new_run(c.last);
    for (int k = 0; k <= c.split; ++k) drv.step();
    // phi(N, 1) of the stored step: the cascade form's negative zero.
    const double mark = storage::storf(c.order);
    EXPECT_EQ(mark == 0.0 && std::signbit(mark), c.cascade) << c.what;
    stores_through_text();
    drv.snapshot_run(c.last - c.split);
    drv.finish();
    ASSERT_EQ(y.size(), straight.size()) << c.what;
    for (std::size_t k = 0; k < y.size(); ++k)
      ASSERT_EQ(y[k], straight[k]) << c.what << ", step " << k;
  }
}

}  // namespace
