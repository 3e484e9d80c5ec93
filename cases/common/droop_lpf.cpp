#include "common/droop_lpf.h"

#include "controls/continuous.h"
#include "controls/filters.h"
#include "hostlink/messages.h"

namespace pages {

namespace {

constexpr PageCounts kLpf{"LPF", 0, 3};
constexpr int kLpfId = 1914229916;

// case_a: frequency from Q, voltage from P, one filter per measurement.
namespace form_a {

constexpr PageCounts kDroop{"droop_1", 0, 20};
constexpr int kFilters = 2;
constexpr double kDerivT = 0.018;

// The set points and references that the output pass stores again.
void constants(const PageFrame& d) {
  d.f(8) = 48.0;
  d.f(12) = 400.0;
  d.f(17) = 100000.0;
  d.f(19) = 400000.0;
}

void dyn(const CaseVariant& v, double& f_ref, double& v_ref, const double& q, const double& p) {
  const PageFrame d(Pass::dyn, kDroop);
  // The filter of P first, then that of Q.
  lpfdyn(v, d.f(5), p);
  d.f(12) = 400.0;
  d.f(19) = 400000.0;
  lpfdyn(v, d.f(6), q);
  d.f(8) = 48.0;
  d.f(17) = 100000.0;
  // Voltage from the active power.
  d.f(15) = 0.0005 * d.f(5);
  d.f(11) = deriv1(next_constant(), d.f(15));
  d.f(20) = d.f(5) - d.f(19);
  d.f(13) = 0.0001 * d.f(20);
  // Frequency from the reactive power.
  d.f(16) = 7e-05 * d.f(6);
  d.f(7) = deriv1(next_constant(), d.f(16));
  d.f(18) = d.f(6) - d.f(17);
  d.f(9) = 1e-05 * d.f(18);
  d.f(10) = d.f(8) - d.f(7) - d.f(9);
  d.f(14) = d.f(12) - d.f(11) - d.f(13);
  d.f(3) = q;
  d.f(4) = p;
  f_ref = d.f(10);
  v_ref = d.f(14);
  d.finish();
}

}  // namespace form_a

// case_b, case_c: as case_a, with a filter of its own for each of the four
// terms (22 slots; 1 and 2 reserved).
namespace form_b {

constexpr PageCounts kDroop{"droop_1", 0, 22};
constexpr int kFilters = 4;
constexpr double kDerivT = 0.018;

void constants(const PageFrame& d) {
  d.f(10) = 48.0;
  d.f(14) = 400.0;
  d.f(19) = 100000.0;
  d.f(21) = 400000.0;
}

void dyn(const CaseVariant& v, double& f_ref, double& v_ref, const double& q, const double& p) {
  const PageFrame d(Pass::dyn, kDroop);
  // F1 and F3 filter P, F2 and F4 filter Q; each keeps its own state.
  double& f1 = d.f(6);
  double& f2 = d.f(8);
  double& f3 = d.f(5);
  double& f4 = d.f(7);
  lpfdyn(v, f1, p);
  lpfdyn(v, f2, q);
  lpfdyn(v, f3, p);
  lpfdyn(v, f4, q);
  constants(d);
  // Derivative terms: the voltage path's constant comes first.
  d.f(17) = f3 * 5e-4;
  d.f(13) = deriv1(next_constant(), d.f(17));
  d.f(18) = f4 * 7e-5;
  d.f(9) = deriv1(next_constant(), d.f(18));
  d.f(20) = f2 - d.f(19);
  d.f(11) = d.f(20) * 1e-5;
  d.f(22) = f1 - d.f(21);
  d.f(15) = d.f(22) * 1e-4;
  d.f(12) = (d.f(10) - d.f(9)) - d.f(11);
  d.f(16) = (d.f(14) - d.f(13)) - d.f(15);
  d.f(3) = q;
  d.f(4) = p;
  f_ref = d.f(12);
  v_ref = d.f(16);
  d.finish();
}

}  // namespace form_b

// case_d: nominal 50 Hz, frequency from P, voltage from Q, one filter per
// measurement (20 slots; 1 and 2 reserved).
namespace form_d {

constexpr PageCounts kDroop{"droop_1", 0, 20};
constexpr int kFilters = 2;
constexpr double kDerivT = 0.001;

void constants(const PageFrame& d) {
  d.f(8) = 400.0;
  d.f(12) = 50.0;
  d.f(17) = 100000.0;
  d.f(19) = 400000.0;
}

void dyn(const CaseVariant& v, double& f_ref, double& v_ref, const double& q, const double& p) {
  const PageFrame d(Pass::dyn, kDroop);
  double& f1 = d.f(5);  // filtered P
  double& f2 = d.f(6);  // filtered Q
  lpfdyn(v, f1, p);
  lpfdyn(v, f2, q);
  constants(d);
  // Derivative terms: the frequency path's constant comes first.
  d.f(15) = f1 * 5e-6;
  d.f(11) = deriv1(next_constant(), d.f(15));
  d.f(16) = f2 * 5e-5;
  d.f(7) = deriv1(next_constant(), d.f(16));
  d.f(18) = f2 - d.f(17);
  d.f(9) = d.f(18) * 2e-4;
  d.f(20) = f1 - d.f(19);
  d.f(13) = d.f(20) * 6e-7;
  d.f(10) = (d.f(8) - d.f(7)) - d.f(9);
  d.f(14) = (d.f(12) - d.f(11)) - d.f(13);
  d.f(3) = q;
  d.f(4) = p;
  f_ref = d.f(14);
  v_ref = d.f(10);
  d.finish();
}

}  // namespace form_d

// What the three forms share outside the dynamics pass.
struct Form {
  const PageCounts& counts;
  int filters;
  double deriv_t;
  void (*constants)(const PageFrame&);
};

Form form_of(const CaseVariant& v) {
  switch (v.droop) {
    case DroopForm::filtered_terms:
      return {form_b::kDroop, form_b::kFilters, form_b::kDerivT, form_b::constants};
    case DroopForm::p_to_frequency:
      return {form_d::kDroop, form_d::kFilters, form_d::kDerivT, form_d::constants};
    case DroopForm::q_to_frequency: break;
  }
  return {form_a::kDroop, form_a::kFilters, form_a::kDerivT, form_a::constants};
}

}  // namespace

void droop_1dyn(const CaseVariant& v, double& f_ref, double& v_ref, const double& q,
                const double& p) {
  switch (v.droop) {
    case DroopForm::filtered_terms: form_b::dyn(v, f_ref, v_ref, q, p); return;
    case DroopForm::p_to_frequency: form_d::dyn(v, f_ref, v_ref, q, p); return;
    case DroopForm::q_to_frequency: break;
  }
  form_a::dyn(v, f_ref, v_ref, q, p);
}

void droop_1out(const CaseVariant& v) {
  const Form form = form_of(v);
  const PageFrame d(Pass::out, form.counts);
  for (int k = 0; k < form.filters; ++k) lpfout(v);
  form.constants(d);
  d.finish();
}

void droop_1dyn_begin(const CaseVariant& v) {
  const Form form = form_of(v);
  const PageFrame d(Pass::dyn_begin, form.counts);
  for (int k = 0; k < form.filters; ++k) lpfdyn_begin(v);
  // The two derivative time constants, read back in the dynamics pass.
  put_constant(form.deriv_t);
  put_constant(form.deriv_t);
}

void droop_1out_begin(const CaseVariant& v) {
  const Form form = form_of(v);
  const PageFrame d(Pass::out_begin, form.counts);
  for (int k = 0; k < form.filters; ++k) lpfout_begin(v);
}

void lpfdyn(const CaseVariant& v, double& y, const double& x) {
  const PageFrame page(Pass::dyn, kLpf);
  component_id(page.call(), kLpfId);
  const double in = x;  // x may alias the caller's slots, never this page's
  filn15(1, v.lpf_hz, 0.0, 0.0, 1, 1, 0, in, page.f(3));
  page.f(2) = in;
  y = page.f(3);
  page.finish();
}

void lpfout(const CaseVariant&) {
  const PageFrame page(Pass::out, kLpf);
  page.finish();
}

void lpfdyn_begin(const CaseVariant&) { const PageFrame page(Pass::dyn_begin, kLpf); }
void lpfout_begin(const CaseVariant&) { const PageFrame page(Pass::out_begin, kLpf); }

}  // namespace pages
