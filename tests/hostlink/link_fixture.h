// tests/hostlink/link_fixture.h: the engine's host link connected to a test
// peer in this process, driven from the test's own thread: the peer's
// messages are sent before the engine reads them, and the engine's replies
// are read after it has sent them (all small enough for the socket buffers).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlink/bridge.h"
#include "hostlink/exchange.h"
#include "hostlink/protocol.h"
#include "hostlink/test_peer.h"
#include "state/monitorcode.h"
#include "state/pf_display.h"
#include "state/push_button.h"
#include "state/telmav3.h"
#include "support/engine_state.h"

namespace linktest {

using peer::Message;

class Linked : public testsupport::DataModelTest {
 protected:
  void SetUp() override {
    testsupport::DataModelTest::SetUp();
    ASSERT_TRUE(host_link_connect("127.0.0.1", static_cast<unsigned short>(telma.port())));
    ASSERT_TRUE(telma.accept());
    ASSERT_TRUE(telma.send_mark());
    telmav3::guisoc = true;
    init_monitorcode();
    push_button::count = 0;
    pf_display::checked = false;
  }
  void TearDown() override {
    delete exTELMA;
    exTELMA = nullptr;
    telmav3::guisoc = false;
    testsupport::DataModelTest::TearDown();
  }

  void send(const Message& m) { ASSERT_TRUE(telma.send(m)); }

  // The next message from the engine, as bytes; empty when none came.
  peer::Bytes next() {
    auto m = telma.receive(3000);
    return m ? *m : peer::Bytes{};
  }
  peer::Reader reader(const peer::Bytes& m) const { return peer::Reader(m, telma.order()); }

  // The next message is exactly `m`.
  void expect_next(const Message& m) {
    const peer::Bytes got = next();
    EXPECT_EQ(peer::hex(got, 200), peer::hex(m.encode(telma.order()), 200)) << m.describe();
  }

  // Nothing else was sent: a marker composed now is the next message.
  void expect_nothing_more() {
    exputi(-12345);
    exsend();
    expect_next(Message().i(-12345));
  }

  peer::TestPeer telma;
};

}  // namespace linktest
