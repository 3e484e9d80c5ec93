// Whole link runs: a program started with "-v4 127.0.0.1 <port>" against a
// scripted TELMA, from the start-up exchange to the final handshake.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "hostlink/test_peer.h"

namespace {

using peer::Message;
using peer::Reader;

const std::string kProbe = std::string(KORVA_BIN_DIR) + "/korva_probe";
constexpr int kBound = 20000;  // every wait of these tests ends within this (ms)

int code(int type, int index) { return type << 24 | index; }

// A case folder of the test's own with a map file the case reader opens.
class CaseFolder {
 public:
  // Three output channels and two run-time controls; 1 ms in 50 us steps,
  // printed every 250 us unless the times are given.
  explicit CaseFolder(const char* print_step = "250E-6", const char* finish = "1E-3") {
    char tmpl[] = "/tmp/kv_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::ofstream(map()) << "DIMENSIONS:\n PGBS = 3\n CX = 2\n"
                            "PARAMETERS:\n TITLE = 'link run'\n TIME_STEP = 50E-6\n"
                            " PRINT_STEP = " << print_step << "\n FINISH_TIME = " << finish
                         << "\nENDCASE\n";
  }
  ~CaseFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string map() const { return dir_ + "/c.map"; }  // short: names travel in 34 characters
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

struct LinkResult {
  std::vector<std::string> failures;
  std::vector<peer::Bytes> received;
  int exit_code = 0;
  std::string out, err;
};

// Runs the probe program against TELMA playing `script` after the accept;
// with `file_blocks`, no file of the program grows past that many blocks of
// the shell's (512 or 1024 bytes), and its signal is ignored as a full disk
// sends none.
LinkResult link_run(std::vector<peer::Step> script, int file_blocks = 0) {
  peer::TestPeer telma;
  script.insert(script.begin(), peer::accept());
  telma.run(script);
  const std::vector<std::string> args{"-v4", "127.0.0.1", std::to_string(telma.port())};
  std::vector<std::string> limited{
      "-c", "trap '' XFSZ; ulimit -f " + std::to_string(file_blocks) + " && exec \"$0\" \"$@\"",
      kProbe};
  limited.insert(limited.end(), args.begin(), args.end());
  peer::ChildProcess program(file_blocks > 0 ? "/bin/sh" : kProbe,
                             file_blocks > 0 ? limited : args);
  LinkResult r;
  r.exit_code = program.wait(kBound);
  r.failures = telma.join();
  r.received = telma.received();
  r.out = program.out();
  r.err = program.err();
  return r;
}

std::vector<int> codes(const LinkResult& r) {
  std::vector<int> c;
  for (const peer::Bytes& m : r.received) c.push_back(Reader(m, peer::Order::native).i());
  return c;
}

// The received message with this code, the n-th of them (from 0).
peer::Bytes find(const LinkResult& r, int code, int n = 0) {
  for (const peer::Bytes& m : r.received)
    if (Reader(m, peer::Order::native).i() == code && n-- == 0) return m;
  return {};
}

std::string hex(const Message& m) { return peer::hex(m.encode(peer::Order::native), 200); }
std::string hex(const peer::Bytes& b) { return peer::hex(b, 200); }

int count_lines(const std::string& text, const std::string& start) {
  int n = 0;
  for (std::size_t p = 0; (p = text.find(start, p)) != std::string::npos; ++p)
    if (p == 0 || text[p - 1] == '\n') ++n;
  return n;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(TelmaRun, StartUpWithDefaultsEndsInTheCaseReader) {
  const LinkResult r = link_run({peer::send(Message().i(19)), peer::expect_until(-999),
                          peer::send(Message().i(-999))});
  EXPECT_EQ(r.failures, std::vector<std::string>{});
  EXPECT_EQ(codes(r), (std::vector<int>{5, 5, 5, 14, 10, 0, -999}));
  EXPECT_EQ(hex(r.received.at(0)), hex(Message().i(5).i(1).i(2).d(4.6)));
  for (const auto& [k, column] : {std::pair{1, 83}, std::pair{2, 84}}) {
    Reader m(r.received.at(k), peer::Order::native);
    EXPECT_EQ(m.i(), 5);
    EXPECT_EQ(m.i(), 5);
    EXPECT_EQ(m.i(), column);
    for (int item = 0; item < 3; ++item) m.i();  // the start date or time
    EXPECT_TRUE(m.ok() && m.at_end());
  }
  EXPECT_EQ(hex(r.received.at(3)),
            hex(Message().i(14).i(0).i(0).i(1).i(1).s(
                "KORVA: Error while opening file for read: datafile")));
  EXPECT_EQ(hex(r.received.at(5)), hex(Message().i(0).i(0).i(0)));
  EXPECT_TRUE(ends_with(r.out, kProbe + " exiting.  Status code = 2000\n")) << r.out;
  EXPECT_EQ(r.exit_code, 255);
}

TEST(TelmaRun, RunnableCaseWaitsForItsGrantAndSendsOneFramePerPrintStep) {
  CaseFolder folder;
  const int time = code(0, 0), channel = code(6, 2), extra = code(6, 1);
  const LinkResult r = link_run({
      peer::send(Message().i(10).s(folder.map())), peer::send(Message().i(19)),
      peer::expect_until(20),
      // No step is made before the grant: the replies come first.
      peer::send(Message().i(2).i(time)), peer::expect(Message().i(7).i(time)),
      peer::send(Message().i(2).i(channel)), peer::expect(Message().i(7).i(channel)),
      peer::send(Message().i(2).i(extra)), peer::expect(Message().i(7).i(extra)),
      peer::send(Message().i(3).i(extra)), peer::expect(Message().i(8).i(extra)),
      peer::send(Message().i(4).i(2).d(2.5)), peer::expect(Message().i(9).i(2)),
      peer::send(Message().i(1).i(1000)),
      peer::expect_until(0),  // the end of the run
      peer::send(Message().i(22).i(0)),
      peer::expect_until(-999), peer::send(Message().i(-999)),
  });
  EXPECT_EQ(r.failures, std::vector<std::string>{});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(ends_with(r.out, kProbe + " exiting.  Status code = 0\n")) << r.out;

  // Run start: three channels, four print intervals, one run; then the plot
  // step in microseconds.
  Reader start(find(r, 2), peer::Order::native);
  EXPECT_EQ(start.i(), 2);
  EXPECT_EQ(start.i(), 3);
  EXPECT_EQ(start.i(), 4);
  EXPECT_EQ(start.i(), 1);
  EXPECT_EQ(start.i(), 1);
  start.s();  // the host name
  EXPECT_TRUE(start.ok() && start.at_end());
  EXPECT_EQ(hex(find(r, 20)), hex(Message().i(20).d(250e-6 * 1e6)));

  // Every print step: the step report, then one frame with the monitored values.
  const std::vector<int> c = codes(r);
  std::vector<int> print_steps;
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (c[k] != 4) continue;
    Reader report(r.received[k], peer::Order::native);
    report.i();
    const int step = report.i();
    EXPECT_EQ(report.d(), step * 50e-6);
    print_steps.push_back(step);
    std::size_t f = k + 1;
    if (f < c.size() && c[f] == 3) ++f;  // the progress, when a mark is passed
    ASSERT_LT(f, c.size());
    Reader frame(r.received[f], peer::Order::native);
    EXPECT_EQ(frame.i(), 1) << step;
    EXPECT_EQ(frame.d(), step * 50e-6) << step;
    EXPECT_EQ(frame.d(), 0.0) << step;
    EXPECT_TRUE(frame.ok() && frame.at_end()) << step;
  }
  EXPECT_EQ(print_steps, (std::vector<int>{0, 5, 10, 15, 20}));
  ASSERT_GE(c.size(), 4u);
  // The end of the run: the last frame, then [0, more, n, values].
  const auto end = std::find(c.begin(), c.end(), 0) - c.begin();
  EXPECT_EQ(c.at(static_cast<std::size_t>(end - 1)), 1);
  EXPECT_EQ(hex(r.received.at(static_cast<std::size_t>(end))), hex(Message().i(0).i(0).i(0)));
  // The finish report after the reply (the elapsed time is not forwarded).
  EXPECT_EQ(std::vector<int>(c.end() - 3, c.end()), (std::vector<int>{5, 5, -999}));
}

TEST(TelmaRun, StopFromTelmaEndsTheSimulationAfterOneMoreStep) {
  CaseFolder folder;
  const LinkResult r = link_run({
      peer::send(Message().i(10).s(folder.map())), peer::send(Message().i(19)),
      peer::expect_until(20), peer::send(Message().i(0)),
      peer::expect_until(0), peer::send(Message().i(22).i(1)),
      peer::expect_until(-999), peer::send(Message().i(-999)),
  });
  EXPECT_EQ(r.failures, std::vector<std::string>{});
  EXPECT_EQ(r.exit_code, 0);
  const std::vector<int> c = codes(r);
  // Steps 0 and 1 are made; only step 0 is a print step.
  EXPECT_EQ(std::count(c.begin(), c.end(), 4), 1);
  EXPECT_EQ(hex(find(r, 4)), hex(Message().i(4).i(0).d(0.0)));
  EXPECT_EQ(hex(find(r, 14)),
            hex(Message().i(14).i(0).i(0).i(1).i(1).s("Simulation ending on user request.")));
  EXPECT_TRUE(ends_with(r.out, kProbe + " exiting.  Status code = 0\n")) << r.out;
}

TEST(TelmaRun, SliderOutsideTheControlsEndsTheRun) {
  CaseFolder folder;
  const LinkResult r = link_run({
      peer::send(Message().i(10).s(folder.map())), peer::send(Message().i(19)),
      peer::expect_until(20), peer::send(Message().i(4).i(99).d(1.0)),
      peer::expect(Message().i(14).i(0).i(0).i(2).i(1).s("Invalid address of Slider/Switch/Dial")),
      peer::expect(Message().i(10)), peer::expect(Message().i(0).i(0).i(0)),
      peer::expect(Message().i(-999)), peer::send(Message().i(-999)),
  });
  EXPECT_EQ(r.failures, std::vector<std::string>{});
  EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KORVA by SET_VAR     \n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ends_with(r.out, kProbe + " exiting.  Status code = 2000\n")) << r.out;
  EXPECT_EQ(r.exit_code, 255);
}

// An output file that takes nothing ends the run through OUTPUTFILE: TELMA
// is told, the channel list stays whole, and the status 2000 reaches the
// parent as 255.
TEST(TelmaRun, OutputFileThatCannotBeWrittenEndsTheRun) {
  CaseFolder folder;
  const std::string out = folder.dir() + "/o";
  std::filesystem::create_symlink("/dev/full", out + "_01.out");
  const LinkResult r = link_run({
      peer::send(Message().i(10).s(folder.map())), peer::send(Message().i(13).s(out)),
      peer::send(Message().i(19)), peer::expect_until(20), peer::send(Message().i(1).i(1000)),
      peer::expect(Message().i(14).i(0).i(0).i(2).i(1).s(
          "Error occurred while writing output file " + out + "_01.out")),
      peer::expect(Message().i(10)), peer::expect(Message().i(0).i(0).i(0)),
      peer::expect(Message().i(-999)), peer::send(Message().i(-999)),
  });
  EXPECT_EQ(r.failures, std::vector<std::string>{}) << r.out << r.err;
  EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KORVA by OUTPUTFILE  \n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ends_with(r.out, kProbe + " exiting.  Status code = 2000\n")) << r.out;
  EXPECT_EQ(r.exit_code, 255);
  std::ifstream list(out + ".inf");
  std::string line;
  int lines = 0;
  while (std::getline(list, line)) ++lines;
  EXPECT_EQ(lines, 3);
}

// The run's records stay queued until its end (they are fewer than the
// queue's flush size), and the file size limit lets only part of them in
// (the program's own standard output stays far below it): the files are
// closed before the end goes to TELMA, so TELMA hears the failure after the
// last step's report and never a normal end (code 0 comes only from the
// abnormal termination). The file ends at a whole record.
TEST(TelmaRun, LastWriteThatFailsSendsNoNormalEnd) {
  constexpr int kSteps = 300;  // 15 ms, every step printed: 301 records
  CaseFolder folder("50E-6", "15E-3");
  const std::string out = folder.dir() + "/o";
  const LinkResult r = link_run(
      {
          peer::send(Message().i(10).s(folder.map())), peer::send(Message().i(13).s(out)),
          peer::send(Message().i(19)), peer::expect_until(20), peer::send(Message().i(1).i(1000)),
          peer::expect_until(14),
          peer::expect(Message().i(10)), peer::expect(Message().i(0).i(0).i(0)),
          peer::expect(Message().i(-999)), peer::send(Message().i(-999)),
      },
      16);
  EXPECT_EQ(r.failures, std::vector<std::string>{}) << r.out << r.err;
  const std::vector<int> c = codes(r);
  ASSERT_GE(c.size(), 6u);
  EXPECT_EQ(std::count(c.begin(), c.end(), 0), 1);
  // The failure comes after the last step's report.
  const auto failure = std::find(c.begin(), c.end(), 14);
  const auto report = std::find(std::make_reverse_iterator(failure), c.rend(), 4);
  ASSERT_NE(report, c.rend());
  EXPECT_EQ(hex(r.received.at(static_cast<std::size_t>(c.rend() - report - 1))),
            hex(Message().i(4).i(kSteps).d(kSteps * 50e-6)));
  EXPECT_EQ(hex(find(r, 14)), hex(Message().i(14).i(0).i(0).i(2).i(1).s(
                                  "Error occurred while writing output file " + out + "_01.out")));
  EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KORVA by OUTPUTFILE  \n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ends_with(r.out, kProbe + " exiting.  Status code = 2000\n")) << r.out;
  EXPECT_EQ(r.exit_code, 255);

  std::ifstream file(out + "_01.out", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the title
  int records = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<double> v;
    for (double x; fields >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 4u) << line;
    EXPECT_NEAR(v[0], records * 50e-6, 1e-12) << line;
    ++records;
  }
  EXPECT_GT(records, 0);
  EXPECT_LT(records, kSteps + 1);
}

// A TELMA that goes away or talks nonsense: the program ends on its own
// with one transport line and the abnormal-termination block, no hang.
TEST(TelmaRun, PeerThatVanishesOrSendsGarbage) {
  struct Case {
    const char* what;
    std::vector<peer::Step> then;
    const char* error;
  };
  const Case cases[] = {
      {"vanishes before a grant", {peer::close()},
       "Exchange Error: Unexpected closure of transport mechanism.\n"},
      {"vanishes mid-run", {peer::send(Message().i(1).i(3)), peer::pause(50), peer::close()},
       "Exchange Error: Unexpected closure of transport mechanism.\n"},
      {"sends garbage", {peer::send_raw({0xFF, 0xFF, 0xFF, 0xFF, 'n', 'o', 'i', 's', 'e'})},
       "Exchange Error: Bad message length -1 received.\n"},
  };
  for (const Case& c : cases) {
    CaseFolder folder;
    std::vector<peer::Step> script = {peer::send(Message().i(10).s(folder.map())),
                                      peer::send(Message().i(19)), peer::expect_until(20)};
    script.insert(script.end(), c.then.begin(), c.then.end());
    const LinkResult r = link_run(script);
    EXPECT_EQ(r.exit_code, 255) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(count_lines(r.err, "Exchange Error: "), 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KORVA by "), std::string::npos)
        << c.what;
    EXPECT_TRUE(ends_with(r.out, kProbe + " exiting.  Status code = 2000\n")) << c.what;
  }
}

}  // namespace
