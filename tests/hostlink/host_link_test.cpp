// The host link end to end against the scripted peer: framing, byte order,
// partial messages, and what the link does with a peer that misbehaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "hostlink/bridge.h"
#include "hostlink/capture.h"
#include "hostlink/exchange.h"
#include "hostlink/test_peer.h"

namespace {

using peer::Message;
using peer::Order;
using peer::TestPeer;

// Each test makes its own peer and link. Standard error is captured for the whole test, and take()
// returns the text since the last call, so an empty result shows that nothing new was reported.
class HostLink : public ::testing::Test {
 protected:
  void TearDown() override {
    delete exTELMA;
    // host_link_connect publishes the link in this global, and a failed connection is recognised
    // by its being null.
    exTELMA = nullptr;
  }
  // Connects the host link to the peer; the peer accepts (without a mark).
  void connect(TestPeer& telma) {
    ASSERT_TRUE(host_link_connect("127.0.0.1", static_cast<unsigned short>(telma.port())));
    ASSERT_TRUE(telma.accept());
  }
  Capture err_{std::cerr};
};

// Polls until the host link reports readable data (bounded).
bool wait_readable() {
  // Gives up after 5000 pauses of at least 1 ms, so a lost message fails the test after some
  // seconds instead of hanging it.
  for (int k = 0; k < 5000; ++k) {
    if (exdataw()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A message of integers, doubles and strings of exactly 6,000 bytes, with
// the sequence of item kinds the receiver needs to read it.
struct Item {
  char kind;  // 'i', 'd', 's'
  int i = 0;
  double d = 0.0;
  std::string s;
};

std::vector<Item> items_6000() {
  std::vector<Item> items{{'i', 42, 0.0, {}}};
  // Four bytes of length field and four for the integer 42.
  int size = 8;
  // Values that a conversion could spoil: negative zero, a subnormal number, infinity, a fraction
  // that is not exact in binary, and a very large one.
  const double doubles[] = {-0.0, 1.0e-310, std::numeric_limits<double>::infinity(), 0.1, -2.5e300};
  for (int k = 0; size < 5600; ++k) {
    items.push_back({'i', k * 7919 - 100000, 0.0, {}});
    items.push_back({'d', 0, doubles[k % 5] * (k + 1), {}});
    std::string s;
    // Between 1 and 300 characters. One round adds at most 4 + 8 + 300 + 1 = 313 bytes to a size
    // below 5600, so at least 88 bytes stay free for the closing string.
    const int n = (k * 37) % 300 + 1;
    for (int c = 0; c < n - 1; ++c) s.push_back("ab cXYZ\xe9\x7f~"[(c + k) % 10]);
    // The last character must not be a blank: the reader pads strings with blanks and echo_items
    // trims them, which would shorten a string that ended in one.
    s.push_back('z');
    items.push_back({'s', 0, 0.0, s});
    size += 4 + 8 + n + 1;
  }
  // Fills the message to 6000 bytes; the 1 taken off is for the NUL that ends the string.
  items.push_back({'s', 0, 0.0, std::string(static_cast<std::size_t>(6000 - size - 1), 'q')});
  return items;
}

Message message_of(const std::vector<Item>& items) {
  Message m;
  for (const Item& it : items) {
    if (it.kind == 'i') m.i(it.i);
    if (it.kind == 'd') m.d(it.d);
    if (it.kind == 's') m.s(it.s);
  }
  return m;
}

// Reads the message item by item through the bridge and composes it again.
void echo_items(const std::vector<Item>& items) {
  for (const Item& it : items) {
    if (it.kind == 'i') {
      int v = -1;
      exgeti(v);
      EXPECT_EQ(v, it.i);
      exputi(v);
    } else if (it.kind == 'd') {
      double v = -1;
      exgetr(v);
      // Compared byte by byte, since == would accept 0.0 for -0.0.
      EXPECT_EQ(std::memcmp(&v, &it.d, 8), 0) << it.d;
      exputr(v);
    } else {
      std::string v;
      exgets(kBridgeTextBuffer - 1, v);
      // The text arrives padded with blanks to the length asked for, so it is trimmed before it is
      // compared and sent back.
      EXPECT_EQ(kv::rtrim(v), it.s);
      exputs(kv::rtrim(v));
    }
  }
}

TEST_F(HostLink, RoundTripOf6000BytesIsByteIdentical) {
  TestPeer telma;
  connect(telma);
  ASSERT_TRUE(telma.send_mark());
  const auto items = items_6000();
  const Message m = message_of(items);
  // Checks the size arithmetic of items_6000 against the encoder before anything is sent.
  ASSERT_EQ(m.size(), 6000);
  ASSERT_TRUE(telma.send(m));

  ASSERT_TRUE(exrecv(true));
  echo_items(items);
  exsend();
  auto back = telma.receive();
  ASSERT_TRUE(back);
  // Same items, same order of bytes: the reply must equal what was sent, length field included.
  EXPECT_EQ(*back, m.encode(Order::native)) << peer::hex(*back);
  EXPECT_EQ(err_.take(), "");
}

TEST_F(HostLink, HalfAMessageThenTheRestCompletesTheSameMessage) {
  TestPeer telma;
  connect(telma);
  ASSERT_TRUE(telma.send_mark());
  const auto items = items_6000();
  const peer::Bytes bytes = message_of(items).encode(Order::native);
  // Cut inside the length field, and inside the body.
  for (std::size_t cut : {std::size_t{2}, std::size_t{3000}}) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(telma.send_bytes(peer::Bytes(bytes.begin(), bytes.begin() + cut)));
    ASSERT_TRUE(wait_readable());
    // Without waiting, an incomplete message gives false. The second call shows that asking again
    // neither loses nor repeats the bytes already taken.
    EXPECT_FALSE(exrecv(false));
    EXPECT_FALSE(exrecv(false));
    ASSERT_TRUE(telma.send_bytes(peer::Bytes(bytes.begin() + cut, bytes.end())));
    bool done = false;
    // The rest may arrive in several pieces, so one call need not complete the message.
    for (int k = 0; k < 5000 && !done; ++k) {
      done = exrecv(false);
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done);
    echo_items(items);
    exsend();
    auto back = telma.receive();
    ASSERT_TRUE(back);
    // The second cut uses the same link, so this also shows that nothing of the first message was
    // left behind.
    EXPECT_EQ(*back, bytes);
  }
  EXPECT_EQ(err_.take(), "");
}

TEST_F(HostLink, ReversedMarkIsReadAndAnsweredInItsOrder) {
  TestPeer telma(Order::reversed);
  connect(telma);
  // Composed before the mark arrived: written in this machine's order.
  exputi(5);
  exsend();
  // Read as plain bytes: the peer works in reversed order and would misread the length of a
  // message in native order. The 8 bytes are the length and the integer 5.
  auto early = telma.receive_bytes(8);
  ASSERT_TRUE(early);
  EXPECT_EQ(*early, Message().i(5).encode(Order::native));

  ASSERT_TRUE(telma.send_mark());
  // Mixed types, because an integer and a double are reversed over different widths and a string
  // is not reversed at all.
  ASSERT_TRUE(telma.send(Message().i(7).d(-1.25).s("abc").i(123456789)));
  ASSERT_TRUE(exrecv(true));
  int code = 0, big = 0;
  double x = 0;
  std::string s;
  exgeti(code);
  exgetr(x);
  exgets(3, s);
  exgeti(big);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(x, -1.25);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(big, 123456789);

  exputi(8);
  exputr(0.1);
  exputs("xyz");
  exsend();
  auto back = telma.receive();
  ASSERT_TRUE(back);
  const peer::Bytes want = Message().i(8).d(0.1).s("xyz").encode(Order::reversed);
  EXPECT_EQ(*back, want);
  // Makes sure that the two orders really differ for this message; otherwise the comparison above
  // would prove nothing.
  EXPECT_NE(want, Message().i(8).d(0.1).s("xyz").encode(Order::native));
  EXPECT_TRUE(exTELMA->Swapped());
  EXPECT_EQ(err_.take(), "");
}

TEST_F(HostLink, MarkTestDecidesWhetherTheLinkIsUsable) {
  // A mark is 12 bytes, an integer key and then a double at offset 4. Only the double is altered
  // here, so the integer test passes and the floating point test decides.
  peer::Bytes bad_double = peer::mark(Order::native);
  const double off = dbl_key + 1e-6;
  std::memcpy(bad_double.data() + 4, &off, 8);
  peer::Bytes near_double = peer::mark(Order::native);
  // An error of 4e-12 lies within the tolerance of 1e-11, while the 1e-6 above lies far outside
  // it.
  const double near = dbl_key + 4e-12;
  std::memcpy(near_double.data() + 4, &near, 8);

  struct Case {
    const char* what;
    peer::Bytes mark;
    const char* error;  // nullptr: the link works
  };
  const Case cases[] = {
      {"halves exchanged", peer::mark_word_reversed(), "Word reversal not supported"},
      {"bytes of each half exchanged", peer::mark_word_byte_reversed(), "Word-byte reversal not supported"},
      {"another key", peer::Bytes(12, 0x11), "Bad key value received."},
      {"another double", bad_double, "Bad floating point format"},
      {"double within 1e-11", near_double, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPeer telma;
    connect(telma);
    ASSERT_TRUE(telma.send_bytes(c.mark));
    // A good message follows even a bad mark, so a false result comes from the mark and not from a
    // lack of data.
    ASSERT_TRUE(telma.send(Message().i(1).i(2)));
    if (c.error == nullptr) {
      EXPECT_TRUE(exrecv(true));
      int v = 0;
      exgeti(v);
      EXPECT_EQ(v, 1);
      EXPECT_EQ(err_.take(), "");
    } else {
      EXPECT_FALSE(exrecv(true));
      EXPECT_EQ(err_.take(), std::string("Exchange Error: ") + c.error + "\n");
      EXPECT_TRUE(exfailed());
      // A failed link delivers nothing more and every wait ends at once.
      EXPECT_FALSE(exrecv(true));
      EXPECT_FALSE(exdataw());
      // Sending on a failed link must be harmless and silent: the error was reported once and is
      // not repeated.
      exputi(3);
      exsend();
      EXPECT_EQ(err_.take(), "");
      EXPECT_TRUE(telma.closed_by_engine());
    }
    // Each case has its own link, so the old one goes here and does not wait for TearDown.
    delete exTELMA;
    exTELMA = nullptr;
  }
}

TEST_F(HostLink, LengthThatCannotBeAMessageFailsTheLink) {
  // The length counts its own four bytes. So 3 is impossible, 4 would be a message without
  // content, and 7 is one short of the smallest message used here, a single integer of 8 bytes.
  // The last value is just over the upper limit.
  for (int length : {3, 4, 7, -1, Exchange::kMaxMessage + 1}) {
    SCOPED_TRACE(length);
    TestPeer telma;
    connect(telma);
    ASSERT_TRUE(telma.send_mark());
    peer::Bytes raw = peer::raw_int(length, Order::native);
    // Bytes behind the length keep the engine from simply waiting for more, so the refusal rests
    // on the length alone.
    raw.insert(raw.end(), 8, 0);
    ASSERT_TRUE(telma.send_bytes(raw));
    EXPECT_FALSE(exrecv(true));
    EXPECT_EQ(err_.take(), "Exchange Error: Bad message length " + std::to_string(length) + " received.\n");
    EXPECT_TRUE(exfailed());
    EXPECT_FALSE(exrecv(true));
    EXPECT_TRUE(telma.closed_by_engine());
    delete exTELMA;
    exTELMA = nullptr;
  }
}

TEST_F(HostLink, OverlongStringIsCutToTheWorkBufferBothWays) {
  TestPeer telma;
  connect(telma);
  ASSERT_TRUE(telma.send_mark());
  std::string s600;
  for (int k = 0; k < 600; ++k) s600.push_back(static_cast<char>('a' + k % 26));
  ASSERT_TRUE(telma.send(Message().i(9).s(s600).i(77)));

  ASSERT_TRUE(exrecv(true));
  int code = 0, after = 0;
  std::string text;
  exgeti(code);
  // 600 characters are asked for and 511 kept, so 89 blanks fill the rest. The whole string is
  // still passed over in the message, or the next integer would be read from its middle.
  exgets(600, text);
  exgeti(after);
  EXPECT_EQ(err_.take(), "Exchange Error: String of 600 characters cut to 511.\n");
  EXPECT_EQ(text, s600.substr(0, 511) + std::string(89, ' '));
  EXPECT_EQ(after, 77);  // the items behind the string are still in step

  // On the way out the text is cut before it is written, so the peer gets a well-formed message
  // with a shorter string.
  exputs(s600);
  exputi(78);
  exsend();
  EXPECT_EQ(err_.take(), "Exchange Error: String of 600 characters cut to 511.\n");
  auto back = telma.receive();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Message().s(s600.substr(0, 511)).i(78).encode(Order::native));
  EXPECT_FALSE(exfailed());
}

TEST_F(HostLink, ReadsStopAtTheMessageEnd) {
  TestPeer telma;
  connect(telma);
  ASSERT_TRUE(telma.send_mark());
  // [5], then [6, "abc" without its NUL], then [7].
  ASSERT_TRUE(telma.send(Message().i(5)));
  // 11 = 4 for the length, 4 for the integer 6 and 3 for the letters. The length is honest and
  // only the closing NUL is absent, so the string ends with the message.
  peer::Bytes raw = peer::raw_int(11, Order::native);
  for (unsigned char b : peer::raw_int(6, Order::native)) raw.push_back(b);
  raw.insert(raw.end(), {'a', 'b', 'c'});
  ASSERT_TRUE(telma.send_bytes(raw));
  ASSERT_TRUE(telma.send(Message().i(7)));

  int v = -1;
  double x = -1;
  std::string s;
  ASSERT_TRUE(exrecv(true));
  exgeti(v);
  EXPECT_EQ(v, 5);
  // Three reads beyond the end give zero, zero and blanks but a single report. The next message
  // reports anew.
  exgeti(v);
  exgetr(x);
  exgets(4, s);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(s, "    ");
  EXPECT_EQ(err_.take(), "Exchange Error: Read past the end of the message.\n");

  ASSERT_TRUE(exrecv(true));
  exgeti(v);
  exgets(5, s);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(s, "abc  ");
  EXPECT_EQ(err_.take(), "Exchange Error: Read past the end of the message.\n");

  ASSERT_TRUE(exrecv(true));  // the link goes on
  exgeti(v);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(err_.take(), "");
}

// A count drives a read loop: it takes no more items than its message
// holds, whatever it says, and a count beyond them is reported once.
TEST_F(HostLink, CountTakesNoMoreItemsThanItsMessageHolds) {
  TestPeer telma;
  connect(telma);
  ASSERT_TRUE(telma.send_mark());
  const int kMax = std::numeric_limits<int>::max();
  struct Case {
    Message message;  // [5, count, doubles...]
    int held;
    std::vector<double> values;
    const char* report;
  };
  // What a message holds is the whole items in its remaining bytes. In the third row 8 + 4 = 12
  // bytes follow the count, and 12 / 8 gives one double. A negative count gives 0 without a
  // report.
  const Case cases[] = {
      {Message().i(5).i(kMax), 0, {},
       "Exchange Error: Count of 2147483647 items beyond the end of the message; 0 taken.\n"},
      {Message().i(5).i(kMax).d(1.5).d(2.5), 2, {1.5, 2.5},
       "Exchange Error: Count of 2147483647 items beyond the end of the message; 2 taken.\n"},
      // Half an item more than one: one.
      {Message().i(5).i(2).d(1.5).i(9), 1, {1.5},
       "Exchange Error: Count of 2 items beyond the end of the message; 1 taken.\n"},
      {Message().i(5).i(2).d(1.5).d(2.5), 2, {1.5, 2.5}, ""},
      {Message().i(5).i(-7).d(1.5), 0, {}, ""},
      // No count at all: the read past the end gives 0, reported once.
      {Message().i(5), 0, {}, "Exchange Error: Read past the end of the message.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.describe());
    ASSERT_TRUE(telma.send(c.message));
    // Items left unread, such as the 9 in the third row, go with their message; the next receive
    // starts at a new one.
    ASSERT_TRUE(exrecv(true));
    int code = 0, count = 0;
    exgeti(code);
    exgeti(count);
    // The second argument is the size of one item in bytes, 8 for a double. It must be called
    // after the count is read and before the items, since it measures what is left.
    const int held = exheld(count, 8);
    EXPECT_EQ(held, c.held);
    std::vector<double> values;
    for (int k = 0; k < held; ++k) {
      double x = 0.0;
      exgetr(x);
      values.push_back(x);
    }
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(err_.take(), c.report);
    EXPECT_FALSE(exfailed());
  }
}

TEST_F(HostLink, PeerClosingWhileTheEngineWaitsEndsTheWait) {
  TestPeer telma;
  // The pause gives the engine time to enter its second receive, so the closure meets a wait
  // already under way.
  telma.run({peer::accept(), peer::send(Message().i(1)), peer::pause(200), peer::close()});
  ASSERT_TRUE(host_link_connect("127.0.0.1", static_cast<unsigned short>(telma.port())));
  ASSERT_TRUE(exrecv(true));
  EXPECT_FALSE(exrecv(true));  // blocks until the peer closes
  EXPECT_EQ(telma.join(), std::vector<std::string>{});
  EXPECT_EQ(err_.take(), "Exchange Error: Unexpected closure of transport mechanism.\n");
  EXPECT_TRUE(exfailed());
  // After the failure neither form of receive may block, and none of these calls adds a second
  // report.
  EXPECT_FALSE(exrecv(true));
  EXPECT_FALSE(exrecv(false));
  EXPECT_FALSE(exdataw());
  EXPECT_EQ(err_.take(), "");
}

TEST_F(HostLink, SendingToAClosedPeerNeitherKillsNorHangs) {
  TestPeer telma;
  connect(telma);
  ASSERT_TRUE(telma.send_mark());
  telma.close_connection();
  // The first sends may still be taken by the socket; a later one meets the
  // peer's reset. Without MSG_NOSIGNAL that one would end the process.
  for (int k = 0; k < 50 && !exfailed(); ++k) {
    exputi(k);
    exputs(std::string(300, 'x'));
    exsend();
    // Leaves time for the reset to arrive between two sends.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(exfailed());
  EXPECT_EQ(err_.take(), "Exchange Error: Unexpected closure of transport mechanism.\n");
  EXPECT_FALSE(exrecv(true));
}

TEST_F(HostLink, ConnectionFailures) {
  Capture out(std::cout);
  peer::ClosedPort closed;
  const int closed_port = closed.port();
  // Cleared first, so that the value checked below can only come from this call.
  errno = 0;
  EXPECT_FALSE(host_link_connect("127.0.0.1", static_cast<unsigned short>(closed_port)));
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(exTELMA, nullptr);
  const std::string code = std::to_string(ECONNREFUSED);
  // A refused connection is reported on standard output, but a name that cannot be resolved goes
  // to standard error, so the two checks read different captures.
  EXPECT_EQ(out.take(), "connect function failed with error: " + code +
                            "\nExchange::Connect:Connection Refused: " + code + "\n");

  // Names under .invalid are reserved and do not resolve.
  EXPECT_FALSE(host_link_connect("no-such-host.invalid", 5000));
  EXPECT_EQ(exTELMA, nullptr);
  EXPECT_EQ(err_.take(), "Exchange::Connect: Cannot resolve address 'no-such-host.invalid'\n");
}

TEST_F(HostLink, LoopbackNameIsResolved) {
  TestPeer telma;
  // A name in mixed case rather than a numeric address, so the connection depends on name
  // resolution.
  ASSERT_TRUE(host_link_connect("LocalHost", static_cast<unsigned short>(telma.port())));
  ASSERT_TRUE(telma.accept());
  EXPECT_FALSE(exfailed());
}

TEST_F(HostLink, FinishSendsMinus999AndWaitsForTheEcho) {
  struct Case {
    const char* what;
    std::vector<peer::Step> script;
    const char* error;
  };
  // Compared at the end, so a link that host_link_finish failed to destroy would show up in the
  // count.
  const int links_before = Exchange::Count();
  std::vector<Case> cases;
  // The message [3, 1] arrives before the echo and has to be passed over; finishing at the first
  // message of whatever kind would be wrong.
  cases.push_back({"echo after another message",
                   {peer::accept(), peer::expect(Message().i(-999)), peer::send(Message().i(3).i(1)),
                    peer::send(Message().i(-999))},
                   ""});
  // A peer that leaves without the echo ends the wait too: one error is reported and the link is
  // still removed.
  cases.push_back({"closed without echo",
                   {peer::accept(), peer::expect(Message().i(-999)), peer::pause(100), peer::close()},
                   "Exchange Error: Unexpected closure of transport mechanism.\n"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPeer telma;
    telma.run(std::move(c.script));
    ASSERT_TRUE(host_link_connect("127.0.0.1", static_cast<unsigned short>(telma.port())));
    host_link_finish();
    EXPECT_EQ(exTELMA, nullptr);
    EXPECT_EQ(telma.join(), std::vector<std::string>{});
    EXPECT_EQ(err_.take(), c.error);
  }
  EXPECT_EQ(Exchange::Count(), links_before);
}

}  // namespace
