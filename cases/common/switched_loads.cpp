/*
 * Steps a load page, given as a table, whose timed breakers switch the branches of a bus. Control
 * enters at switched_page, which settles the sub-page to use and hands the table to the routine of
 * the pass. The dyn_begin pass puts the constant that the dyn pass reads back, and both take the
 * three-phase breaker, the sub-pages and the page's own breakers in that order. The dyn pass turns
 * times into breaker commands and reports contact states; the out pass reports the three-phase
 * breaker's power.
 */
#include "common/switched_loads.h"

#include "components/access.h"
#include "components/breakers.h"
#include "components/preinsert.h"
#include "controls/block_support.h"
#include "hostlink/messages.h"
#include "hostlink/protocol.h"
#include "state/branches.h"
#include "state/e_s1.h"

namespace pages {

// Per page: counts; the three-phase breaker's identifier, far node A,
// signal slot and open interval; the sub-pages; the page's own breakers
// {branch, initial signal, steps, slot, identifier} in page order.
const SwitchedPage kSwitchedL3{
    {"L3", 5, 0, 0, 0, 11, 16},
    1980278186, 6, 4, 1.32, 1.45,
    &kUntitled, 4,
    4,
    {{9, 0.0, 1, {{15.0, 1.0}}, 1, 1936665441},
     {7, 0.0, 1, {{29.0, 1.0}}, 2, 1048412435},
     {8, 0.0, 1, {{29.0, 1.0}}, 3, 1242237996},
     {10, 1.0, 1, {{20.0, 0.0}}, 5, 680656272}}};

// No sub-pages: n_sub is 0, so the null pointer is not followed. Branch 12 has two steps: open at
// the start, closed from 0.2, open again from 0.35.
const SwitchedPage kSwitchedLoad1{
    {"Load1", 7, 0, 0, 0, 9, 18},
    1046508944, 4, 5, 0.32, 0.45,
    nullptr, 0,
    6,
    {{10, 0.0, 1, {{15.0, 1.0}}, 2, 940812773},
     {12, 1.0, 2, {{0.2, 0.0}, {0.35, 1.0}}, 7, 1022341966},
     {8, 0.0, 1, {{29.0, 1.0}}, 3, 232442827},
     {9, 0.0, 1, {{29.0, 1.0}}, 4, 837254510},
     {11, 1.0, 1, {{20.0, 0.0}}, 6, 214443398},
     {7, 1.0, 1, {{20.0, 0.0}}, 1, 840772509}}};

// Own breakers follow the same times as branches 7 to 11 of Load1, in another page order. kBrkL2
// is only the default sub-page here, since load4_page may pass another.
const SwitchedPage kSwitchedLoad4{
    {"Load4", 6, 0, 0, 0, 9, 17},
    211989143, 4, 5, 0.82, 0.95,
    &kBrkL2, 2,
    5,
    {{10, 0.0, 1, {{15.0, 1.0}}, 2, 1981135966},
     {11, 1.0, 1, {{20.0, 0.0}}, 6, 398329499},
     {8, 0.0, 1, {{29.0, 1.0}}, 3, 2104541682},
     {9, 0.0, 1, {{29.0, 1.0}}, 4, 632058519},
     {7, 1.0, 1, {{20.0, 0.0}}, 1, 518916581}}};

namespace {

// Contacts of the three-phase breaker: main on branches 1 to 3, resistor
// (pre-insertion) on 4 to 6.
constexpr double kMainOn = 0.055, kResistorOn = 0.5, kContactOff = 2e6;
// check_pir is given the OFF resistance of the design's breaker symbol,
// not the one the contacts are stepped with.
constexpr double kCheckedOff = 1e6;
constexpr double kMainDelay = 0.05, kOpenDelay = 0.005;
constexpr double kResistorDelay[3] = {0.0, 0.04, 0.8};

// The page's own single-phase breakers.
constexpr double kOwnOn = 0.005, kOwnOff = 1e6, kOwnChop = 0.0;

const char* const kPhaseNames[3] = {"BOpen1", "BOpen2", "BOpen3"};

// Later steps overwrite earlier ones, so steps must stand in ascending time. Branch 12 of Load1 at
// time 0.25 passes the step at 0.2 but not the one at 0.35 and gives 0.0; at 0.35 it gives 1.0.
double own_signal(const OwnBreaker& b) {
  if (e_s1::timezero) return b.initial;
  double y = b.initial;
  for (int k = 0; k < b.n_steps; ++k)
    if (e_s1::time >= b.steps[k].t) y = b.steps[k].v;
  return y;
}

void switched_dyn(const SwitchedPage& s, const BreakerPage* sub) {
  const PageFrame page(Pass::dyn, s.counts);
  const int ss = page.ss(), c = page.call();
  auto open = [&](int j) { return e_btoi(branches::openbr(page.branch(j), ss)); };

  // For L3 the signal is to be 1 from 1.32 until 1.45, and 0 outside that interval.
  const double signal = timed_signal(0.0, 0.0, {{s.open_at, 1.0}, {s.reclose_at, 0.0}});
  page.i(s.signal_slot) = nint(signal);

  // The three-phase breaker: crossing signals are the pole voltages.
  double pole[3];
  // With far = 6, as in L3, the poles lie between nodes 6 and 1, 7 and 2, 8 and 3.
  for (int k = 0; k < 3; ++k) pole[k] = korva_vvdc(ss, page.node(s.far + k), page.node(1 + k));
  // Holds the last reported value of each phase from step to step, indexed from 1.
  const kv::SlotView<int> reported = kv::stori_slots(3);
  int main_cmd[3], res_cmd[3];
  preinsert33(three_phase_open_order(signal), 0, kMainDelay, kMainDelay, kMainDelay,
              kResistorDelay[0], kResistorDelay[1], kResistorDelay[2], kOpenDelay, pole[0],
              pole[1], pole[2], main_cmd[0], main_cmd[1], main_cmd[2], res_cmd[0], res_cmd[1],
              res_cmd[2]);
  // Read outside the loop because switched_dyn_begin puts a single constant for it; a read per
  // contact would ask for six.
  const double chop = next_constant();  // one level for the six contacts
  for (int k = 0; k < 3; ++k) {
    korva_breaker1(ss, page.branch(1 + k), kMainOn, kContactOff, chop, 0, main_cmd[k]);
    korva_breaker1(ss, page.branch(4 + k), kResistorOn, kContactOff, chop, 0, res_cmd[k]);
  }
  // Runs after all six contacts are stepped. A phase counts 0 with both contacts closed, 1 with
  // one open and 2 with both open, and is reported on the first step or when the count changes.
  for (int k = 0; k < 3; ++k) {
    const int value = open(1 + k) + open(4 + k);  // open contacts of the phase
    if (e_s1::firststep || reported[k + 1] != value) telma_agi2(c, s.id, value, kPhaseNames[k]);
    reported[k + 1] = value;
  }

  for (int n = 0; n < s.n_sub; ++n) breaker_page(*sub, Pass::dyn);

  for (int n = 0; n < s.n_own; ++n) {
    const OwnBreaker& b = s.own[n];
    const double sig = own_signal(b);
    page.i(b.slot) = nint(sig);
    const kv::SlotView<int> kept = kv::stori_slots(1);
    e1pbrkr1_exe(ss, page.branch(b.branch), kOwnOn, kOwnOff, 0, single_phase_command(sig));
    // Doubled so that an open breaker reads 2, as a fully open phase does above.
    const int value = 2 * open(b.branch);
    if (e_s1::firststep || kept[1] != value) telma_agi2(c, b.id, value, "BOpen");
    kept[1] = value;
  }
  page.finish();
}

void switched_out(const SwitchedPage& s, const BreakerPage* sub) {
  const PageFrame page(Pass::out, s.counts);
  int flag = 0;
  double p = 0.0, q = 0.0;
  brk_power(page.ss(), page.branch(1), page.branch(2), page.branch(3), page.branch(4),
            page.branch(5), page.branch(6), flag, 0.02, p, q);
  report_power(page.call(), s.id, p, q);
  for (int n = 0; n < s.n_sub; ++n) breaker_page(*sub, Pass::out);
  page.finish();
}

// Keeps the order of switched_dyn: the chop constant first, then sub-pages, then own breakers. A
// new constant here needs its read at the matching place there.
void switched_dyn_begin(const SwitchedPage& s, const BreakerPage* sub) {
  const PageFrame page(Pass::dyn_begin, s.counts);
  component_id(page.call(), s.id);
  put_constant(0.0);  // the contacts' chop level
  check_pir(kMainOn, kCheckedOff, kResistorOn, "BREAKER3");
  for (int n = 0; n < s.n_sub; ++n) breaker_page(*sub, Pass::dyn_begin);
  for (int n = 0; n < s.n_own; ++n) {
    component_id(page.call(), s.own[n].id);
    e1pbrkr1_cfg(kOwnOn, kOwnOff, kOwnChop);
  }
}

void switched_out_begin(const SwitchedPage& s, const BreakerPage* sub) {
  const PageFrame page(Pass::out_begin, s.counts);
  for (int n = 0; n < s.n_sub; ++n) breaker_page(*sub, Pass::out_begin);
}

}  // namespace

// A null `sub` falls back to the table's, so load4_page can pass the variant's pointer unchecked.
// The replacement serves all n_sub instances; their number still comes from the table.
void switched_page(const SwitchedPage& s, Pass pass, const BreakerPage* sub) {
  if (sub == nullptr) sub = s.sub;
  switch (pass) {
    case Pass::dyn: return switched_dyn(s, sub);
    case Pass::out: return switched_out(s, sub);
    case Pass::dyn_begin: return switched_dyn_begin(s, sub);
    case Pass::out_begin: return switched_out_begin(s, sub);
  }
}

void l3_page(const CaseVariant&, Pass pass) { switched_page(kSwitchedL3, pass); }
void load1_page(const CaseVariant&, Pass pass) { switched_page(kSwitchedLoad1, pass); }
void load4_page(const CaseVariant& v, Pass pass) { switched_page(kSwitchedLoad4, pass, v.brk_l2); }

}  // namespace pages
