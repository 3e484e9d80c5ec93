// A case program run under the link, as TELMA starts it, against the scripted
// peer: it connects, and ends with the -999 handshake.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "hostlink/test_peer.h"

namespace {

using peer::Message;

const std::string kCaseA = std::string(KORVA_BIN_DIR) + "/case_a";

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
