// LNK client ends whose server never comes: the earlier build gives up after
// as many passes as there are client ends plus 10, the current one goes on
// trying (its limit is the client ends plus 1000 passes).
#include <gtest/gtest.h>

#include <string>

#include "hostlink/test_peer.h"
#include "support/console_io.h"
#include "support/lnk_processes.h"

namespace {

using namespace lnktest;

const std::string kProbe2017 = std::string(KORVA_BIN_DIR) + "/korva_probe2017";
// Written once for every connection attempt that finds no server.
const std::string kRefused = "Exchange::Connect:Connection Refused";

// No output file; then the ports of the client ends line1 and line2.
std::string answers(int line1, int line2) {
  return "0\n0\nline.map\n1\n0\n0\n" + std::to_string(line1) + "\n" + std::to_string(line2) + "\n";
}

int refusals(const Folder& f) { return testio::count(testsupport::slurp(f.file("log")), kRefused); }

TEST(LnkClientPasses, EarlierBuildGivesUpAfterTheClientEndsPlusTenPasses) {
  constexpr int kClients = 2, kEarlierAttempts = kClients * (kClients + 10);
  peer::ClosedPort line1, line2;  // refused at once; no other test takes them
  const Folder earlier_folder("two_cli"), current_folder("two_cli");
  const std::string a = answers(line1.port(), line2.port());
  Process earlier(earlier_folder, a, "log", kProbe2017), current(current_folder, a);

  ASSERT_TRUE(earlier.wait(60.0));
  const std::string log = testsupport::slurp(earlier_folder.file("log"));
  EXPECT_EQ(earlier.status, 1) << log;
  for (const char* text : {"Enter port number for LNK client line1",
                           "Enter port number for LNK client line2",
                           "LNK Connections cannot be established.",
                           "ERROR: Abnormal termination of KORVA by LNK_CLIENT"})
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  // Each pass tries both ends once.
  EXPECT_EQ(refusals(earlier_folder), kEarlierAttempts) << log;

  // The current build passes the earlier limit and is still trying.
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (refusals(current_folder) <= kEarlierAttempts && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string current_log = testsupport::slurp(current_folder.file("log"));
  EXPECT_GT(refusals(current_folder), kEarlierAttempts) << current_log;
  EXPECT_EQ(current_log.find("cannot be established"), std::string::npos) << current_log;
  EXPECT_FALSE(current.wait(0.0)) << "the current build has ended\n" << current_log;
}

}  // namespace
