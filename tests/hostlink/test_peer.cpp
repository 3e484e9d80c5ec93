#include "hostlink/test_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostlink/exchange.h"

namespace peer {

namespace {

void put(Bytes& out, const void* p, std::size_t n, bool reverse) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t k = 0; k < n; ++k) out.push_back(reverse ? b[n - 1 - k] : b[k]);
}

void get(void* p, const unsigned char* from, std::size_t n, bool reverse) {
  auto* b = static_cast<unsigned char*>(p);
  for (std::size_t k = 0; k < n; ++k) b[reverse ? n - 1 - k : k] = from[k];
}

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// ---------------------------------------------------------------------------
// Messages

Message& Message::i(int v) {
  items_.emplace_back(v);
  return *this;
}
Message& Message::d(double v) {
  items_.emplace_back(v);
  return *this;
}
Message& Message::s(std::string v) {
  items_.emplace_back(std::move(v));
  return *this;
}

Bytes Message::encode(Order order) const {
  const bool rev = order == Order::reversed;
  Bytes out;
  std::int32_t length = size();
  put(out, &length, 4, rev);
  for (const auto& item : items_) {
    if (auto* v = std::get_if<int>(&item)) {
      std::int32_t x = *v;
      put(out, &x, 4, rev);
    } else if (auto* d = std::get_if<double>(&item)) {
      put(out, d, 8, rev);
    } else {
      const auto& s = std::get<std::string>(item);
      put(out, s.c_str(), s.size() + 1, false);
    }
  }
  return out;
}

int Message::size() const {
  std::size_t n = 4;
  for (const auto& item : items_) {
    if (std::holds_alternative<int>(item))
      n += 4;
    else if (std::holds_alternative<double>(item))
      n += 8;
    else
      n += std::get<std::string>(item).size() + 1;
  }
  return static_cast<int>(n);
}

std::string Message::describe() const {
  std::ostringstream os;
  os << "[";
  const char* sep = "";
  for (const auto& item : items_) {
    os << sep;
    sep = ", ";
    if (auto* v = std::get_if<int>(&item))
      os << *v;
    else if (auto* d = std::get_if<double>(&item))
      os << *d;
    else
      os << '"' << std::get<std::string>(item).substr(0, 40) << '"';
  }
  os << "]";
  return os.str();
}

Reader::Reader(const Bytes& message, Order order) : bytes_(message), order_(order) {}

int Reader::i() {
  std::int32_t v = 0;
  if (pos_ + 4 > bytes_.size()) return ok_ = false, 0;
  get(&v, bytes_.data() + pos_, 4, order_ == Order::reversed);
  pos_ += 4;
  return v;
}

double Reader::d() {
  double v = 0.0;
  if (pos_ + 8 > bytes_.size()) return ok_ = false, 0.0;
  get(&v, bytes_.data() + pos_, 8, order_ == Order::reversed);
  pos_ += 8;
  return v;
}

std::string Reader::s() {
  std::string out;
  while (pos_ < bytes_.size() && bytes_[pos_] != 0) out.push_back(static_cast<char>(bytes_[pos_++]));
  if (pos_ >= bytes_.size()) return ok_ = false, out;
  ++pos_;
  return out;
}

Bytes raw_int(std::int32_t v, Order order) {
  Bytes out;
  put(out, &v, 4, order == Order::reversed);
  return out;
}

Bytes mark(Order order) {
  Bytes out = raw_int(int_key_abcd, order);
  put(out, &dbl_key, 8, order == Order::reversed);
  return out;
}

Bytes mark_word_reversed() {
  Bytes out = mark(Order::native);
  std::swap(out[0], out[2]);
  std::swap(out[1], out[3]);
  return out;
}

Bytes mark_word_byte_reversed() {
  Bytes out = mark(Order::native);
  std::swap(out[0], out[1]);
  std::swap(out[2], out[3]);
  return out;
}

std::string hex(const Bytes& bytes, std::size_t max) {
  std::ostringstream os;
  static const char* digits = "0123456789abcdef";
  for (std::size_t k = 0; k < bytes.size() && k < max; ++k)
    os << digits[bytes[k] >> 4] << digits[bytes[k] & 15] << ' ';
  if (bytes.size() > max) os << "... (" << bytes.size() << " bytes)";
  return os.str();
}

// ---------------------------------------------------------------------------
// Script steps

Step accept(int timeout_ms) { return Step{Step::kAccept, {}, {}, timeout_ms}; }
Step accept_only(int timeout_ms) { return Step{Step::kAccept, {}, {}, -timeout_ms}; }
Step send_mark(Bytes mark) { return Step{Step::kMark, {}, std::move(mark), 0}; }
Step send(Message m) { return Step{Step::kSend, std::move(m), {}, 0}; }
Step send_raw(Bytes bytes) { return Step{Step::kSendRaw, {}, std::move(bytes), 0}; }
Step expect(Message m) { return Step{Step::kExpect, std::move(m), {}, 0}; }
Step expect_until(int code) { return Step{Step::kExpectUntil, {}, {}, code}; }
Step pause(int ms) { return Step{Step::kPause, {}, {}, ms}; }
Step close() { return Step{Step::kClose, {}, {}, 0}; }

// ---------------------------------------------------------------------------
// The peer

TestPeer::TestPeer(Order order, int timeout_ms) : order_(order), timeout_ms_(timeout_ms) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  ::fcntl(listen_fd_, F_SETFD, FD_CLOEXEC);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 4) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    failures_.push_back(std::string("peer cannot listen: ") + std::strerror(errno));
    return;
  }
  port_ = ntohs(addr.sin_port);
}

TestPeer::~TestPeer() {
  if (thread_.joinable()) thread_.join();
  close_connection();
  if (listen_fd_ != -1) ::close(listen_fd_);
}

bool TestPeer::accept(int timeout_ms) {
  pollfd p{listen_fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  fd_ = ::accept(listen_fd_, nullptr, nullptr);
  if (fd_ != -1) ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  return fd_ != -1;
}

bool TestPeer::send_bytes(const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t r = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    sent += static_cast<std::size_t>(r);
  }
  return true;
}

bool TestPeer::read_exact(unsigned char* p, std::size_t n, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::size_t got = 0;
  while (got < n) {
    pollfd q{fd_, POLLIN, 0};
    int r = ::poll(&q, 1, remaining_ms(end));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t k = ::recv(fd_, p + got, n - got, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    got += static_cast<std::size_t>(k);
  }
  return true;
}

std::optional<Bytes> TestPeer::receive(int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  Bytes msg(4);
  if (!read_exact(msg.data(), 4, timeout_ms)) return std::nullopt;
  std::int32_t length = 0;
  get(&length, msg.data(), 4, order_ == Order::reversed);
  if (length < 4 || length > Exchange::kMaxMessage) return std::nullopt;
  msg.resize(static_cast<std::size_t>(length));
  if (!read_exact(msg.data() + 4, msg.size() - 4, remaining_ms(end))) return std::nullopt;
  return msg;
}

std::optional<Bytes> TestPeer::receive_bytes(std::size_t n, int timeout_ms) {
  Bytes out(n);
  if (!read_exact(out.data(), n, timeout_ms)) return std::nullopt;
  return out;
}

bool TestPeer::closed_by_engine(int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  unsigned char sink[256];
  for (;;) {
    pollfd q{fd_, POLLIN, 0};
    int r = ::poll(&q, 1, remaining_ms(end));
    if (r <= 0) return false;
    ssize_t k = ::recv(fd_, sink, sizeof sink, 0);
    if (k == 0) return true;
    if (k < 0) return errno == ECONNRESET;
  }
}

void TestPeer::close_connection() {
  if (fd_ != -1) ::close(fd_);
  fd_ = -1;
}

void TestPeer::run(std::vector<Step> script) {
  thread_ = std::thread([this, s = std::move(script)]() mutable { play(std::move(s)); });
}

std::vector<std::string> TestPeer::join() {
  if (thread_.joinable()) thread_.join();
  return failures_;
}

void TestPeer::play(std::vector<Step> script) {
  int n = 0;
  for (const Step& step : script) {
    ++n;
    const std::string at = "step " + std::to_string(n) + ": ";
    bool ok = true;
    switch (step.kind) {
      case Step::kAccept:
        ok = accept(step.value < 0 ? -step.value : step.value);
        if (!ok) {
          failures_.push_back(at + "no connection");
          break;
        }
        if (step.value > 0) ok = send_mark();
        if (!ok) failures_.push_back(at + "mark not sent");
        break;
      case Step::kMark:
      case Step::kSendRaw:
        ok = send_bytes(step.raw);
        if (!ok) failures_.push_back(at + "send failed");
        break;
      case Step::kSend:
        ok = send(step.message);
        if (!ok) failures_.push_back(at + "send of " + step.message.describe() + " failed");
        break;
      case Step::kExpect: {
        auto got = receive(timeout_ms_);
        if (!got) {
          failures_.push_back(at + "expected " + step.message.describe() + ", got nothing");
          ok = false;
          break;
        }
        received_.push_back(*got);
        const Bytes want = step.message.encode(order_);
        if (*got != want) {
          failures_.push_back(at + "expected " + step.message.describe() + " = " + hex(want) +
                              ", got " + hex(*got));
        }
        break;
      }
      case Step::kExpectUntil:
        for (;;) {
          auto got = receive(timeout_ms_);
          if (!got) {
            failures_.push_back(at + "no message beginning with " + std::to_string(step.value));
            ok = false;
            break;
          }
          received_.push_back(*got);
          if (Reader(*got, order_).i() == step.value) break;
        }
        break;
      case Step::kPause:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.value));
        break;
      case Step::kClose:
        close_connection();
        break;
    }
    if (!ok) break;
  }
  // The script's end closes the connection, so an engine still waiting
  // sees the closure instead of hanging.
  close_connection();
}

ClosedPort::ClosedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port_ = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() {
  if (fd_ != -1) ::close(fd_);
}

// ---------------------------------------------------------------------------
// Child processes

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd) {
  char tmpl[] = "/tmp/korva_child_XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string where = cwd.empty() ? dir_ : cwd;
  pid_ = ::fork();
  if (pid_ == 0) {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (::chdir(where.c_str()) != 0) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !done_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

int ChildProcess::wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (r < 0) return -1;
    if (Clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      done_ = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  done_ = true;
  if (WIFSIGNALED(status)) {
    signal_ = WTERMSIG(status);
    return -1;
  }
  return WEXITSTATUS(status);
}

namespace {
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}
}  // namespace

std::string ChildProcess::out() const { return slurp(dir_ + "/stdout"); }
std::string ChildProcess::err() const { return slurp(dir_ + "/stderr"); }

}  // namespace peer
