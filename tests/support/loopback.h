// tests/support/loopback.h: a peer on the loopback address that connects
// and resets at once, as a client that dies while its server starts, or a
// port probe, would.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

// Connects to `port` on 127.0.0.1 and closes with a reset; false when the
// connection was refused.
inline bool connect_and_reset(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  const linger reset{1, 0};  // closing sends a reset
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(s);
  return connected;
}

}  // namespace testsupport
