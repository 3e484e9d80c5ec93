/*
 * Checks how case input text is cut into words, how rdcmnt steps through a file, and how numbered
 * units are opened, stacked and read. A call of rdcmnt either stores a section word in
 * fnames::section or leaves a data line waiting, and the next read of the unit takes that line.
 * Sections, file names and the current unit are shared state in fnames, so the order of the calls
 * decides what a test sees. Failures end the process, so they are checked in child processes
 * through their output.
 */
#include "caseinput/data_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/listread.h"
#include "base/text.h"
#include "caseinput/case_files.h"
#include "caseinput/units.h"
#include "state/fnames.h"
#include "state/options.h"

namespace {

using caseinput_test::CaseFiles;
using caseinput_test::ended;
using caseinput_test::literal;
using caseinput_test::stdout_to_stderr;

// Blanks, "=" and quotes part words, while "#" is skipped only ahead of a word: "#TRANSFORMERS"
// loses it but "a#b" stays whole. Quotes do not protect blanks here, so "page one.dta" yields just
// "page".
TEST(Words, FirstSecondAndSectionWords) {
  struct Case {
    std::string line, first, second;
  };
  // The "#" stands in column 72, the last one searched. There it is returned as the word, whereas
  // in the shorter row of marks everything is skipped and the result is empty.
  const std::string all_marks = std::string(71, ' ') + "#";
  for (const Case& c : {
           Case{"  NODES = 10", "NODES", ""},  // the search starts on "="
           Case{"KEY=5", "KEY", "5"},
           Case{"\"quoted name\" x", "quoted", "name"},
           Case{"#TRANSFORMERS 3", "TRANSFORMERS", "3"},
           Case{"a#b c", "a#b", "c"},
           Case{"MAP: \"page one.dta\"", "MAP:", "page"},
           Case{"MAP: 'page.dta'", "MAP:", "page.dta"},
           Case{"ONE", "ONE", ""},
           Case{"", "", ""},
           Case{" \" ' #", "", ""},
           Case{all_marks, "#", ""},
           Case{std::string(80, 'x'), std::string(72, 'x'), ""},
       }) {
    EXPECT_EQ(korva_firstwrd(c.line), c.first) << "[" << c.line << "]";
    EXPECT_EQ(korva_secondwrd(c.line), c.second) << "[" << c.line << "]";
  }
  // A colon anywhere makes a section word, but a brace counts only as the first character: "{x"
  // passes and "x{" does not.
  for (const char* w : {"{", "}", "}x", "{x", "a:b", "MAP:", "C:\\path"}) EXPECT_TRUE(korva_sectname(w)) << w;
  for (const char* w : {"abc", "", "x{", "!"}) EXPECT_FALSE(korva_sectname(w)) << w;
}

TEST(Words, IncludeNameValueTextAndIntegers) {
  // Quotes keep the blank in a name. Without them the name ends at a comma or slash, so
  // "dir/file.dta" gives "dir".
  EXPECT_EQ(korva_inclname("INCLUDE 'my file.dta'"), "my file.dta");
  EXPECT_EQ(korva_inclname("  INCLUDE name.dta, more"), "name.dta");
  EXPECT_EQ(korva_inclname("INCLUDE dir/file.dta"), "dir");
  EXPECT_EQ(korva_inclname("INCLUDE"), "");

  // The text is split at the first "=", so a later "=" stays in the value. The result is padded to
  // 72 characters, and a line without "=" gives 72 blanks.
  EXPECT_EQ(korva_rhs72str("NODES = 10 = 2"), kv::pad(" 10 = 2", 72));
  EXPECT_EQ(korva_rhs72str("NODES 10"), std::string(72, ' '));
  EXPECT_EQ(initstr72(), std::string(72, ' '));

  EXPECT_EQ(int2str(0), "0");
  EXPECT_EQ(int2str(-42), "-42");
  EXPECT_EQ(int2str(2147483647), "2147483647");
}

class DataLines : public CaseFiles {
 protected:
  // One rdcmnt call as text: the section, the waiting data line read back
  // (after "|"), and the unit on top of the stack.
  std::string step() {
    rdcmnt();
    std::string s = fnames::section;
    if (rdcmnt_data_waiting()) {
      std::string line;
      // This read takes the waiting line, so the next rdcmnt moves on. The section is unchanged by
      // data lines and labels them in the result.
      EXPECT_EQ(read_data_record(line), RecordRead::ok);
      EXPECT_EQ(line.size(), 72u);
      s += " |" + kv::rtrim(line);
    }
    if (fnames::section == "MAP:" && !rdcmnt_data_waiting()) s += " file=" + fnames::filename;
    return s + " @" + std::to_string(fnames::iunit);
  }
};

TEST_F(DataLines, ClassifiesEveryKindOfLine) {
  // main.dta is opened by its bare name, so the process must stand in its directory. The old
  // directory is restored before the comparison because it is shared by the whole process.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(KORVA_TEST_DIR "/caseinput/fixtures/classify");
  open("main.dta");
  std::vector<std::string> got;
  // The limit of 40 steps turns a reader that misses ENDCASE: into a failed comparison instead of
  // an endless loop.
  do got.push_back(step());
  while (fnames::section != "ENDCASE:" && got.size() < 40);
  std::filesystem::current_path(cwd);

  // The number after "@" follows the nesting: 50 for the main file, 51 and 52 for INCLUDE files,
  // then back down. Leaving an INCLUDE file makes no entry of its own; the next data line just
  // shows ENDPAGE: and the lower unit.
  const std::vector<std::string> want = {
      "CX: @50",                     // section words come before the C-in-column-1 rule
      "CX: |  1.0, 2.0 @50",         // comments and blank lines skipped
      "CX: |  value ! a bang after the first word keeps the line @50",
      "CX: |endpage @50",            // directives are upper case
      "CXMAP: @50",
      "CXMAP: |  3 4 @50",
      "map: @50",                    // a section word of its own, no file name
      "MAP: file=page @50",          // a quoted name is cut at its blank
      "MAP: |  7 @50",
      "MAP: file=page_two.dta @50",
      "ENDFILE: @50",
      "ENDFILE: @50",                // any word that begins with ENDFILE
      "ENDFILE: |ENDCASEX 5 @50",    // a longer ENDCASE word is data
      "D:\\cases\\path.dta @50",     // a first word with ":" is a section word
      "{ @50",
      "} @50",
      "DATADSD: @50",
      "DATADSD: |  8 @50",
      "INCLUDE: @51",
      "VOLTAGES: @51",
      "VOLTAGES: |  9 @51",
      "INCLUDE: @52",                // nested INCLUDE
      "BRANCHES: @52",
      "BRANCHES: |  11 @52",
      "ENDPAGE: |  10 @51",          // back in the including file
      "ENDPAGE: |  after include @50",
      "ENDCASE: @50",
  };
  EXPECT_EQ(got, want);
}

TEST_F(DataLines, EchoesEveryLineRead) {
  open(write("echo.dta", "C a comment\nSEC:\n 1 2\nENDCASE\n"));
  options::echo = true;
  testing::internal::CaptureStdout();
  rdcmnt();
  rdcmnt();
  // Two calls read three lines, since the first passes over the comment to reach SEC:. Echoed
  // lines gain one leading blank, and ENDCASE is absent because it has not been read yet.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " C a comment\n SEC:\n  1 2\n");
}

TEST_F(DataLines, FreeFormatReadOfWaitingLineContinuesOnNextRecords) {
  open(write("cont.dta", "SEC:\n 1 2\n 3 4\n 5\nNEXT:\n"));
  rdcmnt();
  rdcmnt();
  ASSERT_TRUE(rdcmnt_data_waiting());
  int a = 0, b = 0, c = 0;
  // The waiting line supplies 1 and 2, and the third value comes from the next record, hence 1 *
  // 100 + 2 * 10 + 3 = 123.
  ASSERT_EQ(kv::listread::read_values(kv::units(), &a, &b, &c), kv::listread::Status::ok);
  EXPECT_EQ(a * 100 + b * 10 + c, 123);
  rdcmnt();  // the rest of " 3 4" was dropped with its record
  ASSERT_TRUE(rdcmnt_data_waiting());
  ASSERT_EQ(kv::listread::read_values(kv::units(), &a), kv::listread::Status::ok);
  EXPECT_EQ(a, 5);
  rdcmnt();
  EXPECT_EQ(fnames::section, "NEXT:");
}

TEST_F(DataLines, GotoSectionSkipsIncludeLinesAndEndpageEmptiesTheStack) {
  // The included file does not exist, so the search would end the run if it tried to open it.
  open(write("page.dta",
             "DATADSD:\n 1\nINCLUDE no_such_file.dta\n 2\nDATADSO:\n 3\nENDPAGE\n"));
  fnames::section = "DATADSO:";
  korva_gotosection();
  EXPECT_EQ(fnames::section, "DATADSO:");
  rdcmnt();
  EXPECT_TRUE(rdcmnt_data_waiting());
  korva_nextkey();
  EXPECT_EQ(fnames::section, "ENDPAGE:");
  // Units start at 50, so 49 means that the stack is empty.
  EXPECT_EQ(fnames::iunit, 49);
  EXPECT_FALSE(kv::units().connected(50));
}

TEST_F(DataLines, FailuresEndTheRun) {
  const std::string page = write("page.dta", "DATADSD:\n 1\nENDPAGE\n");
  // EXPECT_EXIT matches stderr, so stdout is redirected first. The block runs in a child process,
  // which keeps its changes to fnames out of the later checks.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        open(page);
        fnames::section = "DATADSO:";
        korva_gotosection();
      },
      ended, literal(" ERROR: Could not find section: DATADSO:\n") + ".*GOTOSECTION");

  const std::string short_file = write("short.dta", "SEC:\n");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        open(short_file);
        rdcmnt();
        rdcmnt();
      },
      ended, literal(" End_Of_File while reading data file " + short_file + "\n") + ".*RDCMNT");

  const std::string no_name = write("noname.dta", "SEC:\n  INCLUDE\n");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        open(no_name);
        rdcmnt();
        rdcmnt();
      },
      ended, literal(" INCLUDE line without a file name\n") + ".*RDCMNT");

  EXPECT_EXIT(
      {
        stdout_to_stderr();
        open(dir_ + "/missing.dta");
      },
      ended, literal("KORVA: Error while opening file for read: " + dir_ + "/missing.dta\n") +
                 ".*OPENFILE");

  // The file includes itself, so the units pile up until the nesting limit ends the run, which is
  // the sole way out of the loop below.
  const std::string self = write("self.dta", "SEC:\nINCLUDE self.dta\n");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        std::filesystem::current_path(dir_);
        open("self.dta");
        for (;;) rdcmnt();
      },
      ended, "Too many nested input files while opening: self.dta\n.*OPENFILE");
}

TEST_F(DataLines, OpenFile1ExplainsMissingLineConstants) {
  // The hint names the cable by the file name without its extension: cable_7.clo becomes cable_7.
  const std::string hint =
      " KORVA: Line/Cable Constants has not been\n"
      "        solved for Line/Cable:cable_7\n"
      " From TELMA:\n"
      "   - Edit the Transmission Line or Cable.\n"
      "   - Edit the sub-page.\n"
      "   - Confirm Line Model Selection and Data.\n"
      "   - Use the right button menu:\n"
      "      - Create Input File\n"
      "      - Solve Constants\n"
      "      - Check for and Correct Errors.\n";
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        fnames::filename = "cable_7.clo";
        korva_openfile1(1);
      },
      ended, literal("KORVA: Error while opening file for read: cable_7.clo\n" + hint) + ".*OPENFILE1");

  // Mode 2 refuses a file that already exists, while mode 3 below creates one and mode 1 reads it.
  const std::string there = write("there.out", "x\n");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        fnames::filename = there;
        korva_openfile1(2);
      },
      ended, literal("KORVA: Error while opening file for write: " + there + "\n") + ".*OPENFILE1");

  fnames::filename = dir_ + "/new.out";
  korva_openfile1(3);  // created
  EXPECT_EQ(fnames::iunit, 50);
  korva_closefile();
  fnames::filename = dir_ + "/new.out";
  korva_openfile1(1);
  EXPECT_EQ(fnames::iunit, 50);
}

TEST_F(DataLines, UnitsBackspaceOneRecordAndWrite) {
  kv::Units& u = kv::units();
  // The records end in CR LF, LF and nothing at all; reading must drop the CR and still deliver
  // the unterminated last record.
  const std::string path = write("u.txt", "one\r\ntwo\nthree");
  EXPECT_FALSE(u.open(60, dir_ + "/absent.txt", kv::Units::Mode::old_file));
  EXPECT_FALSE(u.open(60, path, kv::Units::Mode::new_file));
  EXPECT_FALSE(u.open(60, dir_, kv::Units::Mode::any));
  ASSERT_TRUE(u.open(60, path, kv::Units::Mode::old_file));
  std::string r;
  ASSERT_EQ(u.read(60, r), kv::Units::Read::ok);
  EXPECT_EQ(r, "one");
  ASSERT_EQ(u.read(60, r), kv::Units::Read::ok);
  u.backspace(60);
  u.backspace(60);  // one record only
  ASSERT_EQ(u.read(60, r), kv::Units::Read::ok);
  EXPECT_EQ(r, "two");
  ASSERT_EQ(u.read(60, r), kv::Units::Read::ok);
  EXPECT_EQ(r, "three");
  EXPECT_EQ(u.read(60, r), kv::Units::Read::end_of_file);
  // A unit that was not opened gives an error, not an end of file.
  EXPECT_EQ(u.read(61, r), kv::Units::Read::error);

  // Writing after the reads replaces the whole file: the reopened unit holds one record and then
  // ends.
  ASSERT_NE(u.writer(60), nullptr);
  *u.writer(60) << "replaced\n";
  u.close(60);
  EXPECT_EQ(u.writer(60), nullptr);
  ASSERT_TRUE(u.open(60, path, kv::Units::Mode::old_file));
  ASSERT_EQ(u.read(60, r), kv::Units::Read::ok);
  EXPECT_EQ(r, "replaced");
  EXPECT_EQ(u.read(60, r), kv::Units::Read::end_of_file);
}

}  // namespace
