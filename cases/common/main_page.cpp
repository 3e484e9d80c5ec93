// cases/common/main_page.cpp: the top page Main. It places DG1, DG2, the
// three load-bus pages and (in case_a) two three-phase breakers with
// pre-insertion resistors, and turns the 41 values its sub-pages send over
// radio links into the case's 54 output channels. Slot, link and channel
// numbers below are those of the page's real store, its link slots and its
// channels; every division is the variant's guarded division.
#include <string>

#include "common/dg.h"
#include "common/loads.h"
#include "common/variants.h"
#include "components/access.h"
#include "components/breakers.h"
#include "components/preinsert.h"
#include "hostlink/messages.h"
#include "state/branches.h"

namespace pages {

namespace {

constexpr PageCounts kMainBreakers{"Main", 2, 157, 54, 41, 15, 18};
constexpr PageCounts kMainNone{"Main", 2, 157, 54, 41, 9, 6};

const PageCounts& counts(const CaseVariant& v) {
  return v.main.breakers ? kMainBreakers : kMainNone;
}

// One three-phase breaker: per phase a main and a resistor contact between
// side 1 and side 2 (local nodes s, s+1, s+2), branches relative to the
// page's base.
struct Breaker {
  int id;
  int side1, side2;
  int main_br[3], res_br[3];
  double ron_main, ron_res;
  double main_delay[3];
};

constexpr Breaker kBreakers[2] = {
    {1682074782, 1, 10, {9, 10, 11}, {12, 2, 1}, 0.055, 1.5, {0.05, 0.07, 0.09}},
    {500633348, 4, 13, {3, 4, 5}, {6, 7, 8}, 0.001, 0.9, {0.05, 0.05, 0.05}},
};
constexpr double kRoff = 2e6;          // every contact, in the step passes
constexpr double kRoffChecked = 1e6;   // what the start pass checks against
constexpr double kResOpenDelay = 0.005;  // unused: the resistors open at zero crossings
const char* const kReportNames[3] = {"BOpen1", "BOpen2", "BOpen3"};

// A link read once and scaled by a constant divisor: the raw value, the
// divisor's slot, the two slots of the quotient, its channel and, for four
// links, a second slot of the raw value (whose channel carries it unscaled).
struct Scaled {
  int link, raw;
  double divisor;
  int divisor_slot, quotient[2], channel;
  int raw_copy = 0, raw_channel = 0;
};

constexpr Scaled kScaled[27] = {
    {15, 36, 150000.0, 81, {37, 54}, 40},   {16, 40, 150000.0, 83, {38, 55}, 41},
    {17, 42, 150000.0, 87, {57, 84}, 37},   {18, 41, 150000.0, 82, {39, 56}, 42},
    {19, 43, 150000.0, 89, {58, 85}, 38},   {20, 45, 375.0, 93, {60, 90}, 34},
    {21, 44, 150000.0, 88, {59, 86}, 39},   {22, 47, 375.0, 95, {61, 91}, 35},
    {23, 48, 375.0, 94, {62, 92}, 36},      {24, 46, 375.0, 99, {63, 96}, 31},
    {25, 49, 375.0, 101, {64, 97}, 32},     {26, 50, 375.0, 100, {65, 98}, 33},
    {27, 51, 375.0, 105, {66, 102}, 28},    {28, 52, 375.0, 107, {67, 103}, 29},
    {29, 69, 150000.0, 110, {73, 108}, 26, 144, 24},
    {30, 53, 375.0, 106, {68, 104}, 30},
    {31, 71, 150000.0, 111, {74, 109}, 27, 145, 25},
    {32, 70, 150000.0, 114, {75, 112}, 22, 146, 20},
    {33, 72, 150000.0, 115, {76, 113}, 23, 147, 21},
    {34, 77, 375.0, 120, {116, 118}, 18},   {35, 79, 375.0, 121, {117, 119}, 19},
    {36, 80, 375.0, 126, {122, 124}, 16},   {37, 78, 375.0, 127, {123, 125}, 17},
    {38, 128, 1.0, 133, {129, 131}, 14},    {39, 134, 1.0, 135, {130, 132}, 15},
    {40, 136, 1.0, 141, {137, 139}, 12},    {41, 142, 1.0, 143, {138, 140}, 13},
};

// The four percentages: numerator and divisor slots, the ratio's slot and
// the two slots of 100 x ratio, in the order the page forms them.
struct Percentage {
  int num, den, ratio, pct[2];
};
constexpr Percentage kPercentages[4] = {
    {19, 28, 18, {23, 25}},  // R8 / R12
    {21, 31, 20, {22, 24}},  // R10 / R13
    {27, 28, 26, {33, 35}},  // R9 / R12
    {30, 31, 29, {32, 34}},  // R11 / R13
};

// Channels that show a slot as it is: {channel, slot}.
constexpr int kChannelSlots[][2] = {
    {1, 155}, {2, 156}, {3, 157}, {4, 5},   {5, 6},   {6, 7},   {7, 8},   {8, 9},
    {9, 152}, {10, 153}, {11, 154}, {43, 32}, {44, 33}, {45, 22}, {46, 23}, {47, 10},
    {48, 11}, {49, 16}, {50, 17}, {51, 14}, {52, 15}, {53, 12}, {54, 13},
};

// The page's link k: case_b's form takes 27 where case_a takes 26.
int link(const MainForm& form, int k) {
  if (form.links_26_27_swapped && (k == 26 || k == 27)) return 53 - k;
  return k;
}

void set_constants(const PageFrame& m) {
  for (const Scaled& s : kScaled) m.f(s.divisor_slot) = s.divisor;
}

void breaker_dyn(const PageFrame& m, const Breaker& b, int signal) {
  const int ss = m.ss();
  double pole[3];
  for (int k = 0; k < 3; ++k) pole[k] = korva_vvdc(ss, m.node(b.side1 + k), m.node(b.side2 + k));
  const kv::SlotView<int> kept = kv::stori_slots(3);  // last reported counts
  int cmd[6];
  preinsert33(three_phase_open_order(signal), 0, b.main_delay[0], b.main_delay[1],
              b.main_delay[2], 0.0, 0.0, 0.0, kResOpenDelay, pole[0], pole[1], pole[2], cmd[0],
              cmd[1], cmd[2], cmd[3], cmd[4], cmd[5]);
  const double chop = next_constant();  // one for the six contacts
  for (int k = 0; k < 3; ++k) {
    korva_breaker1(ss, m.branch(b.main_br[k]), b.ron_main, kRoff, chop, 0, cmd[k]);
    korva_breaker1(ss, m.branch(b.res_br[k]), b.ron_res, kRoff, chop, 0, cmd[3 + k]);
  }
  for (int k = 0; k < 3; ++k) {
    const int open = e_btoi(branches::openbr(m.branch(b.main_br[k]), ss)) +
                     e_btoi(branches::openbr(m.branch(b.res_br[k]), ss));
    report_state(kept[k + 1], m.call(), b.id, open, kReportNames[k]);
  }
}

void percentage(const PageFrame& m, const CaseVariant& v, const Percentage& p) {
  m.f(p.ratio) = gdiv(m.f(p.num), m.f(p.den), v);
  m.f(p.pct[0]) = 100.0 * m.f(p.ratio);
  m.f(p.pct[1]) = m.f(p.pct[0]);
}

void main_dyn(const CaseVariant& v) {
  const MainForm& form = v.main;
  const PageFrame m(Pass::dyn, counts(v));
  auto f = [&m](int j) -> double& { return m.f(j); };
  auto r = [&m, &form](int k, int e = 1) { return m.radio(link(form, k), e); };

  // Links 1 to 11 and the two timed signals.
  f(12) = f(148) = r(1);
  for (int e = 1; e <= 3; ++e) f(154 + e) = r(2, e);
  f(4) = f(6) = f(155);
  m.i(1) = nint(timed_signal(0.0, 0.0, {{form.signal_1, 1.0}}));
  for (int e = 1; e <= 3; ++e) f(6 + e) = r(3, e);
  f(13) = f(149) = r(4);
  f(3) = f(5) = r(5);
  m.i(2) = nint(timed_signal(0.0, 0.0, {{form.signal_2, 1.0}}));
  f(10) = f(150) = r(6);
  f(11) = f(151) = r(7);
  f(14) = f(19) = r(8);
  f(16) = f(27) = r(9);
  f(15) = f(21) = r(10);
  f(17) = f(30) = r(11);

  dg_dyn(kDg1, v);
  if (form.breakers) breaker_dyn(m, kBreakers[0], m.i(1));
  f(28) = r(12);
  f(31) = r(13);
  if (form.breakers) breaker_dyn(m, kBreakers[1], m.i(2));
  dg_dyn(kDg2, v);

  // The percentages use only links read above, wherever load_1 runs.
  if (form.load_1 == Load1Place::before_first_ratio) load_dyn(load_1_of(v), v);
  percentage(m, v, kPercentages[0]);
  if (form.load_1 == Load1Place::after_first_ratio) load_dyn(load_1_of(v), v);
  if (form.load_1 != Load1Place::after_percentages) {
    load_dyn(load_of(v), v);
    load_dyn(load_3_of(v), v);
  }
  for (int n = 1; n < 4; ++n) percentage(m, v, kPercentages[n]);
  if (form.load_1 == Load1Place::after_percentages) {
    load_dyn(load_1_of(v), v);
    load_dyn(load_of(v), v);
    load_dyn(load_3_of(v), v);
  }

  // Links 14 to 41, scaled by constants.
  for (int e = 1; e <= 3; ++e) f(151 + e) = r(14, e);
  set_constants(m);
  for (const Scaled& s : kScaled) {
    f(s.raw) = r(s.link);
    if (s.raw_copy != 0) f(s.raw_copy) = f(s.raw);
    f(s.quotient[0]) = gdiv(f(s.raw), f(s.divisor_slot), v);
    f(s.quotient[1]) = f(s.quotient[0]);
  }

  for (const auto& [channel, slot] : kChannelSlots) m.channel(channel) = f(slot);
  for (const Scaled& s : kScaled) {
    m.channel(s.channel) = f(s.quotient[0]);
    if (s.raw_channel != 0) m.channel(s.raw_channel) = f(s.raw);
  }
  m.finish();
}

void main_out(const CaseVariant& v) {
  const PageFrame m(Pass::out, counts(v));
  dg_out(kDg1, v);
  if (v.main.breakers) {
    // Both breakers' power is measured; only the first one's is shown.
    for (const Breaker& b : kBreakers) {
      int flag = 0;
      double p = 0.0, q = 0.0;
      brk_power(m.ss(), m.branch(b.main_br[0]), m.branch(b.main_br[1]), m.branch(b.main_br[2]),
                m.branch(b.res_br[0]), m.branch(b.res_br[1]), m.branch(b.res_br[2]), flag, 0.02,
                p, q);
      if (&b == &kBreakers[0]) report_power(m.call(), b.id, p, q);
    }
  }
  dg_out(kDg2, v);
  load_out(load_1_of(v), v);
  load_out(load_of(v), v);
  load_out(load_3_of(v), v);
  set_constants(m);
  m.finish();
}

void main_dyn_begin(const CaseVariant& v) {
  const PageFrame m(Pass::dyn_begin, counts(v));
  dg_dyn_begin(kDg1, v);
  if (v.main.breakers) {
    for (const Breaker& b : kBreakers) {
      component_id(m.call(), b.id);
      put_constant(0.0);  // chop level
      check_pir(b.ron_main, kRoffChecked, b.ron_res, "BREAKER3");
    }
  }
  dg_dyn_begin(kDg2, v);
  load_dyn_begin(load_1_of(v), v);
  load_dyn_begin(load_of(v), v);
  load_dyn_begin(load_3_of(v), v);
}

void main_out_begin(const CaseVariant& v) {
  const PageFrame m(Pass::out_begin, counts(v));
  dg_out_begin(kDg1, v);
  dg_out_begin(kDg2, v);
  load_out_begin(load_1_of(v), v);
  load_out_begin(load_of(v), v);
  load_out_begin(load_3_of(v), v);
}

}  // namespace

void main_page(const CaseVariant& v, Pass pass) {
  switch (pass) {
    case Pass::dyn: main_dyn(v); break;
    case Pass::out: main_out(v); break;
    case Pass::dyn_begin: main_dyn_begin(v); break;
    case Pass::out_begin: main_out_begin(v); break;
  }
}

}  // namespace pages
