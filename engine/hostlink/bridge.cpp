/*
 * Carries typed values and texts between the engine and its links: one host link held in exTELMA,
 * and server and client links kept in two tables and looked up by id. A message is composed by put
 * calls and closed by a send; on the other side a receive must report a whole message before the
 * get calls take its items in order. The table routines share two helpers that run an operation on
 * every entry with the id, so entries with equal ids act together. The rest opens and accepts
 * links, waits on several at once, and ties child processes to server entries.
 */
#include "hostlink/bridge.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "base/text.h"
#include "hostlink/exchange.h"
#include "hostlink/process.h"

namespace {

// LNK links, filed by port; entries live until the process ends.
struct LinkEntry {
  int id;
  // The table owns the Exchange through a pointer, so the object itself stays in place when the
  // vector grows.
  std::unique_ptr<Exchange> link;
  std::vector<pid_t> processes = {};  // started by spawnprocess, not yet waited for
};
std::vector<LinkEntry> SEx;  // server table
std::vector<LinkEntry> CEx;  // client table
std::vector<pollfd> Waits;   // the sockets of one LNK wait, kept between waits

constexpr std::size_t kMaxText = kBridgeTextBuffer - 1;

// Cuts a text to what the work buffer holds (up to its first NUL).
std::string bounded(const std::string& text) {
  std::string s = text.substr(0, text.find('\0'));
  if (s.size() > kMaxText) {
    exchange_error("String of " + std::to_string(s.size()) + " characters cut to " +
                   std::to_string(kMaxText) + ".");
    s.resize(kMaxText);
  }
  return s;
}

void put_text(Exchange& link, const std::string& text) { link << bounded(text); }

// A length of 0 or less leaves the text unpadded. The received text passes through the same limit
// as a sent one.
void get_text(Exchange& link, int length, std::string& text) {
  std::string s;
  link >> s;
  s = bounded(s);
  text = length > 0 ? kv::pad(s, static_cast<std::size_t>(length)) : s;
}

template <class Op>
void each(std::vector<LinkEntry>& table, int id, Op op) {
  for (LinkEntry& e : table)
    if (e.id == id) op(*e.link);
}

// The operation runs on every matching entry without stopping at the first true, so a receive is
// tried on all of them and the last answer wins.
template <class Op>
bool each_result(std::vector<LinkEntry>& table, int id, Op op) {
  bool result = false;
  for (LinkEntry& e : table)
    if (e.id == id) result = op(*e.link);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Host link

void exputi(int value) {
  if (exTELMA) *exTELMA << value;
}
void exputr(double value) {
  if (exTELMA) *exTELMA << value;
}
void exputl(bool value) { exputi(value ? 1 : 0); }
void exputs(const std::string& text) {
  if (exTELMA) put_text(*exTELMA, text);
}
void exputg(double value) {
  char buf[kBridgeTextBuffer];
  // Four significant digits: 12345.6 travels as "1.235e+04".
  std::snprintf(buf, sizeof buf, "%.4g", value);
  exputs(buf);
}
void exsend() {
  if (exTELMA) exTELMA->SendMsg();
}
bool exrecv(bool wait) { return exTELMA && exTELMA->RecvMsg(wait); }
void exgeti(int& value) {
  value = 0;
  if (exTELMA) *exTELMA >> value;
}
void exgetr(double& value) {
  value = 0.0;
  if (exTELMA) *exTELMA >> value;
}
void exgets(int length, std::string& text) {
  if (exTELMA)
    get_text(*exTELMA, length, text);
  else
    text = kv::pad("", length > 0 ? static_cast<std::size_t>(length) : 0);
}
int exheld(int count, int bytes) { return exTELMA ? exTELMA->Held(count, bytes) : 0; }
bool exdataw() { return exTELMA && exTELMA->isDataWaiting(); }
int exleft() { return exTELMA ? exTELMA->Left() : 0; }
// A missing host link counts as failed, whereas exfailed1s and exfailed1c give false for an id
// that has no entry.
bool exfailed() { return !exTELMA || exTELMA->Failed(); }

// ---------------------------------------------------------------------------
// LNK server links

void exputi1s(int value, int port) {
  each(SEx, port, [&](Exchange& x) { x << value; });
}
void exputr1s(double value, int port) {
  each(SEx, port, [&](Exchange& x) { x << value; });
}
void exputs1s(const std::string& text, int port) {
  each(SEx, port, [&](Exchange& x) { put_text(x, text); });
}
void exsend1s(int port) {
  each(SEx, port, [](Exchange& x) { x.SendMsg(); });
}
bool exrecv1s(bool wait, int port) {
  return each_result(SEx, port, [&](Exchange& x) { return x.RecvMsg(wait); });
}
void exgeti1s(int& value, int port) {
  value = 0;
  each(SEx, port, [&](Exchange& x) { x >> value; });
}
void exgetr1s(double& value, int port) {
  value = 0.0;
  each(SEx, port, [&](Exchange& x) { x >> value; });
}
void exgets1s(int length, std::string& text, int port) {
  text = kv::pad("", length > 0 ? static_cast<std::size_t>(length) : 0);
  each(SEx, port, [&](Exchange& x) { get_text(x, length, text); });
}
int exheld1s(int count, int bytes, int port) {
  int held = 0;
  each(SEx, port, [&](Exchange& x) { held = x.Held(count, bytes); });
  return held;
}
bool exfailed1s(int port) {
  bool failed = false;
  // The results are or-ed, unlike in exrecv1s, so a failed entry is not hidden by a working one
  // filed after it.
  each(SEx, port, [&](Exchange& x) { failed = failed || x.Failed(); });
  return failed;
}

// ---------------------------------------------------------------------------
// LNK client links

void exputi1c(int value, int port) {
  each(CEx, port, [&](Exchange& x) { x << value; });
}
void exputr1c(double value, int port) {
  each(CEx, port, [&](Exchange& x) { x << value; });
}
void exputs1c(const std::string& text, int port) {
  each(CEx, port, [&](Exchange& x) { put_text(x, text); });
}
void exsend1c(int port) {
  each(CEx, port, [](Exchange& x) { x.SendMsg(); });
}
bool exrecv1c(bool wait, int port) {
  return each_result(CEx, port, [&](Exchange& x) { return x.RecvMsg(wait); });
}
void exgeti1c(int& value, int port) {
  value = 0;
  each(CEx, port, [&](Exchange& x) { x >> value; });
}
void exgetr1c(double& value, int port) {
  value = 0.0;
  each(CEx, port, [&](Exchange& x) { x >> value; });
}
void exgets1c(int length, std::string& text, int port) {
  text = kv::pad("", length > 0 ? static_cast<std::size_t>(length) : 0);
  each(CEx, port, [&](Exchange& x) { get_text(x, length, text); });
}
int exheld1c(int count, int bytes, int port) {
  int held = 0;
  each(CEx, port, [&](Exchange& x) { held = x.Held(count, bytes); });
  return held;
}
bool exfailed1c(int port) {
  bool failed = false;
  each(CEx, port, [&](Exchange& x) { failed = failed || x.Failed(); });
  return failed;
}

// ---------------------------------------------------------------------------
// Link creation

bool korvaserver(int& port, bool loopback) {
  auto link = std::make_unique<Exchange>();
  const int bound = link->Bind(static_cast<unsigned int>(port), loopback);
  // errno is saved here and put back below because filing the entry allocates memory and may
  // change it before the caller looks.
  const int e = errno;
  if (port == 0) port = bound;
  // The entry is filed even when the bind failed, under the requested port, or under -1 when any
  // free port was asked for.
  SEx.push_back(LinkEntry{port, std::move(link)});
  errno = e;
  return bound > 0;
}

void serverlisten(int backlog, int id) {
  each(SEx, id, [&](Exchange& x) { x.Listen(backlog); });
}

bool serveraccept(int id) {
  return each_result(SEx, id, [](Exchange& x) { return x.Accept(); });
}

bool korvaclient(const std::string& host, int port) {
  auto link = std::make_unique<Exchange>();
  // Unlike korvaserver, a failure files nothing: the new link is released on return.
  if (!link->Connect(host.c_str(), port)) return false;
  CEx.push_back(LinkEntry{port, std::move(link)});
  return true;
}

bool exkey1c(int port) {
  // Only the first entry with this id is waited for, not all of them as in the other client
  // routines.
  for (LinkEntry& e : CEx)
    if (e.id == port) return e.link->WaitKey();
  return false;
}

LinkRef exwait1_any(bool (*pick)(bool server, int id, const void* ctx), const void* ctx) {
  // Each round first tries every chosen link without blocking and polls only when none has a whole
  // message. A wake-up that brings just part of a message therefore leads to another round.
  // Servers are tried before clients, each in filing order, so the earliest ready link is the one
  // reported.
  std::vector<pollfd>& fds = Waits;
  for (;;) {
    fds.clear();
    bool any = false;
    for (int t = 0; t < 2; ++t) {
      const bool server = t == 0;
      for (LinkEntry& e : server ? SEx : CEx) {
        if (!pick(server, e.id, ctx)) continue;
        any = true;
        Exchange& x = *e.link;
        if (x.Failed() || !x.Connected()) return LinkRef{server, e.id, true};
        if (x.RecvMsg(false)) return LinkRef{server, e.id, false};
        // The receive attempt can itself find the link broken, so the state is checked again
        // before its socket joins the poll set.
        if (x.Failed()) return LinkRef{server, e.id, true};
        fds.push_back(pollfd{x.Handle(), POLLIN, 0});
      }
    }
    // Polling an empty set without a time limit would block forever.
    if (!any) return LinkRef{false, 0, true};
    // About to block: let the peer and the user see everything so far.
    std::fflush(stdout);
    std::cout.flush();
    // An interrupted poll is no failure; the loop simply tries the links again.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
      exchange_error("Unexpected error at transport mechanism.");
      return LinkRef{false, 0, true};
    }
  }
}

// ---------------------------------------------------------------------------
// Per-link processes

namespace {

// The application path and the command line hold at most 259 characters
// each (before their NUL); a longer one is refused, as cutting it would
// start some other program or pass other arguments.
constexpr std::size_t kMaxProcessText = 259;

}  // namespace

int spawnprocess(const std::string& application, const std::string& command_line, int id) {
  const std::string path = application.substr(0, application.find('\0'));
  const std::string line = command_line.substr(0, command_line.find('\0'));
  for (LinkEntry& e : SEx) {
    if (e.id != id) continue;
    int error = 0;
    pid_t pid = 0;
    if (path.size() > kMaxProcessText) {
      error = ENAMETOOLONG;
    } else if (line.size() > kMaxProcessText) {
      error = E2BIG;
    } else {
      std::vector<std::string> words = command_line_words(line);
      if (words.empty()) words.push_back(path);
      error = start_process(path, words, pid);
    }
    if (error != 0) {
      std::cout << "CreateProcess failed (" << error << ").\n" << std::flush;
      // Entries with this id that were served earlier keep their processes, and closeprocess still
      // waits for them; later entries get none.
      return 0;
    }
    e.processes.push_back(pid);
  }
  return 1;
}

void closeprocess(int id) {
  for (LinkEntry& e : SEx) {
    if (e.id != id) continue;
    // One reaped elsewhere is simply gone.
    for (const pid_t pid : e.processes) wait_process(pid);
    // Forgetting the numbers keeps a second call from waiting on a process number the system may
    // have given to another process.
    e.processes.clear();
  }
}

int extract(int word, int position, int length) {
  const int shifted = word >> (position & 31);
  if (length <= 0) return 0;
  // Shifting 1u by 32 would be undefined, so a full-width request returns the shifted word itself.
  // Example: word 180, position 2, length 3 gives 180 >> 2 = 45, and 45 & 7 = 5.
  if (length >= 32) return shifted;
  return static_cast<int>(static_cast<unsigned>(shifted) & ((1u << length) - 1u));
}

// ---------------------------------------------------------------------------
// The entry point's link

bool host_link_connect(const std::string& host, unsigned short port) {
  delete exTELMA;
  exTELMA = new Exchange;
  if (exTELMA->Connect(host.c_str(), port)) return true;
  // Releasing the link may change errno, so the reason for the failed connection is kept across
  // it.
  const int e = errno;
  delete exTELMA;
  // A null exTELMA is what sends catalog messages to the console instead of the link.
  exTELMA = nullptr;
  errno = e;
  return false;
}

void host_link_finish() {
  if (!exTELMA) return;
  if (exTELMA->Failed()) {
    // Already reported: no handshake on a link that is gone.
    delete exTELMA;
    exTELMA = nullptr;
    return;
  }
  *exTELMA << -999;
  exTELMA->SendMsg();
  // Other messages before the echo are read and dropped; a failed or closed
  // link ends the wait at once.
  while (exTELMA->RecvMsg(true)) {
    // The code starts at 0, so a message that yields no number cannot be taken for the echo.
    int code = 0;
    *exTELMA >> code;
    if (code == -999) break;
  }
  delete exTELMA;
  exTELMA = nullptr;
}
