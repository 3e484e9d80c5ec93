// Component messages, abnormal termination, a refused snapshot and the pause
// request under the host link, seen by a scripted TELMA.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/text.h"
#include "caseinput/data_lines.h"
#include "hostlink/bridge.h"
#include "hostlink/exchange.h"
#include "hostlink/messages.h"
#include "hostlink/test_peer.h"
#include "runctl/allocation.h"
#include "runctl/guard.h"
#include "runctl/quit.h"
#include "snapshot/restart.h"
#include "snapshot/snapshot.h"
#include "state/e_s0.h"
#include "state/fnames.h"
#include "state/telmav3.h"
#include "support/console_io.h"
#include "support/engine_state.h"

namespace {

using peer::Message;
using peer::Order;

// Joins a real engine link to a scripted peer within one process. The base SetUp comes first and
// the base TearDown last, so the link exists only while the engine state does.
struct EngineOnTheLink : testsupport::DataModelTest {
  void SetUp() override {
    testsupport::DataModelTest::SetUp();
    // Connecting before accepting works in a single thread, because the system completes a TCP
    // connection to a listening socket before accept is called.
    ASSERT_TRUE(host_link_connect("127.0.0.1", static_cast<unsigned short>(telma.port())));
    ASSERT_TRUE(telma.accept());
    ASSERT_TRUE(telma.send_mark());
    // Sends messages and the end of a run over the link; without it they would take the console
    // path.
    telmav3::guisoc = true;
  }
  void TearDown() override {
    // The pointer is global, so it is cleared as well as deleted; the next test must not find a
    // dead link.
    delete exTELMA;
    exTELMA = nullptr;
    testsupport::DataModelTest::TearDown();
  }
  peer::TestPeer telma;
};

TEST_F(EngineOnTheLink, ComponentMessageIsOneMessage14SentWithItsLastLine) {
  testsupport::CaptureStdout out;
  korva_message(0, 0, 2, 1, "Branch has no conductance");
  auto m = telma.receive();
  ASSERT_TRUE(m);
  // The fields are the code 14, both identifiers, the level, the number of lines and then the
  // lines. A count of 1 is complete at once, so it is sent by this single call.
  EXPECT_EQ(*m, Message().i(14).i(0).i(0).i(2).i(1).s("Branch has no conductance").encode(Order::native));

  // The 3 opens a message of three lines, 0 adds one, and -1 adds the last and sends it. The count
  // goes out ahead of the text, so it has to agree with the calls that follow.
  korva_warn(7, 2, 3, "First line  ");
  korva_warn(7, 2, 0, "Middle line");
  EXPECT_FALSE(telma.receive(200)) << "sent before its last line";
  korva_warn(7, 2, -1, "Last line");
  m = telma.receive();
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, Message()
                    .i(14).i(7).i(2).i(1).i(3)
                    .s("First line  ").s("Middle line").s("Last line")
                    .encode(Order::native));
  EXPECT_EQ(out.text(), "");  // nothing on the console under the link
}

TEST_F(EngineOnTheLink, AbnormalTerminationTellsTelmaAndReturnsToTheRunGuard) {
  // Gives the last check something to find: the arrays must still be allocated after the
  // termination.
  allocate_nd();
  testsupport::CaptureStdout out;
  int status = 0;
  // Under the link korva_quit leaves by an exception instead of ending the process, so the status
  // can be read here.
  try {
    korva_quit("ITRIANG", 0);
  } catch (const kv::RunGuardExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 2000);
  auto abort = telma.receive();
  auto end_of_run = telma.receive();
  ASSERT_TRUE(abort && end_of_run);
  EXPECT_EQ(*abort, Message().i(10).encode(Order::native));
  EXPECT_EQ(*end_of_run, Message().i(0).i(0).i(0).encode(Order::native));
  EXPECT_NE(out.text().find(" ERROR: Abnormal termination of KORVA by ITRIANG     \n"),
            std::string::npos);
  EXPECT_TRUE(e_s0::vdc.allocated());  // released only when the process ends
}

// A refused snapshot: TELMA gets the lines the console shows, the value
// named included; a DIMENSIONS block the case reader refuses names the
// snapshot's file.
TEST_F(EngineOnTheLink, ARefusedSnapshotSendsTheLinesTheConsoleShows) {
  testio::TempDir dir;
  allocate_nd();
  // Runs one refused read and returns its console text. A read that does not throw leaves status
  // at 0 and fails the check. Files still open after the exception are closed until the unit
  // number is back at 49, so the next read starts from the same state.
  auto refused = [&](const std::function<void()>& read) {
    testsupport::CaptureStdout out;
    int status = 0;
    try {
      read();
    } catch (const kv::RunGuardExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 2000);
    while (fnames::iunit > 49) korva_closefile();
    return out.text();
  };
  const std::string out = refused([] {
    kv::snap::read_failed({"READSNP", "KORVA: Error while reading snap file", "eof"}, false,
                          "e_s0::vdc(3,1) Q");
  });
  auto m = telma.receive();
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, Message()
                    .i(14).i(0).i(0).i(2).i(2)
                    .s("KORVA: Error while reading snap file").s("e_s0::vdc(3,1) Q")
                    .encode(Order::native));
  EXPECT_NE(out.find(" ERROR: Abnormal termination of KORVA by READSNP"), std::string::npos) << out;
  // Each refusal sends three messages. These two are taken here so that none of this refusal's
  // messages stays queued.
  ASSERT_TRUE(telma.receive() && telma.receive());  // the abort and the end of the run

  // The version, time and step are valid, so reading gets as far as the dimensions; there x in
  // place of the number of nodes makes RDDIM refuse, not READSNP.
  testio::write_file("bad.snp",
                     "! KORVA SNAP-SHOT - Version, Time, Delt\n"
                     "   4.5999999999999996       0.0   5.0E-05\n"
                     "! bad\n"
                     "!=======================================================\n"
                     "\n"
                     " DIMENSIONS:                Used       Available\n"
                     " ! ELECTRICAL SYSTEM DIMENSIONS\n"
                     " NODES                 = x\n");
  fnames::inam = kv::pad("bad", 34);
  fnames::iunit = 49;
  const std::string dims = refused([] { korva_readsnap(); });
  EXPECT_NE(dims.find(" Map/snap file name: bad.snp"), std::string::npos) << dims;
  EXPECT_NE(dims.find(" ERROR: Abnormal termination of KORVA by RDDIM"), std::string::npos) << dims;
}

TEST_F(EngineOnTheLink, PauseRequest) {
  korva_pause();
  auto m = telma.receive();
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, Message().i(18).encode(Order::native));
}

}  // namespace
