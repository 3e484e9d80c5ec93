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
#include "support/spawn.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kProbe = std::string(KORVA_BIN_DIR) + "/korva_probe";

struct Folder {
  fs::path path;
  explicit Folder(const std::string& fixture) {
    std::string tmpl = (fs::temp_directory_path() / "korva_lnksnap_XXXXXX").string();
    path = mkdtemp(tmpl.data());
    for (const auto& f : fs::directory_iterator(fs::path(KORVA_TEST_DIR) / "lines/fixtures/lnk" / fixture))
      fs::copy(f.path(), path / f.path().filename());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
  void replace(const std::string& name, const std::string& from, const std::string& to) const {
    std::string text = testsupport::slurp(file(name));
    const std::size_t p = text.find(from);
    ASSERT_NE(p, std::string::npos) << from;
    text.replace(p, from.size(), to);
    std::ofstream(file(name)) << text;
  }
};

// One probe process in its folder, the console answers on standard input and
// its console in `log`.
struct Process {
  pid_t pid = -1;
  int status = -1;  // exit status; -1 while running or when killed

  Process(const Folder& f, const std::string& answers, const std::string& log) {
    std::ofstream(f.file("answers")) << answers;
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, 0, f.file("answers").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&a, 1, f.file(log).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&a, 2, f.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&a, f.path.c_str());
    std::string argv0 = "korva_probe", arg = "-startup:alone";
    char* argv[] = {argv0.data(), arg.data(), nullptr};
    if (posix_spawn(&pid, kProbe.c_str(), &a, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&a);
  }
  bool wait(double seconds) {
    if (pid < 0) return true;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      int s = 0;
      if (waitpid(pid, &s, WNOHANG) == pid) {
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        pid = -1;
        return true;
      }
      if (Clock::now() > end) {
        kill_now();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void kill_now() {
    if (pid < 0) return;
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Process() { kill_now(); }
};

int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Whether a socket listens on the port, from the socket table: a probing
// connect would be taken by the server as its peer.
bool wait_listening(int port, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    FILE* p = ::popen("ss -ltnH 2>/dev/null", "r");
    if (p == nullptr) return false;
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    ::pclose(p);
    if (text.find(":" + std::to_string(port) + " ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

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

}  // namespace
