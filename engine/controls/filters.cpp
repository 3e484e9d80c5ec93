// The filter blocks: filn15 (a designed filter), tfnn35 (a transfer
// function in s / wc) and tfdn10 under both (the data checks, the slots and
// the step).
#include "controls/filters.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "controls/block_support.h"
#include "controls/filter_state.h"
#include "controls/realisations.h"
#include "state/e_s1.h"
#include "state/snpdat.h"

namespace {

using namespace kv::tf;
constexpr double kTwoPi = 6.283185307179586;

[[noreturn]] void order_overflow() {
  kv::component_error("TFDN10", {"Transfer Function TFDN10 array overflow: Order of ",
                                 "denominator cannot be greater than 10",
                                 ". Try factoring the transfer function ",
                                 "and use two or more cascaded blocks."});
}

[[noreturn]] void ill_conditioned() {
  kv::component_error("TFDN10", {"Ill conditioned coefficient matrix in ",
                                 "non-linear transfer function block. Denominator ",
                                 "should be of higher order than the order of Numerator."});
}

// The same stop when the numerator is of lower order: the denominator alone
// is at fault.
[[noreturn]] void degenerate_denominator(int n) {
  kv::component_error("TFDN10", {"Ill conditioned coefficient matrix in ",
                                 "non-linear transfer function block. Denominator ",
                                 "coefficient of s^" + std::to_string(n) +
                                     " is zero or negligible beside the others."});
}

// Coefficients that are not finite, or become so when divided by the one of
// s^n.
[[noreturn]] void beyond_doubles(int n) {
  const std::string order = std::to_string(n);
  kv::component_error("TFDN10", {"Denominator of the transfer function of order " + order +
                                     " does not fit in doubles:",
                                 "its coefficients, or these divided by the one of s^" + order +
                                     ", exceed the range",
                                 "of doubles. Scale the coefficients or the characteristic frequency."});
}

// Whether the leading coefficient of a denominator (descending, den[i] the
// coefficient of s^(n - i)) is negligible. Its size alone says nothing: a
// design at w rad/s carries w^-n there. It is judged at the denominator's
// own frequency scale rho, the geometric mean of its non-zero roots'
// magnitudes, where the leading term equals the lowest non-zero one: it is
// negligible below 1e-20 of the largest term there. Logarithms, since
// rho^n may lie outside the doubles.
bool negligible_lead(const double* den, int n) {
  for (int i = 0; i <= n; ++i)
    if (!std::isfinite(den[i])) return true;
  if (den[0] == 0.0) return true;
  int low = 0;  // power of the lowest non-zero coefficient
  while (den[n - low] == 0.0) ++low;
  if (low == n) return false;  // the leading term alone
  const double lead = std::log(std::fabs(den[0]));
  const double log_rho = (std::log(std::fabs(den[n - low])) - lead) / (n - low);
  double top = lead + n * log_rho;
  for (int k = low; k < n; ++k)
    if (den[n - k] != 0.0) top = std::max(top, std::log(std::fabs(den[n - k])) + k * log_rho);
  return lead + n * log_rho - top < std::log(1e-20);
}

// 1e-6 tolerance: a parameter that moved further is taken into its slot.
bool moved(double& slot, double value) {
  if (std::fabs(value - slot) > 1e-6) {
    slot = value;
    return true;
  }
  return false;
}

void check_order_and_form(kv::ErrorReport& report, int n, int form) {
  if (n < 1) report.fail("Filter order must be at least 1");
  if (form != 0 && form != 1) report.fail("Input form must be 0 or 1");
}

// tfdn10's slots: 1 .. N^2 transition matrix by columns, then the input
// vector, the state, the direct feed-through, the previous input.
//
// The realisation of num / den (ascending on entry) into the slots: the
// companion form wherever it holds the transfer function, the cascade form
// only where it does not. A design that neither form holds stops the run.
// The state goes over with the meaning it has (the free response and its
// first n - 1 derivatives), into the terms of the form the new design is
// stepped in.
[[gnu::noinline]] void tfdn10_design(const kv::Slots& s, int n, double* num, double* den,
                                     const double* x0, const Kept* kept) {
  const int gam = n * n, st = n * n + n, dd = n * n + 2 * n + 1;
  if (e_s1::timezero)
    for (int i = 1; i <= n; ++i) s[st + i] = x0[i - 1];
  // An initial state, and the state of a snapshot of layout 0 (those builds
  // kept every design in the companion form), are in the companion form's
  // terms whatever the slots hold.
  const bool given = e_s1::timezero || (e_s1::firststep && snpdat::layout < 1);
  std::reverse(num, num + n + 1);
  std::reverse(den, den + n + 1);
  for (int k = 0; k <= n; ++k)
    if (!std::isfinite(num[k]) || !std::isfinite(den[k])) beyond_doubles(n);
  // Below 1e-20 the coefficient is judged against the others; above it the
  // design runs as it always has.
  const bool small_lead = std::fabs(den[0]) < 1e-20;
  if (small_lead && negligible_lead(den, n)) {
    if (num[0] != 0.0) ill_conditioned();
    degenerate_denominator(n);
  }
  const double lead = den[0];
  for (int k = 0; k <= n; ++k) {
    num[k] /= lead;
    den[k] /= lead;
  }
  for (int k = 0; k <= n; ++k)
    if (!std::isfinite(num[k]) || !std::isfinite(den[k])) beyond_doubles(n);
  const Chosen chosen = chosen_form(n, num, den);
  const Realisation& r = chosen.r;
  if (given || !stored_as(s, n, r)) carry_state(s, n, given, kept, chosen);
  for (int k = 0; k < n * n; ++k) s[k + 1] = r.phi[k];
  for (int i = 1; i <= n; ++i) s[gam + i] = r.gamma[i - 1];
  s[dd] = r.d;
}

// x = phi x + gamma u over the column-stored phi; returns the new x(1).
template <int N>
[[gnu::always_inline]] inline double tfdn10_step(double* p, double u) {
  const double* gamma = p + N * N;
  double* state = p + N * N + N;
  double v[N];
  for (int i = 0; i < N; ++i) v[i] = gamma[i] * u;
  for (int c = 0; c < N; ++c) {
    const double xc = state[c];
    for (int i = 0; i < N; ++i) v[i] += p[c * N + i] * xc;
  }
  for (int i = 0; i < N; ++i) state[i] = v[i];
  return v[0];
}

template <int... N>
[[gnu::always_inline]] inline double tfdn10_step(int n, double* p, double u,
                                                 std::integer_sequence<int, N...>) {
  double x1 = 0.0;
  // One unrolled step per order.
  (void)((n == N + 1 ? (x1 = tfdn10_step<N + 1>(p, u), true) : false) || ...);
  return x1;
}

// tfdn10's slots for order n, taken on every path.
[[gnu::always_inline]] inline kv::Slots tfdn10_slots(int n) {
  if (n > kMaxOrder) order_overflow();
  if (n < 1) kv::component_error("TFDN10", {"Filter order must be at least 1"});
  return kv::storf_slots(n * n + 2 * n + 2);
}

// One step on the slots: x = phi x + gamma u, y = x(1) + D x.
[[gnu::always_inline]] inline void tfdn10_advance(const kv::Slots& s, int n, int form, double x,
                                                 double& y) {
  const int dd = n * n + 2 * n + 1, prev = n * n + 2 * n + 2;
  double u = x;
  if (form == 1) {
    u = (x + s[prev]) * 0.5;
    s[prev] = x;
  }
  const double x1 = tfdn10_step(n, s.data(), u, std::make_integer_sequence<int, kMaxOrder>());
  y = x1 + s[dd] * x;
}

// tfdn10, with the design the calling block kept (null for none).
void tfdn10_kept(int n, double* num, double* den, const double* x0, int form, int redesign,
                 const Kept* kept, double x, double& y) {
  const kv::Slots s = tfdn10_slots(n);
  if (redesign == 1) tfdn10_design(s, n, num, den, x0, kept);
  tfdn10_advance(s, n, form, x, y);
}

// The step alone, where the calling block's design stands: the path of
// every ordinary step, kept apart from the redesign's.
[[gnu::always_inline]] inline void tfdn10_alone(int n, int form, double x, double& y) {
  tfdn10_advance(tfdn10_slots(n), n, form, x, y);
}

// The redesign under filn15 and tfnn35 (on the first step of a run, or
// where a parameter moved), whose last design (ascending, 11 coefficients
// each) the block keeps from slot num_at + 1 and den_at + 1. The first
// step of a run from a snapshot keeps the stored design where no parameter
// moved beyond the tolerance, as the run that wrote it would have; its step
// is formed anew, at this run's time step. Otherwise `design` forms it
// (checking the block's data).
template <class Design>
[[gnu::noinline]] void redesign_and_step(kv::Slots s, int num_at, int den_at, const char* block,
                                         int n, bool moved_any, const double* x0, int form,
                                         double x, double& y, const Design& design) {
  const bool keep = !e_s1::timezero && !moved_any && n >= 1;
  double num[11], den[11];
  if (keep) {
    std::copy(s.data() + num_at, s.data() + num_at + 11, num);
    std::copy(s.data() + den_at, s.data() + den_at + 11, den);
  } else {
    design(num, den);
  }
  double designed_num[11], designed_den[11];
  std::copy(num, num + 11, designed_num);
  std::copy(den, den + 11, designed_den);
  const Kept stored{s.data() + num_at, s.data() + den_at, block};
  tfdn10_kept(n, num, den, x0, form, 1, e_s1::timezero ? nullptr : &stored, x, y);
  std::copy(designed_num, designed_num + 11, s.data() + num_at);
  std::copy(designed_den, designed_den + 11, s.data() + den_at);
}

}  // namespace

void tfdn10(int n, double* num, double* den, const double* x0, int form, int redesign, double x,
            double& y) {
  tfdn10_kept(n, num, den, x0, form, redesign, nullptr, x, y);
}

// Slots: 1 F, 2 ripple, 3 Q of the last design; 4 .. 14 denominator,
// 15 .. 25 numerator.
void filn15(int n, double f, double q, double ripple, int characteristic, int type, int form,
            double x, double& y) {
  if (n > kMaxOrder) order_overflow();
  const kv::Slots s = kv::model_slots(25);
  bool moved_any = false;
  if (e_s1::timezero) {
    s[1] = f;
    s[2] = ripple;
    s[3] = q;
  } else {
    // Each parameter is compared, so each that moved is taken.
    const bool mf = moved(s[1], f), mr = moved(s[2], ripple), mq = moved(s[3], q);
    moved_any = mf || mr || mq;
  }
  if (!(e_s1::firststep || moved_any) && n >= 1) {
    // The step alone: the design in the slots is not looked at.
    tfdn10_alone(n, form, x, y);
    return;
  }
  const double zero[kMaxOrder] = {};
  const auto design = [&](double* num, double* den) {
    kv::ErrorReport report("FILN15");
    if (n < 1) report.fail("Filter order must be at least 1");
    if (characteristic != 1 && characteristic != 2)
      report.fail("Filter characteristic must be 1 or 2");
    if (type < 1 || type > 4) report.fail("Filter type must be 1, 2, 3 or 4");
    if (characteristic == 2 && !(ripple > 0.0 && ripple <= 10.0 * std::log10(2.0)))
      report.fail("Chebyshev ripple must be above 0 and at most 3.0103 dB");
    if (form != 0 && form != 1) report.fail("Input form must be 0 or 1");
    if (!(f > 0.0)) report.fail("Filter frequency must be above 0");
    if ((type == 3 || type == 4) && !(q > 0.0)) report.fail("Quality factor must be above 0");
    report.stop_if_failed();
    chlpfn(n, ripple, kTwoPi * f, q, characteristic, type, den, num);
  };
  redesign_and_step(s, 14, 3, "FILN15", n, moved_any, zero, form, x, y, design);
}

// Slots: 1 .. 11 numerator, 12 .. 22 denominator, 23 wc as last given;
// 24 .. 34, 35 .. 45 both scaled to s; 46 .. 56 unused.
void tfnn35(int n, const double* num, const double* den, const double* x0, int form, double wc,
            double x, double& y) {
  if (n > kMaxOrder) order_overflow();
  const kv::Slots s = kv::model_slots(56);
  const int m = std::max(n, 0) + 1;
  bool moved_any = false;
  if (e_s1::timezero) {
    for (int k = 1; k <= m; ++k) {
      s[k] = num[k - 1];
      s[11 + k] = den[k - 1];
    }
    s[23] = wc;
  } else {
    for (int k = 1; k <= m; ++k) {
      if (moved(s[k], num[k - 1])) moved_any = true;
      if (moved(s[11 + k], den[k - 1])) moved_any = true;
    }
    if (moved(s[23], wc)) moved_any = true;
  }
  if (!(e_s1::firststep || moved_any) && n >= 1) {
    tfdn10_alone(n, form, x, y);
    return;
  }
  const auto design = [&](double* ns, double* ds) {
    kv::ErrorReport report("TFNN35");
    check_order_and_form(report, n, form);
    if (std::fabs(wc) < 1e-20) report.fail("Characteristic frequency must not be 0");
    report.stop_if_failed();
    std::copy(num, num + 11, ns);
    std::copy(den, den + 11, ds);
    cscaln(n, wc, 1, ns, ds);
  };
  redesign_and_step(s, 23, 34, "TFNN35", n, moved_any, x0, form, x, y, design);
}
