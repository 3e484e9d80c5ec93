#include "common/loads.h"

#include "common/breaker_pages.h"
#include "common/switched_loads.h"
#include "components/access.h"
#include "components/power_meters.h"
#include "controls/block_support.h"
#include "controls/harmonics.h"
#include "state/branches.h"
#include "state/e_s1.h"
#include "state/e_s2.h"

namespace pages {

const LoadPage kLoad1{{"load_1", 2, 129, 0, 5, 9, 6}, normal_page, 1, false, 7, true};
const LoadPage kLoad{{"load", 8, 129, 0, 5, 9, 6}, normal_page, 1, true, 7, false};
const LoadPage kLoad3{{"load_3", 2, 129, 0, 5, 9, 6}, normal_page, 1, false, 7, false};

// case_b: load holds two Load1 instances (one before anything else) and a
// node block of 12 local nodes with its bus on 10 to 12.
const LoadPage kLoad1B{{"load_1", 2, 129, 0, 5, 9, 6}, l3_page, 1, false, 7, true};
const LoadPage kLoadB{{"load", 8, 129, 0, 5, 12, 6}, load1_page, 2, true, 10, false};
const LoadPage kLoad3B{{"load_3", 2, 129, 0, 5, 9, 6}, load4_page, 1, false, 7, false};
// case_c: the switched loads on other buses; load keeps case_a's layout.
const LoadPage kLoad1C{{"load_1", 2, 129, 0, 5, 9, 6}, load4_page, 1, false, 7, true};
const LoadPage kLoadC{{"load", 8, 129, 0, 5, 9, 6}, l3_page, 1, true, 7, false};
const LoadPage kLoad3C{{"load_3", 2, 129, 0, 5, 9, 6}, load1_page, 1, false, 7, false};
// case_d
const LoadPage kLoad1D{{"load_1", 2, 129, 0, 5, 9, 6}, load1_page, 1, false, 7, true};
const LoadPage kLoadD{{"load", 8, 129, 0, 5, 9, 6}, load4_page, 1, true, 7, false};
const LoadPage kLoad3D{{"load_3", 2, 129, 0, 5, 9, 6}, l3_page, 1, false, 7, false};

namespace {

// Real page-store slots of one harmonic analyser (harmonics 1 to 7 from
// its first phase and magnitude slot).
struct Analyser {
  int input, phase, mag, dc;
};
// Current group: currents 2, 1, 3 (phases a, b, c); voltage group likewise.
constexpr Analyser kCurrents[3] = {{8, 11, 35, 25}, {9, 1, 28, 27}, {10, 18, 42, 26}};
constexpr Analyser kVoltages[3] = {{68, 71, 95, 85}, {69, 61, 88, 87}, {70, 78, 102, 86}};
constexpr int kCurrentFund = 49, kVoltageFund = 109;  // magnitude, phase pairs of a, b, c
constexpr int kCurrentSeq = 55, kVoltageSeq = 115;    // +, -, 0: magnitude, angle pairs
constexpr int kQ = 121, kP = 123, kI = 124, kV = 127;

constexpr double kFnom = 50.0, kHold = 1e-6;

// Three analysers sharing the group's tracked frequency, then the tracker;
// while the first analyser sees no fundamental, a sample leaves the
// tracker's frequency where it was.
void analyser_group(const PageFrame& page, const Analyser (&a)[3]) {
  const int tracked = e_s2::nexc + 250;  // the tracker's frequency, after 3 x 83 slots
  if (e_s1::timezero) e_s2::stor(tracked) = kFnom;
  const double fr = e_s2::stor(tracked);
  int pos = 0;
  for (const Analyser& x : a)
    ftn180(0, 0, 7, 1, kFnom, fr, page.f(x.input), pos, &page.f(x.mag), &page.f(x.phase),
           page.f(x.dc));
  const kv::SlotView<int> hold = kv::stori_slots(1);
  const kv::Slots kept = kv::storf_slots(1);
  hold[1] = pos;
  if (page.f(a[0].mag) < kHold) hold[1] = 0;
  if (hold[1] != pos) kept[1] = e_s2::stor(e_s2::nexc + 1);
  double unused = 0.0;
  ftrac2(pos, 0, &page.f(a[0].phase), kFnom, unused);
  if (hold[1] != pos) e_s2::stor(e_s2::nexc - 1) = kept[1];
}

// Fundamental magnitude and phase of the group's analysers into the
// sequence filter's inputs, then the filter.
void sequence(const PageFrame& page, const Analyser (&a)[3], int fund, int seq) {
  auto f = [&page](int j) -> double& { return page.f(j); };
  for (int k = 0; k < 3; ++k) {
    f(fund + 2 * k) = f(a[k].mag);
    f(fund + 2 * k + 1) = f(a[k].phase);
  }
  seqfilter(f(fund), f(fund + 2), f(fund + 4), f(fund + 1), f(fund + 3), f(fund + 5), f(seq),
            f(seq + 2), f(seq + 4), f(seq + 1), f(seq + 3), f(seq + 5), 0, 0);
}

}  // namespace

void load_dyn(const LoadPage& l, const CaseVariant& v) {
  const PageFrame page(Pass::dyn, l.counts);
  if (l.sub_calls == 2) l.sub(v, Pass::dyn);
  if (l.timed) {
    page.i(3) = nint(timed_signal(0.0, 0.0, {{15.0, 1.0}}));
    page.i(4) = nint(timed_signal(0.0, 0.0, {{29.0, 1.0}}));
  }
  l.sub(v, Pass::dyn);
  if (l.timed) {
    page.i(5) = nint(timed_signal(0.0, 0.0, {{29.0, 1.0}}));
    page.i(8) = nint(timed_signal(1.0, 1.0, {{0.6, 0.0}}));
    page.i(6) = nint(timed_signal(1.0, 1.0, {{30.0, 0.0}}));
    page.i(7) = nint(timed_signal(1.0, 1.0, {{20.0, 0.0}}));
  }
  page.finish();
}

void load_out(const LoadPage& l, const CaseVariant& v) {
  const PageFrame page(Pass::out, l.counts);
  auto f = [&page](int j) -> double& { return page.f(j); };
  const int ss = page.ss();
  if (l.sub_calls == 2) l.sub(v, Pass::out);

  // Bus voltages, currents of branches 1 to 3, and the bus power.
  for (int k = 0; k < 3; ++k) f(kV + k) = korva_vvdc(ss, page.node(l.bus + k), 0);
  for (int k = 0; k < 3; ++k) f(kI + k) = branches::cbr(page.branch(1 + k), ss);
  const int b1 = page.node(l.bus), b2 = page.node(l.bus + 1), b3 = page.node(l.bus + 2);
  const int n1 = page.node(1), n2 = page.node(2), n3 = page.node(3);
  const double p = p3ph2(ss, b1, b2, b3, n1, n2, n3, 0.0);
  const double q = q3ph2(ss, b1, b2, b3, n1, n2, n3, 0.0);
  f(kP) = p;
  const bool minus_q_first = l.variant_q_order && v.load_1_minus_q_first;
  f(kQ) = minus_q_first ? -q : q;
  f(kQ + 1) = minus_q_first ? q : -q;

  l.sub(v, Pass::out);

  // Analyser inputs: phase 2 first, then 1, then 3.
  constexpr int kOrder[3] = {1, 0, 2};
  for (int k = 0; k < 3; ++k) {
    f(kCurrents[k].input) = f(kI + kOrder[k]);
    f(kVoltages[k].input) = f(kV + kOrder[k]);
  }
  page.radio(1) = -q;
  page.radio(2) = p;

  analyser_group(page, kCurrents);
  analyser_group(page, kVoltages);
  sequence(page, kCurrents, kCurrentFund, kCurrentSeq);
  sequence(page, kVoltages, kVoltageFund, kVoltageSeq);

  page.radio(3) = f(kCurrentSeq + 4);  // zero sequence
  page.radio(4) = f(kCurrentSeq + 2);  // negative
  page.radio(5) = f(kCurrentSeq);      // positive
  page.finish();
}

void load_dyn_begin(const LoadPage& l, const CaseVariant& v) {
  const PageFrame page(Pass::dyn_begin, l.counts);
  for (int n = 0; n < l.sub_calls; ++n) l.sub(v, Pass::dyn_begin);
}

void load_out_begin(const LoadPage& l, const CaseVariant& v) {
  const PageFrame page(Pass::out_begin, l.counts);
  for (int n = 0; n < l.sub_calls; ++n) l.sub(v, Pass::out_begin);
}

}  // namespace pages
