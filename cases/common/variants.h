// cases/common/variants.h: the variant descriptor of each program. The
// programs share every page; they differ only in these constants.
#pragma once

#include "common/breaker_pages.h"
#include "common/loads.h"
#include "common/page_frame.h"

namespace pages {

// The top page Main: Station's only sub-page in every program.
void main_page(const CaseVariant& v, Pass pass);

// Main of case_b, case_c and case_d: no breakers; two timed signals that no
// routine reads. case_c's reads load_1 after the first ratio.
inline constexpr MainForm kMainPlain{.breakers = false,
                                     .signal_1 = 20.92,
                                     .signal_2 = 5.72,
                                     .links_26_27_swapped = true,
                                     .load_1 = Load1Place::before_first_ratio};
// Copies kMainPlain and replaces load_1 alone, so a change to any other field of kMainPlain
// reaches case_c as well. It is constexpr because kCaseC needs the result in its own constant
// initialiser.
inline constexpr MainForm main_plain(Load1Place load_1) {
  MainForm form = kMainPlain;
  form.load_1 = load_1;
  return form;
}

// The one variant here with a default MainForm, and with dg2_loop1_on_15 off. The load tables are
// not named, so those members keep the defaults of CaseVariant. Designated initialisers must
// follow the order in which the members are declared.
inline constexpr CaseVariant kCaseA{.guard_small = 1e-100,
                                    .guard_big = 1e100,
                                    .lpf_hz = 6.0,
                                    .dg2_loop1_on_15 = false,
                                    .droop = DroopForm::q_to_frequency,
                                    .top = main_page,
                                    .main = MainForm{}};
// The guard limits are much narrower than kCaseA's: a magnitude of 1e-20 lies below guard_small
// here but well above it there. The load tables are held by address, so an edit to kLoad1B, kLoadB
// or kLoad3B changes this case without touching the descriptor.
inline constexpr CaseVariant kCaseB{.guard_small = 1e-10,
                                    .guard_big = 1e10,
                                    .lpf_hz = 10.0,
                                    .dg2_loop1_on_15 = true,
                                    .droop = DroopForm::filtered_terms,
                                    .top = main_page,
                                    .main = kMainPlain,
                                    .load_1_minus_q_first = false,
                                    .load_1 = &kLoad1B,
                                    .load = &kLoadB,
                                    .load_3 = &kLoad3B};
// Differs from kCaseB in two respects: its own three load tables, and a Main that reads load_1
// after the first ratio. Guards, filter frequency and droop form are equal, so a change meant for
// both cases has to be made in both descriptors.
inline constexpr CaseVariant kCaseC{.guard_small = 1e-10,
                                    .guard_big = 1e10,
                                    .lpf_hz = 10.0,
                                    .dg2_loop1_on_15 = true,
                                    .droop = DroopForm::filtered_terms,
                                    .top = main_page,
                                    .main = main_plain(Load1Place::after_first_ratio),
                                    .load_1_minus_q_first = false,
                                    .load_1 = &kLoad1C,
                                    .load = &kLoadC,
                                    .load_3 = &kLoad3C};
// case_d: case_b's Main with case_a's division guard.
inline constexpr CaseVariant kCaseD{.guard_small = 1e-100,
                                    .guard_big = 1e100,
                                    .lpf_hz = 10.0,
                                    .dg2_loop1_on_15 = true,
                                    .droop = DroopForm::p_to_frequency,
                                    .top = main_page,
                                    .main = kMainPlain,
                                    .load_1_minus_q_first = false,
                                    .load_1 = &kLoad1D,
                                    .load = &kLoadD,
                                    .load_3 = &kLoad3D,
                                    .brk_l2 = &kBrkL2D};

}  // namespace pages
