// engine/lines/lnk.cpp: LNK links between two processes. The server end runs
// the whole line; the client end stamps the line's matrix received at time
// zero and, every step, sends its terminal voltages and injects the far-end
// currents the server sends back. Also the LNK names and ports exchanged
// with TELMA.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "base/format.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "hostlink/bridge.h"
#include "hostlink/messages.h"
#include "lines/lines.h"
#include "runctl/quit.h"
#include "runctl/ss_matrices.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s1.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7lnk2.h"
#include "state/ndde.h"
#include "state/telmav3.h"

namespace {

constexpr int kVersion = 1;
// A message no earlier build sends: the process ends its run. A receiver
// that does not know it drops it and sees the link close.
constexpr int kEnded = 75;
constexpr int kRole = 4, kNcond = 5, kSendFirst = 6, kSendCount = 7, kRecvFirst = 8, kRecvCount = 9;

int col(int row, int c) { return e_s7::linemodel(row, c); }
std::string name_of(int row) { return kv::rtrim(e_s7lnk::line_name(row)); }

// Calls f(end, row) for every end of the role (1 server, 2 client), ends
// numbered in row order.
template <class F>
void each_end(int role, F f) {
  int k = 0;
  for (int r = 1; r <= e_s7::img; ++r)
    if (col(r, kRole) == role) f(++k, r);
}

int count_ends(int role) {
  int k = 0;
  each_end(role, [&](int, int) { ++k; });
  return k;
}

int server_port(int k) { return e_s7lnk::lnk_server_port(k); }
int client_port(int k) { return e_s7lnk::lnk_client_port(k); }

void get_i(int role, int& v, int port);
void get_r(int role, double& v, int port);

[[noreturn]] void closed(int row, const char* routine) {
  korva_message(0, 0, 2, 1, "LNK link of line '" + name_of(row) + "' closed or failed.");
  korva_quit(routine, 0);
}

// Row of the end of the role whose port is `id` (0 when none).
int row_of(int role, int id, int* end = nullptr) {
  int found = 0;
  each_end(role, [&](int k, int r) {
    if (found == 0 && (role == 1 ? server_port(k) : client_port(k)) == id) {
      found = r;
      if (end) *end = k;
    }
  });
  return found;
}

// The linked process at the end of the row has ended its run (message 75,
// its time still to be read): this one ends too, and tells its other links.
[[noreturn]] void peer_ended(int role, int row, int port, const char* routine) {
  double time = 0.0;
  get_r(role, time, port);
  korva_message(0, 0, 2, 1,
                "LNK line '" + name_of(row) + "': the linked process has ended its run at t = " +
                    kv::fmt::message_real(time) + " s; this run ends with it.");
  kv::lnk_end_run(row);
  korva_quit(routine, 0);
}

// Waits for one message from an end of the role not yet marked in
// `received`; returns its end number with the message ready, its code read.
// A link that closes or fails ends the run, and so does a linked process
// that has ended its own.
int next_message(int role, const Array<bool, 1>& received, int& code, const char* routine) {
  auto outstanding = [&](bool server, int id) {
    if (server != (role == 1)) return false;
    bool want = false;
    each_end(role, [&](int k, int) {
      if (!received(k) && (role == 1 ? server_port(k) : client_port(k)) == id) want = true;
    });
    return want;
  };
  const LinkRef got = exwait1(outstanding);
  int end = 0;
  const int row = got.id != 0 ? row_of(role, got.id, &end) : 0;
  if (got.failed || row == 0) {
    // No link entry at all: the first outstanding end is named.
    int first = 0;
    each_end(role, [&](int k, int r) {
      if (first == 0 && !received(k)) first = r;
    });
    closed(row != 0 ? row : first, routine);
  }
  get_i(role, code, got.id);
  if (code == kEnded) peer_ended(role, row, got.id, routine);
  return end;
}

void put_i(int role, int v, int port) { role == 1 ? exputi1s(v, port) : exputi1c(v, port); }
void put_r(int role, double v, int port) { role == 1 ? exputr1s(v, port) : exputr1c(v, port); }
void get_i(int role, int& v, int port) { role == 1 ? exgeti1s(v, port) : exgeti1c(v, port); }
void get_r(int role, double& v, int port) { role == 1 ? exgetr1s(v, port) : exgetr1c(v, port); }

// The count and the control signals of the row's k-end send range.
void put_signals(int role, int row, int port) {
  const int first = col(row, kSendFirst);
  const int count = std::max(col(row, kSendCount), 0);
  put_i(role, count, port);
  const int size = static_cast<int>(telmav3::cscs.size());
  for (int j = 0; j < count; ++j) {
    const int s = first + j;
    put_r(role, s >= 1 && s <= size ? telmav3::cscs(s) : 0.0, port);
  }
}

// The count and the signals of a message into the row's k-end receive range:
// no more signals than the message holds, no more stored than the range
// holds, never past the store; the rest is read and dropped, reported once
// per link and run.
void take_signals(int role, int row, int port) {
  int count = 0;
  get_i(role, count, port);
  count = role == 1 ? exheld1s(count, 8, port) : exheld1c(count, 8, port);
  const int first = col(row, kRecvFirst);
  const int size = static_cast<int>(telmav3::cscr.size());
  const int room = std::max(0, std::min(col(row, kRecvCount), size - first + 1));
  int stored = 0;
  for (int j = 0; j < count; ++j) {
    double v = 0.0;
    get_r(role, v, port);
    if (j < room) {
      telmav3::cscr(first + j) = v;
      ++stored;
    }
  }
  if (count > stored) {
    auto& told = e_s7lnk2::csc_surplus_told;
    if (static_cast<std::size_t>(row) >= told.size()) told.resize(static_cast<std::size_t>(row) + 1, false);
    if (!told[static_cast<std::size_t>(row)]) {
      told[static_cast<std::size_t>(row)] = true;
      korva_warn(0, 0, 1,
                 "LNK line '" + name_of(row) + "' sent " + std::to_string(count) +
                     " control signals; " + std::to_string(stored) + " stored, the rest dropped.");
    }
  }
}

// --------------------------------------------------------- connection phase

void connect_all(int servers, int clients, int client_passes) {
  int accepted = 0, connected = 0, passes = 0;
  bool listening = false;
  for (;;) {
    bool waited = false;
    if (accepted < servers) {
      each_end(1, [&](int k, int r) {
        if (e_s7lnk::lnk_server_receive(k)) return;
        int port = server_port(k);
        if (!listening) {
          // Console runs keep the link on this machine; under TELMA the
          // client may be on another host.
          if (!korvaserver(port, !telmav3::guisoc)) {
            const int e = errno;
            korva_message(0, 0, 2, 1,
                          "LNK line '" + name_of(r) + "': port " + std::to_string(server_port(k)) +
                              " cannot be bound: " + std::strerror(e));
            korva_quit("LNK_INIT    ", 0);
          }
          serverlisten(1, port);
        }
        waited = true;
        if (serveraccept(port)) {
          e_s7lnk::lnk_server_receive(k) = true;
          ++accepted;
        }
      });
      listening = true;
    }
    ++passes;
    each_end(2, [&](int k, int) {
      if (e_s7lnk::lnk_client_receive(k)) return;
      const std::string host = kv::rtrim(e_s7lnk::lnk_host(e_s7lnk::lnk_server + k));
      if (korvaclient(host, client_port(k))) {
        e_s7lnk::lnk_client_receive(k) = true;
        ++connected;
      }
    });
    if (accepted < servers) continue;
    if (connected >= clients) return;
    if (passes >= clients + client_passes) {
      korva_message(0, 0, 2, 1, "LNK Connections cannot be established.");
      korva_quit("LNK_CLIENT  ", 0);
    }
    // A server started shortly after still finds this client waiting.
    if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ------------------------------------------------------------ time zero

void send_matrices() {
  each_end(1, [](int k, int r) {
    const int port = server_port(k);
    const int n = col(r, kNcond);
    exputi1s(71, port);
    exputi1s(n, port);
    for (int i = 1; i <= n; ++i)
      for (int j = i; j <= n; ++j) exputr1s(e_s7::globaldm(i, j, r), port);
    exsend1s(port);
  });
}

void receive_matrices(int clients) {
  e_s7lnk::lnk_client_receive.fill(false);
  for (int got = 0; got < clients;) {
    int code = 0;
    const int k = next_message(2, e_s7lnk::lnk_client_receive, code, "LNK_INIT    ");
    if (code != 71) continue;
    const int port = client_port(k);
    const int r = row_of(2, port);
    int n = 0;
    exgeti1c(n, port);
    const int ncond = col(r, kNcond);
    if (n != ncond || n > ndde::nd[5] || n < 0) {
      korva_message(0, 0, 2, 1,
                    "LNK line '" + name_of(r) + "': the server end has " + std::to_string(n) +
                        " conductors, this client end " + std::to_string(ncond) + ".");
      korva_quit("LNK_INIT    ", 0);
    }
    for (int i = 1; i <= n; ++i)
      for (int j = i; j <= n; ++j) {
        double g = 0.0;
        exgetr1c(g, port);
        e_s7::globaldm(i, j, r) = g;
        e_s7::globaldm(j, i, r) = g;
      }
    e_s7lnk::lnk_client_receive(k) = true;
    ++got;
  }
}

// The received matrix at the client's own nodes, in branch form as every
// line end is stamped.
void stamp_clients() {
  each_end(2, [](int k, int r) {
    const int ss = e_s7lnk::lnk_client_ss(k);
    const int n = col(r, kNcond);
    e_s0::RealView gm;
    e_s0::FlagView filled;
    e_s0::assign_gm_ptr(ss, gm);
    e_s0::assign_filled_ptr(ss, filled);
    for (int i = 1; i <= n; ++i) {
      const int a = e_s7lnk::lnk_client_nodes(i, k);
      if (a < 1 || a > gm.size()) {
        korva_message(0, 0, 2, 1,
                      "LNK line '" + name_of(r) + "': node " + std::to_string(a) +
                          " lies outside the matrix of subsystem " + std::to_string(ss) + ".");
        korva_quit("LNK_INIT    ", 0);
      }
    }
    for (int i = 1; i <= n; ++i) {
      const int a = e_s7lnk::lnk_client_nodes(i, k);
      double sum = 0.0;
      for (int j = 1; j <= n; ++j) {
        sum += e_s7::globaldm(i, j, r);
        const int c = e_s7lnk::lnk_client_nodes(j, k);
        if (c == a) continue;
        gm(c, a) -= e_s7::globaldm(j, i, r);
        filled(c, a) = true;
        filled(a, c) = true;
      }
      gm(a, a) += sum;
    }
  });
}

// ------------------------------------------------------- start-up check

void send_checks() {
  each_end(2, [](int k, int r) {
    const int port = client_port(k);
    // Nothing leaves before the server's byte order is known.
    if (!exkey1c(port)) closed(r, "LNK_INIT    ");
    exputi1c(74, port);
    exputi1c(kVersion, port);
    exputi1c(ctrl::iii, port);
    exputr1c(e_s1::delt, port);
    exputr1c(e_s1::fintim, port);
    exsend1c(port);
  });
}

[[noreturn]] void mismatch() {
  korva_message(0, 0, 2, 2, "Projects linked with LNK lines have different");
  korva_message(0, 0, 2, -1, " startup times, time steps or finish times.");
  korva_quit("LNK_INIT    ", 0);
}

void receive_checks(int servers) {
  e_s7lnk::lnk_server_receive.fill(false);
  for (int got = 0; got < servers;) {
    int code = 0;
    const int k = next_message(1, e_s7lnk::lnk_server_receive, code, "LNK_INIT    ");
    if (code != 74) continue;
    const int port = server_port(k);
    int version = 0, step = 0;
    double delt = 0.0, fintim = 0.0;
    exgeti1s(version, port);
    if (version != kVersion) mismatch();
    exgeti1s(step, port);
    exgetr1s(delt, port);
    exgetr1s(fintim, port);
    const double tol = e_s1::delt * 1e-20;
    if (step != ctrl::iii || !(std::abs(delt - e_s1::delt) <= tol) ||
        !(std::abs(fintim - e_s1::fintim) <= tol))
      mismatch();
    e_s7lnk::lnk_server_receive(k) = true;
    ++got;
  }
}

}  // namespace

void kv::lnk_start(int client_passes) {
  e_s7lnk::lnk_server_receive.fill(false);
  e_s7lnk::lnk_client_receive.fill(false);
  e_s7lnk2::csc_surplus_told.assign(static_cast<std::size_t>(e_s7::img) + 1, false);
  const int servers = count_ends(1), clients = count_ends(2);
  if (servers == 0 && clients == 0) return;
  if (servers > e_s7lnk::lnk_server_port.extent(1) || clients > e_s7lnk::lnk_client_port.extent(1) ||
      servers > e_s7lnk::lnk_server_receive.extent(1) ||
      clients > e_s7lnk::lnk_client_receive.extent(1)) {
    korva_message(0, 0, 2, 1, "More LNK ends than LNK-SERVERS or LNK-CLIENTS allow.");
    korva_quit("LNK_INIT    ", 0);
  }
  if (ctrl::firstrun) connect_all(servers, clients, client_passes);
  if (e_s1::timezero) {
    send_matrices();
    if (clients > 0) {
      receive_matrices(clients);
      stamp_clients();
    }
  }
  send_checks();
  if (servers > 0) receive_checks(servers);
}

void lnk_voltages() {
  each_end(2, [](int k, int r) {
    const int port = client_port(k);
    const int ss = e_s7lnk::lnk_client_ss(k);
    exputi1c(72, port);
    exputr1c(e_s1::time, port);
    for (int i = 1; i <= col(r, kNcond); ++i)
      exputr1c(e_s0::vdc(e_s7lnk::lnk_client_nodes(i, k), ss), port);
    put_signals(2, r, port);
    exsend1c(port);
  });
  const int servers = count_ends(1);
  if (servers == 0) return;
  e_s7lnk::lnk_server_receive.fill(false);
  for (int got = 0; got < servers;) {
    int code = 0;
    const int k = next_message(1, e_s7lnk::lnk_server_receive, code, "LNK_STEP    ");
    if (code != 72) continue;
    const int port = server_port(k);
    const int r = row_of(1, port);
    double time = 0.0;
    exgetr1s(time, port);
    for (int i = 1; i <= col(r, kNcond); ++i) exgetr1s(e_s7lnk::lnk_server_vol(i, k), port);
    take_signals(1, r, port);
    e_s7lnk::lnk_server_receive(k) = true;
    ++got;
  }
}

void lnk_curinj() {
  each_end(1, [](int k, int r) {
    const int port = server_port(k);
    exputi1s(73, port);
    exputr1s(e_s1::time, port);
    for (int i = 1; i <= col(r, kNcond); ++i) exputr1s(e_s0::cdctl(i, 2, r), port);
    put_signals(1, r, port);
    exsend1s(port);
  });
  const int clients = count_ends(2);
  if (clients == 0) return;
  e_s7lnk::lnk_client_receive.fill(false);
  for (int got = 0; got < clients;) {
    int code = 0;
    const int k = next_message(2, e_s7lnk::lnk_client_receive, code, "LNK_STEP    ");
    if (code != 73) continue;
    const int port = client_port(k);
    const int r = row_of(2, port);
    const int ss = e_s7lnk::lnk_client_ss(k);
    double time = 0.0;
    exgetr1c(time, port);
    for (int i = 1; i <= col(r, kNcond); ++i) {
      double v = 0.0;
      exgetr1c(v, port);
      e_s0::ccli(e_s7lnk::lnk_client_nodes(i, k), ss) -= v;
      // The step's own current, completed by dslout with G v.
      e_s0::cdctl(i, 1, r) = v;
    }
    take_signals(2, r, port);
    e_s7lnk::lnk_client_receive(k) = true;
    ++got;
  }
}

void kv::lnk_end_run(int skip_row) {
  for (const int role : {1, 2})
    each_end(role, [&](int k, int r) {
      if (r == skip_row) return;
      const int port = role == 1 ? server_port(k) : client_port(k);
      put_i(role, kEnded, port);
      put_r(role, e_s1::time, port);
      role == 1 ? exsend1s(port) : exsend1c(port);
    });
}

void putstring(const std::string& text, int /*length*/) { exputs(text); }

void sendlnknames() {
  exputi(19);
  exputi(count_ends(1));
  exputi(count_ends(2));
  for (int role : {1, 2})
    each_end(role, [](int, int r) { putstring(kv::rtrim(kv::pad(e_s7lnk::line_name(r), 200)), 200); });
  exsend();
}

void recvlnkports() {
  e_s7lnk::lnk_host.fill(initstr72());
  const int servers = e_s7lnk::lnk_server, clients = e_s7lnk::lnk_client;
  int n = 0;
  exgeti(n);
  if (n != servers + clients) {
    korva_message(0, 0, 2, 1, "Total number received does not match the total number of LNK lines");
    korva_quit("REC_LNK_PORT", 0);
  }
  const bool store = ctrl::firstrun;
  auto fits = [](int k, const auto& a) { return k >= 1 && k <= a.extent(1); };
  for (int k = 1; k <= n; ++k) {
    const bool server = k <= servers;
    const int end = server ? k : k - servers;
    std::string host;
    int port = 0;
    exgets(72, host);
    exgeti(port);
    if (port < 1 || port > 65535) {
      korva_message(0, 0, 2, 1,
                    std::string("Port ") + std::to_string(port) + " of LNK " +
                        (server ? "server" : "client") + " end " + std::to_string(end) +
                        " lies outside 1 to 65535.");
      korva_quit("REC_LNK_PORT", 0);
    }
    if (!store) continue;
    if (!fits(k, e_s7lnk::lnk_host) ||
        !(server ? fits(end, e_s7lnk::lnk_server_port) : fits(end, e_s7lnk::lnk_client_port))) {
      korva_message(0, 0, 2, 1, "More LNK ends than LNK-SERVERS or LNK-CLIENTS allow.");
      korva_quit("REC_LNK_PORT", 0);
    }
    if (server) {
      e_s7lnk::lnk_host(k) = kv::pad("localhost", 72);
      e_s7lnk::lnk_server_port(end) = port;
    } else {
      e_s7lnk::lnk_host(k) = kv::pad(host, 72);
      e_s7lnk::lnk_client_port(end) = port;
    }
  }
}
