// A snapshot continues at the step it was written at: an unedited clock,
// written with 17 digits or with an earlier build's 16, is taken for every
// step and step count a run can reach; a TIME_STEP edited is refused by the
// reader, naming both steps.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "hostlink/bridge.h"
#include "hostlink/exchange.h"
#include "hostlink/test_peer.h"
#include "runctl/guard.h"
#include "snapshot/restart.h"
#include "snapshot/snapshot.h"
#include "snapshot_run_fixture.h"
#include "state/assorc.h"
#include "state/ctrl.h"
#include "state/e_s1.h"
#include "state/fnames.h"
#include "state/telmav3.h"

namespace {

using kv::snap::other_step;
using kv::snap::SnapClock;

// `x` written in `format` and read back.
double written(double x, const char* format) {
  return std::strtod(kv::fmt::format_items(format, kv::fmt::Items{x}).c_str(), nullptr);
}

// The writer's clock (SNAP_TIME is SNAP_IIISNP times TIME_STEP, as each
// step's time) in the reals of this build and of earlier ones, from the
// steps and step counts of short and long runs (case_b's snapshot at 10 s
// is step 200000 of 50 us) to the last step a run can number.
TEST(RestartStep, AnUneditedClockIsTakenForEveryStepAndStepCount) {
  std::vector<double> steps = {1e-9,   1e-6, 2e-6, 3.7e-6, 5e-6,    1e-5, 2e-5,
                               2.5e-5, 5e-5, 1e-4, 1e-3,   1.25e-3, 0.1};
  std::vector<int> counts = {0,      1,      2,       3,         300,        29000,
                             200000, 400000, 1000000, 100000000, INT_MAX - 1};
  std::mt19937_64 random(75);
  std::uniform_real_distribution<double> decades(std::log(1e-8), std::log(1e-2));
  std::uniform_int_distribution<int> count(1, INT_MAX - 1);
  for (int k = 0; k < 200; ++k) {
    steps.push_back(std::exp(decades(random)));
    counts.push_back(count(random));
  }
  struct Digits {
    const char *header, *real;
  };
  for (const Digits d : {Digits{"(G25.17)", "(G25.17E3)"}, Digits{"(G24.16)", "(G24.16E3)"}})
    for (double dt : steps)
      for (int n : counts) {
        const double time = n * dt;
        SnapClock c;
        c.header_has_step = true;
        c.header_step = written(dt, d.header);
        c.time_step = written(dt, d.real);
        c.snap_time = written(time, d.real);
        c.snap_step = n;
        ASSERT_EQ(other_step(c), "") << d.real << " " << dt << " step " << n;
        // A restart of a restart: the run steps on at the step read back,
        // and so its next snapshot's clock is formed.
        const int later = n < INT_MAX - 1000 ? n + 1000 : n;
        c.header_step = written(c.time_step, d.header);
        c.snap_time = written(later * c.time_step, d.real);
        c.snap_step = later;
        ASSERT_EQ(other_step(c), "") << d.real << " " << dt << " step " << later << " again";
      }
}

// case_b's snapshot at 10 s (step 200000 of 50 us), edited.
TEST(RestartStep, AnotherStepIsRefusedNamingBoth) {
  const std::string advice = ": run the case from time zero to take another step";
  struct Row {
    const char* what;
    SnapClock clock;
    std::string refusal;
  };
  const Row rows[] = {
      {"TIME_STEP edited", {true, 5e-5, 2.5e-5, 10.0, 200000},
       "TIME_STEP 2.5E-05 s, written at 5.0E-05 s (the header's step)" + advice},
      {"TIME_STEP and SNAP_IIISNP edited to match", {true, 5e-5, 2.5e-5, 10.0, 400000},
       "TIME_STEP 2.5E-05 s, written at 5.0E-05 s (the header's step)" + advice},
      {"TIME_STEP edited by one part in 1e12", {true, 5e-5, 5.00000000005e-5, 10.0, 200000},
       "TIME_STEP 5.00000000005E-05 s, written at 5.0E-05 s (the header's step)" + advice},
      {"the header's step and TIME_STEP edited", {true, 2.5e-5, 2.5e-5, 10.0, 200000},
       "TIME_STEP 2.5E-05 s, written at 5.0E-05 s (SNAP_TIME 10.0 s at SNAP_IIISNP 200000)" + advice},
      {"a header without a step, TIME_STEP edited", {false, 0.0, 1e-4, 10.0, 200000},
       "TIME_STEP 0.0001 s, written at 5.0E-05 s (SNAP_TIME 10.0 s at SNAP_IIISNP 200000)" + advice},
      {"SNAP_IIISNP edited to 0", {true, 5e-5, 5e-5, 10.0, 0},
       "SNAP_TIME 10.0 s at SNAP_IIISNP 0 is not a step of TIME_STEP 5.0E-05 s" + advice},
  };
  for (const Row& r : rows) EXPECT_EQ(other_step(r.clock), r.refusal) << r.what;
}

// Through the files: the small RC case's snapshot at 15 ms (step 300 of
// 50 us) edited, restarted on the console.
class EditedStep : public snaptest::SnapshotRun {
 protected:
  // The snapshot written at 15 ms of the straight run: its lines.
  std::vector<std::string> straight() {
    const std::string out = console_run("0\n1\n0.015\nsnapA\nsmall.map\n1\n0\n0\n");
    EXPECT_NE(out.find("Snapshot: Time:"), std::string::npos) << out;
    return testio::read_lines("snapA.snp");
  }

  // The probe case's hooks, with the case's files as they stand; the
  // node-table and transfer cursors advance by the map's NNODES and NPAGES
  // in each pass, as a case's page walk would (the restart checks them).
  void hooks() {
    const std::string map = testsupport::read_file("small.map");
    answers("", false);
    testio::write_file("small.map", map);
    for (auto* pass : {&probe::hooks.dsdyn, &probe::hooks.dsout})
      *pass = [hook = *pass] {
        telmav3::nnode += 10;
        telmav3::ntxfr += 1;
        hook();
      };
  }

  // The restart from snapA.snp for `duration` s, writing snapB.snp at
  // `snap` s after it when given; what it wrote on the console.
  std::string restart(const std::string& duration, const std::string& snap = "") {
    const std::string snapshot = snap.empty() ? "0\n" : "1\n" + snap + "\nsnapB\n";
    return console_run("1\n" + snapshot + "0\n1\n0\n0\nsnapA\n" + duration + "\n");
  }

  // One console run in this process, as a fresh program would make it.
  std::string console_run(const std::string& dialog) {
    testsupport::reset_data_model();
    hooks();
    testio::Console console(dialog);
    korva(false, false);
    return console.out();
  }
};

// A restart of a restart at an odd step (8108 steps of 3.7 us to 30 ms):
// each snapshot's clock is taken, and each run goes to its end.
TEST_F(EditedStep, AnUneditedSnapshotAndItsRestartsSnapshotRestart) {
  testio::TempDir dir;
  copy_fixture();
  fixture_runs::replace_in("small.map", "TIME_STEP = 50E-6", "TIME_STEP = 3.7E-6");
  fixture_runs::replace_in("small.map", "PRINT_STEP = 50E-6", "PRINT_STEP = 3.7E-4");
  std::string out = console_run("0\n1\n0.01\nsnapA\nsmall.map\n1\n0\n0\n");
  EXPECT_NE(out.find("Snapshot: Time:"), std::string::npos) << out;
  out = restart("0.01", "0.01");
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_NE(out.find("Snapshot: Time:"), std::string::npos) << out;
  testio::write_file("snapA.snp", testsupport::read_file("snapB.snp"));
  out = restart("0.01");
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_NE(out.find("This run is 100% complete."), std::string::npos) << out;
  EXPECT_NEAR(e_s1::time, 0.03, 3.7e-6);
}

TEST_F(EditedStep, AnEditedStepIsRefusedNamingBothSteps) {
  testio::TempDir dir;
  copy_fixture();
  const std::vector<std::string> good = straight();
  const std::string advice = ": run the case from time zero to take another step\n";
  struct Row {
    const char* what;
    const char* step;      // the TIME_STEP line
    const char* count;     // the SNAP_IIISNP line, or null
    bool header;           // the header's step edited to match TIME_STEP
    std::string refusal;   // the line after the message
  };
  const Row rows[] = {
      {"TIME_STEP edited", " TIME_STEP      =  0.25E-004", nullptr, false,
       " TIME_STEP 2.5E-05 s, written at 5.0E-05 s (the header's step)" + advice},
      {"TIME_STEP and SNAP_IIISNP edited to match", " TIME_STEP      =  0.25E-004",
       "  SNAP_IIISNP    =          600", false,
       " TIME_STEP 2.5E-05 s, written at 5.0E-05 s (the header's step)" + advice},
      {"the header's step and TIME_STEP edited", " TIME_STEP      =  0.25E-004", nullptr, true,
       " TIME_STEP 2.5E-05 s, written at 5.0E-05 s (SNAP_TIME 0.015000000000000001 s at "
       "SNAP_IIISNP 300)" + advice},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string text;
    for (std::size_t k = 0; k < good.size(); ++k) {
      std::string l = good[k];
      if (l.rfind(" TIME_STEP", 0) == 0) l = r.step;
      if (r.count != nullptr && l.rfind("  SNAP_IIISNP", 0) == 0) l = r.count;
      if (k == 1 && r.header) l = "  4.6 0.015000000000000001 0.25E-004";
      text += l + "\n";
    }
    testio::write_file("snapA.snp", text);
    const std::string log = testsupport::make_temp_dir() + "log.txt";
    EXPECT_EXIT(
        {
          testsupport::reset_data_model();
          hooks();
          fixture_runs::run_logged("1\n0\n0\n1\n0\n0\nsnapA\n0.015\n", log);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string out = testsupport::read_file(log);
    EXPECT_NE(out.find(" ***ERROR** KORVA: A snapshot continues at the time step it was written at\n" +
                       r.refusal),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KORVA by READSNP"), std::string::npos) << out;
    EXPECT_EQ(testsupport::read_file("snapA.snp"), text);
  }
}

// Under TELMA the refusal is one message of its two lines, and the run
// ends with status 2000.
TEST_F(EditedStep, UnderTelmaTheRefusalIsOneMessageOfBothLines) {
  testio::TempDir dir;
  copy_fixture();
  std::string text;
  for (const std::string& l : straight())
    text += (l.rfind(" TIME_STEP", 0) == 0 ? " TIME_STEP      =  0.25E-004" : l) + "\n";
  testio::write_file("snapA.snp", text);
  testsupport::reset_data_model();
  hooks();
  peer::TestPeer telma;
  // The link and the snapshot are given back however the test ends.
  struct Link {
    ~Link() {
      delete exTELMA;
      exTELMA = nullptr;
      telmav3::guisoc = false;
      while (fnames::iunit > 49) korva_closefile();
    }
  } link;
  ASSERT_TRUE(host_link_connect("127.0.0.1", static_cast<unsigned short>(telma.port())));
  ASSERT_TRUE(telma.accept());
  ASSERT_TRUE(telma.send_mark());
  telmav3::guisoc = true;
  assorc::input = "SNAP";
  fnames::inam = kv::pad("snapA", 34);
  fnames::iunit = 49;
  ctrl::firstrun = true;
  int status = 0;
  {
    testsupport::CaptureStdout quiet;
    try {
      korva_readsnap();
    } catch (const kv::RunGuardExit& e) {
      status = e.status;
    }
  }
  EXPECT_EQ(status, 2000);
  const auto m = telma.receive();
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, peer::Message()
                    .i(14).i(0).i(0).i(2).i(2)
                    .s("KORVA: A snapshot continues at the time step it was written at")
                    .s("TIME_STEP 2.5E-05 s, written at 5.0E-05 s (the header's step): run the "
                       "case from time zero to take another step")
                    .encode(peer::Order::native));
}

}  // namespace
