// tests/hostlink/test_peer.h: a scripted link peer for tests. It plays the
// accepting side of a link (as TELMA does): listens on 127.0.0.1, accepts one
// connection, sends the byte-order mark, then sends and expects messages.
// Every wait is bounded, so a test never hangs on a silent engine.
//
//   peer::TestPeer telma;
//   telma.run({peer::accept(), peer::expect(peer::Message().i(-999)),
//              peer::send(peer::Message().i(-999))});
//   ... start the engine against telma.port() ...
//   EXPECT_EQ(telma.join(), std::vector<std::string>{});
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace peer {

using Bytes = std::vector<unsigned char>;

// The order in which the peer writes integers, doubles and lengths, seen from
// this machine.
enum class Order { native, reversed };

// The items of one message, encoded in a chosen order.
class Message {
 public:
  Message& i(int v);
  Message& d(double v);
  Message& s(std::string v);  // sent with its NUL
  Bytes encode(Order order) const;  // length field included
  int size() const;                 // length field included
  std::string describe() const;

 private:
  std::vector<std::variant<int, double, std::string>> items_;
};

// Reads the items of a received message (length field included) in order.
class Reader {
 public:
  Reader(const Bytes& message, Order order);
  int i();
  double d();
  std::string s();
  bool at_end() const { return pos_ >= bytes_.size(); }
  bool ok() const { return ok_; }  // no read ran past the end

 private:
  Bytes bytes_;
  Order order_;
  std::size_t pos_ = 4;
  bool ok_ = true;
};

// The byte-order mark in the given order, or with its integer's 16-bit halves
// exchanged / the bytes of each half exchanged.
Bytes mark(Order order);
Bytes mark_word_reversed();
Bytes mark_word_byte_reversed();
Bytes raw_int(std::int32_t v, Order order);

struct Step {
  enum Kind { kAccept, kMark, kSend, kSendRaw, kExpect, kExpectUntil, kPause, kClose } kind;
  Message message;
  Bytes raw;
  int value = 0;
};
Step accept(int timeout_ms = 10000);     // accept and send the mark in the peer's order
Step accept_only(int timeout_ms = 10000);  // accept without a mark
Step send_mark(Bytes mark);
Step send(Message m);
Step send_raw(Bytes bytes);
Step expect(Message m);                  // the next message, byte for byte
Step expect_until(int code);             // messages until one begins with code
Step pause(int ms);
Step close();

class TestPeer {
 public:
  explicit TestPeer(Order order = Order::native, int timeout_ms = 10000);
  ~TestPeer();
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  int port() const { return port_; }
  Order order() const { return order_; }

  // Direct use, from the test's own thread.
  bool accept(int timeout_ms = 10000);
  bool send_bytes(const Bytes& bytes);
  bool send_mark() { return send_bytes(mark(order_)); }
  bool send(const Message& m) { return send_bytes(m.encode(order_)); }
  // The next whole message (length field included); nothing on timeout,
  // closure or a bad length.
  std::optional<Bytes> receive(int timeout_ms = 10000);
  // Exactly n bytes, whatever they hold.
  std::optional<Bytes> receive_bytes(std::size_t n, int timeout_ms = 10000);
  // True when the engine has closed its end (read returns end of file).
  bool closed_by_engine(int timeout_ms = 10000);
  void close_connection();

  // Scripted use, on a thread of its own while the test drives the engine.
  void run(std::vector<Step> script);
  // Waits for the script's end (bounded: each step has its time-out) and
  // returns the failures; empty when the script ran as written.
  std::vector<std::string> join();
  // Messages the script received (valid after join).
  const std::vector<Bytes>& received() const { return received_; }

 private:
  bool read_exact(unsigned char* p, std::size_t n, int timeout_ms);
  void play(std::vector<Step> script);

  Order order_;
  int timeout_ms_;
  int listen_fd_ = -1;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::string> failures_;
  std::vector<Bytes> received_;
};

// A loopback port held by a bound socket that does not listen: a connection
// to it is refused at once, and no other test can take the port meanwhile.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Bytes of a message body as text for failure output.
std::string hex(const Bytes& bytes, std::size_t max = 48);

// A program run as a child process with its standard output and error in
// files; the wait is bounded and kills the child at its end. It runs in
// `cwd`, or in the folder of its output files when that is empty.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& cwd = "");
  ~ChildProcess();
  // Exit code, or -1 when the child did not end in time (then it is killed)
  // or ended by a signal (the signal number is in signal()).
  int wait(int timeout_ms = 30000);
  int signal() const { return signal_; }
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::string dir_;
  int signal_ = 0;
  bool done_ = false;
};

}  // namespace peer
