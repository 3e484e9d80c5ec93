// The command line of a case program, run as a child process.
#include "runctl/entry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "pages/case_a_bundle.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;
using testsupport::run_program;

const std::string kCaseA = std::string(KORVA_BIN_DIR) + "/case_a";

// A loopback port with a socket bound to it but not listening: a connection
// attempt is refused at once. The socket stays open while the test runs.
class RefusedPort {
 public:
  // The address is zeroed first, so the port is 0 and bind() lets the system pick a free one.
  // getsockname() then reads back which port that was, in network byte order. Since listen() is
  // not called, the port is taken but accepts nobody.
  RefusedPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  // Closing the socket gives the port back, after which another program could take it. The object
  // must therefore outlive the child processes that use its port.
  ~RefusedPort() { close(fd_); }
  std::string port() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// What the link writes on standard output when the connection is refused.
std::string refused_lines() {
  // The number is taken from this platform's errno value, as it differs between systems.
  const std::string code = std::to_string(ECONNREFUSED);
  return "connect function failed with error: " + code + "\nExchange::Connect:Connection Refused: " +
         code + "\n";
}

TEST(CommandLine, RoutesWithoutALink) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
  };
  // With "-v4" in first place, a missing port, port 0 or a port without digits ends with status 0
  // and no attempt to connect. A host and port without "-v4", or with an older version switch, get
  // the incompatible library message instead. The exit code is 0 in all these cases, so only the
  // output tells them apart.
  const Case cases[] = {
      {{}, ""},
      {{"-v4", "127.0.0.1", "0"}, "case_a exiting.  Status code = 0\n"},
      {{"-v4", "127.0.0.1", "abc"}, "case_a exiting.  Status code = 0\n"},
      {{"-v4", "-v3", "127.0.0.1", "5000"}, "case_a exiting. Incompatible KORVA library. "},
      {{"-v4", "-V2", "127.0.0.1", "5000"}, "case_a exiting. Incompatible KORVA library. "},
      {{"127.0.0.1", "5000"}, "case_a exiting. Incompatible KORVA library. "},
      {{"127.0.0.1", "5000", "more", "args"}, "case_a exiting. Incompatible KORVA library. "},
      // "-v4" counts only first: here the port would be "-v4", whose value is 0.
      {{"127.0.0.1", "-v4", "5000"}, ""},
      // "-v3" is tested only before "-v2": it becomes the host, the port 0.
      {{"-v2", "-v3", "localhost", "5000"}, ""},
      {{"-v4", "host"}, "case_a exiting.  Status code = 0\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    // Joins the arguments into one line to label a failing case.
    for (const auto& a : c.args) line += a + " ";
    const auto r = run_program(kCaseA, "case_a", c.args);
    EXPECT_EQ(r.out, c.out) << line;
    EXPECT_EQ(r.err, "") << line;
    EXPECT_EQ(r.exit_code, 0) << line;
  }
}

TEST(CommandLine, ProgramNameIsPrintedAsTyped) {
  // The second argument is the name the child sees as its own, separate from the file that is run.
  // The exit line must repeat it with its path.
  const auto r = run_program(kCaseA, "./some/where/case_a", {"-v4", "localhost", "0"});
  EXPECT_EQ(r.out, "./some/where/case_a exiting.  Status code = 0\n");
}

TEST(CommandLine, RefusedConnectionEndsWithStatusOne) {
  RefusedPort refused;
  // The switch is accepted in either letter case.
  for (const char* v4 : {"-v4", "-V4"}) {
    const auto r = run_program(kCaseA, "case_a", {v4, "127.0.0.1", refused.port()});
    EXPECT_EQ(r.out, "Current locale = C\n" + refused_lines() + "case_a exiting.  Status code = 1\n")
        << v4;
    // rfind() with position 0 can match only at the start, so this checks a prefix. The text after
    // it comes from the system and is not compared.
    EXPECT_EQ(r.err.rfind("case_a: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nFailed to connect to 127.0.0.1:" + refused.port() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.exit_code, 1) << v4;
  }
}

TEST(CommandLine, PortKeepsTheLowSixteenBits) {
  RefusedPort refused;
  // Adding 3 * 65536 leaves the low sixteen bits unchanged, so the program must try the original
  // port.
  const std::string wrapped = std::to_string(65536 * 3 + std::stoi(refused.port()));
  auto r = run_program(kCaseA, "case_a", {"-v4", "127.0.0.1", wrapped});
  EXPECT_NE(r.err.find("Failed to connect to 127.0.0.1:" + refused.port() + "\n"),
            std::string::npos)
      << r.err;
  // In sixteen bits -1 is all ones, which is 65535.
  r = run_program(kCaseA, "case_a", {"-v4", "127.0.0.1", "-1"});
  EXPECT_NE(r.err.find("Failed to connect to 127.0.0.1:65535\n"), std::string::npos) << r.err;
}

TEST(CommandLine, LocaleArgument) {
  RefusedPort refused;
  const std::string p = refused.port();
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* err_line;  // "" when no warning is expected
  };
  // An empty name is ignored, only the first "locale=" argument counts, and the keyword must be in
  // lower case. A successful change prints the requested and then the new current locale, while a
  // failed one prints only the request and a warning. The name of 100 characters is one over the
  // limit, so it is not even echoed as requested.
  const Case cases[] = {
      {{"-v4", "127.0.0.1", p, "locale="}, "Current locale = C\n", ""},
      {{"-v4", "127.0.0.1", p, "locale=C", "locale=xx_NOWHERE"},
       "Current locale = C\nRequested locale = C\nCurrent locale = C\n", ""},
      {{"-v4", "127.0.0.1", p, "LOCALE=xx_NOWHERE"}, "Current locale = C\n", ""},
      {{"-v4", "127.0.0.1", p, "locale=xx_NOWHERE"},
       "Current locale = C\nRequested locale = xx_NOWHERE\n",
       "Warning: Unable to change the locale.\n"},
      {{"-v4", "127.0.0.1", p, "locale=" + std::string(100, 'x')}, "Current locale = C\n",
       "Warning: Locale name longer than 99 characters; the locale is not changed.\n"},
  };
  for (const Case& c : cases) {
    const auto r = run_program(kCaseA, "case_a", c.args);
    EXPECT_EQ(r.out, c.out + refused_lines() + "case_a exiting.  Status code = 1\n") << c.args[3];
    // Checked as a prefix because the messages about the refused connection follow on the same
    // stream.
    EXPECT_EQ(r.err.rfind(c.err_line, 0), 0u) << r.err;
  }
}

TEST(CommandLine, OverlongHostIsRefused) {
  // One character over the limit of 127. The output has no connection lines, so the host is turned
  // down before any attempt to connect.
  const auto r = run_program(kCaseA, "case_a", {"-v4", std::string(128, 'h'), "5000"});
  EXPECT_EQ(r.err, "case_a: host name of 128 characters refused (at most 127)\n");
  EXPECT_EQ(r.out, "Current locale = C\ncase_a exiting.  Status code = 1\n");
  EXPECT_EQ(r.exit_code, 1);
}

// A console run from the bundled case files, with and without "-v4".
TEST(CommandLine, ConsoleRun) {
  // The process id in the name keeps test programs that run at the same time out of each other's
  // files.
  const fs::path dir = fs::temp_directory_path() / ("korva_console_" + std::to_string(getpid()));
  fs::create_directories(dir);
  bundle::copy(dir);
  bundle::run_for(dir, "0.01");
  const std::string answers = (dir / "case_a.answers").string();

  auto r = run_program(kCaseA, "case_a", {"-v4", "-startup:alone"}, answers, dir.string());
  EXPECT_EQ(r.exit_code, 0);
  const std::string status = "case_a exiting.  Status code = 0\n";
  // Guards the subtraction below, which would wrap around if the output were shorter than the
  // status line.
  ASSERT_GE(r.out.size(), status.size());
  EXPECT_EQ(r.out.substr(r.out.size() - status.size()), status);
  EXPECT_NE(r.out.find(" * KORVA for TELMA 4.6: "), std::string::npos) << r.out;

  // The option is recognised in upper case too. Without "-v4" the run is the same, but no exit
  // line is printed.
  r = run_program(kCaseA, "case_a", {"-STARTUP:ALONE"}, answers, dir.string());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(" * KORVA for TELMA 4.6: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("exiting"), std::string::npos) << r.out;
  fs::remove_all(dir);
}

TEST(ExitCode, StatusBeyondAByteIsNeverSuccess) {
  struct Case {
    int status, code;
  };
  // A parent process sees only the low byte of an exit status, so 256 or 512 passed on unchanged
  // would arrive as 0 and look like success. Values outside 0 to 255, negative ones included,
  // therefore become 255.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{255, 255}, Case{256, 255},
                       Case{512, 255}, Case{2000, 255}, Case{2033, 255}, Case{-1, 255}})
    EXPECT_EQ(korva_exit_code(c.status), c.code) << c.status;
}

}  // namespace
