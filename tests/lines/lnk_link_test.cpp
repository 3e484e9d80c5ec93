// Two probe processes joined by an LNK line on the loopback interface. The
// server holds the source and the whole line, the client the load; together
// they must give the node voltages of the same case run in one process.
// Every process started here is waited for with a bound and killed when it
// overruns, so a hang fails the test instead of blocking it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/test_peer.h"
#include "support/loopback.h"
#include "support/console_io.h"
#include "support/lnk_processes.h"
#include "support/spawn.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using namespace lnktest;

// The dialog answers of one end: an output file "v", then the port.
std::string answers(int port) { return "0\n0\nline.map\n1\n1\nv\n0\n" + std::to_string(port) + "\n"; }

// Rows of an output file: time, then one value per channel.
std::vector<std::vector<double>> samples(const std::string& path) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // title
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::vector<double> row;
    for (double v; s >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

struct Pair {
  Folder srv{"srv"}, cli{"cli"};
  int port = free_port();
  std::unique_ptr<Process> server, client;

  // Starts the server, and the client once the server listens.
  void start() {
    server = std::make_unique<Process>(srv, answers(port));
    ASSERT_TRUE(wait_listening(port, 20.0)) << testsupport::slurp(srv.file("log"));
    client = std::make_unique<Process>(cli, answers(port));
  }
  std::string server_log() const { return testsupport::slurp(srv.file("log")); }
  std::string client_log() const { return testsupport::slurp(cli.file("log")); }
};

void expect_same(const std::vector<std::vector<double>>& got, std::size_t got_ch,
                 const std::vector<std::vector<double>>& ref, std::size_t ref_ch, const char* what) {
  ASSERT_EQ(got.size(), ref.size()) << what;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    ASSERT_GT(got[i].size(), got_ch);
    ASSERT_GT(ref[i].size(), ref_ch);
    EXPECT_DOUBLE_EQ(got[i][0], ref[i][0]) << what;
    const double r = ref[i][ref_ch];
    EXPECT_NEAR(got[i][got_ch], r, 1e-9 * std::max(std::abs(r), 1e-12)) << what << " at " << ref[i][0];
  }
}

TEST(LnkLink, SplitLineGivesTheVoltagesOfTheWholeCase) {
  Folder ref("ref");
  {
    Process p(ref, answers(0));
    ASSERT_TRUE(p.wait(60.0));
    ASSERT_EQ(p.status, 0) << testsupport::slurp(ref.file("log"));
  }
  const auto want = samples(ref.file("v_01.out"));
  ASSERT_EQ(want.size(), 401u);
  EXPECT_NEAR(want.back()[2], 86.0, 0.01);  // the load's share of 100 kV, nearly settled

  Pair pair;
  pair.start();
  ASSERT_TRUE(pair.client->wait(60.0)) << pair.client_log();
  ASSERT_TRUE(pair.server->wait(10.0)) << pair.server_log();
  EXPECT_EQ(pair.server->status, 0) << pair.server_log();
  EXPECT_EQ(pair.client->status, 0) << pair.client_log();
  EXPECT_EQ(pair.server_log().find("Abnormal termination"), std::string::npos);
  EXPECT_EQ(pair.client_log().find("Abnormal termination"), std::string::npos);
  expect_same(samples(pair.srv.file("v_01.out")), 1, want, 1, "server node 1");
  expect_same(samples(pair.cli.file("v_01.out")), 1, want, 2, "client node 1");
}

TEST(LnkLink, DifferentFinishTimesStopBothProcesses) {
  Pair pair;
  pair.cli.replace("line.map", "FINISH_TIME = 20E-3", "FINISH_TIME = 40E-3");
  pair.start();
  ASSERT_TRUE(pair.server->wait(30.0)) << pair.server_log();
  const auto stopped = Clock::now();
  ASSERT_TRUE(pair.client->wait(5.0)) << pair.client_log();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopped).count(), 5.0);
  const std::string s = pair.server_log();
  EXPECT_NE(s.find(" ***ERROR** Projects linked with LNK lines have different\n"
                   " ***ERROR**  startup times, time steps or finish times.\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("ERROR: Abnormal termination of KORVA by LNK_INIT"), std::string::npos) << s;
  EXPECT_NE(pair.client_log().find(" ***ERROR** LNK link of line 'line1' closed or failed."),
            std::string::npos)
      << pair.client_log();
  EXPECT_EQ(pair.server->status, 1);
  EXPECT_EQ(pair.client->status, 1);
}

TEST(LnkLink, KillingTheClientEndsTheServer) {
  Pair pair;
  for (const Folder* f : {&pair.srv, &pair.cli})
    f->replace("line.map", "FINISH_TIME = 20E-3", "FINISH_TIME = 1000");
  pair.start();
  // Well into the steps: the client's output file is growing.
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end && testsupport::slurp(pair.cli.file("v_01.out")).size() < 20000)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pair.client->kill_now();
  ASSERT_TRUE(pair.server->wait(5.0)) << pair.server_log();
  const std::string s = pair.server_log();
  EXPECT_NE(s.find(" ***ERROR** LNK link of line 'line1' closed or failed."), std::string::npos) << s;
  EXPECT_NE(s.find("ERROR: Abnormal termination of KORVA by LNK_STEP"), std::string::npos) << s;
  EXPECT_EQ(pair.server->status, 1);
}

// The largest node voltage in an output file (kV).
double largest(const std::string& path) {
  double m = 0.0;
  for (const auto& row : samples(path))
    for (std::size_t i = 1; i < row.size(); ++i) m = std::max(m, std::abs(row[i]));
  return m;
}

// A FRE-DEP line of 1 ms whose attenuation k / (1 + s / 1e5) gives out
// more than it takes in, fed with 100 kV DC behind 1 ohm. Of gain 1.2 on
// 10 Mohm it gives out net more than it took in and ends at 7.5 ms; of
// gain 1.003 with the client's end open (1e12 ohm) it grows inside, its
// net intake hardly moving, and ends by what it holds at 0.195 s, its
// nodes below 2.1 times the source; of gain 1.05 fed through 1 Mohm at
// the server, the client's end open, nearly isolated on both sides, it
// ends by what it holds too. Held whole by one process each run
// ends. Split by a link, the server holds the line and judges it with the
// far end's voltages that come over the link, one step behind: it ends at
// the same step of its balance, and the client learns of it over the link
// and ends too, both with status 1, before any node passes 10 times the
// source.
TEST(LnkLink, ARunawayOfTheLinkedLineEndsBothProcesses) {
  struct Row {
    const char* what;
    const char* gain;  // the residue, k 1e5
    const char* far;   // the client's load (ohm)
    const char* ends;  // the balance's message
    const char* feed = " RE 1.0 100.0";  // the server's source
  };
  const Row rows[] = {
      {"gain 1.2 on 10 Mohm", "1.2E5", "1.0E7", " ***ERROR** Line/cable 'line1' has given out "},
      {"gain 1.003, client end open", "1.003E5", "1.0E12", " ***ERROR** Line/cable 'line1' has grown inside: "},
      {"gain 1.05, fed through 1 Mohm at the server, client end open", "1.05E5", "1.0E12",
       " ***ERROR** Line/cable 'line1' has grown inside: ", " RE 1.0E6 100.0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string tlo = std::string("FRE-DEP 1 0 0 0\n 0 0  1.0\n 0 400.0 0.0\n 1 0.0 0.0\n -1.0E5\n 0.0\n ") +
                            r.gain + "\n 0.0\n 0 1.0 0.0\n";
    auto runaway = [&](const Folder& f) {
      if (fs::exists(f.file("line1.tlo"))) std::ofstream(f.file("line1.tlo")) << tlo;
      f.replace("line.map", "FINISH_TIME = 20E-3", "FINISH_TIME = 1.0");
      const std::string text = testsupport::slurp(f.file("line.dta"));
      if (text.find(" RE 100.0 100.0") != std::string::npos) f.replace("line.dta", " RE 100.0 100.0", r.feed);
      if (text.find(" R  860.0") != std::string::npos) f.replace("line.dta", " R  860.0", std::string(" R  ") + r.far);
    };
    // The balance's message and time, and its energies where the server
    // judges as the whole does (without the end voltage: the server has
    // the far end's of the step before). What a server's line holds is
    // judged with the far end's voltages alone: it ends within a few steps
    // of the whole.
    const bool grown = std::string(r.ends).find("grown") != std::string::npos;
    auto balance = [&](const std::string& log) {
      const std::size_t at = log.find(r.ends);
      if (at == std::string::npos) return "(none)\n" + log;
      return log.substr(at, grown ? log.find(" t = ", at) - at : log.find(" (conductor", at) - at);
    };
    auto time = [&](const std::string& log) {
      const std::size_t at = log.find(" t = ", log.find(r.ends));
      return at == std::string::npos ? -1.0 : std::stod(log.substr(at + 5, 16));
    };
    Folder ref("ref");
    runaway(ref);
    std::string whole;
    {
      Process p(ref, answers(0));
      ASSERT_TRUE(p.wait(60.0));
      whole = testsupport::slurp(ref.file("log"));
      EXPECT_EQ(p.status, 1) << whole;
    }
    EXPECT_LT(largest(ref.file("v_01.out")), 1000.0);
    Pair pair;
    runaway(pair.srv);
    runaway(pair.cli);
    pair.start();
    ASSERT_TRUE(pair.server->wait(60.0)) << pair.server_log();
    ASSERT_TRUE(pair.client->wait(10.0)) << pair.client_log();
    const std::string s = pair.server_log(), c = pair.client_log();
    EXPECT_EQ(pair.server->status, 1) << s;
    EXPECT_EQ(pair.client->status, 1) << c;
    EXPECT_EQ(balance(s), balance(whole));
    EXPECT_NEAR(time(s), time(whole), grown ? 2.5e-4 : 1e-9);
    EXPECT_NE(s.find("ERROR: Abnormal termination of KORVA by DSLOUT"), std::string::npos) << s;
    EXPECT_NE(c.find(" ***ERROR** LNK line 'line1': the linked process has ended its run at t = "), std::string::npos)
        << c;
    EXPECT_NE(c.find("ERROR: Abnormal termination of KORVA by LNK_STEP"), std::string::npos) << c;
    EXPECT_LT(largest(pair.srv.file("v_01.out")), 1000.0);
    EXPECT_LT(largest(pair.cli.file("v_01.out")), 1000.0);
  }
}

TEST(LnkLink, SignalsBeyondTheReceiveRangeAreDroppedWithOneWarning) {
  Pair pair;
  // The server sends 5 signals; the client receives 3 of them.
  pair.srv.replace("line.dta", " 1 1\n 1 1 1 0 1 0\n", " 1 1\n 1 1 1 5 1 0\n");
  pair.cli.replace("line.dta", " 1 2\n 1 1 1 0 1 0\n", " 1 2\n 1 1 1 0 1 3\n");
  for (const Folder* f : {&pair.srv, &pair.cli})
    f->replace("line.map", " PGBS = 1\n", " PGBS = 1\n CSCS = 5\n CSCR = 3\n");
  pair.start();
  ASSERT_TRUE(pair.client->wait(60.0)) << pair.client_log();
  ASSERT_TRUE(pair.server->wait(10.0)) << pair.server_log();
  EXPECT_EQ(pair.client->status, 0) << pair.client_log();
  EXPECT_EQ(pair.server->status, 0) << pair.server_log();
  EXPECT_EQ(testio::count(pair.client_log(),
                          "LNK line 'line1' sent 5 control signals; 3 stored, the rest dropped."),
            1)
      << pair.client_log();
}

// A server end playing [73] messages whose signal count says 2147483647
// while they hold no signal: the client end takes the current that is there
// and nothing more, every step, and completes the run.
TEST(LnkLink, SignalCountBeyondItsMessageTakesOnlyWhatTheMessageHolds) {
  Folder cli("cli");
  cli.replace("line.map", "FINISH_TIME = 20E-3", "FINISH_TIME = 1E-3");
  peer::TestPeer server;
  Process client(cli, answers(server.port()));
  ASSERT_TRUE(server.accept(30000)) << testsupport::slurp(cli.file("log"));
  ASSERT_TRUE(server.send_mark());
  const double g = 1.0 / 860.0, current = -1.72;  // the line's conductance beside the 860 ohm load
  ASSERT_TRUE(server.send(peer::Message().i(71).i(1).d(g)));
  int steps = 0;
  while (const auto m = server.receive(20000)) {  // until the client closes
    peer::Reader r(*m, server.order());
    if (r.i() != 72) continue;
    const double t = r.d();
    ASSERT_TRUE(server.send(peer::Message().i(73).d(t).d(current).i(INT_MAX)));
    ++steps;
  }
  ASSERT_TRUE(client.wait(30.0)) << testsupport::slurp(cli.file("log"));
  EXPECT_EQ(client.status, 0) << testsupport::slurp(cli.file("log"));
  EXPECT_EQ(steps, 21);
  EXPECT_EQ(testio::count(testsupport::slurp(cli.file("err")),
                          "Exchange Error: Count of 2147483647 items beyond the end of the message; 0 taken.\n"),
            steps);
  // The current, injected into the load and the line's own conductance.
  const auto rows = samples(cli.file("v_01.out"));
  ASSERT_EQ(rows.size(), 21u);
  const double v = -current / (g + 1.0 / 860.0);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 2u);
    EXPECT_NEAR(row[1], v, 1e-9 * v) << "at " << row[0];
  }
}

// A connection reset before the server end sends its mark (a client that
// dies as the server starts, a port probe) ends the server through the
// failed link, as a reset after the mark does, instead of a loop that no
// longer listens.
TEST(LnkLink, ConnectionResetBeforeTheMarkEndsTheServer) {
  Folder srv("srv");
  const int port = free_port();
  Process server(srv, answers(port));
  ASSERT_TRUE(wait_listening(port, 20.0)) << testsupport::slurp(srv.file("log"));
  // Stopped, so that the reset is there before it can accept.
  ASSERT_EQ(::kill(server.pid, SIGSTOP), 0);
  int st = 0;
  ASSERT_EQ(::waitpid(server.pid, &st, WUNTRACED), server.pid);
  ASSERT_TRUE(WIFSTOPPED(st));
  ASSERT_TRUE(testsupport::connect_and_reset(port));
  ASSERT_EQ(::kill(server.pid, SIGCONT), 0);

  ASSERT_TRUE(server.wait(30.0)) << testsupport::slurp(srv.file("log"));
  EXPECT_EQ(server.status, 1);
  const std::string log = testsupport::slurp(srv.file("log"));
  EXPECT_NE(log.find(" ***ERROR** LNK link of line 'line1' closed or failed."), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: Abnormal termination of KORVA by LNK_INIT"), std::string::npos) << log;
  EXPECT_EQ(log.find("Socket Select Error"), std::string::npos) << log;
  EXPECT_EQ(testsupport::slurp(srv.file("err")),
            "Exchange Error: Unexpected closure of transport mechanism.\n");
}

}  // namespace
