// The bridge's item conversions, the LNK server and client tables, the
// per-link processes and the bit-field decoder.
#include "hostlink/bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <vector>

#include "hostlink/capture.h"
#include "hostlink/exchange.h"
#include "hostlink/process.h"
#include "hostlink/test_peer.h"
#include "support/loopback.h"
#include "support/spawn.h"

namespace {

using peer::Message;
using peer::Order;

TEST(Bridge, TextAndValueItems) {
  Capture err(std::cerr);
  peer::TestPeer telma;
  ASSERT_TRUE(host_link_connect("127.0.0.1", static_cast<unsigned short>(telma.port())));
  ASSERT_TRUE(telma.accept());
  ASSERT_TRUE(telma.send_mark());
  ASSERT_TRUE(telma.send(Message().i(1).s("abc").s("abcdefgh").s("").s(" a b ")));

  ASSERT_TRUE(exrecv(true));
  int code = 0;
  exgeti(code);
  struct Case {
    int length;
    const char* want;
  };
  for (const Case& c : {Case{34, "abc                               "}, Case{5, "abcde"},
                        Case{3, "   "}, Case{6, " a b  "}}) {
    std::string text = "old";
    exgets(c.length, text);
    EXPECT_EQ(text, c.want) << c.length;
  }

  exputg(3.14159265);
  exputg(1234567.0);
  exputg(-0.000123456);
  exputl(true);
  exputl(false);
  exputs(std::string("ab\0cd", 5));  // a string item ends at its NUL
  exsend();
  auto back = telma.receive();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back,
            Message().s("3.142").s("1.235e+06").s("-0.0001235").i(1).i(0).s("ab").encode(Order::native));
  EXPECT_EQ(err.take(), "");
  delete exTELMA;
  exTELMA = nullptr;
}

TEST(Bridge, WithoutHostLinkNothingHappens) {
  ASSERT_EQ(exTELMA, nullptr);
  exputi(1);
  exputs("x");
  exsend();
  EXPECT_FALSE(exrecv(true));
  EXPECT_FALSE(exdataw());
  EXPECT_TRUE(exfailed());
  int v = 5;
  double x = 5;
  std::string s;
  exgeti(v);
  exgetr(x);
  exgets(3, s);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(s, "   ");
  host_link_finish();
}

TEST(Bridge, ServerOnPortZeroIsReachedByAClient) {
  Capture out(std::cout);
  int port = 0;
  korvaserver(port);
  ASSERT_GT(port, 0);
  serverlisten(1, port);
  ASSERT_TRUE(korvaclient("127.0.0.1", port));
  bool accepted = false;
  for (int k = 0; k < 20 && !accepted; ++k) accepted = serveraccept(port);
  ASSERT_TRUE(accepted);

  // Client to server.
  exputi1c(71, port);
  exputr1c(2.5, port);
  exputs1c("lnk", port);
  exsend1c(port);
  ASSERT_TRUE(exrecv1s(true, port));
  int v = 0;
  double x = 0;
  std::string s;
  exgeti1s(v, port);
  exgetr1s(x, port);
  exgets1s(5, s, port);
  EXPECT_EQ(v, 71);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(s, "lnk  ");

  // Server to client: the client reads the mark first.
  exputi1s(72, port);
  exputr1s(-0.5, port);
  exputs1s("back", port);
  exsend1s(port);
  ASSERT_TRUE(exrecv1c(true, port));
  exgeti1c(v, port);
  exgetr1c(x, port);
  exgets1c(4, s, port);
  EXPECT_EQ(v, 72);
  EXPECT_EQ(x, -0.5);
  EXPECT_EQ(s, "back");
  EXPECT_FALSE(exfailed1s(port));
  EXPECT_FALSE(exfailed1c(port));

  // An id with no entry: nothing happens, results are false and reads 0.
  const int none = port == 65535 ? 1 : port + 1;
  exputi1s(1, none);
  exsend1s(none);
  EXPECT_FALSE(exrecv1s(true, none));
  EXPECT_FALSE(exrecv1c(true, none));
  EXPECT_FALSE(serveraccept(none));
  exgeti1c(v, none);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(out.take(), "");
}

TEST(Bridge, ServerWhoseBindFailedKeepsAnEntryThatCannotAccept) {
  Capture out(std::cout);
  int port = 0;
  korvaserver(port);
  ASSERT_GT(port, 0);
  serverlisten(1, port);
  int again = port;
  korvaserver(again);  // the port is taken: the second entry has no socket
  EXPECT_EQ(again, port);
  serverlisten(1, port);
  ASSERT_TRUE(korvaclient("127.0.0.1", port));
  // Both entries try; the result is the later entry's.
  EXPECT_FALSE(serveraccept(port));
  EXPECT_EQ(out.take(), "Socket Select Error\n");
}

TEST(ExchangeLink, AcceptWaitsBrieflyForOnePeer) {
  Exchange server;
  const int port = server.Bind(0);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(server.Listen(1));
  EXPECT_FALSE(server.Accept());  // nobody there yet
  EXPECT_FALSE(server.Keyed());

  Exchange client;
  ASSERT_TRUE(client.Connect("127.0.0.1", port));
  bool accepted = false;
  for (int k = 0; k < 20 && !accepted; ++k) accepted = server.Accept();
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(server.Keyed());
  EXPECT_FALSE(server.Swapped());

  server << 5 << 0.25 << "s";
  server.SendMsg();
  ASSERT_TRUE(client.RecvMsg(true));
  EXPECT_TRUE(client.Keyed());
  int v = 0;
  double x = 0;
  std::string s;
  client >> v >> x >> s;
  EXPECT_EQ(v, 5);
  EXPECT_EQ(x, 0.25);
  EXPECT_EQ(s, "s");

  Exchange unbound;
  EXPECT_EQ(unbound.Bind(70000), -1);
  EXPECT_FALSE(unbound.Connected());
}

// A peer that resets its connection before the mark (one that dies as the
// server starts, a port probe) is still the one peer of the link: the link
// is accepted and failed, so its caller ends through it instead of
// accepting again on a socket that no longer listens.
TEST(ExchangeLink, PeerResetBeforeTheMarkIsAcceptedAsAFailedLink) {
  Capture out(std::cout);
  Capture err(std::cerr);
  Exchange server;
  const int port = server.Bind(0, true);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(server.Listen(1));
  ASSERT_TRUE(testsupport::connect_and_reset(port));

  bool accepted = false;
  for (int k = 0; k < 20 && !accepted; ++k) accepted = server.Accept();
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(server.Failed());
  EXPECT_FALSE(server.Connected());
  EXPECT_FALSE(server.RecvMsg(true));  // ends at once
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(err.take(), "Exchange Error: Unexpected closure of transport mechanism.\n");
}

// A server entry of its own for each process test.
int process_entry() {
  int id = 0;
  korvaserver(id, true);
  return id;
}

std::string args_file(const char* name) {
  return ::testing::TempDir() + "korva_args_" + std::to_string(::getpid()) + "_" + name;
}

const std::string kArgsProgram = KORVA_BIN_DIR "/korva_args";

TEST(Bridge, SpawnedProcessGetsTheWordsOfItsCommandLine) {
  Capture out(std::cout);
  const int id = process_entry();
  ASSERT_GT(id, 0);
  const std::string file = args_file("words");
  ::unlink(file.c_str());
  // Descriptors the engine holds open, none marked close-on-exec: the child
  // must not get them.
  const int plain = ::open(kArgsProgram.c_str(), O_RDONLY);
  ASSERT_GE(plain, 0);
  std::ofstream held(file + ".held");

  ASSERT_EQ(spawnprocess(kArgsProgram, "korva_args \"" + file + "\" plain \"two words\"  last", id), 1);
  closeprocess(id);  // returns once the child has written its file
  EXPECT_EQ(testsupport::slurp(file), "korva_args\n" + file + "\nplain\ntwo words\nlast\nopen:\n");
  closeprocess(id);  // nothing kept any more
  EXPECT_EQ(out.take(), "");
  ::close(plain);
  ::unlink(file.c_str());
  ::unlink((file + ".held").c_str());
}

TEST(Bridge, SpawnFailuresPrintTheErrorNumber) {
  Capture out(std::cout);
  const int id = process_entry();
  ASSERT_GT(id, 0);

  // No entry with the id: nothing to start, and that is no failure.
  EXPECT_EQ(spawnprocess("/nonexistent/korva_missing", "x", -7), 1);
  EXPECT_EQ(out.take(), "");

  EXPECT_EQ(spawnprocess("/nonexistent/korva_missing", "korva_missing a", id), 0);
  EXPECT_EQ(out.take(), "CreateProcess failed (" + std::to_string(ENOENT) + ").\n");
  closeprocess(id);  // nothing was started

  // 259 characters start; 260 are refused rather than cut.
  const std::string file = args_file("long");
  const std::string head = "korva_args \"" + file + "\" ";
  ASSERT_LT(head.size(), 250u);
  const std::string line259 = head + std::string(259 - head.size(), 'x');
  const std::string line260 = line259 + "x";
  ::unlink(file.c_str());
  EXPECT_EQ(spawnprocess(kArgsProgram, line260, id), 0);
  EXPECT_EQ(out.take(), "CreateProcess failed (" + std::to_string(E2BIG) + ").\n");
  EXPECT_EQ(spawnprocess(std::string(260, '/'), "korva_args \"" + file + "\"", id), 0);
  EXPECT_EQ(out.take(), "CreateProcess failed (" + std::to_string(ENAMETOOLONG) + ").\n");
  closeprocess(id);
  EXPECT_FALSE(std::ifstream(file).good());

  ASSERT_EQ(spawnprocess(kArgsProgram, line259, id), 1);
  closeprocess(id);
  EXPECT_EQ(testsupport::slurp(file),
            "korva_args\n" + file + "\n" + std::string(259 - head.size(), 'x') + "\nopen:\n");
  EXPECT_EQ(out.take(), "");
  ::unlink(file.c_str());
}

TEST(Bridge, CommandLineWords) {
  struct Case {
    const char* line;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"  \t ", {}},
      {" a  b\tc ", {"a", "b", "c"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"\"open to the end", {"open to the end"}},
      {"C:\\dir\\prog.exe", {"C:\\dir\\prog.exe"}},  // backslashes alone are literal
      {"a\\\"b", {"a\"b"}},                          // odd: a literal quote
      {"a\\\\\"b c\"", {"a\\b c"}},                // even: halved, the quote groups
      {"'single quotes' stay", {"'single", "quotes'", "stay"}},
  };
  for (const Case& c : cases) EXPECT_EQ(command_line_words(c.line), c.want) << c.line;
}

TEST(Bridge, ExtractBitFields) {
  struct Case {
    int word, position, length, want;
  };
  for (const Case& c : {Case{0x0A000005, 24, 7, 10}, Case{0x0A000005, 0, 24, 5},
                        Case{0x0B030007, 16, 8, 3}, Case{-1, 28, 4, 15},
                        Case{0x12345678, 36, 8, 0x67},  // shift count modulo 32
                        Case{static_cast<int>(0x80000000u), 31, 1, 1},
                        Case{static_cast<int>(0x80000000u), 24, 32, -128},  // sign propagates
                        Case{0x1234, 0, 0, 0}})
    EXPECT_EQ(extract(c.word, c.position, c.length), c.want)
        << std::hex << c.word << " " << c.position << " " << c.length;
}

}  // namespace
