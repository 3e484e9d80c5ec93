// The two engine builds side by side as whole programs: which build each
// program carries, and what a stop from TELMA without step credit does.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostlink/test_peer.h"
#include "support/spawn.h"

namespace {

using peer::Message;
using peer::Reader;

const std::string kBin = KORVA_BIN_DIR;

// A case folder with a map file: 1 ms in 50 us steps, printed every 250 us.
class CaseFolder {
 public:
  CaseFolder() {
    char tmpl[] = "/tmp/kv_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::ofstream(map()) << "DIMENSIONS:\n PGBS = 1\n"
                            "PARAMETERS:\n TITLE = 'stop'\n TIME_STEP = 50E-6\n"
                            " PRINT_STEP = 250E-6\n FINISH_TIME = 1E-3\nENDCASE\n";
  }
  ~CaseFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string map() const { return dir_ + "/c.map"; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

TEST(EngineBuilds, EachProgramPrintsItsBuildText) {
  struct Case {
    const char* program;
    const char* build;
  };
  CaseFolder folder;
  const std::string answers = folder.dir() + "/answers";
  std::ofstream(answers) << "0\n0\n" << folder.map() << "\n1\n0\n0\n";
  for (const Case& c : {Case{"case_a", "Build# 20180314"}, Case{"case_b", "Build# 20170511"},
                        Case{"case_c", "Build# 20170511"}, Case{"case_d", "Build# 20180314"}}) {
    // A console run of a case that is not the program's own: the engine
    // banner follows the dialog; the page walk then ends the run.
    const auto r = testsupport::run_program(kBin + "/" + c.program, c.program, {"-startup:alone"},
                                            answers, folder.dir());
    const std::string line =
        " * KORVA for TELMA 4.6: " + std::string(c.build) + std::string(17, ' ') + "\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << c.program << "\n" << r.out;
  }
}

struct LinkRun {
  std::vector<std::string> failures;
  std::vector<int> codes;
  std::vector<peer::Bytes> received;
  int exit_code = 0;
};

// The probe program of one build against TELMA: start-up, the grant-less
// stop together with a monitor request, then `rest` of the script.
LinkRun stop_without_credit(const std::string& program, std::vector<peer::Step> rest) {
  CaseFolder folder;
  const int time_code = 0;
  std::vector<peer::Step> script{
      peer::accept(), peer::send(Message().i(10).s(folder.map())), peer::send(Message().i(19)),
      peer::expect_until(20),
      // No credit was granted: TELMA stops the run, and asks for the time.
      peer::send(Message().i(0)), peer::send(Message().i(2).i(time_code))};
  script.insert(script.end(), rest.begin(), rest.end());
  peer::TestPeer telma;
  telma.run(script);
  peer::ChildProcess child(kBin + "/" + program, {"-v4", "127.0.0.1", std::to_string(telma.port())});
  LinkRun r;
  r.exit_code = child.wait(20000);
  r.failures = telma.join();
  r.received = telma.received();
  for (const peer::Bytes& m : r.received) r.codes.push_back(Reader(m, peer::Order::native).i());
  return r;
}

std::ptrdiff_t position(const std::vector<int>& codes, int code) {
  return std::find(codes.begin(), codes.end(), code) - codes.begin();
}

TEST(EngineBuilds, StopWithoutCreditWaitsBeforeTheLastStepInTheEarlierBuild) {
  // Earlier build: the stop leaves no credit, so before its last step the
  // engine waits for TELMA: it answers the monitor request there, and takes
  // the last step only after the next grant.
  const LinkRun earlier = stop_without_credit(
      "korva_probe2017", {peer::expect_until(7), peer::send(Message().i(1).i(1)),
                          peer::expect_until(0), peer::send(Message().i(22).i(1)),
                          peer::expect_until(-999), peer::send(Message().i(-999))});
  EXPECT_EQ(earlier.failures, std::vector<std::string>{});
  EXPECT_EQ(earlier.exit_code, 0);
  EXPECT_LT(position(earlier.codes, 7), position(earlier.codes, 0));
  EXPECT_EQ(std::count(earlier.codes.begin(), earlier.codes.end(), 4), 1);  // one print step

  // Current build: the stop leaves two steps of credit; the run ends without
  // waiting and the monitor request is answered in the end-of-run wait.
  const LinkRun current = stop_without_credit(
      "korva_probe", {peer::expect_until(0), peer::expect(Message().i(7).i(0)),
                      peer::send(Message().i(22).i(1)), peer::expect_until(-999),
                      peer::send(Message().i(-999))});
  EXPECT_EQ(current.failures, std::vector<std::string>{});
  EXPECT_EQ(current.exit_code, 0);
  EXPECT_GT(position(current.codes, 7), position(current.codes, 0));
  EXPECT_EQ(std::count(current.codes.begin(), current.codes.end(), 4), 1);
}

}  // namespace
