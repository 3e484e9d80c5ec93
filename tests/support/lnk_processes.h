// tests/support/lnk_processes.h: probe processes joined by LNK lines on the
// loopback interface. Every process is waited for with a bound and killed
// when it overruns, so a hang fails a test instead of blocking it.
#pragma once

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
#include <string>
#include <thread>

#include "support/fixture_runs.h"
#include "support/spawn.h"

extern char** environ;

namespace lnktest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline const std::string kProbe = std::string(KORVA_BIN_DIR) + "/korva_probe";

// A copy of one fixture of tests/lines/fixtures/lnk in a folder of its own,
// removed at the end.
struct Folder {
  fs::path path;
  explicit Folder(const std::string& fixture) {
    std::string tmpl = (fs::temp_directory_path() / "korva_lnk_XXXXXX").string();
    path = mkdtemp(tmpl.data());
    fixture_runs::copy_files(fixture_runs::folder("lines", "lnk") / fixture, path);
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

// One probe process in its folder (korva_probe unless `program` names
// another): the console answers on standard input, its console in `log`.
struct Process {
  pid_t pid = -1;
  int status = -1;  // exit status; -1 while running or when killed

  Process(const Folder& f, const std::string& answers, const std::string& log = "log",
          const std::string& program = kProbe) {
    std::ofstream(f.file("answers")) << answers;
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, 0, f.file("answers").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&a, 1, f.file(log).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&a, 2, f.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&a, f.path.c_str());
    std::string argv0 = fs::path(program).filename().string(), arg = "-startup:alone";
    char* argv[] = {argv0.data(), arg.data(), nullptr};
    if (posix_spawn(&pid, program.c_str(), &a, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&a);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Waits up to `seconds`; true when the process ended by then. Killed when not.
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

// A port nothing listens on now.
inline int free_port() {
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
inline bool listening(int port) {
  FILE* p = ::popen("ss -ltnH 2>/dev/null", "r");
  if (p == nullptr) return false;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  ::pclose(p);
  return text.find(":" + std::to_string(port) + " ") != std::string::npos;
}

inline bool wait_listening(int port, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (listening(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace lnktest
