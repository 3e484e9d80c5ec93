// Filters whose design moves during a run: the state each redesign carries
// over, whichever form either design is stepped in, and runs from a
// snapshot taken in the middle of such a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "caseinput/units.h"
#include "controls/filters.h"
#include "snapshot/restart.h"
#include "snapshot/schema.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/e_s2.h"
#include "state/storage.h"
#include "support/block_driver.h"
#include "support/checksum.h"
#include "support/console_io.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A transfer function of order 10 over a numerator of order 9 (s / wc,
// ascending), stiff at a step of 10 us below a few hundred rad/s.
const double kNum10[11] = {-0.00758405806477366, 0.24113768623530069, -1.4604087600872346,
                           0.5969460096013585,   -45.06542543806787,  16.53923568601098,
                           -96.04800246842225,   -60.192702735539235, -14.521578980237255,
                           -7.008592008862772,   0.0};
const double kDen10[11] = {0.02129660629545143, 0.38966485702096054, 3.5157098309028343,
                           20.004180501260773,  61.05790450223901,   106.85689704804297,
                           114.69878115967796,  78.18049017506647,   33.67845267896267,
                           8.555566310340097,   1.0};
const double kZero[10] = {};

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

// A block whose parameter p follows a ramp; `design` gives the ascending
// numerator and denominator that the block hands to its step for p.
struct Moving {
  const char* name;
  double dt;
  int last;  // step
  Ramp ramp;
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

#if defined(__SIZEOF_FLOAT128__)
using Quad = __float128;
#else
using Quad = long double;
#endif

// The step as the companion form defines it, in quadruple precision, where
// that form holds these designs: the state (the free response and its
// derivatives) goes over every redesign as it is.
class QuadCompanion {
 public:
  void design(int n, const double* num_ascending, const double* den_ascending, double dt) {
    n_ = n;
    Quad num[11], den[11];
    for (int k = 0; k <= n; ++k) {
      num[k] = num_ascending[n - k];
      den[k] = den_ascending[n - k];
    }
    const Quad lead = den[0];
    for (int k = 0; k <= n; ++k) {
      num[k] /= lead;
      den[k] /= lead;
    }
    // [I - hA | I] reduced to [I | (I - hA)^-1], and I + hA.
    const Quad h = Quad(dt) / 2;
    Quad m[10][20] = {}, m1[10][10] = {};
    for (int i = 0; i < n; ++i) m[i][i] = m[i][n + i] = m1[i][i] = 1;
    for (int i = 0; i + 1 < n; ++i) {
      m1[i][i + 1] += h;
      m[i][i + 1] -= h;
    }
    for (int i = 0; i < n; ++i) {
      m1[n - 1][i] -= h * den[n - i];
      m[n - 1][i] += h * den[n - i];
    }
    for (int c = 0; c < n; ++c) {
      int p = c;
      for (int r = c + 1; r < n; ++r)
        if (magnitude(m[r][c]) > magnitude(m[p][c])) p = r;
      for (int j = 0; j < 2 * n; ++j) std::swap(m[c][j], m[p][j]);
      const Quad pivot = m[c][c];
      for (int j = 0; j < 2 * n; ++j) m[c][j] /= pivot;
      for (int r = 0; r < n; ++r)
        if (r != c) {
          const Quad f = m[r][c];
          for (int j = 0; j < 2 * n; ++j) m[r][j] -= f * m[c][j];
        }
    }
    Quad beta[11];
    for (int i = 0; i <= n; ++i) {
      beta[i] = num[i];
      for (int k = 1; k <= i; ++k) beta[i] -= den[k] * beta[i - k];
    }
    for (int i = 0; i < n; ++i) {
      gamma_[i] = 0;
      for (int c = 0; c < n; ++c) {
        phi_[i][c] = 0;
        for (int k = 0; k < n; ++k) phi_[i][c] += m[i][n + k] * m1[k][c];
      }
      for (int k = 0; k < n; ++k) gamma_[i] += m[i][n + k] * beta[k + 1];
      gamma_[i] *= Quad(dt);
    }
    d_ = beta[0];
  }

  double step(double x, int form) {
    Quad u = x;
    if (form == 1) {
      u = (u + previous_) / 2;
      previous_ = x;
    }
    Quad next[10];
    for (int i = 0; i < n_; ++i) {
      next[i] = gamma_[i] * u;
      for (int c = 0; c < n_; ++c) next[i] += phi_[i][c] * state_[c];
    }
    std::copy(next, next + n_, state_);
    return static_cast<double>(state_[0] + d_ * Quad(x));
  }

 private:
  static Quad magnitude(Quad v) { return v < 0 ? -v : v; }
  int n_ = 0;
  Quad phi_[10][10] = {}, gamma_[10] = {}, state_[10] = {}, d_ = 0, previous_ = 0;
};

// Whether the design in storf from slot 1 is stepped in the modal form, as
// the stored design marks it.
bool stored_modal(int n) { return storage::storf(n) == 0.0 && std::signbit(storage::storf(n)); }

void PrintTo(const Moving& m, std::ostream* os) { *os << m.name; }

class LiveRedesign : public ::testing::TestWithParam<Moving> {};

// Parameters ramped across the line between the companion and the modal
// form, redesigning every step or every few. The state carried over each
// redesign keeps the meaning it has in the companion form, whatever the
// forms: the output follows the companion form computed in quadruple
// precision (which holds these designs) to 1e-6 of its largest value, and
// stays within twice the largest output of the build before the modal
// form, which stepped every design in the companion form in doubles. A ramp
// changes form at most once. Before, these runs grew to 1e89 .. inf.
TEST_P(LiveRedesign, KeepsTheStateItCarriesOverInOneMeaning) {
  const Moving& c = GetParam();
  testsupport::BlockDriver drv(c.dt);
  QuadCompanion reference;
  double slot = 0.0, worst = 0.0, peak = 0.0, peak_reference = 0.0;
  int changes = 0, worst_step = 0;
  bool modal = false, finite = true;
  drv.dsdyn = [&] {
    const double p = c.ramp.at(e_s1::time), x = c.input();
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
    if (!e_s1::timezero && stored_modal(c.order) != modal) ++changes;
    modal = stored_modal(c.order);
  };
  drv.new_run(c.last);
  drv.finish();
  ASSERT_TRUE(finite);
  EXPECT_LE(worst, 1e-6 * peak_reference) << "at step " << worst_step;
  EXPECT_LE(changes, 1);
  EXPECT_LE(peak, 2.0 * c.earlier_peak);
}

const Moving kAcrossTheLine[] = {
    {"tfnn35_10_wc_10_to_10_01", 1e-5, 62000, {10.0, 10.01, 0.2, 0.6}, 10, 1, dc, tf10,
     tf10_design, 0.92032183980065041},
    {"tfnn35_10_wc_300_to_3000", 1e-5, 22000, {300.0, 3000.0, 0.1, 0.2}, 10, 1, dc, tf10,
     tf10_design, 3911.7915999879974},
    {"tfnn35_10_wc_3000_to_300", 1e-5, 22000, {3000.0, 300.0, 0.1, 0.2}, 10, 1, dc, tf10,
     tf10_design, 5737.5604272582314},
    {"tfnn35_10_wc_10_to_10_02_then_a_tenfold_pole", 1e-5, 8000, {10.0, 10.02, 0.0, 0.04}, 10,
     1, dc, tenfold, tenfold_design, 0.99999999999999944},
    {"filn15_9_Chebyshev_high_pass_5_96_to_6_5_Hz", 1e-5, 25000, {5.96, 6.5, 0.1, 0.2}, 9, 0,
     sine50, chebyshev<9, 2>, chebyshev_design<9, 2>, 23.795275685399904},
    {"filn15_10_Chebyshev_band_stop_5_96_to_6_1_Hz", 1e-5, 20000, {5.96, 6.1, 0.1, 0.15}, 10, 0,
     sine50, chebyshev<10, 4>, chebyshev_design<10, 4>, 1.0754322893579633},
};

INSTANTIATE_TEST_SUITE_P(Ramps, LiveRedesign, ::testing::ValuesIn(kAcrossTheLine),
                         [](const auto& info) { return std::string(info.param.name); });

// Ramps that the companion form holds all along, one of them close to the
// 1e-6 line, give the outputs of the build before the modal form to the
// bit (checksums of every output, taken there).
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

// A run from a snapshot taken while a design in the modal form moves at
// every step (its first step redesigns from a design stored in that form,
// the mark of the form passed through the written text), which later
// changes into a design that only the companion form holds (a tenfold
// pole), continues the run that never stopped to the bit.
TEST(LiveRedesign, RunFromASnapshotInTheModalFormGoesOnIntoTheCompanionForm) {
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
    return stored_modal(10);
  };
  std::vector<double> straight;
  {
    testsupport::BlockDriver drv(1e-5);
    std::vector<bool> modal;
    drv.dsdyn = [&] { modal.push_back(call(straight)); };
    drv.new_run(kLast);
    drv.finish();
    ASSERT_TRUE(modal[kChange - 1]);
    ASSERT_FALSE(modal[kChange]);
  }
  for (int split : {1, 150, kChange - 1}) {
    std::vector<double> y;
    testsupport::BlockDriver drv(1e-5);
    drv.dsdyn = [&] { call(y); };
    drv.new_run(kLast);
    for (int k = 0; k <= split; ++k) drv.step();
    stores_through_text();
    drv.snapshot_run(kLast - split);
    drv.finish();
    ASSERT_EQ(y.size(), straight.size());
    for (std::size_t k = 0; k < y.size(); ++k)
      ASSERT_EQ(y[k], straight[k]) << "split after step " << split << ", step " << k;
  }

  // A design stored without the mark of its form (by the builds before it)
  // goes on where the restart's redesign gives the same design.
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
  ASSERT_TRUE(stored_modal(10));
  storage::storf(10) = 0.0;
  drv.snapshot_run(kLast - 150);
  drv.finish();
  EXPECT_EQ(unmarked, whole);
}

}  // namespace
