// The end-of-step state check on a small walk of pages: a NaN in a store
// ends the run naming the element, the page instance that takes it and the
// time; an infinity, which a store may hold, does not.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <limits>
#include <string>

#include "common/page_frame.h"
#include "common/variants.h"
#include "fixture_files.h"
#include "page_case.h"
#include "state/ctrl.h"
#include "support/engine_state.h"

namespace {

using pages::Pass;

// Where a test puts its bad value, from step `from_step` on.
enum class Where { none, lead_page_store, probe_page_store, probe_stor, stor_after_sub_page,
                   probe_storc, outside_pages };

Where where = Where::none;
double bad = 0.0;
int from_step = 2000;  // t = 0.1 s

double value_at(Where w, double good) {
  return where == w && ctrl::iii >= from_step ? bad : good;
}

// Lead: 5 page-store slots, 1 model-store slot. Probe: 4 page-store slots,
// 2 model-store slots, its sub-page Net, then 1 more model-store slot and
// one complex slot. Both keep them on every pass; they change them in the
// dynamics pass.
constexpr pages::PageCounts kLead{"Lead", 0, 5}, kProbe{"Probe", 0, 4};

void top(const pages::CaseVariant&, Pass pass) {
  const bool dyn = pass == Pass::dyn;
  {
    const pages::PageFrame lead(pass, kLead);
    if (dyn) {
      lead.f(2) = value_at(Where::lead_page_store, 1.0);
      kv::model_slots(1)[1] = 1.0;
    }
    lead.finish();
  }
  const pages::PageFrame probe(pass, kProbe);
  if (dyn) {
    probe.f(3) = value_at(Where::probe_page_store, 2.0);
    kv::model_slots(2)[2] = value_at(Where::probe_stor, 3.0);
  }
  pagetest::passive("Net", 1, pass);
  if (dyn) {
    kv::model_slots(1)[1] = value_at(Where::stor_after_sub_page, 4.0);
    kv::storc_slots(1)[1] = {1.0, value_at(Where::probe_storc, 0.0)};
  }
  probe.finish();
}

class StateCheck : public pagetest::PageCase {
 protected:
  void SetUp() override {
    pagetest::PageCase::SetUp();
    pagetest::top = top;
    // A slot the case model takes outside every page.
    pagetest::after_dyn = [] { kv::model_slots(1)[1] = value_at(Where::outside_pages, 5.0); };
  }
  void TearDown() override {
    where = Where::none;
    from_step = 2000;
    pagetest::PageCase::TearDown();
  }
};

const std::string kAdvice =
    " ***ERROR** A model's state overflowed or was divided by zero: check the model's data and "
    "the time step.\n";

TEST_F(StateCheck, NaNEndsTheRunNamingItsElementAndPage) {
  struct Case {
    Where where;
    const char* element;
  };
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  for (const Case& c :
       {Case{Where::lead_page_store, "telmav3::stof(2), slot 2 of page instance 2 (Lead.dta)"},
        Case{Where::probe_page_store, "telmav3::stof(8), slot 3 of page instance 3 (Probe.dta)"},
        Case{Where::probe_stor, "e_s2::stor(3), taken by page instance 3 (Probe.dta)"},
        Case{Where::stor_after_sub_page, "e_s2::stor(4), taken by page instance 3 (Probe.dta)"},
        Case{Where::probe_storc, "storage::storc(1), taken by page instance 3 (Probe.dta)"},
        Case{Where::outside_pages, "e_s2::stor(5)"}}) {
    where = c.where;
    bad = std::nan("");
    std::filesystem::remove(path);
    EXPECT_EXIT(run("state_check", "state.map", pages::kCaseA, nullptr, path),
                ::testing::ExitedWithCode(1), "")
        << c.element;
    const std::string out = testsupport::read_file(path);
    EXPECT_NE(out.find(std::string(" ***ERROR** Model state not a number (NaN): ") + c.element +
                       ", at t = 0.10000000 s\n" + kAdvice),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Abnormal termination of KORVA by CHKSTATE"), std::string::npos) << out;
  }
}

// Results leave a run on print steps: the stores are checked there, and at
// the end of a run whose last step is not one.
TEST_F(StateCheck, NaNIsFoundOnThePrintStepsAndAtTheEnd) {
  struct Case {
    const char* finish;
    int from_step;
    const char* found_at;
  };
  const std::string path = testsupport::make_temp_dir() + "out.txt";
  for (const Case& c : {Case{"0.12", 2001, "0.10100000"}, Case{"0.1201", 2401, "0.12010000"}}) {
    where = Where::probe_stor;
    bad = std::nan("");
    from_step = c.from_step;
    std::filesystem::remove(path);
    EXPECT_EXIT(run("state_check", "state.map", pages::kCaseA,
                    [&c] {
                      using fixture_files::replace_in_file;
                      replace_in_file("state.map", "PRINT_STEP = 50E-6", "PRINT_STEP = 1E-3");
                      replace_in_file("state.map", "FINISH_TIME = 0.12",
                                      std::string("FINISH_TIME = ") + c.finish);
                    },
                    path),
                ::testing::ExitedWithCode(1), "")
        << c.finish;
    const std::string out = testsupport::read_file(path);
    EXPECT_NE(out.find(std::string(" ***ERROR** Model state not a number (NaN): e_s2::stor(3), "
                                   "taken by page instance 3 (Probe.dta), at t = ") +
                       c.found_at + " s\n" + kAdvice),
              std::string::npos)
        << out;
  }
}

// Stores may hold infinities (an open contact's off-resistance): the run
// goes on to its end.
TEST_F(StateCheck, InfinityInAStoreIsNoFault) {
  for (Where w : {Where::probe_page_store, Where::probe_stor, Where::probe_storc}) {
    where = w;
    bad = -std::numeric_limits<double>::infinity();
    const std::string out = run("state_check", "state.map", pages::kCaseA);
    EXPECT_NE(out.find("Stop Time"), std::string::npos) << out;
    EXPECT_EQ(out.find("Abnormal termination"), std::string::npos) << out;
  }
}

}  // namespace
