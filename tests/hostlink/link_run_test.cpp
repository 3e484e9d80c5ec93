// A case program run under the link, as TELMA starts it, against the scripted
// peer: it connects, and ends with the -999 handshake.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "hostlink/test_peer.h"

namespace {

using peer::Message;

const std::string kCaseA = std::string(KORVA_BIN_DIR) + "/case_a";

TEST(LinkRun, ProgramConnectsAndEndsWithTheHandshake) {
  peer::TestPeer telma;
  telma.run({peer::accept(), peer::expect_until(-999), peer::send(Message().i(-999))});
  peer::ChildProcess run(kCaseA, {"-v4", "127.0.0.1", std::to_string(telma.port())});
  const int status = run.wait();
  EXPECT_EQ(telma.join(), std::vector<std::string>{});
  EXPECT_EQ(run.signal(), 0);
  ASSERT_FALSE(telma.received().empty());
  EXPECT_EQ(telma.received().back(), Message().i(-999).encode(peer::Order::native));
  // The link itself reports nothing on a clean end.
  EXPECT_EQ(run.err().find("Exchange Error"), std::string::npos) << run.err();
  // The last line carries the full status; the exit code is it, or 255.
  const std::string out = run.out();
  const std::string tag = "exiting.  Status code = ";
  const auto at = out.rfind(tag);
  ASSERT_NE(at, std::string::npos) << out;
  const int line_status = std::stoi(out.substr(at + tag.size()));
  EXPECT_EQ(out.substr(out.find('\n', at) + 1), "") << out;
  EXPECT_EQ(status, line_status >= 0 && line_status <= 255 ? line_status : 255) << out;
}

TEST(LinkRun, PeerGoneBeforeTheEchoEndsTheRun) {
  // The peer takes the -999 and closes without answering: the program must
  // not wait for ever.
  peer::TestPeer telma;
  telma.run({peer::accept(), peer::expect_until(-999), peer::close()});
  peer::ChildProcess run(kCaseA, {"-v4", "127.0.0.1", std::to_string(telma.port())});
  run.wait();
  EXPECT_EQ(telma.join(), std::vector<std::string>{});
  EXPECT_EQ(run.signal(), 0);
  EXPECT_NE(run.err().find("Exchange Error: Unexpected closure of transport mechanism.\n"),
            std::string::npos)
      << run.err();
}

TEST(LinkRun, ClosedPortEndsWithStatusOne) {
  peer::ClosedPort closed;
  const int closed_port = closed.port();
  const std::string port = std::to_string(closed_port);
  peer::ChildProcess run(kCaseA, {"-v4", "127.0.0.1", port});
  EXPECT_EQ(run.wait(), 1);
  const std::string code = std::to_string(ECONNREFUSED);
  EXPECT_EQ(run.out(), "Current locale = C\nconnect function failed with error: " + code +
                           "\nExchange::Connect:Connection Refused: " + code + "\n" + kCaseA +
                           " exiting.  Status code = 1\n");
  EXPECT_EQ(run.err(), kCaseA + ": Connection refused\nFailed to connect to 127.0.0.1:" + port + "\n");
}

}  // namespace
