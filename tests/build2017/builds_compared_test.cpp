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
#include "pages/variant_bundle.h"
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
  std::vector<peer::Bytes> received;
  int exit_code = 0;
  std::string out;
};

// A program of one build against TELMA on the map `map` (page files in
// `cwd`): start-up, the grant-less stop together with a monitor request for
// the time, then `rest` of the script.
LinkRun stop_without_credit(const std::string& program, const std::string& map,
                            const std::string& cwd, std::vector<peer::Step> rest) {
  const int time_code = 0;
  std::vector<peer::Step> script{
      peer::accept(), peer::send(Message().i(10).s(map)), peer::send(Message().i(19)),
      peer::expect_until(20),
      // No credit was granted: TELMA stops the run, and asks for the time.
      peer::send(Message().i(0)), peer::send(Message().i(2).i(time_code))};
  script.insert(script.end(), rest.begin(), rest.end());
  peer::TestPeer telma;
  telma.run(script);
  peer::ChildProcess child(kBin + "/" + program, {"-v4", "127.0.0.1", std::to_string(telma.port())},
                           cwd);
  LinkRun r;
  r.exit_code = child.wait(60000);
  r.failures = telma.join();
  r.received = telma.received();
  r.out = child.out();
  return r;
}

// Where the first message that begins with `code` (and, when given, holds
// `value` next) stands among those received.
std::ptrdiff_t position(const std::vector<peer::Bytes>& received, int code, int value = -1) {
  return std::find_if(received.begin(), received.end(),
                      [&](const peer::Bytes& m) {
                        Reader in(m, peer::Order::native);
                        return in.i() == code && (value < 0 || in.i() == value);
                      }) -
         received.begin();
}

std::ptrdiff_t count(const std::vector<peer::Bytes>& received, int code) {
  return std::count_if(received.begin(), received.end(), [&](const peer::Bytes& m) {
    return Reader(m, peer::Order::native).i() == code;
  });
}

// The probe programs on a one-line map, and two programs of the microgrid on
// their bundled files.
struct StopCase {
  const char* program;
  bool earlier;      // the earlier build: the stop leaves no credit
  const char* case_;  // bundled case folder, or nullptr for the probe's map
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.program; }

class StopWithoutCredit : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopWithoutCredit, WaitsBeforeTheLastStepOnlyInTheEarlierBuild) {
  const StopCase& c = GetParam();
  CaseFolder folder;
  std::string map = folder.map();
  if (c.case_ != nullptr) {
    const std::string name = c.case_;
    if (name == "case_a")
      bundle::copy(folder.dir());
    else
      variant_bundle::copy(name, folder.dir());
    map = name + ".map";
  }
  const int time_code = 0;
  const LinkRun r =
      c.earlier
          // The stop leaves no credit, so before its last step the engine
          // waits for TELMA: it answers the monitor request there, and takes
          // the last step only after the next grant.
          ? stop_without_credit(c.program, map, folder.dir(),
                                {peer::expect_until(7), peer::send(Message().i(1).i(1)),
                                 peer::expect_until(0), peer::send(Message().i(22).i(1)),
                                 peer::expect_until(-999), peer::send(Message().i(-999))})
          // The stop leaves two steps of credit; the run ends without
          // waiting and the monitor request is answered in the end-of-run
          // wait.
          : stop_without_credit(c.program, map, folder.dir(),
                                {peer::expect_until(0), peer::expect(Message().i(7).i(time_code)),
                                 peer::send(Message().i(22).i(1)), peer::expect_until(-999),
                                 peer::send(Message().i(-999))});
  EXPECT_EQ(r.failures, std::vector<std::string>{}) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::ptrdiff_t answered = position(r.received, 7, time_code), ended = position(r.received, 0);
  ASSERT_LT(answered, static_cast<std::ptrdiff_t>(r.received.size()));
  ASSERT_LT(ended, static_cast<std::ptrdiff_t>(r.received.size()));
  if (c.earlier)
    EXPECT_LT(answered, ended);
  else
    EXPECT_GT(answered, ended);
  EXPECT_EQ(count(r.received, 4), 1);  // one print step: the first
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StopWithoutCredit,
    ::testing::Values(StopCase{"korva_probe2017", true, nullptr}, StopCase{"case_b", true, "case_b"},
                      StopCase{"korva_probe", false, nullptr}, StopCase{"case_a", false, "case_a"}),
    [](const auto& info) { return std::string(info.param.program); });

}  // namespace
