// Frequency-dependent and MFDTD line files the reader refuses: the probe
// program runs the case on the console and ends with the reader's message.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/console_io.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;

const std::string kProbe = std::string(KORVA_BIN_DIR) + "/korva_probe";

struct Ending {
  int exit_code = -1;
  std::string out;
};

Ending run_case(const std::string& fixture, const std::function<void()>& edit) {
  testio::TempDir dir;
  for (const auto& f : fs::directory_iterator(fs::path(KORVA_TEST_DIR) / "lines/fixtures" / fixture))
    fs::copy(f.path(), dir.path() / f.path().filename());
  edit();
  testio::write_file("answers", "0\n0\nline.map\n1\n0\n0\n");
  const auto r = testsupport::run_program(kProbe, "korva_probe", {"-startup:alone"},
                                          (dir.path() / "answers").string(), dir.path().string());
  return {r.exit_code, r.out};
}

void replace_in(const std::string& file, const std::string& from, const std::string& to) {
  std::string text;
  for (const std::string& l : testio::read_lines(file)) text += l + "\n";
  const std::size_t p = text.find(from);
  ASSERT_NE(p, std::string::npos) << from;
  text.replace(p, from.size(), to);
  testio::write_file(file, text);
}

bool has(const Ending& e, const std::string& text) { return e.out.find(text) != std::string::npos; }

const std::string kInvalid = " **** INVALID DATA LINE ****\n";
std::string offending(const std::string& line) {
  return " **** THE OFFENDING LINE IN THE DATA FILE IS: ****\n" + line;
}
std::string ended_by(const std::string& routine) {
  return "ERROR: Abnormal termination of KORVA by " + routine;
}

// No division by zero reaches the fit coefficients.
TEST(FdLineErrors, ZeroAndRepeatedPolesAreInvalidDataLines) {
  struct Case {
    const char* fixture;
    std::function<void()> edit;
    const char* line;
  };
  const Case cases[] = {
      {"fredep", [] { replace_in("line1.tlo", " 0 1.0 0.0\n 0 1.0 0.0\n", " 1 1.0 0.0\n 0.0\n 0.0 /\n 5.0\n 0.0\n 0 1.0 0.0\n"); },
       " 0.0 /"},
      // Old form: a zero at 0, then two equal poles.
      {"lossless", [] {
         testio::write_file("line.dta", "TLINES:\nFRE-DEP 1 0 1 1\n 1 2 1.0\n 1 1 400.0\n 0.0\n 100.0\n"
                                        " 0 0 1.0\n 0 0 1.0\nBRANCHES:\n 0 1 RE 400.0 100.0 0 0 0 0 0 0 0 0\nENDPAGE\n");
         replace_in("line.map", " NUMMODES = 3\n", " NUMMODES = 3\n MAXPOLES = 6\n ATTPOLES = 6\n SURGEPOLES = 6\n");
       },
       " 100.0"},
      {"lossless", [] {
         testio::write_file("line.dta", "TLINES:\nFRE-DEP 1 0 1 1\n 1 2 1.0\n 0 2 400.0\n 100.0 100.0\n"
                                        " 0 0 1.0\n 0 0 1.0\nBRANCHES:\n 0 1 RE 400.0 100.0 0 0 0 0 0 0 0 0\nENDPAGE\n");
         replace_in("line.map", " NUMMODES = 3\n", " NUMMODES = 3\n MAXPOLES = 6\n ATTPOLES = 6\n SURGEPOLES = 6\n");
       },
       " 100.0 100.0"},
      {"frephase", [] { replace_in("line1.tlo", "Yc poles and residues\n0\n", "Yc poles and residues\n1\n0.0\n0.0\n1.0\n0.0\n"); },
       "0.0"},
      {"mfdtd", [] { replace_in("line1.tlo", "2.5E-11\n0\n", "2.5E-11\n1\n(0.0,0.0)\n(1.0,0.0)\n"); },
       "(0.0,0.0)"},
  };
  for (const Case& c : cases) {
    const Ending e = run_case(c.fixture, c.edit);
    EXPECT_TRUE(has(e, kInvalid)) << c.fixture << "\n" << e.out;
    EXPECT_TRUE(has(e, offending(c.line))) << c.fixture << "\n" << e.out;
  }
}

TEST(FdLineErrors, OldFormZerosBeyondMaxpolesAreReadAndDropped) {
  // Two zeros with MAXPOLES 1: both are read, the second dropped, and the
  // records that follow stay in step (the case runs).
  const Ending e = run_case("lossless", [] {
    testio::write_file("line.dta", "TLINES:\nFRE-DEP 1 0 1 1\n 1 2 1.0\n 2 2 400.0\n 1.0E4 2.0E4\n 1.0E3 1.0E5\n"
                                   " 0 0 1.0\n 0 0 1.0\nBRANCHES:\n 0 1 RE 400.0 100.0 0 0 0 0 0 0 0 0\nENDPAGE\n");
    replace_in("line.map", " NUMMODES = 3\n", " NUMMODES = 3\n MAXPOLES = 1\n ATTPOLES = 6\n SURGEPOLES = 6\n");
  });
  EXPECT_TRUE(has(e, " ****** WARNING! TOO MANY POLE/ZEROES FOR THE\n")) << e.out;
  EXPECT_FALSE(has(e, "Abnormal termination")) << e.out;
}

TEST(FdLineErrors, CountsFromTheFileAreCheckedBeforeUse) {
  struct Case {
    const char* fixture;
    std::function<void()> edit;
    const char* dimension;
  };
  const Case cases[] = {
      {"frephase", [] { replace_in("line1.tlo", "delay groups\n1\n", "delay groups\n4\n"); }, "(ND43): 4 needed, 3 available"},
      {"frephase", [] { replace_in("line1.tlo", "Yc poles and residues\n0\n", "Yc poles and residues\n5\n"); },
       "(ND49): 5 needed, 4 available"},
      {"mfdtd", [] { replace_in("line1.tlo", "2.5E-11\n0\n", "2.5E-11\n4\n"); }, "(ND56): 4 needed, 3 available"},
      {"mfdtd", [] { replace_in("line1.tlo", "200000\n", "400000\n"); }, "(ND57): 41 needed, 30 available"},
  };
  for (const Case& c : cases) {
    const Ending e = run_case(c.fixture, c.edit);
    EXPECT_TRUE(has(e, c.dimension)) << c.fixture << "\n" << e.out;
    EXPECT_TRUE(has(e, "at line/cable 'line1'")) << e.out;
    EXPECT_TRUE(has(e, ended_by("DSLINT"))) << e.out;
  }
}

TEST(FdLineErrors, MfdtdSegmentationAndSingularMatrixStop) {
  auto at_5us = [](const std::string& v, const std::string& len, const std::string& rl) {
    return [=] {
      replace_in("line.map", "TIME_STEP = 50E-6", "TIME_STEP = 5E-6");
      replace_in("line.map", "PRINT_STEP = 50E-6", "PRINT_STEP = 5E-6");
      replace_in("line1.tlo", "2.0E8\n200000\n0.0\n1.0E-6\n", v + "\n" + len + "\n" + rl);
    };
  };
  struct Case {
    std::function<void()> edit;
    std::string text;
    const char* routine;
  };
  const Case cases[] = {
      {at_5us("3.0E8", "1400", "0.0\n1.0E-6\n"),
       "ERROR: MFDTD line: line1.tli           \n Number of spacial segments is less than 1.\n"
       " Selected KORVA time step is not sufficiently\n small for specified line length.  Please\n"
       " reduce KORVA time step.\n",
       "DSLINT"},
      {at_5us("-1", "4000", "0.0\n1.0E-6\n"),
       "ERROR: MFDTD line: line1.tli           \n Value entered for maximum velocity is less than\n"
       " or equal to 0.0.  Please choose a positive\n value (typically around 2.99E+08 m/s).\n",
       "DSLINT"},
      {at_5us("3.0E8", "0.0", "0.0\n1.0E-6\n"),
       "ERROR: MFDTD line: line1.tli           \n Line length must be greater than 0.0!\n", "DSLINT"},
      {at_5us("3.0E8", "4000", "0.0\n0.0\n"), "Singular matrix encountered in MFDTD", "MMAT_INV"},
  };
  for (const Case& c : cases) {
    const Ending e = run_case("mfdtd", c.edit);
    EXPECT_TRUE(has(e, c.text)) << e.out;
    EXPECT_TRUE(has(e, ended_by(c.routine))) << e.out;
  }
}

}  // namespace
