// A console restart of the two ends of an LNK line (tests/lines/fixtures/lnk):
// each program asks the port of its line end again on every run from the
// snapshot. Both ends run as probe processes on the loopback interface; every
// process is waited for with a bound and killed when it overruns.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/console_io.h"
#include "support/lnk_processes.h"
#include "support/spawn.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using namespace lnktest;

// Server and client run together with the same answers, each %P a free port.
void run_pair(const Folder& srv, const Folder& cli, const std::string& answers, const std::string& log,
              bool wait_for_server = true) {
  const int port = free_port();
  std::string given = answers;
  for (std::size_t k; (k = given.find("%P")) != std::string::npos;) given.replace(k, 2, std::to_string(port));
  Process server(srv, given, log);
  if (wait_for_server) {
    ASSERT_TRUE(wait_listening(port, 20.0)) << testsupport::slurp(srv.file(log));
  }
  Process client(cli, given, log);
  ASSERT_TRUE(client.wait(60.0)) << testsupport::slurp(cli.file(log));
  ASSERT_TRUE(server.wait(20.0)) << testsupport::slurp(srv.file(log));
  EXPECT_EQ(server.status, 0) << testsupport::slurp(srv.file(log));
  EXPECT_EQ(client.status, 0) << testsupport::slurp(cli.file(log));
}

TEST(LnkRestart, EveryRunFromTheSnapshotAsksThePortOfEachLineEnd) {
  Folder srv("srv"), cli("cli");
  // To 20 ms with a snapshot at 10 ms; then two runs from it for 10 ms.
  run_pair(srv, cli, "0\n1\n0.01\nsnap\nline.map\n1\n1\nv\n0\n%P\n", "logF");
  ASSERT_TRUE(fs::exists(srv.file("snap.snp")));
  ASSERT_TRUE(fs::exists(cli.file("snap.snp")));
  // The restarted ends link again: the client starts once the server listens.
  run_pair(srv, cli, "1\n0\n0\n2\n1\nvR\n0\nsnap\n0.01\n%P\n%P\n", "logR");

  const std::string s = testsupport::slurp(srv.file("logR")), c = testsupport::slurp(cli.file("logR"));
  EXPECT_EQ(testio::count(s, "Enter port number for LNK server line1\n"), 2) << s;
  EXPECT_EQ(testio::count(s, "Enter port number for LNK client"), 0) << s;
  EXPECT_EQ(testio::count(c, "Enter port number for LNK client line1\n"), 2) << c;
  EXPECT_EQ(testio::count(c, "Enter port number for LNK server"), 0) << c;
  EXPECT_EQ(testio::count(s, "Reading data for snap file: snap"), 2) << s;
  EXPECT_EQ(s.find("Abnormal termination"), std::string::npos) << s;
  EXPECT_EQ(c.find("Abnormal termination"), std::string::npos) << c;
}

// The linked runaway of the LNK tests (a FRE-DEP line of attenuation 1.2 /
// (1 + s / 1e5) held by the server, 100 kV DC behind 1 ohm, 10 Mohm at the
// client's end), with snapshots of both ends at 5 ms; it ends at 7.5 ms.
// Restarted, the server's balance goes on from the snapshot's, the far
// end's currents of the snapshot's step with it: the run ends at the same
// step of the balance with the same energies, and both ends with status 1.
TEST(LnkRestart, ALinkedRunawayEndsAtTheStraightRunsStep) {
  Folder srv("srv"), cli("cli");
  std::ofstream(srv.file("line1.tlo"))
      << "FRE-DEP 1 0 0 0\n 0 0  1.0\n 0 400.0 0.0\n 1 0.0 0.0\n -1.0E5\n 0.0\n 1.2E5\n 0.0\n 0 1.0 0.0\n";
  srv.replace("line.dta", " RE 100.0 100.0", " RE 1.0 100.0");
  cli.replace("line.dta", " R  860.0", " R  1.0E7");
  for (const Folder* f : {&srv, &cli}) f->replace("line.map", "FINISH_TIME = 20E-3", "FINISH_TIME = 0.5");
  // Both ends of one run, each ending with status 1: the server's balance
  // (its energies and time, without the end voltage).
  auto ended = [&](const std::string& answers, const std::string& log) {
    const int port = free_port();
    std::string given = answers;
    for (std::size_t k; (k = given.find("%P")) != std::string::npos;) given.replace(k, 2, std::to_string(port));
    Process server(srv, given, log);
    EXPECT_TRUE(wait_listening(port, 20.0)) << testsupport::slurp(srv.file(log));
    Process client(cli, given, log);
    EXPECT_TRUE(server.wait(60.0)) << testsupport::slurp(srv.file(log));
    EXPECT_TRUE(client.wait(10.0)) << testsupport::slurp(cli.file(log));
    EXPECT_EQ(server.status, 1) << testsupport::slurp(srv.file(log));
    EXPECT_EQ(client.status, 1) << testsupport::slurp(cli.file(log));
    const std::string s = testsupport::slurp(srv.file(log));
    const std::size_t at = s.find(" ***ERROR** Line/cable 'line1' has given out ");
    return at == std::string::npos ? "(none)\n" + s : s.substr(at, s.find(" (conductor", at) - at);
  };
  const std::string straight = ended("0\n1\n0.005\nsnap\nline.map\n1\n0\n0\n%P\n", "logF");
  EXPECT_NE(straight.find(" by t = 0.75000000E-02 s, "), std::string::npos) << straight;
  EXPECT_EQ(ended("1\n0\n0\n1\n0\n0\nsnap\n0.5\n%P\n", "logR"), straight);
}

}  // namespace
