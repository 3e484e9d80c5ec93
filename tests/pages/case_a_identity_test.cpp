// case_a on its bundled files for 0.2 s against a checksum taken before the
// step was trimmed for speed, and taken again when the analysers'
// anti-aliasing filter came to step with its own design's input term and
// when it came to be redesigned against its last design and compensated
// where the harmonics lie on that design: every
// step's node voltages, branch currents, chatter counters and output
// channels, the console text and the output files. A change to a single bit
// of any of them shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "case_a_bundle.h"
#include "common/station.h"
#include "common/variants.h"
#include "runctl/run.h"
#include "state/branches.h"
#include "state/clvi.h"
#include "state/e_s0.h"
#include "state/e_s4.h"
#include "state/int2.h"
#include "support/checksum.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/probe_model.h"

namespace {

using testsupport::Checksum;

class CaseAIdentity : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    probe::reset_hooks();
    int2::nmat = 0;
    DataModelTest::TearDown();
  }
};

TEST_F(CaseAIdentity, ShortRunKeepsItsChecksum) {
  Checksum sum;
  int steps = 0;
  probe::hooks.dsdyn_begin = [] { pages::station_dyn_begin(pages::kCaseA); };
  probe::hooks.dsout_begin = [] { pages::station_out_begin(pages::kCaseA); };
  probe::hooks.dsdyn = [] { pages::station_dyn(pages::kCaseA); };
  probe::hooks.dsout = [&] {
    pages::station_out(pages::kCaseA);
    ++steps;
    for (int ss = 1; ss <= int2::nmat; ++ss) {
      for (int i = 1; i <= e_s0::mbus(ss); ++i) {
        sum.num(e_s0::vdc(i, ss));
        sum.num(clvi::icntv(i, ss));
      }
      for (int k = 1; k <= int2::insb(ss); ++k) {
        sum.num(branches::cbr(k, ss));
        sum.num(clvi::icntbr(k, ss));
      }
    }
    for (std::size_t c = 0; c < e_s4::pgb.size(); ++c) sum.num(e_s4::pgb.data()[c]);
  };
  testio::TempDir dir;
  bundle::copy(dir.path());
  bundle::run_for(dir.path(), "0.2", "5E-4");
  testio::Console console("0\n0\ncase_a.map\n1\n1\ncase_a.out\n0\n");  // with output files
  korva(false, false);
  const std::string out = console.out();
  ASSERT_EQ(steps, 4001) << out;
  // The console text without the clock readings.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("Time") == std::string::npos && line.find(" run on ") == std::string::npos &&
        line.find("Date:") == std::string::npos)
      sum.text(line);
  int records = 0;
  for (int file = 1; file <= 6; ++file)
    for (const std::string& line :
         testio::read_lines((dir.path() / ("case_a_0" + std::to_string(file) + ".out")).string())) {
      sum.text(line);
      ++records;
    }
  EXPECT_EQ(records, 6 * 402);  // a title and 401 records a file
  EXPECT_EQ(sum.h, 5678842129470422297ull) << out;
}

}  // namespace
