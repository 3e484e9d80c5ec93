// The progress of whole runs, on the console and as TELMA hears it:
// restarts of 3, 10 and 100 steps, and runs whose tenths or print steps do
// not fall on their finish. Each ends at 100 %, once, with nothing above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hostlink/test_peer.h"
#include "runctl/run.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/outppp.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"
#include "support/fixture_runs.h"
#include "support/probe_model.h"

namespace {

using peer::Message;

// A run to its finish: its progress, on the console or to TELMA.
struct Row {
  const char* what;
  const char* restart;  // the restart's duration from the snapshot at 15 ms; nullptr: from data
  const char* step;     // from data: the time step, print step and finish time
  const char* print;
  const char* finish;
  std::vector<int> percents;
  std::vector<int> telma = {};  // what TELMA hears, where pinned
};

const std::vector<int> kTenths{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

const Row kRows[] = {
    {"restart of 3 steps", "1.5E-4", nullptr, nullptr, nullptr, {33, 67, 100}, {33, 67, 100}},
    {"restart of 10 steps", "5.0E-4", nullptr, nullptr, nullptr, kTenths},
    {"restart of 100 steps", "5.0E-3", nullptr, nullptr, nullptr, kTenths},
    // 5128 steps: a tenth is 513 steps, ten of them 5130.
    {"0.3 s at 58.5 us", nullptr, "58.5E-6", "58.5E-6", "0.3", kTenths},
    // 8571 steps, printed every 47: the last print step is 8554.
    {"0.6 s at 70 us printed every 3.3 ms", nullptr, "70E-6", "3.3E-3", "0.6", kTenths},
    // 600 steps, printed every 80: the last print step is at 93 %, and only
    // the finish brings 100 %.
    {"30 ms at 50 us printed every 4 ms", nullptr, "50E-6", "4E-3", "0.03",
     {13, 27, 40, 53, 67, 80, 93, 100}, {0, 13, 27, 40, 53, 67, 80, 93, 100}},
};

void expect_ends_at_one_hundred(const std::vector<int>& percents) {
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);
  EXPECT_LE(*std::max_element(percents.begin(), percents.end()), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

// The small RC case of the snapshot tests (50 us steps, printed every
// step, to 30 ms) in the working folder, with the times of a row from data.
void small_case(const Row& r = {}) {
  fixture_runs::copy_files(fixture_runs::folder("snapshot", "small"));
  if (!r.step) return;
  fixture_runs::replace_in("small.map", "TIME_STEP = 50E-6", std::string("TIME_STEP = ") + r.step);
  fixture_runs::replace_in("small.map", "PRINT_STEP = 50E-6", std::string("PRINT_STEP = ") + r.print);
  fixture_runs::replace_in("small.map", "FINISH_TIME = 0.03", std::string("FINISH_TIME = ") + r.finish);
}

// The percentages of the console's progress lines, in order.
std::vector<int> console_percents(const std::string& out) {
  std::vector<int> p;
  const std::string tag = " => This run is ";
  for (std::size_t at = 0; (at = out.find(tag, at)) != std::string::npos; at += tag.size()) {
    EXPECT_EQ(out.substr(at + tag.size() + 3, 11), "% complete.") << out;
    p.push_back(std::stoi(out.substr(at + tag.size(), 3)));
  }
  return p;
}

// Console runs of the small case, with no source: its network only has to
// be stepped.
class ConsoleProgress : public testsupport::DataModelTest {
 protected:
  void TearDown() override {
    int2::nmat = 0;
    outppp::snpfil = false;
    DataModelTest::TearDown();
  }

  std::string console(const std::string& answers) {
    testsupport::reset_data_model();
    // The node-table and transfer cursors advance by the map's NNODES and
    // NPAGES, as a page walk would, so that a restart's storage check holds.
    for (auto* pass : {&probe::hooks.dsdyn, &probe::hooks.dsout})
      *pass = [] {
        telmav3::nnode += ndde::nd[21];
        telmav3::ntxfr += ndde::nd[22];
      };
    testio::Console console(answers);
    korva(false, false);
    return console.out();
  }
};

TEST_F(ConsoleProgress, RunsEndAtOneHundred) {
  testio::TempDir dir;
  small_case();
  // The straight run, writing snapA.snp at 15 ms (step 300).
  const std::string straight = console("0\n1\n0.015\nsnapA\nsmall.map\n1\n0\n0\n");
  ASSERT_NE(straight.find("Snapshot: Time:"), std::string::npos) << straight;
  expect_ends_at_one_hundred(console_percents(straight));
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    std::string out;
    if (r.restart) {
      out = console(std::string("1\n0\n0\n1\n0\n0\nsnapA\n") + r.restart + "\n");
    } else {
      small_case(r);
      out = console(fixture_runs::answers("small.map"));
    }
    EXPECT_EQ(console_percents(out), r.percents) << out;
    expect_ends_at_one_hundred(console_percents(out));
  }
}

// The same runs of the probe program under a scripted TELMA, in a folder of
// their own with the same case. TELMA hears the progress as [3, percent].
class TelmaProgress : public ::testing::Test {
 protected:
  testio::TempDir dir;

  // One link run after the start-up messages `start`, granted 20000 steps;
  // the percentages TELMA received.
  std::vector<int> run(const std::vector<Message>& start) {
    std::vector<peer::Step> script{peer::accept()};
    for (const Message& m : start) script.push_back(peer::send(m));
    for (peer::Step s : {peer::send(Message().i(19)), peer::expect_until(20),
                         peer::send(Message().i(1).i(20000)), peer::expect_until(0),
                         peer::send(Message().i(22).i(0)), peer::expect_until(-999),
                         peer::send(Message().i(-999))})
      script.push_back(s);
    peer::TestPeer telma(peer::Order::native, 60000);
    telma.run(script);
    peer::ChildProcess program(std::string(KORVA_BIN_DIR) + "/korva_probe",
                               {"-v4", "127.0.0.1", std::to_string(telma.port())}, dir.path().string());
    EXPECT_EQ(program.wait(60000), 0) << program.out() << program.err();
    EXPECT_EQ(telma.join(), std::vector<std::string>{});
    std::vector<int> percents;
    for (const peer::Bytes& m : telma.received()) {
      peer::Reader r(m, peer::Order::native);
      if (r.i() == 3) percents.push_back(r.i());
    }
    return percents;
  }
};

TEST_F(TelmaProgress, RunsEndAtOneHundred) {
  small_case();
  // The straight run, writing snapA.snp at 15 ms.
  expect_ends_at_one_hundred(run({Message().i(10).s("small.map"), Message().i(15).s("snapA").d(0.015).i(0)}));
  ASSERT_TRUE(std::filesystem::exists("snapA.snp"));
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    std::vector<int> percents;
    if (r.restart) {
      percents = run({Message().i(11).s("snapA").i(0).d(std::stod(r.restart))});
    } else {
      small_case(r);
      percents = run({Message().i(10).s("small.map")});
    }
    // Reported at the first step, at the print steps past each 1 % mark and
    // at the finish.
    expect_ends_at_one_hundred(percents);
    if (!r.telma.empty()) {
      EXPECT_EQ(percents, r.telma);
    }
  }
}

}  // namespace
