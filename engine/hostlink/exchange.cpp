/*
 * Carries binary messages over one TCP connection, each led by a 4-byte length that counts itself.
 * One side calls Bind, Listen and Accept and sends a 12-byte mark in its own byte order; the other
 * calls Connect, reads the mark and from then on does the byte swapping for both. Values are
 * composed into sendBuf with << and leave with SendMsg; RecvMsg gathers a whole message in
 * recvBuf, which >> takes apart. A transport failure goes through Fail, which closes the socket
 * and leaves the link failed until Init or Bind clears the flag.
 */
#include "hostlink/exchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <random>

void exchange_error(const std::string& text) {
  // One line per report, so that consecutive reports stay readable.
  std::cerr << "Exchange Error: " << text << '\n' << std::flush;
}

namespace {

// This and the next two functions give the orders KeyTest tells apart. 0x11223344 becomes
// 0x44332211 here, 0x33441122 with the halves exchanged and 0x22114433 with the bytes of each half
// reversed. Only the first can be undone by the swapping in Insert and Extract.
std::uint32_t reversed_bytes(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
std::uint32_t exchanged_halves(std::uint32_t v) { return (v >> 16) | (v << 16); }
std::uint32_t reversed_half_bytes(std::uint32_t v) {
  return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
}

// A program started by this process must not inherit the socket: its copy would keep the
// connection open after CloseSocket.
void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

// Sends small messages at once instead of holding them back until earlier data is acknowledged.
void set_nodelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A blocking connect interrupted by a signal goes on in the background:
// wait for it to finish and take its result.
bool connect_socket(int fd, const sockaddr_in& addr) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINTR) return false;
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    // A writable socket only means that the attempt is over; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
    if (err == 0) return true;
    // Connect reports from errno, so the result is put where a direct failure of connect would
    // have left it.
    errno = err;
    return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffer

void Exchange::Buffer::CheckSize(int n) {
  // Makes room for n bytes from iPos on, with 16 spare: at iPos 4, 8 more bytes in a buffer of 10
  // resize it to 28. Growing may move the data, so pointers into pData must be taken afterwards,
  // as Insert does.
  if (iPos + n > iSize()) pData.resize(static_cast<std::size_t>(iPos) + n + 16);
}

void Exchange::Buffer::Insert(const void* src, int n, bool reverse) {
  CheckSize(n);
  const auto* s = static_cast<const unsigned char*>(src);
  unsigned char* d = pData.data() + iPos;
  for (int i = 0; i < n; ++i) d[i] = reverse ? s[n - 1 - i] : s[i];
  iPos += n;
}

// Checks no limits itself: the caller makes sure that n bytes were received, through TakeItem or
// by having waited for a fixed count.
void Exchange::Buffer::Extract(void* dst, int n, bool reverse) {
  auto* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = pData.data() + iPos;
  for (int i = 0; i < n; ++i) d[reverse ? n - 1 - i : i] = s[i];
  iPos += n;
}

// ---------------------------------------------------------------------------
// Life cycle

Exchange::Exchange() {
  ++iCount;
  sendBuf.iPos = 4;  // room for the length of the first message
}

Exchange::~Exchange() {
  CloseSocket();
  --iCount;
}

void Exchange::CloseSocket() {
  if (sock != -1) {
    ::close(sock);
    sock = -1;
  }
}

void Exchange::throwError(const std::string& text) const { exchange_error(text); }

// Reports only the first failure of a link. With iEnd at 0 every later >> finds no message and
// yields 0 or an empty text, so callers may finish their extraction before they test the link.
void Exchange::Fail(const std::string& text) {
  if (!bFailed) throwError(text);
  bFailed = true;
  iEnd = 0;
  iGot = 0;
  CloseSocket();
}

// Resets a fresh connection. The flags are cleared before the key step because SendKey can fail at
// once, and its bFailed must survive.
void Exchange::Init(bool send) {
  sendBuf.iPos = 4;
  iEnd = 0;
  bOverrun = false;
  bFailed = false;
  if (send)
    SendKey();
  else
    RecvKey();
}

// The accepting side never swaps, so it counts as keyed without an answer and next expects a
// 4-byte length field.
void Exchange::SendKey() {
  bSwap = false;
  bKeyed = true;
  iGot = 0;
  iWant = 4;
  unsigned char mark[12];
  std::memcpy(mark, &int_key_abcd, 4);
  std::memcpy(mark + 4, &dbl_key, 8);
  SendAll(mark, 12);
}

// Reads nothing yet; the 12 bytes of the mark are collected by whichever of RecvMsg and WaitKey
// runs first.
void Exchange::RecvKey() {
  bSwap = false;
  bKeyed = false;
  iGot = 0;
  iWant = 12;
}

void Exchange::KeyTest() {
  recvBuf.iPos = 0;
  std::int32_t key = 0;
  // Taken unswapped, so that the sender's byte order shows in the value.
  recvBuf.Extract(&key, 4, false);
  const auto k = static_cast<std::uint32_t>(key);
  const auto want = static_cast<std::uint32_t>(int_key_abcd);
  if (k == want) {
    bSwap = false;
  } else if (k == reversed_bytes(want)) {
    bSwap = true;
  } else {
    if (k == exchanged_halves(want))
      Fail("Word reversal not supported");
    else if (k == reversed_half_bytes(want))
      Fail("Word-byte reversal not supported");
    else
      Fail("Bad key value received.");
    return;
  }
  bKeyed = true;
  // Read with the swap just chosen, which tests the number format alone. The negated comparison
  // below also rejects a NaN.
  double d = 0.0;
  recvBuf.Extract(&d, 8, bSwap);
  // Doubles in another format cannot be read: the link is of no use.
  if (!(std::fabs(d - dbl_key) <= 1e-11)) {
    bKeyed = false;
    Fail("Bad floating point format");
  }
}

// ---------------------------------------------------------------------------
// Composition and extraction

Exchange& Exchange::operator<<(int value) {
  std::int32_t v = value;
  sendBuf.Insert(&v, 4, bSwap);
  return *this;
}

Exchange& Exchange::operator<<(double value) {
  sendBuf.Insert(&value, 8, bSwap);
  return *this;
}

Exchange& Exchange::operator<<(const char* text) {
  // The closing NUL travels with the text and marks its end for the reader: "abc" takes 4 bytes.
  // Text is never swapped.
  sendBuf.Insert(text, static_cast<int>(std::strlen(text)) + 1, false);
  return *this;
}

Exchange& Exchange::operator<<(const std::string& text) {
  return *this << text.c_str();  // a string item ends at its first NUL
}

// Every >> asks here first. After one refusal iPos stands at iEnd, so all later items of the
// message are refused too, even ones that would have fitted; bOverrun limits this to one report
// per message.
bool Exchange::TakeItem(int n) {
  if (iEnd > 0 && recvBuf.iPos + n <= iEnd) return true;
  if (!bOverrun) throwError("Read past the end of the message.");
  bOverrun = true;
  recvBuf.iPos = iEnd;  // the rest of the message is dropped
  return false;
}

Exchange& Exchange::operator>>(int& value) {
  std::int32_t v = 0;
  if (TakeItem(4)) recvBuf.Extract(&v, 4, bSwap);
  value = v;
  return *this;
}

Exchange& Exchange::operator>>(double& value) {
  double v = 0.0;
  if (TakeItem(8)) recvBuf.Extract(&v, 8, bSwap);
  value = v;
  return *this;
}

Exchange& Exchange::operator>>(std::string& text) {
  text.clear();
  if (!TakeItem(1)) return *this;
  const unsigned char* start = recvBuf.pData.data() + recvBuf.iPos;
  const int left = iEnd - recvBuf.iPos;
  const void* nul = std::memchr(start, 0, static_cast<std::size_t>(left));
  if (nul == nullptr) {
    // Unterminated: keep what the message holds and drop the rest.
    text.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(left));
    recvBuf.iPos = iEnd;
    // Called for its report only: iPos is at iEnd, so it must refuse and flag the overrun.
    TakeItem(1);
    return *this;
  }
  const auto n = static_cast<const unsigned char*>(nul) - start;
  text.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(n));
  recvBuf.iPos += static_cast<int>(n) + 1;
  return *this;
}

// Limits an item count to what the message can still hold, before a caller loops or allocates by
// it. With 20 bytes left and 8 per item, a count of 5 gives 2 and a report; a negative count gives
// 0.
int Exchange::Held(int count, int bytes) {
  const int held = bytes > 0 ? Left() / bytes : 0;
  if (count <= held) return std::max(count, 0);
  if (!bOverrun)
    throwError("Count of " + std::to_string(count) + " items beyond the end of the message; " +
               std::to_string(held) + " taken.");
  bOverrun = true;
  return held;
}

// ---------------------------------------------------------------------------
// Sending and receiving

bool Exchange::SendAll(const unsigned char* data, int n) {
  int sent = 0;
  while (sent < n) {
    // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into EPIPE; otherwise SIGPIPE would end the process.
    ssize_t r = ::send(sock, data + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      Fail("Unexpected closure of transport mechanism.");
      return false;
    }
    if (r < 0) {
      Fail("Unexpected error at transport mechanism.");
      return false;
    }
    if (r == 0) {
      Fail("Unexpected closure of transport mechanism.");
      return false;
    }
    sent += static_cast<int>(r);
  }
  return true;
}

void Exchange::SendMsg() {
  // iPos started at 4, so the length includes its own field: a message of one integer has length
  // 8.
  const int length = sendBuf.iPos;
  sendBuf.iPos = 0;
  sendBuf.Insert(&length, 4, bSwap);  // leaves iPos at 4 for the next message
  // Tested only after the buffer was rewound, so messages composed on a dead link are dropped
  // instead of piling up.
  if (bFailed || sock == -1) return;  // already reported, or never connected
  if (length > kMaxMessage) {
    throwError("Message of " + std::to_string(length) + " bytes is too long; not sent.");
    return;
  }
  SendAll(sendBuf.pData.data(), length);
}

bool Exchange::Readable(int timeout_ms, bool& error) {
  error = false;
  if (sock == -1) return false;
  pollfd p{sock, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  if (r < 0) {
    // An interrupted poll is no error but also returns false; a caller that means to block has to
    // ask again, as WaitKey does.
    error = errno != EINTR;
    return false;
  }
  return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Returns true only with a complete message. Without wait it may stop halfway: iGot and iWant keep
// the progress and the next call goes on from there.
bool Exchange::RecvMsg(bool wait) {
  if (bFailed || sock == -1) return false;
  if (wait && DataWaiting() == 0) {
    // About to block: let the peer and the user see everything so far.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
  }
  for (;;) {
    if (!wait) {
      // Readable means a receive does not block: bytes, or the peer's closure.
      bool error = false;
      if (!Readable(0, error)) {
        if (error) std::cout << "Socket Select Error" << std::endl;
        return false;
      }
    }
    iEnd = 0;  // the previous message is overwritten from here on
    // Asks for no more than the current part lacks, so bytes of the following message stay in the
    // socket.
    ssize_t n = ::recv(sock, recvBuf.pData.data() + iGot, static_cast<std::size_t>(iWant - iGot), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(errno == ECONNRESET ? "Unexpected closure of transport mechanism."
                               : "Unexpected error at transport mechanism.");
      return false;
    }
    if (n == 0) {
      Fail("Unexpected closure of transport mechanism.");
      return false;
    }
    iGot += static_cast<int>(n);
    if (iGot < iWant) continue;

    // iWant also tells the phase: 4 on a keyed link is a length field, another value a body;
    // without a key it is the mark.
    if (bKeyed && iWant == 4) {
      // A length field: the body follows its 4 bytes.
      recvBuf.iPos = 0;
      std::int32_t length = 0;
      recvBuf.Extract(&length, 4, bSwap);
      // Checked before the buffer grows, so a corrupt length cannot cause a huge allocation.
      if (length < kMinMessage || length > kMaxMessage) {
        Fail("Bad message length " + std::to_string(length) + " received.");
        return false;
      }
      iWant = length;
      // Extract left iPos at 4, equal to iGot, so this makes room for exactly the whole message.
      // For a length of 12, 8 more bytes are awaited behind the length field.
      recvBuf.CheckSize(iWant - iGot);
      continue;
    }
    if (bKeyed) {
      iEnd = iWant;
      // Extraction starts behind the length field.
      recvBuf.iPos = 4;
      bOverrun = false;
      iGot = 0;
      iWant = 4;
      return true;
    }
    // The mark is complete. The loop then goes on to the first message, so one call can take in
    // both.
    KeyTest();
    if (bFailed) return false;
    iGot = 0;
    iWant = 4;
  }
}

int Exchange::DataWaiting() const {
  int n = 0;
  if (::ioctl(sock, FIONREAD, &n) != 0) {
    throwError("Unable to check read buffer.");
    return -1;
  }
  return n;
}

// True may also mean a closed peer or part of a message, so RecvMsg can still return false
// afterwards.
bool Exchange::isDataWaiting() {
  if (bFailed || sock == -1) return false;
  bool error = false;
  bool readable = Readable(0, error);
  if (error) std::cout << "Socket Select Error" << std::endl;
  return readable;
}

// ---------------------------------------------------------------------------
// Connection set-up

bool Exchange::Connect(const char* host, int port) {
  CloseSocket();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
    std::cerr << "Exchange::Connect: Cannot resolve address '" << host << "'\n" << std::flush;
    // getaddrinfo reports through its return value; errno is set so that a caller finds a reason
    // there for every failure.
    errno = EHOSTUNREACH;
    return false;
  }
  sockaddr_in addr{};
  std::memcpy(&addr, found->ai_addr, sizeof addr);
  ::freeaddrinfo(found);
  addr.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));

  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    const int e = errno;
    std::cout << "socket function failed with error: " << e << std::endl;
    errno = e;
    return false;
  }
  set_cloexec(s);
  set_nodelay(s);
  if (!connect_socket(s, addr)) {
    // Saved first, because the output and close below may change errno.
    const int e = errno;
    std::cout << "connect function failed with error: " << e << "\n";
    if (e == ETIMEDOUT) std::cout << "Exchange::Connect:Connection Timed Out: " << e << "\n";
    if (e == ECONNREFUSED) std::cout << "Exchange::Connect:Connection Refused: " << e << "\n";
    std::cout.flush();
    ::close(s);
    errno = e;
    return false;
  }
  sock = s;
  // The mark is still to come: success here means connected, not yet keyed.
  Init(false);
  return true;
}

// Returns the bound port, or -1 with errno set. Port 0 lets the system choose a free one, which
// getsockname then tells.
int Exchange::Bind(unsigned int port, bool loopback) {
  if (port > 0xFFFF) {
    errno = EINVAL;
    return -1;
  }
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  set_cloexec(s);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // restart on a port in TIME_WAIT
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int e = errno;
    ::close(s);
    errno = e;
    return -1;
  }
  const int bound = ntohs(addr.sin_port);
  if (bound == 0) {
    const int e = errno;
    ::close(s);
    std::cerr << "ExchangeBind: " << std::strerror(e) << '\n' << std::flush;
    return 0;
  }
  // The old socket is given up only now, so a failed bind leaves an existing link as it was.
  CloseSocket();
  sock = s;
  bFailed = false;
  return bound;
}

bool Exchange::Listen(int backlog) { return sock != -1 && ::listen(sock, backlog) == 0; }

bool Exchange::Accept() {
  // A short wait of random length, so that a caller polling several links
  // does not keep them in step.
  static std::minstd_rand draw(static_cast<unsigned>(std::time(nullptr)));
  // Gives 10 to 999 ms: a draw of 1000 leaves 10 after the modulo and waits 20 ms.
  const int wait_ms = static_cast<int>(draw() % 990) + 10;
  if (sock == -1) {
    std::cout << "Socket Select Error" << std::endl;
    ::poll(nullptr, 0, wait_ms);  // no busy loop for a caller that retries
    return false;
  }
  pollfd p{sock, POLLIN, 0};
  int r = ::poll(&p, 1, wait_ms);
  if (r < 0 && errno != EINTR) {
    std::cout << "Socket Select Error" << std::endl;
    return false;
  }
  // No peer within the wait, or a signal: no error, the caller simply tries again.
  if (r <= 0) return false;
  int c = ::accept(sock, nullptr, nullptr);
  if (c < 0) return false;
  set_cloexec(c);
  set_nodelay(c);
  CloseSocket();  // one peer per link: stop listening
  sock = c;
  // Needs sock to be the new connection already, since it sends the mark at once.
  Init(true);
  // Accepted even when the mark cannot go out (a peer reset at once): the
  // link is then failed, and its caller ends through it at the first
  // exchange instead of accepting again on a socket that no longer listens.
  return true;
}

// Blocks without time limit until the mark has been read and tested. The connecting side needs
// this before it composes its first message: until then bSwap is false and values would go into
// sendBuf unswapped. It shares iGot with RecvMsg, so a partly read mark is continued.
bool Exchange::WaitKey() {
  while (!bKeyed) {
    if (bFailed || sock == -1) return false;
    bool error = false;
    if (!Readable(-1, error)) {
      if (error) {
        Fail("Unexpected error at transport mechanism.");
        return false;
      }
      continue;  // interrupted
    }
    ssize_t n = ::recv(sock, recvBuf.pData.data() + iGot, static_cast<std::size_t>(iWant - iGot), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // n is tested first because errno says nothing when the peer closed in good order.
      Fail(n == 0 || errno == ECONNRESET ? "Unexpected closure of transport mechanism."
                                         : "Unexpected error at transport mechanism.");
      return false;
    }
    iGot += static_cast<int>(n);
    if (iGot < iWant) continue;
    KeyTest();
    if (bFailed) return false;
    iGot = 0;
    iWant = 4;
  }
  return true;
}
