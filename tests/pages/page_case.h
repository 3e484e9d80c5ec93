// tests/pages/page_case.h: runs the pages through the case reader and the
// run loop on a fixture folder: the probe case model's entry points forward
// to Station with a test variant whose top page the test sets.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/page_frame.h"
#include "common/station.h"
#include "runctl/run.h"
#include "state/int2.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace pagetest {

// The top page of the test variant and what the test does after each pass.
inline std::function<void(const pages::CaseVariant&, pages::Pass)> top;
inline std::function<void()> after_dyn, after_out;

inline void top_page(const pages::CaseVariant& v, pages::Pass pass) {
  if (top) top(v, pass);
}

inline pages::CaseVariant variant(pages::CaseVariant base) {
  base.top = top_page;
  return base;
}

// A passive test page: `nodes` local nodes, as many branches, no signals.
inline void passive(const char* name, int nodes, pages::Pass pass) {
  const pages::PageCounts counts{name, 0, 0, 0, 0, nodes, nodes};
  const pages::PageFrame page(pass, counts);
  page.finish();
}

class PageCase : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    top = nullptr;
    after_dyn = after_out = nullptr;
    int2::nmat = 0;
    DataModelTest::TearDown();
  }

  // Runs `map` of fixture folder `fixture` once on the console with variant v;
  // `edit` may change the copied files first. Returns the console output, or
  // writes it to `stdout_file` (for a run that ends the process).
  std::string run(const std::string& fixture, const std::string& map,
                  const pages::CaseVariant& v,
                  const std::function<void()>& edit = nullptr,
                  const std::string& stdout_file = "") {
    namespace fs = std::filesystem;
    const pages::CaseVariant var = variant(v);
    probe::hooks.dsdyn_begin = [var] { pages::station_dyn_begin(var); };
    probe::hooks.dsout_begin = [var] { pages::station_out_begin(var); };
    probe::hooks.dsdyn = [var] {
      pages::station_dyn(var);
      if (after_dyn) after_dyn();
    };
    probe::hooks.dsout = [var] {
      pages::station_out(var);
      if (after_out) after_out();
    };
    testio::TempDir dir;
    fixture_runs::copy_files(fixture_runs::folder("pages", fixture));
    if (edit) edit();
    testio::Console console("0\n0\n" + map + "\n1\n0\n0\n");
    if (!stdout_file.empty()) testsupport::stdout_to_file(stdout_file);  // a death test's child
    korva(false, false);
    return console.out();
  }
};

}  // namespace pagetest
