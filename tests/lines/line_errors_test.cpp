// Line entries and line-constants files the reader refuses: the probe
// program runs the case on the console and must end with the reader's
// message and status 1.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/text.h"
#include "support/console_io.h"
#include "support/fixture_runs.h"
#include "support/spawn.h"

namespace {

// Each test hands run_case an edit of the fixture's line.map, line.dta or line1.tlo. run_case
// applies it in a fresh folder, runs korva_probe there as a child process and returns the exit
// status with the printed text, so a run that terminates ends the child and not the test program.
// Some tests compare the reader's part of that text as a whole; the table tests search it for one
// message, so that many cases can share a loop. The helpers below build the page and
// line-constants text, and a case changes the one piece it is about.
const std::string kProbe = std::string(KORVA_BIN_DIR) + "/korva_probe";

struct Ending {
  // Stays -1 until a run fills it in, so an Ending without a run matches neither of the statuses 0
  // and 1 that the tests expect.
  int exit_code = -1;
  std::string out;     // all of standard output
  std::string reader;  // from after the start-up banner up to the abnormal-termination block
};

// Runs a copy of the fixture folder, changed by `edit`, on the console.
Ending run_case(const std::string& fixture, const std::function<void()>& edit,
                const std::string& extra_answers = "") {
  // Made before the copy and the edit because both work with bare file names: "answers" is written
  // by name below and handed to the child as a path inside this folder. It lives to the end of the
  // function, so the folder outlasts the child.
  testio::TempDir dir;
  fixture_runs::copy_files(fixture_runs::folder("lines", fixture));
  // Runs after the copy, so an edit can read and change the fixture's own files, as add_dimension
  // does with line.map, and what it writes is not overwritten by the fixture.
  edit();
  // The extra answers serve prompts that come up during the read, such as the port of an LNK line.
  testio::write_file("answers", fixture_runs::answers("line.map", 1, extra_answers));
  const auto r = testsupport::run_program(kProbe, "korva_probe", {"-startup:alone"},
                                          (dir.path() / "answers").string(), dir.path().string());
  Ending e{r.exit_code, r.out, ""};
  // The banner's build text differs between builds, so exact comparisons start behind it. The
  // search looks for the first " ****" line end after "Build# " and steps over its 6 characters.
  // Without a "Build# " the text is kept from its start, which makes a failed start visible in the
  // comparison.
  std::size_t from = r.out.find("Build# ");
  from = from == std::string::npos ? 0 : r.out.find(" ****\n", from) + 6;
  // A run that ends normally may have no such block; then the rest of the output is taken.
  const std::size_t to = r.out.find(" ====", from);
  e.reader = r.out.substr(from, to == std::string::npos ? std::string::npos : to - from);
  return e;
}

// The caller brings the section word, TLINES: or GLOBAL_TLINES:, and a final newline, since the
// text is joined as it stands. The single source branch is the same for all callers, so the line
// section alone decides the outcome.
std::string page(const std::string& tlines) {
  return tlines + "BRANCHES:\n 0 1 RE 400.0 100.0 0 0 0 0 0 0 0 0\nENDPAGE\n";
}

// `records` is the count record followed by the end records. No section word is added, so several
// entries can be joined under one word, or the section can change between them.
std::string new_form(const std::string& records, const std::string& file = "line1.tlo") {
  return "TELMA Line Constants\n" + records + "TLINE-INPUT-DATA  line1.tli\nTLINE-OUTPUT-DATA " + file + "\n";
}

// One conductor, LNK flag 0, then the k end and the m end. An end record holds subsystem, node,
// first send slot, send count, first receive slot and receive count: " 1 2 1 0 1 0" is node 2 of
// subsystem 1 with no signals in either direction.
const std::string kLine1 = new_form(" 1 0\n 1 1 1 0 1 0\n 1 2 1 0 1 0\n");
// The first number is the conductor count and must agree with the entry's. After the four integers
// come Flow, Fhigh and the length: 50, 50 and 100. Equal frequencies are accepted; the reader
// refuses Flow above Fhigh.
const std::string kHeader = " 1 0 0 0  50.0 50.0 100.0 1.0E-9 0.0\n";
// After two zeros come the travel time in ms, the surge impedance, the series resistance at the k
// and m ends, and the transformation element. At the fixture's step of 50 us, 1.0 ms is 20 steps.
const std::string kMode = " 0 0  1.0 400.0 0.0 0.0  1.0\n";

// Replaces the fixture's whole page, so its original line entry is gone. Call it inside an edit,
// where the bare name lands in the temporary folder.
void write_page(const std::string& tlines) { testio::write_file("line.dta", page(tlines)); }

// The map's DIMENSIONS: section with one key set ("KEY = n").
void add_dimension(const std::string& key) {
  // For "TLINES = 2" the name is "TLINES"; the key must have a space before its equals sign.
  const std::string name = key.substr(0, key.find(' '));
  std::string text;
  for (const std::string& l : testio::read_lines("line.map")) {
    // Drops the old setting so that the key is not given twice. The space after the name matters:
    // setting TLINES must not remove " TLINES-TOTAL = 1", which starts with the same letters.
    // Calls therefore add up, each keeping the keys set before it.
    if (l.substr(0, name.size() + 2) == " " + name + " ") continue;
    text += l + "\n";
    // The new key goes right under the section word, whether or not the map had it before. A map
    // without a DIMENSIONS: line would come out without the key.
    if (l == "DIMENSIONS:") text += " " + key + "\n";
  }
  testio::write_file("line.map", text);
}

const std::string kOpening = " Disabling chatter removal.\n";
const std::string kLineName = " Line/Cable Name: 'line1'\n";
const std::string kDataError = "\n **** ERROR IN READING OF DATA FILE!  ****\n";
// The message shows the line in a field of 72 columns, so an exact comparison needs the trailing
// blanks: " 20000 0" has 8 characters and is followed by 64 of them.
std::string offending(const std::string& line) {
  return "\n **** THE OFFENDING LINE IN THE DATA FILE IS: ****\n" + kv::pad(line, 72) +
         "\n\n\n\n **** EXECUTION TERMINATING  ****\n\n";
}
const std::string kInvalidDataLine =
    "\n **** INVALID DATA LINE ****\n"
    "      CHECK DISTRIBUTED TRANSMISSION LINE DATA. \n"
    "     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )\n"
    "     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )\n"
    "     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )\n";

TEST(LineErrors, ConductorCountOfTheFileDiffersFromTheEntry) {
  const Ending e = run_case("lossless", [] {
    // With three conductors an end record has three node numbers between the subsystem and the
    // signal fields, so " 1 1 1 1 1 0 1 0" puts all three conductors on node 1.
    write_page("TLINES:\n" + new_form(" 3 0\n 1 1 1 1 1 0 1 0\n 1 2 2 2 1 0 1 0\n"));
    testio::write_file("line1.tlo", " 2 0 0 0  50.0 50.0 100.0 1.0E-9 0.0\n" + kMode + kMode + kMode);
  });
  EXPECT_EQ(e.exit_code, 1);
  // The whole text is compared, so a change in wording, order or spacing fails here. The offending
  // line is the header of line1.tlo, not the entry in the page: the mismatch shows up when the
  // file's count of 2 meets the entry's 3.
  EXPECT_EQ(e.reader,
            kOpening +
                " ***********************************\n"
                " ERROR: DSLINT Transmission Line Data\n"
                " The number of electrical connections\n"
                " specified in the TELMA Circuit Data File\n"
                " does not match the number of conductors\n"
                " specified in the Line/Cable Constants Sub-Page!\n"
                " \n"
                " Overhead Line Notes:\n"
                " - Make sure you have the correct number of\n"
                "   tower components on the Tline sub-page.\n"
                " - Remember ground wires are eliminated and do\n"
                "   not have electrical connections.\n"
                " \n"
                " Underground Coax Cable Notes:\n"
                " - Make sure you have the correct number of\n"
                "   coax cable components on the Cable sub-page.\n"
                " - If the last layer in a cable is either a\n"
                "   sheath or an armour, this layer is eliminated\n"
                "   and does not have electrical connections.\n"
                " - If the last layer in a cable is either\n"
                "   insulator # 2 or 3, this layer is eliminated\n"
                "   only if you have selected the option entitled\n"
                "   Ground Last Metallic Layer.\n"
                " - If a layer is grounded, ensure the\n"
                "   corresponding connection to the electrical\n"
                "   circuit is also eliminated.\n" +
                kLineName + " ***********************************\n" + kLineName + kDataError +
                kInvalidDataLine + offending(" 2 0 0 0  50.0 50.0 100.0 1.0E-9 0.0"));
}

TEST(LineErrors, EndNodeOnGround) {
  const Ending e = run_case("lossless", [] {
    // Only the m end is on node 0, so the k end passes first and the offending line is the second
    // end record.
    write_page("TLINES:\n" + new_form(" 1 0\n 1 1 1 0 1 0\n 1 0 1 0 1 0\n"));
  });
  EXPECT_EQ(e.exit_code, 1);
  EXPECT_EQ(e.reader, kOpening + kLineName +
                          " DSLINT: ERROR!\n"
                          " Invalid Node Numbers at terminations of a\n"
                          " Transmission Line or Cable!\n"
                          " If you want a line or cable connection to\n"
                          " be grounded, use a small resistance (do not\n"
                          " connect a line/cable directly to ground)!\n" +
                          kDataError + "\n **** INVALID NODE NUMBERS FOR LINE #    1! ****\n" +
                          offending(" 1 0 1 0 1 0"));
}

TEST(LineErrors, LowFrequencyAboveTheHighOne) {
  const Ending e = run_case("lossless", [] {
    // Flow 60 against Fhigh 50. The mode record stays valid, which leaves the frequencies as the
    // single thing to refuse.
    testio::write_file("line1.tlo", " 1 0 0 0  60.0 50.0 100.0 1.0E-9 0.0\n" + kMode);
  });
  EXPECT_EQ(e.exit_code, 1);
  // This message starts with " Line Name:", not the " Line/Cable Name:" of kLineName, so the
  // shared constant does not fit here.
  EXPECT_EQ(e.reader, kOpening + " Line Name: 'line1'\n" + kDataError +
                          "\n **** THE FREQUENCY POINTS FOR LINE   0 ARE NOT CORRECT! ****\n"
                          "Check the Line/Cable Constants Sub-Page for the Line\n"
                          "Model Options (Bergeron, Fre-Dep Phase, Fre-Dep Mode)!\n"
                          "Ensure Fhigh is > Flow!\n" +
                          offending(" 1 0 0 0  60.0 50.0 100.0 1.0E-9 0.0"));
}

// DIMENSIONS values below what the line sections need: the pre-scan sizes the
// line tables from the sections themselves, so the case runs.
TEST(LineErrors, PreScanSizesTheLinesWhateverDimensionsSay) {
  struct Case {
    const char* what;
    std::function<void()> edit;
    std::string answers;
    std::string want;     // the reader's stop before the pre-scan
    const char* routine;
  };
  // The same entry twice needs two entities, two model rows, two mode slots and two 1 by 1
  // transformations.
  const std::string two_lines = "TLINES:\n" + kLine1 + kLine1;
  // A case leaves one key too small and raises the keys whose shortage could be met earlier, so
  // its text belongs to that key alone. The last case sets TRAVWAVES to 10 while the fixture line
  // needs 1.0 ms / 50 us = 20 entries.
  const Case cases[] = {
      {"entities above TLINES-TOTAL",
       [&] {
         // Leaves TLINES-TOTAL at the fixture's 1 as the short key; the next case swaps the two.
         add_dimension("TLINES = 2");
         write_page(two_lines);
       },
       "", " ERROR: DSLINT: more line entities than TLINES-TOTAL (ND58): 2 needed, 1 available, at line/cable 'line1'", "DSLINT"},
      {"model 0 lines above TLINES",
       [&] {
         add_dimension("TLINES-TOTAL = 2");
         write_page(two_lines);
       },
       "", " **** YOU HAVE OVER    1 DISTRIBUTED TRANSMISSION LINES:( ****", "OUTMSG"},
      {"slots above NUMMODES",
       [&] {
         // Both line counts fit now, so NUMMODES, 1 for two single-mode lines, is the short one.
         add_dimension("TLINES-TOTAL = 2");
         add_dimension("TLINES = 2");
         add_dimension("NUMMODES = 1");
         write_page(two_lines);
       },
       "", " ERROR: DSLINT: more line modes than NUMMODES (ND36): 2 needed, 1 available, at line/cable 'line1'", "DSLINT"},
      {"transformation entries above TRANSFORMS",
       [&] {
         add_dimension("TLINES-TOTAL = 2");
         add_dimension("TLINES = 2");
         add_dimension("TRANSFORMS = 1");
         write_page(two_lines);
       },
       "", " ERROR: DSLINT: more transformation entries than TRANSFORMS (ND32): 2 needed, 1 available, at line/cable 'line1'", "DSLINT"},
      {"buffer entries above TRAVWAVES",
       [] { add_dimension("TRAVWAVES = 10"); },
       "", " ****    20 TIME STEPS ARE REQUIRED FOR LINE   1! ****", "OUTMSG"},
  };
  for (const Case& c : cases) {
    const Ending e = run_case("lossless", c.edit, c.answers);
    EXPECT_EQ(e.exit_code, 0) << c.what << "\n" << e.out;
    // The test is that this text is absent, so a `want` must not be empty: an empty string is
    // found in every output. The whole output is searched, not just the reader's part.
    EXPECT_EQ(e.out.find(c.want), std::string::npos) << c.what << "\n" << e.out;
    EXPECT_EQ(e.out.find("Abnormal termination"), std::string::npos) << c.what << "\n" << e.out;
  }
}

// Entries and files that must stop the read: the line that says why, and
// the routine that ended the run.
TEST(LineErrors, RefusedEntries) {
  struct Case {
    const char* what;
    std::function<void()> edit;
    std::string answers;
    std::string want;     // a line of the reader's output
    const char* routine;  // as the termination block names it
  };
  const std::string two_lines = "TLINES:\n" + kLine1 + kLine1;
  // A signal range runs from first slot to first + count - 1 and must lie inside 1 to the
  // dimension, even for a count of zero: slot 0 with count 0 gives 0 to -1 and is refused, slot 1
  // with count 2 gives 1 to 2 and exceeds 1. For travel times the limit is 0.8 step: 0.03 ms is
  // 0.6 of a 50 us step and ends the run, where 0.04 ms would get by with a warning.
  const Case cases[] = {
      {"send range from slot 0",
       [] { write_page("TLINES:\n" + new_form(" 1 0\n 1 1 0 0 1 0\n 1 2 1 0 1 0\n")); },
       "", " ERROR: DSLINT: control signal range 0 to -1 (k-end send) of line/cable 'line1' lies outside 1 to ND14 = 1",
       "DSLINT"},
      {"send range past CSCS",
       [] { write_page("TLINES:\n" + new_form(" 1 0\n 1 1 1 2 1 0\n 1 2 1 0 1 2\n")); },
       "", " ERROR: DSLINT: control signal range 1 to 2 (k-end send) of line/cable 'line1' lies outside 1 to ND14 = 1",
       "DSLINT"},
      {"receive range past CSCR",
       [] {
         // Gives CSCS a different size from CSCR, so the "ND20 = 1" in the message shows that a
         // receive range is measured against CSCR. Slot 4 with count 3 is the range 4 to 6.
         add_dimension("CSCS = 5");
         write_page("TLINES:\n" + new_form(" 1 0\n 1 1 1 0 1 0\n 1 2 1 0 4 3\n"));
       },
       "", " ERROR: DSLINT: control signal range 4 to 6 (m-end receive) of line/cable 'line1' lies outside 1 to ND20 = 1",
       "DSLINT"},
      {"negative series resistance at the m end",
       [] { testio::write_file("line1.tlo", kHeader + " 0 0  1.0 400.0 0.0 -16.0  1.0\n"); },
       "", " Mode 1: its series resistance is -16.000000", "DSLINT"},
      {"slightly negative series resistance at the k end",
       [] { testio::write_file("line1.tlo", kHeader + " 0 0  1.0 400.0 -0.05 0.0  1.0\n"); },
       "",
       "ERROR: Travelling-wave line 'line1'\n In line1.tlo, the data line\n  0 0  1.0 400.0 -0.05 0.0  1.0\n"
       " Mode 1: its series resistance is -0.50000000E-01\n"
       " ohm per unit length, below 0.\n A negative R gives the waves energy on every\n"
       " pass, and they grow without bound.\n Please enter R of at least 0.",
       "DSLINT"},
      {"zero surge impedance",
       [] { testio::write_file("line1.tlo", kHeader + " 0 0  1.0 0.0 0.0 0.0  1.0\n"); },
       "",
       "ERROR: Travelling-wave line 'line1'\n In line1.tlo, the data line\n  0 0  1.0 0.0 0.0 0.0  1.0\n"
       " Mode 1: its surge impedance is 0.0000000 ohm,\n not above 0. With it the lumped losses give\n"
       " the waves energy on every pass, or leave\n the mode no admittance. Please enter a\n"
       " surge impedance above 0.",
       "DSLINT"},
      // Zc + R l / 4 > 0 holds, yet the reflection (Zc - R l / 4) / (Zc + R l / 4) is above 1.
      {"negative surge impedance with a positive R",
       [] { testio::write_file("line1.tlo", kHeader + " 0 0  1.0 -10.0 0.5 0.5  1.0\n"); },
       "", " Mode 1: its surge impedance is -10.000000 ohm,", "DSLINT"},
      {"negative length with a positive R",
       [] {
         // R is positive, yet R*length/4 is 0.5 * -100 / 4 = -12.5 ohm. The message quotes the
         // header because the length stands there, while the resistance and impedance cases quote
         // the mode record.
         testio::write_file("line1.tlo", " 1 0 0 0  50.0 50.0 -100.0 1.0E-9 0.0\n 0 0  1.0 400.0 0.5 0.5  1.0\n");
       },
       "",
       "ERROR: Travelling-wave line 'line1'\n In line1.tlo, the data line\n  1 0 0 0  50.0 50.0 -100.0 1.0E-9 0.0\n"
       " Its length is -100.00000, below 0.\n With a series resistance its lumped losses\n"
       " R*length/4 would be negative and give the\n waves energy on every pass. Please enter a\n"
       " length of at least 0.",
       "DSLINT"},
      // An old-form entry's data line is in the page data file.
      {"old-form negative resistance",
       [] { write_page("TLINES:\n 1 0 1 1  50.0 50.0 100.0 1.0E-9 0.0\n 1 2  1.0 400.0 0.0 -2.0  1.0\n"); },
       "", " In line.dta, the data line\n  1 2  1.0 400.0 0.0 -2.0  1.0", "DSLINT"},
      {"header ended before the length",
       [] { testio::write_file("line1.tlo", " 1 0 0 0  50.0 50.0 /\n" + kMode); },
       "", " **** INVALID DATA LINE ****", "OUTMSG"},
      {"header ended before Fhigh",
       [] { testio::write_file("line1.tlo", " 1 0 0 0  50.0 /\n" + kMode); },
       "", " **** INVALID DATA LINE ****", "OUTMSG"},
      {"LNK flag 3",
       [] { write_page("TLINES:\n" + new_form(" 1 3\n 1 1 1 0 1 0\n 1 2 1 0 1 0\n")); },
       "", " **** INVALID DATA LINE ****", "OUTMSG"},
      {"ordinary entry without TLINE-OUTPUT-DATA",
       [] {
         // Written out in full because new_form puts the TLINE-OUTPUT-DATA keyword in front of the
         // file name, and this case needs the name without it.
         write_page("TLINES:\nTELMA Line Constants\n 1 0\n 1 1 1 0 1 0\n 1 2 1 0 1 0\n"
                    "TLINE-INPUT-DATA  line1.tli\nline1.tlo\n");
       },
       "", " **** INVALID DATA LINE ****", "OUTMSG"},
      {"page subsystem 0 in TLINES:",
       [] { write_page("TLINES:\n" + new_form(" 1 0\n 1 1 1 0 1 0\n 0 2 1 0 1 0\n")); },
       "", " ERROR: DSLINT: Zero subsystem number in TLine data", "DSLINTSSN"},
      {"subsystem 0 in GLOBAL_TLINES:",
       [] { write_page("GLOBAL_TLINES:\n" + new_form(" 1 0\n 0 1 1 0 1 0\n 1 2 1 0 1 0\n")); },
       "", " **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE #    0! ****", "OUTMSG"},
      {"old-form end node on ground",
       [] { write_page("TLINES:\n 1 0 1 1  50.0 50.0 100.0 1.0E-9 0.0\n 1 0  1.0 400.0 0.0 0.0  1.0\n"); },
       "", " **** INVALID NODE NUMBERS FOR LINE #    0! ****", "OUTMSG"},
      {"node above the highest node of its subsystem",
       [] {
         // Lets node 3 fit the map's node limit and two entries fit the line limits. What remains
         // to refuse is that subsystem 1 has 2 known nodes when the global entry asks for node 3.
         add_dimension("NODES = 3");
         add_dimension("TLINES = 2");
         add_dimension("TLINES-TOTAL = 2");
         // The page's line makes nodes 1 and 2 known; node 3 is not.
         write_page("TLINES:\n" + kLine1 + "GLOBAL_TLINES:\n" + new_form(" 1 0\n 1 1 1 0 1 0\n 1 3 1 0 1 0\n"));
       },
       "", "      THE FIRST CARD FOR SUBSYSTEM   1 SAYS YOU HAVE ONLY    2 NODES!", "OUTMSG"},
      {"INFLEN is no option: it ends the options and is no mode record",
       [] { testio::write_file("line1.tlo", kHeader + "NOINT\nINFLEN\n" + kMode); },
       "", " **** INVALID DATA LINE ****", "OUTMSG"},
      {"travel time below 0.8 step",
       [] { testio::write_file("line1.tlo", kHeader + " 0 0  0.03 400.0 0.0 0.0  1.0\n"); },
       "", " Aborting due to time step being too large.", "DSLINT"},
      {"travel time of more steps than any int",
       [] { testio::write_file("line1.tlo", kHeader + " 0 0  1.0E+300 400.0 0.0 0.0  1.0\n"); },
       "", " ***WARN*** mitigated by increasing the time step", "ALLOCATION"},
      {"file ends inside the modes",
       [] { testio::write_file("line1.tlo", kHeader); },
       "", " **** END OF FILE REACHED! **** ", "OUTMSG"},
      {"port outside 1 to 65535",
       [] { write_page("TLINES:\n" + new_form(" 1 1\n 1 1 1 0 1 0\n")); },
       "70000\n", " ERROR: DSLINT: port for LNK line/cable 'line1' must be a number 1 to 65535, not: 70000",
       "DSLINT"},
      {"no port answer",
       [] { write_page("TLINES:\n" + new_form(" 1 2\n 1 1 1 0 1 0\n")); },
       "", " **** NO MORE INPUT: EXECUTION TERMINATING ****", "DSLINT"},
      // Phase-domain and MFDTD lines come in line-constants files only: the
      // dimension pre-scan meets the bare model word first.
      {"phase-domain line in the page data file", [] { write_page("TLINES:\nFRE-PHASE\n"); }, "",
       " **** ERROR IN READING OF DATA FILE!  ****", "OUTMSG"},
  };
  for (const Case& c : cases) {
    // The answers matter for entries with LNK flag 1 or 2, which have one end record and ask for a
    // port. "70000" is read and rejected; the empty string leaves the prompt without input, which
    // ends the run with a message of its own.
    const Ending e = run_case("lossless", c.edit, c.answers);
    EXPECT_EQ(e.exit_code, 1) << c.what << "\n" << e.out;
    // The added newline makes the message end where `want` ends, so "ND14 = 1" cannot pass for
    // "ND14 = 10". A `want` may span several lines.
    EXPECT_NE(e.reader.find(c.want + "\n"), std::string::npos) << c.what << "\n" << e.out;
    // Searched in the whole output, since run_case cuts the termination block off the reader's
    // part.
    EXPECT_NE(e.out.find(std::string("ERROR: Abnormal termination of KORVA by ") + c.routine),
              std::string::npos)
        << c.what << "\n" << e.out;
  }
}

// A conductor count no line has is refused before it sizes the end records
// (or, through the pre-scan, any table).
TEST(LineErrors, ConductorCountBeyondAnyLine) {
  // The end records are written for one conductor and would not fit 20000, but the expected
  // offending line is the count record, which shows that the reader stopped before it came to
  // them.
  const Ending e = run_case("lossless", [] { write_page("TLINES:\n" + new_form(" 20000 0\n 1 1 1 0 1 0\n 1 2 1 0 1 0\n")); });
  EXPECT_EQ(e.exit_code, 1);
  EXPECT_NE(e.reader.find(kDataError + kInvalidDataLine + offending(" 20000 0")), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("ERROR: Abnormal termination of KORVA by OUTMSG"), std::string::npos) << e.out;
}

}  // namespace
