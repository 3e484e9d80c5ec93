/*
 * Drives the console dialog with typed answers, one to a line, and checks the global state it
 * leaves and the text it prints. run() feeds the answers and returns the console text;
 * run_to_end() serves answers that end the process, which is then watched as a child. Answers are
 * used up in the order of the questions, so what a line means depends on the answers before it.
 * The miss count and the other globals outlive one dialog, which is why SetUp, and some tests
 * between two dialogs, set them again.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "support/console_io.h"
#include "hostlink/dialog.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/misses.h"
#include "state/outppp.h"
#include "state/snpdat.h"
#include "state/versin.h"

namespace {

using kv::pad;

const char* const kPrompt301 =
    "\n IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? \n ENTER 0 FOR DATA,  1 FOR SNAPSHOT:\n";
const char* const kLastChance = "\n **** THIS IS YOUR LAST CHANCE! ****\n\n";
const char* const kNonValid = "\n **** NON-VALID RESPONSE ****\n\n **** PLEASE TRY AGAIN ****\n";

class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialog counts on from this value and ends the run at the fourth miss, so a count left by
    // an earlier test would cut the next dialog short.
    misses::imis = 0;
    fnames::dumlin = std::string(72, ' ');
    // The unit number with no file open: finding 49 again after a dialog shows that its files were
    // closed.
    fnames::iunit = 49;
    versin::version = 4.6;
    e_s1::time = 0.0;
    e_s1::delt = 0.0;
    testio::write_file("case.map", "DIMENSIONS:\nPARAMETERS:\nENDCASE\n");
    // Opened by the answer snapA, without the extension. The second line gives version, time and
    // time step, and the version has to agree with the 4.6 set above.
    testio::write_file("snapA.snp", "C KORVA snapshot\n 4.6 0.1 5e-05\n");
  }

  std::string run(const std::string& answers) {
    testio::Console con(answers);
    dialog();
    return con.out();
  }

  // The dialog in a child process whose console output goes to standard
  // error, where the exit expectation can see it.
  static void run_to_end(const std::string& answers) {
    testio::Console con(answers);
    // Placed after con so that this redirection is the last one made and holds while the dialog
    // runs.
    std::cout.rdbuf(std::cerr.rdbuf());
    dialog();
  }

  // The tests name their files without a path, so the directory has to be in place before SetUp
  // writes the first one; a member is constructed before SetUp is called.
  testio::TempDir dir;
};

TEST_F(Dialog, DataStartWithMapNameCheckAndOutputFiles) {
  // In order: start from data, no snapshot, the map file, three runs, output file wanted, its
  // name, no screen plot.
  const std::string out = run("0\n0\ncase.dat\n3\n1\ncase1.out\n0\n");
  EXPECT_EQ(assorc::input, "DATA");
  EXPECT_EQ(fnames::inam, pad("case.map", 34));
  EXPECT_EQ(fnames::inam1, pad("case.dat", 34));
  EXPECT_EQ(fnames::mapname, pad("case.map", 34));
  EXPECT_EQ(ctrl::nrun, 3);
  EXPECT_TRUE(ctrl::multirun);
  EXPECT_TRUE(outppp::outfil);
  EXPECT_EQ(fnames::onam, pad("case1.out", 34));
  EXPECT_FALSE(outppp::pplot);
  EXPECT_FALSE(outppp::snpfil);
  EXPECT_EQ(misses::imis, 0);
  EXPECT_NE(out.find("\n ENTER MAP FILE NAME:\n (case_name.map)\n"
                     " Warning: case.dat has been interpreted as\n"
                     "      >>> case.map <<<\n"
                     "\n ENTER NUMBER OF RUNS REQUIRED:\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n ONLY THE LAST RUN OF MULTIPLE RUNS CAN PRODUCE A SCREEN PLOT.\n"
                     "\n TO WRITE A SCREEN PLOT, ENTER 1,\n"),
            std::string::npos)
      << out;
}

TEST_F(Dialog, EmptyLinesAnswerZero) {
  // Data start, no snapshot; at the number of runs an empty line is a miss.
  const std::string out = run("\n\ncase.map\n\n1\n\n\n");
  EXPECT_EQ(assorc::input, "DATA");
  EXPECT_FALSE(outppp::snpfil);
  EXPECT_EQ(misses::imis, 1);
  EXPECT_EQ(ctrl::nrun, 1);
  EXPECT_FALSE(outppp::outfil);
  EXPECT_FALSE(outppp::pplot);
  EXPECT_EQ(testio::count(out, kNonValid), 1) << out;
}

TEST_F(Dialog, IntegerAnswersAndTheirRange) {
  struct Case {
    const char* answers;
    int nrun;
    bool multirun;
    int misses;
  };
  // The run count must lie in 1 to 10000: the first row has 0 and 10001 refused, two misses, and
  // 10000 taken. In the fourth row 1234567 is read as 123456 and refused, while 0012345 is read as
  // 001234 and gives 1234.
  const Case cases[] = {
      {"7\n0\ncase.map\n0\n10001\n10000\n0\n1\n", 10000, true, 2},  // any integer: data
      {"0\n0\ncase.map\n10001\n1\n0\n0\n", 1, false, 1},
      {"0\n0\ncase.map\n  1 2\n0\n0\n", 12, true, 0},  // blanks in the field ignored
      {"0\n0\ncase.map\n1234567\n0012345\n0\n0\n", 1234, true, 1},  // six columns read
      {"0\n0\ncase.map\n+2\n0\n2\n0\n", 2, true, 1},  // 2 is no screen-plot answer
      {"a\n0\n0\ncase.map\n1\n0\n0\n", 1, false, 1},  // a letter is a miss
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole table, so without this the misses of the rows would add up and
    // end the run.
    misses::imis = 0;
    run(c.answers);
    EXPECT_EQ(assorc::input, "DATA") << c.answers;
    EXPECT_EQ(ctrl::nrun, c.nrun) << c.answers;
    EXPECT_EQ(ctrl::multirun, c.multirun) << c.answers;
    EXPECT_EQ(misses::imis, c.misses) << c.answers;
  }
}

TEST_F(Dialog, MissingMapFileNamesTheTypedFileAndCountsAMiss) {
  const std::string out = run("0\n0\nnosuch.dat\ncase.map\n1\n0\n1\n");
  EXPECT_EQ(misses::imis, 1);
  // The warning shows the changed name, but the error repeats the name as typed.
  EXPECT_NE(out.find(" Warning: nosuch.dat has been interpreted as\n"
                     "      >>> nosuch.map <<<\n"
                     "\n **** INPUT FILE nosuch.dat DOES NOT EXIST! ****\n\n"
                     "\n ENTER MAP FILE NAME:\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(fnames::mapname, pad("case.map", 34));
  EXPECT_TRUE(outppp::pplot);
}

TEST_F(Dialog, ThirdMissRestartsWithStartValues) {
  // A single snapshot is asked for, then the map file is missed three times:
  // the dialog starts again and the snapshot request is gone.
  const std::string out =
      run("0\n1\n0.2\nsnapA\nno1\nno2\nno3\n0\n0\ncase.map\n1\n0\n0\n");
  // The restart does not clear the count, so one more miss would end the run.
  EXPECT_EQ(misses::imis, 3);
  EXPECT_FALSE(outppp::snpfil);
  // The start values again, not the 0.2 and snapA typed before the restart.
  EXPECT_EQ(snpdat::tsnap, 1e6);
  EXPECT_EQ(fnames::snam, pad("snap", 34));
  EXPECT_EQ(testio::count(out, kPrompt301), 2) << out;
  // The name fills ten columns and a blank follows, hence eight blanks after no3.
  EXPECT_NE(out.find(std::string(" **** INPUT FILE no3        DOES NOT EXIST! ****\n\n") +
                     kLastChance + kPrompt301),
            std::string::npos)
      << out;
}

TEST_F(Dialog, FourthMissEndsTheRun) {
  // The third x restarts the dialog and the fourth meets its first question again. The expected
  // text is a regular expression, so its stars are escaped.
  EXPECT_EXIT(run_to_end("x\nx\nx\nx\n"), ::testing::ExitedWithCode(1),
              "NON-VALID RESPONSE \\*\\*\\*\\*\n\n \\*\\*\\*\\* SORRY, MAXIMUM OF FOUR ATTEMPTS "
              "ALLOWED \\*\\*\\*\\*\n\n\n \\*\\*\\*\\* EXECUTION TERMINATING  \\*\\*\\*\\*");
  // A missing map file as the fourth miss.
  EXPECT_EXIT(run_to_end("x\nx\nx\n0\n0\nnosuch.map\n"), ::testing::ExitedWithCode(1),
              "INPUT FILE nosuch.map DOES NOT EXIST! \\*\\*\\*\\*\n\n\n \\*\\*\\*\\* SORRY, "
              "MAXIMUM OF FOUR ATTEMPTS ALLOWED");
}

TEST_F(Dialog, EndOfInputEndsTheRun) {
  // An integer, a free-format and a name question left without answer.
  for (const char* answers : {"", "0\n1\n", "0\n0\n", "1\n0\n0\n1\n0\n0\nsnapA\n"}) {
    // The four strings stop before the first question, the snapshot time, the map file name and
    // the finish time.
    EXPECT_EXIT(run_to_end(answers), ::testing::ExitedWithCode(1),
                " \\*\\*\\*\\* NO MORE INPUT: EXECUTION TERMINATING \\*\\*\\*\\*")
        << answers;
  }
}

TEST_F(Dialog, SnapshotStart) {
  // Finish time below the snapshot's time step is a miss; equal is accepted.
  const std::string out = run("1\n1\n0.2\nsnapB\n1\n1\n0\n0\nsnapA\n0.00004\n0.00005\n");
  EXPECT_EQ(assorc::input, "SNAP");
  EXPECT_TRUE(outppp::snpfil);
  EXPECT_DOUBLE_EQ(snpdat::tsnap, 0.3);  // 0.2 s after the snapshot time
  EXPECT_EQ(snpdat::snpinc, 1e6);
  EXPECT_FALSE(snpdat::newsnp);
  EXPECT_EQ(fnames::snam, pad("snapB", 34));
  EXPECT_TRUE(ctrl::zerot);
  EXPECT_EQ(fnames::inam, pad("snapA", 34));
  EXPECT_EQ(e_s1::time, 0.1);
  EXPECT_EQ(e_s1::delt, 5e-5);
  // The finish time stays as typed: with zerot set, the snapshot's 0.1 is not added to it.
  EXPECT_EQ(e_s1::fintim, 5e-5);
  EXPECT_EQ(misses::imis, 1);
  EXPECT_EQ(fnames::iunit, 49);  // the snapshot is closed again
  EXPECT_NE(out.find("\n ENTER FILENAME TO PICK UP SNAPSHOT:\n"
                     "\n THIS CASE WILL START AT T =  0.100000     SECONDS\n"
                     " ENTER NEW FINISH TIME:\n"
                     " How long do you want to run the case?\n"),
            std::string::npos)
      << out;
}

TEST_F(Dialog, SnapshotAtTheEndOfTheRun) {
  // From a snapshot the end is known in the dialog: snapshot time + run time.
  std::string out = run("1\n-2\n0\nsnapB\n0\n1\n0\n0\nsnapA\n0.25\n");
  EXPECT_NE(out.find(" Warning: Invalid snap time.\n Snap will be taken at the end of the run\n"),
            std::string::npos)
      << out;
  // 0.1 from the snapshot header plus the typed 0.25.
  EXPECT_DOUBLE_EQ(snpdat::tsnap, 0.35);
  EXPECT_FALSE(snpdat::snapatend);
  // The answer -2 sets newsnp; the answer -1 in the next dialog clears it.
  EXPECT_TRUE(snpdat::newsnp);
  EXPECT_EQ(snpdat::snpinc, 1e6);

  // From data it waits for the case's finish time.
  run("0\n-1\n-3\nsnapB\ncase.map\n1\n0\n0\n");
  EXPECT_TRUE(snpdat::snapatend);
  EXPECT_FALSE(snpdat::newsnp);
  EXPECT_EQ(snpdat::snpinc, 1e6);

  // Repeated snapshots into one file, every 0.5 s.
  run("0\n-1\n0.5\nsnapB\ncase.map\n1\n0\n0\n");
  EXPECT_FALSE(snpdat::snapatend);
  EXPECT_EQ(snpdat::tsnap, 0.5);
  EXPECT_EQ(snpdat::snpinc, 0.5);

  // A blank snapshot name asks for the time again.
  misses::imis = 0;
  // The blank line stands where the name belongs and costs one miss; 0.7 then replaces 0.5.
  run("0\n1\n0.5\n\n0.7\nsnapC\ncase.map\n1\n0\n0\n");
  EXPECT_EQ(misses::imis, 1);
  EXPECT_EQ(snpdat::tsnap, 0.7);
  EXPECT_EQ(fnames::snam, pad("snapC", 34));
}

TEST_F(Dialog, RefusedSnapshots) {
  struct Case {
    const char* header;
    const char* want;
  };
  // The first header is refused because 4.5 is not the 4.6 of SetUp. In the last three the numbers
  // run out, x is no number, and a time step of zero is treated like a value that cannot be read.
  const Case cases[] = {
      {"C KORVA snapshot\n 4.5 0.1 5e-05\n",
       "INCOMPATIBLE SNAP-SHOT FILE snapA      ! \\*\\*\\*\\*"},
      {"****** TELMA\n", " ERROR: KORVA: Incompatible snap-shot file\n Seems like a TELMA V2 "
                         "snap-shot file\n"},
      {"3.1 0.1 5e-05\n", " ERROR: KORVA: Incompatible snap-shot file\n Seems like a TELMA V3 "
                          "snap-shot file\n"},
      {"4.6 0.1\n", " KORVA: Unexpected End_Of_File\n"},
      {"4.6 x 5e-05\n", " KORVA: Error while reading snap file:\n"},
      {"4.6 0.1 0.0\n", " KORVA: Error while reading snap file:\n"},
  };
  for (const Case& c : cases) {
    testio::write_file("snapA.snp", c.header);
    // The last answer is a finish time, so an accepted header would let the dialog return, and a
    // child that returns fails the exit expectation. The tail of the pattern wants SNAP_OK named
    // after the message, line breaks between them allowed.
    EXPECT_EXIT(run_to_end("1\n0\n0\n1\n0\n0\nsnapA\n1\n"), ::testing::ExitedWithCode(1),
                std::string(c.want) + "(.|\n)*SNAP_OK")
        << c.header;
  }
}

TEST(MapName, DatOrDtaBecomesMap) {
  struct Case {
    const char* typed;
    const char* name;
    const char* lines;
  };
  // The ending is also replaced inside a longer one: a.data keeps its last letter and becomes
  // a.mapa, while the warning stops behind .dat. Case matters, so CASE.DAT passes unchanged and
  // without a warning.
  const Case cases[] = {
      {"case.dat", "case.map",
       " Warning: case.dat has been interpreted as\n      >>> case.map <<<\n"},
      {"x.dta", "x.map", " Warning: x.dta has been interpreted as\n      >>> x.map <<<\n"},
      {"a.data", "a.mapa", " Warning: a.dat has been interpreted as\n      >>> a.map <<<\n"},
      {"CASE.DAT", "CASE.DAT", ""},
      {"case.map", "case.map", ""},
  };
  for (const Case& c : cases) {
    fnames::inam = pad(c.typed, 34);
    testio::Console con("");
    korva_checkmapname();
    EXPECT_EQ(fnames::inam, pad(c.name, 34)) << c.typed;
    EXPECT_EQ(con.out(), c.lines) << c.typed;
  }
}

}  // namespace
