// The variants' guarded division in Main: R8 over a zero R12 gives R8 times
// the program's large value (1e10 in case_b and case_c, 1e100 in case_d).
#include <gtest/gtest.h>

#include <string>

#include "common/variants.h"
#include "page_case.h"
#include "state/e_s1.h"
#include "state/radiolinks.h"
#include "state/telmav3.h"

namespace {

class VariantUnits : public pagetest::PageCase {
 protected:
  void SetUp() override {
    pagetest::PageCase::SetUp();
    pagetest::top = pages::main_page;
  }
};

TEST_F(VariantUnits, MainDividesByZeroR12WithTheProgramsGuard) {
  struct Program {
    const char* name;
    const pages::CaseVariant* v;
    double slot_18;
  };
  for (const Program& p : {Program{"case_b", &pages::kCaseB, 3e10}, Program{"case_c", &pages::kCaseC, 3e10},
                           Program{"case_d", &pages::kCaseD, 3e100}}) {
    SCOPED_TRACE(p.name);
    testsupport::reset_data_model();
    // The fixture's Main over case_a's load buses; the program's own guard.
    pages::CaseVariant v = pages::kCaseA;
    v.main = pages::kMainPlain;
    v.guard_small = p.v->guard_small;
    v.guard_big = p.v->guard_big;
    int step = 0;
    double slot_18 = 0.0;
    pagetest::after_out = [&step] {
      if (++step != 1) return;
      // Main's links come first; R8 = 3, R12 = 0.
      radiolinks::tx(radiolinks::txrx(8)) = 3.0;
      radiolinks::tx(radiolinks::txrx(12)) = 0.0;
    };
    pagetest::after_dyn = [&step, &slot_18] {
      if (step == 1) slot_18 = telmav3::stof(18);  // Main's real slot 18: base 0
    };
    const std::string log = run("main", "main_plain.map", v);
    EXPECT_GE(step, 2) << log;
    EXPECT_DOUBLE_EQ(slot_18, p.slot_18);
  }
}

}  // namespace
