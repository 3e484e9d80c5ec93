// engine/hostlink/bridge.h: the engine-callable bridge to the host link and
// the LNK links. Every ex routine composes or reads one link message at a time.
#pragma once

#include <string>

class Exchange;

// The link to TELMA, owned by the entry point (host_link_connect and
// host_link_finish); null on a console run. The message catalog composes on
// it directly; everything else goes through the routines below.
inline Exchange* exTELMA = nullptr;

// Strings pass a work buffer of this many bytes: at most 511 characters
// travel; longer texts are cut (and reported).
inline constexpr int kBridgeTextBuffer = 512;

// Host link. With no link these compose nothing, send nothing and deliver
// nothing (reads give 0 or blanks).
void exputi(int value);
void exputr(double value);
void exputl(bool value);                   // as the integer 1 or 0
void exputs(const std::string& text);      // up to its first NUL
void exputg(double value);                 // as text, "%.4g"
void exsend();
bool exrecv(bool wait);                    // true: a whole message is ready
void exgeti(int& value);
void exgetr(double& value);
void exgets(int length, std::string& text);  // blank-padded (or cut) to length
// A count read from the message, limited to the items of `bytes` each that
// the rest of it holds (0 when negative); a larger count is reported once.
int exheld(int count, int bytes);
bool exdataw();                            // the host link is readable now
int exleft();                              // bytes of the received message not read yet
bool exfailed();                           // no link, or it failed or was closed

// LNK links: the same operations on every server (1s) or client (1c) table
// entry whose id is `port`. With no such entry they do nothing; those with a
// result return false (for several entries: the result of the last one).
void exputi1s(int value, int port);
void exputr1s(double value, int port);
void exputs1s(const std::string& text, int port);
void exsend1s(int port);
bool exrecv1s(bool wait, int port);
void exgeti1s(int& value, int port);
void exgetr1s(double& value, int port);
void exgets1s(int length, std::string& text, int port);
int exheld1s(int count, int bytes, int port);
bool exfailed1s(int port);                 // true when any such entry failed

void exputi1c(int value, int port);
void exputr1c(double value, int port);
void exputs1c(const std::string& text, int port);
void exsend1c(int port);
bool exrecv1c(bool wait, int port);
void exgeti1c(int& value, int port);
void exgetr1c(double& value, int port);
void exgets1c(int length, std::string& text, int port);
int exheld1c(int count, int bytes, int port);
bool exfailed1c(int port);

// Appends a server entry bound to `port` (on the loopback address only, or
// on all interfaces). Port 0 binds any free port and writes it back (-1 when
// the bind failed); the entry is filed under it. False, with errno set, when
// the bind failed: the entry then has no socket.
bool korvaserver(int& port, bool loopback = false);
void serverlisten(int backlog, int id);
// True once a client is accepted: it has the mark, or its link failed when
// the mark could not be sent (the caller then ends through the failed link).
bool serveraccept(int id);
// Connects a new client link; on success files it under `port`.
bool korvaclient(const std::string& host, int port);
// Blocks until the client link `port` holds the server's byte-order mark, so
// that what it sends goes out in the server's order; false when it failed.
bool exkey1c(int port);

// One LNK link of the wait below: its table and id.
struct LinkRef {
  bool server = false;
  int id = 0;
  bool failed = false;  // failed or closed (or no such entry): no message
};
// Blocks, without spinning, until one of the LNK links chosen by `pick`
// (table, id) has a whole message ready or has failed, and says which; the
// message is then read with exgeti1s/1c and the like, without another
// exrecv. Choosing no link at all gives a failed LinkRef with id 0.
template <class Pick>
LinkRef exwait1(Pick pick);
LinkRef exwait1_any(bool (*pick)(bool server, int id, const void* ctx), const void* ctx);
template <class Pick>
LinkRef exwait1(Pick pick) {
  return exwait1_any(
      [](bool server, int id, const void* ctx) { return (*static_cast<const Pick*>(ctx))(server, id); },
      &pick);
}

// Per-link processes, for case code (the engine itself starts none).
// Starts `application` (a path, not searched for) once for every server entry
// with that id, with the words of `command_line` as its arguments (the first
// word is the program's own name; with no words, the application), and keeps
// the process in the entry. Nothing of the text goes through a shell. A start
// that fails, or a text longer than 259 characters, prints
// "CreateProcess failed (<error number>)." on standard output and gives 0;
// otherwise 1, also when no entry has the id.
int spawnprocess(const std::string& application, const std::string& command_line, int id);
// Waits without limit for every process kept by the server entries with that
// id to end, and releases them.
void closeprocess(int id);

// Bits [position, position + length) of word, shifted arithmetically
// (the shift count taken modulo 32).
int extract(int word, int position, int length);

// The host link of a link run, owned by the entry point.
// Connects to TELMA; false (with errno set) when the connection fails.
bool host_link_connect(const std::string& host, unsigned short port);
// Sends -999, reads until TELMA's -999 echo (or the link fails), releases the link.
void host_link_finish();
