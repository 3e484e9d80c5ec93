// The LNK part of the run-start exchange with a scripted TELMA: every run
// announces its LNK ends between [2] and [20], and the ports TELMA hands
// back must number exactly those ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/test_peer.h"
#include "support/fixture_runs.h"
#include "support/spawn.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using peer::Message;
using peer::Reader;

const std::string kProbe = std::string(KORVA_BIN_DIR) + "/korva_probe";

// A case folder of the test's own: a line fixture's files.
struct Folder {
  fs::path path;
  explicit Folder(const std::string& fixture) {
    char tmpl[] = "/tmp/kv_XXXXXX";
    path = ::mkdtemp(tmpl);
    fixture_runs::copy_files(fixture_runs::folder("lines", fixture), path);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

struct Result {
  std::vector<std::string> failures;
  std::vector<peer::Bytes> received;
  int exit_code = -1;  // -1: killed at the bound or ended by a signal
  std::string out;
};

// The probe program linked to TELMA playing `script` after the accept, run
// in the case folder; killed when it outlives the bound.
Result telma_run(const Folder& f, std::vector<peer::Step> script) {
  peer::TestPeer telma;
  script.insert(script.begin(), peer::accept());
  telma.run(script);
  posix_spawn_file_actions_t a;
  posix_spawn_file_actions_init(&a);
  posix_spawn_file_actions_addopen(&a, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&a, 1, f.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&a, 2, f.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&a, f.path.c_str());
  std::string argv0 = "korva_probe", v4 = "-v4", host = "127.0.0.1", port = std::to_string(telma.port());
  char* argv[] = {argv0.data(), v4.data(), host.data(), port.data(), nullptr};
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, kProbe.c_str(), &a, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&a);
  Result r;
  if (started) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int s = 0;
      if (::waitpid(pid, &s, WNOHANG) == pid) {
        if (WIFEXITED(s)) r.exit_code = WEXITSTATUS(s);
        break;
      }
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  r.failures = telma.join();
  r.received = telma.received();
  r.out = testsupport::slurp(f.file("log"));
  return r;
}

int code_of(const peer::Bytes& m) { return Reader(m, peer::Order::native).i(); }

std::string hex(const Message& m) { return peer::hex(m.encode(peer::Order::native), 200); }
std::string hex(const peer::Bytes& b) { return peer::hex(b, 200); }

// Each [2] and the two messages that follow it.
std::vector<std::vector<peer::Bytes>> run_starts(const Result& r) {
  std::vector<std::vector<peer::Bytes>> starts;
  for (std::size_t k = 0; k < r.received.size(); ++k)
    if (code_of(r.received[k]) == 2 && k + 2 < r.received.size())
      starts.push_back({r.received[k], r.received[k + 1], r.received[k + 2]});
  return starts;
}

// The map's line keys ask for more than the line needs: the second run
// keeps the sizes the first run's pre-scan gave, so it runs too.
TEST(LnkTelma, EveryRunOfACaseWithoutLnkAnnouncesNoEnds) {
  Folder f("lossless");
  const peer::Step run = peer::expect_until(20);
  const Result r = telma_run(f, {
      peer::send(Message().i(10).s("line.map")), peer::send(Message().i(16).i(2).s("mrun")),
      peer::send(Message().i(19)),
      run, peer::send(Message().i(1).i(1000)), peer::expect_until(0), peer::send(Message().i(22).i(0)),
      run, peer::send(Message().i(1).i(1000)), peer::expect_until(0), peer::send(Message().i(22).i(0)),
      peer::expect_until(-999), peer::send(Message().i(-999)),
  });
  EXPECT_EQ(r.failures, std::vector<std::string>{}) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const auto starts = run_starts(r);
  ASSERT_EQ(starts.size(), 2u) << r.out;
  for (int k = 0; k < 2; ++k) {
    const auto& s = starts[static_cast<std::size_t>(k)];
    Reader start(s[0], peer::Order::native);
    start.i();
    start.i();
    start.i();
    EXPECT_EQ(start.i(), 2);      // runs
    EXPECT_EQ(start.i(), k + 1);  // this run
    EXPECT_EQ(hex(s[1]), hex(Message().i(19).i(0).i(0))) << "run " << k + 1;
    EXPECT_EQ(code_of(s[2]), 20) << "run " << k + 1;
  }
}

TEST(LnkTelma, ServerEndIsNamedAndAPortCountOtherThanItsEndsStops) {
  Folder f("lnk/srv");
  const Result r = telma_run(f, {
      peer::send(Message().i(10).s("line.map")), peer::send(Message().i(19)), peer::expect_until(20),
      peer::send(Message().i(25).i(2).s("localhost").i(5001).s("localhost").i(5002)),
      peer::send(Message().i(1).i(1000)), peer::expect_until(-999), peer::send(Message().i(-999)),
  });
  EXPECT_EQ(r.failures, std::vector<std::string>{}) << r.out;
  const auto starts = run_starts(r);
  ASSERT_EQ(starts.size(), 1u) << r.out;
  EXPECT_EQ(hex(starts[0][1]), hex(Message().i(19).i(1).i(0).s("line1")));
  const std::string refused = hex(Message().i(14).i(0).i(0).i(2).i(1).s(
      "Total number received does not match the total number of LNK lines"));
  EXPECT_TRUE(std::any_of(r.received.begin(), r.received.end(),
                          [&](const peer::Bytes& m) { return hex(m) == refused; }))
      << r.out;
  EXPECT_NE(r.out.find("ERROR: Abnormal termination of KORVA by REC_LNK_PORT"), std::string::npos) << r.out;
  EXPECT_NE(r.exit_code, 0);
}

}  // namespace
