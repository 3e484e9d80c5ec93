// The PARAMETERS section: time step, print step and finish time with their
// adjustments, title, per-subsystem options, errors.
#include "caseinput/parameters.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "caseinput/case_reader_fixture.h"
#include "state/assorc.h"
#include "state/e_s1.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/outppp.h"

namespace {

using caseinput_test::CaseReader;
using caseinput_test::ended;
using caseinput_test::literal;

class Parameters : public CaseReader {
 protected:
  // Returns what the read printed, so that a test can compare the complete console output; dims
  // adds records to the dimensions part of the map.
  std::string read_params(const std::string& params, const std::string& dims = "") {
    return read(map(dims, "", params));
  }
  // A later run: the dimension reader's first-run pre-scan, which looks at
  // TIME_STEP itself, is behind.
  void later_run() {
    reset_reader();
    // A valid map is read first under its own file name, and ctrl::mmm is raised only after that
    // read, so the map under test is the second one.
    read(map("", "", caseinput_test::kParameters, "first.map"));
    ctrl::mmm = 2;
  }
};

// Both lines belong to one adjustment: the general warning and the note with the new value.
const char* const kPrintAdjusted =
    " ***WARN*** Print time has been adjusted to DELT\n"
    " WARNING: Print time has been adjusted to  5.0E-05\n";

TEST_F(Parameters, TimeStepPrintStepAndFinishTime) {
  struct Case {
    std::string params, out;
    double delt, print, fintim;
  };
  const std::string finish = " FINISH_TIME = 0.01\n";
  // The print step is rounded to the nearest multiple of the time step: 120 / 50 = 2.4 gives 2
  // steps or 100 usec, and 130 / 50 = 2.6 gives 3 steps or 150 usec. A print step below the time
  // step is raised to it, and a finish time below the print step is raised to the print step, 1e-4
  // to 1e-3. In the last case PRINT_STEP meets a time step that is still unset, so even 100 usec
  // ends up as 50.
  for (const Case& c : {
           Case{" TIME_STEP = 50e-6\n PRINT_STEP = 120e-6\n" + finish, "", 50e-6, 100e-6, 0.01},
           Case{" TIME_STEP = 50e-6\n PRINT_STEP = 130e-6\n" + finish, "", 50e-6, 150e-6, 0.01},
           Case{" TIME_STEP = 50e-6\n PRINT_STEP = 20e-6\n" + finish,
                " ***WARN*** Print-step should be at least time-step\n", 50e-6, 50e-6, 0.01},
           // The print step is taken in the time step read so far.
           Case{" PRINT_STEP = 120e-6\n TIME_STEP = 50e-6\n" + finish, kPrintAdjusted, 50e-6, 50e-6, 0.01},
           Case{" TIME_STEP=50e-6\n PRINT_STEP = 1e-3\n FINISH_TIME = 1e-4\n",
                " ***WARN*** Finish time has been adjusted to PrintTime\n"
                " WARNING: Finish time has been adjusted to  0.001\n",
                50e-6, 1e-3, 1e-3},
           Case{finish, std::string(" WARNING: Using default time step of 50 usec.\n") + kPrintAdjusted, 50e-6,
                50e-6, 0.01},
           // A key without "=" has a blank value: no effect.
           Case{" TIME_STEP\n PRINT_STEP = 100e-6\n" + finish,
                std::string(" WARNING: Using default time step of 50 usec.\n") + kPrintAdjusted, 50e-6, 50e-6,
                0.01},
       }) {
    // Each case starts from a fresh reader, so values set by the case before cannot hide a missing
    // default.
    later_run();
    // The whole output is compared; an empty string therefore asserts that no warning was printed.
    EXPECT_EQ(read_params(c.params), c.out) << c.params;
    EXPECT_DOUBLE_EQ(e_s1::delt, c.delt) << c.params;
    EXPECT_DOUBLE_EQ(e_s1::print, c.print) << c.params;
    EXPECT_DOUBLE_EQ(e_s1::fintim, c.fintim) << c.params;
  }
}

// The first run takes the parameters as every later run does, although the
// dimension reader's pre-scan has looked at TIME_STEP already.
TEST_F(Parameters, FirstRunLikeLaterRuns) {
  // The same records as the case above with PRINT_STEP ahead of TIME_STEP. If the pre-scan's time
  // step were kept, the print step would come out as 100 usec and the warning would be missing.
  EXPECT_EQ(read_params(" PRINT_STEP = 120e-6\n TIME_STEP = 50e-6\n FINISH_TIME = 0.01\n"), kPrintAdjusted);
  EXPECT_DOUBLE_EQ(e_s1::print, 50e-6);
}

TEST_F(Parameters, Title) {
  struct Case {
    const char* line;
    const char* title;
  };
  // Quotes keep blanks and commas in the title. Without them it stops at the first blank, and a
  // key without a value gives the placeholder.
  for (const Case& c : {Case{" TITLE = 'Two buses, one breaker'\n", "Two buses, one breaker"},
                        Case{" TITLE = Two buses\n", "Two"}, Case{" TITLE\n", "***Blank_Title***"}}) {
    reset_reader();
    read_params(caseinput_test::kParameters + c.line);
    EXPECT_EQ(assorc::title, c.title) << c.line;
  }
}

TEST_F(Parameters, OptionsAndTheirMessages) {
  // The messages are expected in the order of these records. Accepted values such as EXTRAPOLATE =
  // YES print nothing, and unknown or negative ones only warn, so reading goes on to the last
  // record.
  const std::string out = read_params(caseinput_test::kParameters +
                                          " SOLUTION = GEAR\n"
                                          " SHORT_CIRCUIT = 0.001\n"
                                          " CHATTER_LEVEL = 0\n"
                                          " INTERPOLATE = NO\n"
                                          " REMOVE_CHATTER = yes\n"
                                          " DETECT_CHATTER = NO\n"
                                          " EXTRAPOLATE = YES\n"
                                          " USE_SUBSYSDIM = Maybe\n"
                                          " PRINT_DIMENSIONS = YES\n"
                                          " SCREEN_PMAX = 5\n"
                                          " START_TIME = -1\n"
                                          " FOO = 1\n",
                                      "SUBSYS = 2\n");
  // The method name is padded to 30 columns, 4 for GEAR and 26 blanks.
  EXPECT_EQ(out,
            " ***WARN*** Unrecognized Solution Method, Defaulting to Trapezoidal\n"
            " ################## WARNING ##################\n"
            " Unrecognized Solution Method: GEAR" + std::string(26, ' ') + "\n"
            " Defaulting to trapezoidal integration method.\n"
            " #############################################\n"
            " Disabling network interpolation.\n"
            " Unknown option for REMOVE_CHATTER: yes\n"
            " Disabling chatter detection.\n"
            " Unknown option for USE_SUBSYSDIM: Maybe\n"
            " ***WARN*** WARNING!: Negative start time\n"
            " ***WARN*** RDPARM: Unresolved parameter in Map/Snap file\n"
            " WARNING: RDPARM: Unresolved parameter: FOO\n"
            " in data file: " +
                kv::pad(fnames::inam, 34) + "\n ... continuing reading data\n");
  // One record sets the option for every subsystem, hence the loop over both.
  for (int ss = 1; ss <= 2; ++ss) {
    // The conductance is the inverse of the given resistance: 1 / 0.001 = 1000.
    EXPECT_DOUBLE_EQ(ideal::gonmax(ss), 1000.0);
    // A chatter level of 0 does not take effect; the default of 0.001 stays.
    EXPECT_DOUBLE_EQ(int2::glvl(ss), 0.001);
    EXPECT_FALSE(options::interpss(ss));
    // Option words are matched with their case, so the lower-case yes is unknown and the default
    // stays.
    EXPECT_TRUE(options::rmchatter(ss));
    EXPECT_FALSE(options::dtchatter(ss));
    EXPECT_TRUE(options::xterpsrc(ss));
  }
  EXPECT_FALSE(ndde::use_subsysdim);
  EXPECT_TRUE(options::prndim);
  EXPECT_DOUBLE_EQ(outppp::pmax, 5.0);
  EXPECT_DOUBLE_EQ(outppp::pmin, -2.0);
}

TEST_F(Parameters, SmallShortCircuitAndLaterRunNotes) {
  const std::string params = caseinput_test::kParameters +
                             " SHORT_CIRCUIT = 1e-9\n CHATTER_LEVEL = 0.5\n SOLUTION = TRAPEZOIDAL\n"
                             " INTERPOLATE = NO\n EXTRAPOLATE = NO\n";
  // The same map is read three times without a reset in between; only the run number and the
  // first-run flag change.
  const std::string m = map("SUBSYS = 1\n", "", params);
  EXPECT_EQ(read(m),
            " Solution Method: Trapezoidal Integration\n Disabling network interpolation.\n"
            " Disabling source extrapolation.\n");
  // The inverse of 1e-9 would be 1e9, but the value stays at the default of 1e8.
  EXPECT_DOUBLE_EQ(ideal::gonmax(1), 1.0e8);
  EXPECT_DOUBLE_EQ(int2::glvl(1), 0.5);
  EXPECT_FALSE(options::xterpsrc(1));
  // The second run's case is read while ctrl::firstrun still holds the
  // first run's value; the third's after it was cleared.
  ctrl::mmm = 2;
  // The note on source extrapolation is already gone here, while the other two are still printed;
  // they depend on the first-run flag, not on the run number.
  EXPECT_EQ(read(m), " Solution Method: Trapezoidal Integration\n Disabling network interpolation.\n");
  ctrl::mmm = 3;
  ctrl::firstrun = false;
  EXPECT_EQ(read(m), "");
  // Silence does not mean that the record was ignored: interpolation is still switched off.
  EXPECT_FALSE(options::interpss(1));
}

TEST_F(Parameters, EchoDataFromTheNextLine) {
  // The ECHO_DATA record itself is not echoed. Echoing starts with the line after it, includes
  // comment lines and puts a blank in front of each.
  const std::string out = read_params(caseinput_test::kParameters + " ECHO_DATA = YES\n! note\n");
  EXPECT_EQ(out, " ! note\n ENDCASE\n");
}

TEST_F(Parameters, Errors) {
  struct Case {
    std::string params, want;
  };
  // Zero is refused for the time step just like a negative value. SNAP_IIISNP takes whole numbers
  // only, so 1.5 fails as unreadable data and not as a range error.
  for (const Case& c : {
           Case{" TIME_STEP = 0\n", " ERROR: Undefined, Zero or Negative time-step\n"},
           Case{" FINISH_TIME = -1\n", " ERROR: Undefined, Zero or Negative finish time\n"},
           Case{" SNAP_TIME = -1\n", " ERROR!: Negative snap time\n"},
           Case{" SNAP_IIISNP = -3\n", " ERROR: Negative snap time\n"},
           Case{" TIME_STEP = fifty\n", " Error while reading data from line:\n"},
           Case{" SNAP_IIISNP = 1.5\n", " Error while reading data from line:\n"},
       }) {
    // On a first run the pre-scan would meet the bad TIME_STEP before the parameter reader does,
    // and the expected routine name would not appear.
    later_run();
    // The offending record has to appear after the message; substr drops its line end so that the
    // match does not depend on what follows the record.
    EXPECT_EXIT(read_to_stderr(map("", "", c.params)), ended,
                literal(c.want) + ".*" + literal(c.params.substr(0, c.params.size() - 1)) + ".*RDPARM")
        << c.params;
  }
  // A map file without PARAMETERS: reaches its end first.
  reset_reader();
  // The section found is reported with a colon added, although the line in the file is a plain
  // ENDCASE.
  EXPECT_EXIT(read_to_stderr(write("bare.map", "DIMENSIONS:\nENDCASE\n")), ended,
              literal(" Expecting section PARAMETERS: in map/snap file.\n"
                      " Instead found section: ENDCASE:\n") +
                  ".*Map/snap file name: .*RDPARM");
}

}  // namespace
