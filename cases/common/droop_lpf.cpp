/*
 * Turns active and reactive power into voltage and frequency references by droop, passing each
 * power through a low-pass page first. Voltage follows P and frequency follows Q, each reduced by
 * a proportional and a derivative term. The begin pass stores the derivative gains that the
 * dynamics pass reads back, and each droop pass visits the low-pass page twice.
 */
#include "common/droop_lpf.h"

#include "controls/continuous.h"
#include "controls/filters.h"
#include "hostlink/messages.h"

namespace pages {

namespace {

constexpr PageCounts kDroop{"droop_1", 0, 20};
constexpr PageCounts kLpf{"LPF", 0, 3};
constexpr int kLpfId = 1914229916;
constexpr double kDerivGain = 0.018;

// The set points and references that the output pass stores again.
void droop_constants(const PageFrame& d) {
  d.f(8) = 48.0;
  d.f(12) = 400.0;
  d.f(17) = 100000.0;
  d.f(19) = 400000.0;
}

}  // namespace

void droop_1dyn(const CaseVariant& v, double& f_ref, double& v_ref, const double& q,
                const double& p) {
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
  // With filtered P steady at 500000 the excess is 100000 and the next term 10, so the voltage
  // reference settles at 390; below 400000 the term turns negative and raises it.
  d.f(20) = d.f(5) - d.f(19);
  d.f(13) = 0.0001 * d.f(20);
  // Frequency from the reactive power.
  d.f(16) = 7e-05 * d.f(6);
  d.f(7) = deriv1(next_constant(), d.f(16));
  // A steady filtered Q of 200000 gives a term of 1, hence a frequency reference of 47.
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

void droop_1out(const CaseVariant& v) {
  const PageFrame d(Pass::out, kDroop);
  lpfout(v);
  lpfout(v);
  droop_constants(d);
  d.finish();
}

void droop_1dyn_begin(const CaseVariant& v) {
  const PageFrame d(Pass::dyn_begin, kDroop);
  lpfdyn_begin(v);
  lpfdyn_begin(v);
  // One gain for each next_constant call in droop_1dyn; a different count would shift the
  // constants the caller stores afterwards.
  put_constant(kDerivGain);
  put_constant(kDerivGain);
}

void droop_1out_begin(const CaseVariant& v) {
  const PageFrame d(Pass::out_begin, kDroop);
  lpfout_begin(v);
  lpfout_begin(v);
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
