// Frequency-dependent and MFDTD line files the reader refuses: the probe
// program runs the case on the console and ends with the reader's message.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/console_io.h"
#include "support/fixture_runs.h"
#include "support/spawn.h"

namespace {

const std::string kProbe = std::string(KORVA_BIN_DIR) + "/korva_probe";

struct Ending {
  int exit_code = -1;
  std::string out;
};

Ending run_case(const std::string& fixture, const std::function<void()>& edit) {
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("lines", fixture));
  edit();
  testio::write_file("answers", fixture_runs::answers("line.map"));
  const auto r = testsupport::run_program(kProbe, "korva_probe", {"-startup:alone"},
                                          (dir.path() / "answers").string(), dir.path().string());
  return {r.exit_code, r.out};
}

using fixture_runs::replace_in;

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
  // Three zeros where the fits hold at most two poles (MAXPOLES 2): all are
  // read, the third dropped, and the records that follow stay in step (the
  // case runs).
  // Two travel times: the fit left is far from passive (-0.75 of its size
  // at 431 Hz) and its ends read 7 times what it took in.
  const Ending e = run_case("lossless", [] {
    testio::write_file("line.dta", "TLINES:\nFRE-DEP 1 0 1 1\n 1 2 1.0\n 3 2 400.0\n 1.0E4 2.0E4 3.0E4\n 1.0E3 1.0E5\n"
                                   " 0 0 1.0\n 0 0 1.0\nBRANCHES:\n 0 1 RE 400.0 100.0 0 0 0 0 0 0 0 0\nENDPAGE\n");
    replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 2E-3");
  });
  EXPECT_TRUE(has(e, " ****** WARNING! TOO MANY POLE/ZEROES FOR THE\n")) << e.out;
  EXPECT_FALSE(has(e, "Abnormal termination")) << e.out;
}

// A count that promises more records than the file holds stops the read
// before it sizes any table.
TEST(FdLineErrors, CountsBeyondTheFileStopTheRead) {
  struct Case {
    const char* fixture;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"frephase", [] { replace_in("line1.tlo", "delay groups\n1\n", "delay groups\n4\n"); }},
      {"frephase", [] { replace_in("line1.tlo", "Yc poles and residues\n0\n", "Yc poles and residues\n5\n"); }},
      {"frephase", [] { replace_in("line1.tlo", "Yc poles and residues\n0\n", "Yc poles and residues\n2000000000\n"); }},
      {"mfdtd", [] { replace_in("line1.tlo", "2.5E-11\n0\n", "2.5E-11\n4\n"); }},
      {"fredep", [] { replace_in("line1.tlo", " 0 400.0 0.0\n", " 2000000000 400.0 0.0\n"); }},
  };
  for (const Case& c : cases) {
    const Ending e = run_case(c.fixture, c.edit);
    EXPECT_TRUE(has(e, " **** ERROR IN READING OF DATA FILE!  ****\n")) << c.fixture << "\n" << e.out;
    EXPECT_TRUE(has(e, ended_by("OUTMSG"))) << e.out;
  }
}

// A fitted pole whose real part is not negative makes its recursive
// convolution grow whatever the network does, and an MFDTD grid whose
// segments the fastest wave of its L and C crosses in less than a step
// grows as well: the run is refused while the line is read.
TEST(FdLineErrors, UnstableFitsAndFastWavesAreRefused) {
  const std::string old_form =
      "TLINES:\nFRE-DEP 1 0 1 1\n 1 2 1.0\n 0 1 400.0\n -1000.0\n 0 0 1.0\n 0 0 1.0\n"
      "BRANCHES:\n 0 1 RE 400.0 100.0 0 0 0 0 0 0 0 0\nENDPAGE\n";
  const std::string refused = "has a real part that is not negative:\n its recursive convolution grows without "
                              "bound. A fitted pole must lie in the left half-plane.\n";
  const std::string mfdtd = "ERROR: MFDTD line: line1.tli           \n ";
  const std::string kLosses = " A negative R or G gives the waves energy on\n every segment, and they grow without "
                              "bound.\n Please enter R and G of at least 0.\n";
  struct Case {
    const char* name;
    const char* fixture;
    std::function<void()> edit;
    std::string text;
  };
  const Case cases[] = {
      {"attenuation pole", "fredep",
       [] { replace_in("line1.tlo", " 0 1.0 0.0\n 0 1.0 0.0\n", " 1 0.0 0.0\n 2000.0\n 0.0\n 2000.0\n 0.0\n 0 1.0 0.0\n"); },
       " ERROR: DSLINT: pole (2000.0,0.0) of the attenuation fit of mode 1 of line/cable 'line1' " + refused +
           " =========================================================\n"
           " Following is the last read data line:\n  0.0 "},
      {"surge-impedance pole on the imaginary axis", "fredep",
       [] { replace_in("line1.tlo", " 0 400.0 0.0\n", " 1 400.0 0.0\n 0.0\n 1000.0\n 1.0\n 0.0\n"); },
       " ERROR: DSLINT: pole (0.0,1000.0) of the surge-impedance fit of mode 1 of line/cable 'line1' " + refused},
      {"old-form corner value", "lossless",
       [&] {
         testio::write_file("line.dta", old_form);
         replace_in("line.map", " NUMMODES = 3\n", " NUMMODES = 3\n MAXPOLES = 6\n ATTPOLES = 6\n SURGEPOLES = 6\n");
       },
       " ERROR: DSLINT: pole (1000.0,0.0) of the surge-impedance fit of mode 1 (corner value -1000.0) of "
       "line/cable '' " + refused},
      {"characteristic-admittance pole", "frephase",
       [] { replace_in("line1.tlo", "Yc poles and residues\n0\n", "Yc poles and residues\n1\n100.0\n0.0\n50.0\n0.0\n"); },
       " ERROR: DSLINT: pole (100.0,0.0) of the characteristic-admittance fit of column 1 of line/cable 'line1' " +
           refused},
      {"propagation pole", "frephase",
       [] { replace_in("line1.tlo", "group poles\n1\n-1.0E15\n0.0\nresidues\n1.0E15\n", "group poles\n1\n200.0\n3.0\nresidues\n30.0\n"); },
       " ERROR: DSLINT: pole (200.0,3.0) of the propagation fit of delay group 1 of line/cable 'line1' " + refused},
      {"MFDTD pole", "mfdtd",
       [] { replace_in("line1.tlo", "2.5E-11\n0\n", "2.5E-11\n1\n(1000.0,0.0)\n(1.0,0.0)\n"); },
       mfdtd + "Pole 1 of the impedance fit, (1000.0,0.0), has a real part that is\n not negative: its recursive "
               "convolution grows\n without bound. A fitted pole must lie in the\n left half-plane.\n"},
      // 1.6e8 m/s where L and C give 2e8: 25 segments of 8000 m.
      {"MFDTD velocity 20 % low", "mfdtd", [] { replace_in("line1.tlo", "2.0E8\n", "1.6E8\n"); },
       mfdtd + "The fastest wave of its L and C travels 0.20000000E+09 m/s\n and crosses a segment of 8000.0000 m "
               "in less than\n one time step, where the line's scheme is unstable.\n Please enter a maximum "
               "velocity of at least 0.20000000E+09 m/s.\n"},
      // 0.9 of the fastest wave: 22 segments of 9090.9 m.
      {"MFDTD velocity 10 % low", "mfdtd", [] { replace_in("line1.tlo", "2.0E8\n", "1.8E8\n"); },
       mfdtd + "The fastest wave of its L and C travels 0.20000000E+09 m/s\n and crosses a segment of 9090.9091 m "
               "in less than\n one time step, where the line's scheme is unstable.\n Please enter a maximum "
               "velocity of at least 0.20000000E+09 m/s.\n"},
      {"MFDTD resistance below 0", "mfdtd", [] { replace_in("line1.tlo", "200000\n0.0\n", "200000\n-1.0E-5\n"); },
       mfdtd + "Its series resistance per unit length:\n R(1,1) is -0.10000000E-04 ohm/m, below 0.\n" + kLosses},
      {"MFDTD conductance below 0", "mfdtd", [] { replace_in("line1.tlo", "1.0E-6\n0.0\n", "1.0E-6\n-1.0E-12\n"); },
       mfdtd + "Its shunt conductance per unit length:\n G(1,1) is -0.10000000E-11 S/m, below 0.\n" + kLosses},
      {"MFDTD inductance not positive", "mfdtd", [] { replace_in("line1.tlo", "0.0\n1.0E-6\n", "0.0\n-1.0E-6\n"); },
       mfdtd + "Its per-unit-length L and C give no finite wave\n speed (L C has an eigenvalue that is not a\n "
               "positive real number). Please check L and C.\n"},
  };
  for (const Case& c : cases) {
    const Ending e = run_case(c.fixture, c.edit);
    EXPECT_EQ(e.exit_code, 1) << c.name;
    EXPECT_TRUE(has(e, c.text)) << c.name << "\n" << e.out;
    EXPECT_TRUE(has(e, ended_by("DSLINT"))) << c.name << "\n" << e.out;
  }
}

// The other side of each limit: a pole just left of the imaginary axis,
// an MFDTD velocity 1.1 times the fastest wave (18 segments of 11111 m),
// R and G of 0: the line is read and the run goes to its end.
TEST(FdLineErrors, SettingsJustInsideTheLimitsRun) {
  struct Case {
    const char* name;
    const char* fixture;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"surge-impedance pole at -0.001 + 1000j", "fredep",
       [] { replace_in("line1.tlo", " 0 400.0 0.0\n", " 1 400.0 0.0\n -1.0E-3\n 1000.0\n 1.0\n 0.0\n"); }},
      {"characteristic-admittance pole at -0.001", "frephase",
       [] { replace_in("line1.tlo", "Yc poles and residues\n0\n", "Yc poles and residues\n1\n-1.0E-3\n0.0\n1.0E-9\n0.0\n"); }},
      {"MFDTD pole at -0.001", "mfdtd",
       [] { replace_in("line1.tlo", "2.5E-11\n0\n", "2.5E-11\n1\n(-1.0E-3,0.0)\n(1.0E-9,0.0)\n"); }},
      {"MFDTD velocity 10 % high", "mfdtd", [] { replace_in("line1.tlo", "2.0E8\n", "2.2E8\n"); }},
  };
  for (const Case& c : cases) {
    const Ending e = run_case(c.fixture, c.edit);
    EXPECT_EQ(e.exit_code, 0) << c.name << "\n" << e.out;
    EXPECT_FALSE(has(e, "Abnormal termination")) << c.name << "\n" << e.out;
  }
}

// A line whose poles are stable but whose fit still makes it grow: an
// attenuation of 2 between a 10 ohm source and an open end (every round
// trip of 2 ms multiplies the wave by 3.8). It gives out net more than
// twice the most it held, and the run ends at 2.45 ms (390 kV at its open
// end), long before its voltages pass any size. (An MFDTD fit too large
// for its grid is refused at set-up: mfdtd_step_test.cpp.)
TEST(FdLineErrors, RunawayLinesEndWhenTheyGiveOutWhatTheyNeverTookIn) {
  struct Case {
    const char* fixture;
    std::function<void()> edit;
    std::string first, second;  // the two lines of the ending message
  };
  const Case cases[] = {
      {"fredep",
       [] {
         replace_in("line.dta", " 0 1 RE 400.0", " 0 1 RE 10.0");
         replace_in("line1.tlo", " 0 1.0 0.0\n 0 1.0 0.0\n", " 0 2.0 0.0\n 0 1.0 0.0\n");
       },
       " MJ more than it took in at its ends by t = 0.24500000E-02 s, beyond 1.0000000 times the ",
       " ***ERROR** A passive line cannot give out energy it never took in: its model has run "
       "away. Check its fitted poles and residues (an attenuation above 1), or its R, L, G and C "
       "and its fit against the time step.\n"},
  };
  for (const Case& c : cases) {
    const Ending e = run_case(c.fixture, [&] {
      replace_in("line.map", "FINISH_TIME = 3E-3", "FINISH_TIME = 0.2");
      c.edit();
    });
    EXPECT_EQ(e.exit_code, 1) << c.fixture;
    EXPECT_TRUE(has(e, c.first)) << e.out;
    EXPECT_TRUE(has(e, c.second)) << e.out;
    EXPECT_TRUE(has(e, ended_by("DSLOUT"))) << e.out;
  }
}

// A delay group that takes no time, or less than any step can count, is
// refused as it is read, naming the group, the line and its file: no
// warning asks for a step of 0 or below.
TEST(FdLineErrors, DelaysOfNoTimeAreRefused) {
  struct Case {
    const char* delay;
    const char* shown;
  };
  for (const Case& c : {Case{"0.0", "0.0"}, Case{"-1.0E-3", "-0.001"}, Case{"1.0E-320", "1.0E-320"}}) {
    const Ending e = run_case("frephase", [&] { replace_in("line1.tlo", "group delays\n1.0E-3\n", std::string("group delays\n") + c.delay + "\n"); });
    EXPECT_EQ(e.exit_code, 1) << c.delay;
    EXPECT_TRUE(has(e, std::string(" ERROR: DSLINT: delay group 1 of line/cable 'line1' in file line1.tlo has the delay ") +
                           c.shown + " s:\n a delay group must travel a positive time.\n"))
        << c.delay << "\n" << e.out;
    EXPECT_TRUE(has(e, ended_by("DSLINT"))) << e.out;
    EXPECT_FALSE(has(e, "Reduce the time step to -")) << e.out;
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
