// cases/common/variants.h: the variant descriptor of each program. The
// programs share every page; they differ only in these constants.
#pragma once

#include "common/page_frame.h"

namespace pages {

// The top page Main (placeholder: its walk is not written yet).
void main_page(const CaseVariant& v, Pass pass);

inline constexpr CaseVariant kCaseA{1e-100, 1e100, 6.0, false, DroopForm::q_to_frequency,
                                    main_page};
inline constexpr CaseVariant kCaseB{1e-10, 1e10, 10.0, true, DroopForm::filtered_terms,
                                    main_page};
inline constexpr CaseVariant kCaseC{1e-10, 1e10, 10.0, true, DroopForm::filtered_terms,
                                    main_page};
inline constexpr CaseVariant kCaseD{1e-100, 1e100, 10.0, true, DroopForm::p_to_frequency,
                                    main_page};

}  // namespace pages
