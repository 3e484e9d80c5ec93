// The model sections read back with the statements they were written with:
// tables filled by hand, written, cleared, read and written again. Names are
// whole records; the console asks the port of every LNK line end.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "base/text.h"
#include "caseinput/units.h"
#include "runctl/allocation.h"
#include "runctl/ss_matrices.h"
#include "snapshot/restart.h"
#include "snapshot/schema.h"
#include "state/e_s0.h"
#include "state/e_s5.h"
#include "state/e_s5tap.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/harmimp.h"
#include "state/ndde.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"

namespace {

// Checks that the models section of a snapshot survives a write, a read and a second write, and
// that bad input stops the program. fill() sizes, allocates and sets the global state tables,
// models() turns them into text, and read_back() clears them and loads a text through kUnit.
// fill() therefore has to run before the other helpers. Failing reads and failing console answers
// end the process, so they run as death tests.
const kv::snap::ReadFailure kFailure{"READSNP", "KORVA: Error while reading snap file",
                                     "KORVA: Unexpected end of file while reading snapfile"};
constexpr int kUnit = 60;

class ReadSections : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    kv::units().close(kUnit);
    e_s7lnk::lnk_server = e_s7lnk::lnk_client = 0;
    harmimp::harm_num = 0;
    DataModelTest::TearDown();
  }

  // Three line entities (a server end, a plain line, a client end), one
  // three-winding transformer, two control signals, one harmonic entry.
  static void fill() {
    for (const auto& [k, n] : {std::pair{2, 1}, {3, 3}, {4, 1}, {5, 2}, {58, 3}, {69, 1}, {70, 1},
                               {14, 2}, {20, 1}})
      ndde::e_ndim[static_cast<std::size_t>(k)] = n;
    allocate_nd();
    int status = 0;
    e_s0::allocate_ssdim_array(ndde::nd[2], status);
    e_s5::jset = 1;
    e_s5::msiz(1) = 3;
    e_s5tap::tss(1) = -1;
    for (int i = 1; i <= 3; ++i) {
      e_s5::mcb(i, 1) = i;
      // Adding a third gives a value with no short decimal form; ccmc(1,1) prints as 0.4333333...,
      // the text by which DamagedRecordsEndTheRead finds this record.
      e_s5::ccmc(i, 1) = 0.1 * i + 1.0 / 3.0;
      // For i = j = 1 the added 1e-23 exceeds half the spacing of doubles near 1e-7, about
      // 1.3e-23, so it still moves the last bit and the stored value needs its full 17 digits.
      for (int j = 1; j <= 3; ++j) e_s5::sm(i, j, 1) = -1e-7 * i * j + 1e-23;
    }
    e_s7::linemodel(1, 4) = 1;
    e_s7::linemodel(3, 4) = 2;
    e_s7::linemodel(3, 5) = 2;
    // The twelve values differ, from 1.0 at (2,1,1) to 3.75 at (1,2,3), so a reader that took
    // rows, columns or lines in another order than the writer would change the second text.
    for (int e = 1; e <= 3; ++e)
      for (int c = 1; c <= 2; ++c)
        for (int r = 1; r <= 2; ++r) e_s7::globaldm(r, c, e) = e + 0.5 * c - 0.25 * r;
    e_s7lnk::lnk_server = 1;
    e_s7lnk::lnk_client = 1;
    e_s7lnk::line_name(1) = kv_name("server end, with blanks");
    e_s7lnk::line_name(2) = kv_name("");
    // This name begins like the section's own !*** labels and holds a colon, a blank and a slash;
    // the reader has to take the record as it stands.
    e_s7lnk::line_name(3) = kv_name("!CLIENT: a/b");
    e_s7lnk::lnk_client_ss(1) = 1;
    e_s7lnk::lnk_client_nodes(1, 1) = 4;
    e_s7lnk::lnk_client_nodes(2, 1) = 5;
    telmav3::cscs(1) = 2.5;
    telmav3::cscs(2) = -HUGE_VAL;  // a page's value carried by a line
    telmav3::cscr(1) = 1e300;
    harmimp::harm_type.fill(0);
    harmimp::harm_ss.fill(0);
    harmimp::harm_node = {};
    harmimp::harm_var = {};
    harmimp::harm_num = 1;
    harmimp::harm_type[1] = 3;
    harmimp::harm_var[1][2] = 0.125;
  }

  // Pads to the 200 characters of a stored name; a longer s would wrap the unsigned difference and
  // make the string constructor throw.
  static std::string kv_name(const std::string& s) { return s + std::string(200 - s.size(), ' '); }

  static std::string models() {
    std::ostringstream out;
    kv::snap::write_section(kv::snap::snapshot_schema(), "models", out);
    return out.str();
  }

  // Clears what the section holds, then reads it from `text`.
  static void read_back(const std::string& text) {
    e_s5::msiz(1) = 0;
    e_s5tap::tss(1) = 0;
    e_s5::mcb.fill(0);
    e_s5::ccmc.fill(0.0);
    e_s5::sm.fill(0.0);
    e_s7::linemodel.fill(0);
    e_s7::globaldm.fill(0.0);
    e_s7lnk::line_name.fill(std::string(200, ' '));
    e_s7lnk::lnk_client_nodes.fill(0);
    e_s7lnk::lnk_server = e_s7lnk::lnk_client = 0;
    telmav3::cscs.fill(0.0);
    telmav3::cscr.fill(0.0);
    harmimp::harm_num = 0;
    harmimp::harm_var = {};
    testio::write_file("models.txt", text);
    ASSERT_TRUE(kv::units().open(kUnit, "models.txt", kv::Units::Mode::old_file));
    kv::snap::read_section(kUnit, "models", kFailure);
    kv::units().close(kUnit);
  }
};

TEST_F(ReadSections, WrittenReadAndWrittenAgain) {
  testio::TempDir dir;
  fill();
  const std::string first = models();
  read_back(first);
  // Equal texts would not reveal a table missing from both writer and reader, so the checks that
  // follow look at stored values that read_back() had cleared.
  EXPECT_EQ(models(), first);
  EXPECT_EQ(e_s7lnk::line_name(1), kv_name("server end, with blanks"));
  EXPECT_EQ(e_s7lnk::line_name(2), kv_name(""));
  EXPECT_EQ(e_s7lnk::line_name(3), kv_name("!CLIENT: a/b"));
  EXPECT_EQ(e_s7lnk::lnk_client_nodes(2, 1), 5);
  EXPECT_EQ(e_s5tap::tss(1), -1);
  EXPECT_EQ(harmimp::harm_var[1][2], 0.125);
  EXPECT_EQ(telmav3::cscs(2), -HUGE_VAL);
}

TEST_F(ReadSections, ConsolePortsOfEveryLineEnd) {
  testio::TempDir dir;
  fill();
  {
    testio::Console console("5001\n 5002\n");
    kv::snap::ask_lnk_ports();
    EXPECT_EQ(console.out(),
              " Enter port number for LNK server server end, with blanks\n"
              " Enter port number for LNK client !CLIENT: a/b\n");
  }
  EXPECT_EQ(e_s7lnk::lnk_server_port(1), 5001);
  EXPECT_EQ(e_s7lnk::lnk_client_port(1), 5002);
  EXPECT_EQ(kv::rtrim(e_s7lnk::lnk_host(2)), "localhost");

  // No number, the values just outside 1..65535, and the end of input.
  for (const char* answer : {"abc\n", "0\n", "65536\n", ""}) {
    SCOPED_TRACE(answer);
    // EXPECT_EXIT can match only stderr, while these messages go to stdout, so the child writes
    // stdout to a file whose name the parent knows.
    const std::string log = testsupport::make_temp_dir() + "log.txt";
    EXPECT_EXIT(
        {
          static std::istringstream in;
          in.str(answer);
          std::cin.rdbuf(in.rdbuf());
          testsupport::stdout_to_file(log);
          kv::snap::ask_lnk_ports();
        },
        ::testing::ExitedWithCode(1), "");
    const std::string out = testsupport::read_file(log);
    EXPECT_NE(out.find("LNK server port of server end, with blanks"), std::string::npos) << out;
    EXPECT_NE(out.find("Abnormal termination of KORVA by READSNP"), std::string::npos) << out;
  }
}

TEST_F(ReadSections, DamagedRecordsEndTheRead) {
  testio::TempDir dir;
  fill();
  const std::string good = models();
  struct Damage {
    const char* what;
    std::string text;
    const char* message;
  };
  std::string letter = good;
  letter.replace(letter.find("0.4333333"), 1, "Q");
  std::string more_clients = good;
  // The search text is 24 characters with its line end; replacing 23 keeps that line end and
  // raises the second count from 1 to 2 without adding a row.
  more_clients.replace(more_clients.find("          1           1\n"), 23, "          1           2");
  std::string infinite = good;
  const std::size_t ccmc = good.find("0.4333333");
  infinite.replace(ccmc, good.find(' ', ccmc) - ccmc, "Infinity");
  // The harmonic entry's type, then its first node.
  const std::size_t harm = good.find("\n", good.find("!*** HARMONIC SOLUTION DATA")) + 1;
  // Works on a fresh copy of good: it steps over the given number of line ends from the entry's
  // first line and swaps that whole line. 4294967297 is 2^32 + 1, which cut to 32 bits would pass
  // as a plain 1, so the range has to be tested before narrowing.
  auto harmonic = [&](int line, const char* value) {
    std::string text = good;
    std::size_t at = harm;
    for (int k = 0; k < line; ++k) at = text.find('\n', at) + 1;
    return text.replace(at, text.find('\n', at) - at, value);
  };
  const Damage damages[] = {
      {"cut in the transformer", good.substr(0, good.find("!*** TRANSFORMER DATA") + 30),
       "KORVA: Unexpected end of file while reading snapfile"},
      {"a letter in a real", letter, "e_s5::ccmc(1,1) Q"},
      {"an infinity in a transformer record", infinite, "e_s5::ccmc(1,1) Infinity"},
      {"a client end without its row", more_clients, "no row"},
      {"a harmonic type above the integer range", harmonic(0, " 4294967297"),
       "harmimp::harm_type(1) 4294967297 is beyond the integer range"},
      {"a harmonic node below the integer range", harmonic(1, " -2147483649"),
       "harmimp::harm_node(1,1) -2147483649 is beyond the integer range"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const std::string log = testsupport::make_temp_dir() + "log.txt";
    EXPECT_EXIT(
        {
          testsupport::stdout_to_file(log);
          read_back(d.text);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string out = testsupport::read_file(log);
    EXPECT_NE(out.find(d.message), std::string::npos) << out;
    EXPECT_NE(out.find("Abnormal termination of KORVA by READSNP"), std::string::npos) << out;
  }
}

}  // namespace
