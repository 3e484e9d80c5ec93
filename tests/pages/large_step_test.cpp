// case_a and case_d at time steps their control loops cannot follow: the
// generators' controls lose their references, and the run ends with a
// clear message instead of running on to a normal end with results that
// mean nothing (case_a's channels would pass the output files' limit
// within 0.15 s, case_d's frequency references read -1740 Hz from 0.6 s).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "support/console_io.h"
#include "support/spawn.h"
#include "variant_bundle.h"

namespace {

namespace fs = std::filesystem;

TEST(LargeTimeStep, GeneratorControlsLostEndTheRun) {
  struct Case {
    const char* program;
    const char* step;
    const char* finish;  // as the bundled map gives it, then the one set
    const char* set_finish;
    const char* message;
    double last_record;  // s
  };
  const Case cases[] = {
      {"case_a", "200E-6", "11.0", "0.4",
       " ***ERROR** Voltage-magnitude reference of DG1 is 103.82763 V, outside 200.0 .. 600.0 V "
       "(0.5 to 1.5 times the nominal 400.0 V), at t = 0.49600000E-01 s\n",
       0.049},
      {"case_d", "100E-6", "31.0", "1.0",
       " ***ERROR** Voltage-magnitude reference of DG1 is 601.70168 V, outside 200.0 .. 600.0 V "
       "(0.5 to 1.5 times the nominal 400.0 V), at t = 0.45270000 s\n",
       0.452},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string program = c.program;
    testio::TempDir dir;
    if (program == "case_a")
      bundle::copy(dir.path());
    else
      variant_bundle::copy(program, dir.path());
    const fs::path map = dir.path() / (program + ".map");
    bundle::replace(map, " TIME_STEP = 50E-6\n", std::string(" TIME_STEP = ") + c.step + "\n");
    bundle::replace(map, std::string(" FINISH_TIME = ") + c.finish + "\n",
                    std::string(" FINISH_TIME = ") + c.set_finish + "\n");
    const auto r = testsupport::run_program(std::string(KORVA_BIN_DIR) + "/" + program, program,
                                            {"-startup:alone"},
                                            (dir.path() / (program + ".answers")).string(),
                                            dir.path().string());
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(c.message) +
                         " ***ERROR** The generator's controls have lost their operating point: "
                         "check the time step and the control data.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Abnormal termination of KORVA by DG1DYN"), std::string::npos) << r.out;
    // The records before the end are whole, each value within the files' range.
    for (int file = 1; file <= 6; ++file) {
      const auto lines = testio::read_lines(
          (dir.path() / (program + "_0" + std::to_string(file) + ".out")).string());
      ASSERT_GE(lines.size(), 2u);
      for (std::size_t l = 1; l < lines.size(); ++l) {
        std::istringstream in(lines[l]);
        double v = 0.0;
        while (in >> v)
          ASSERT_LE(std::abs(v), 9.9999999999999e98) << "file " << file << " record " << l;
      }
      std::istringstream last(lines.back());
      double t = 0.0;
      last >> t;
      EXPECT_NEAR(t, c.last_record, 1e-9) << "file " << file;
    }
  }
}

}  // namespace
