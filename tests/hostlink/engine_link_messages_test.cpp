// Component messages, abnormal termination and the pause request under the
// host link, seen by a scripted TELMA.
#include <gtest/gtest.h>

#include <string>

#include "hostlink/bridge.h"
#include "hostlink/exchange.h"
#include "hostlink/messages.h"
#include "hostlink/test_peer.h"
#include "runctl/allocation.h"
#include "runctl/guard.h"
#include "runctl/quit.h"
#include "state/e_s0.h"
#include "state/telmav3.h"
#include "support/engine_state.h"

namespace {

using peer::Message;
using peer::Order;

struct EngineOnTheLink : testsupport::DataModelTest {
  void SetUp() override {
    testsupport::DataModelTest::SetUp();
    ASSERT_TRUE(host_link_connect("127.0.0.1", static_cast<unsigned short>(telma.port())));
    ASSERT_TRUE(telma.accept());
    ASSERT_TRUE(telma.send_mark());
    telmav3::guisoc = true;
  }
  void TearDown() override {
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
  EXPECT_EQ(*m, Message().i(14).i(0).i(0).i(2).i(1).s("Branch has no conductance").encode(Order::native));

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
  allocate_nd();
  testsupport::CaptureStdout out;
  int status = 0;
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

TEST_F(EngineOnTheLink, PauseRequest) {
  korva_pause();
  auto m = telma.receive();
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, Message().i(18).encode(Order::native));
}

}  // namespace
