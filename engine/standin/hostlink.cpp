// Stand-ins until the host link lands: no link, nothing sent or received.
#include "hostlink/bridge.h"
#include "hostlink/clock.h"

void exputi(int) {}
void exputr(double) {}
void exputl(bool) {}
void exputs(const std::string&) {}
void exputg(double) {}
void exsend() {}
bool exrecv(bool) { return false; }
void exgeti(int& value) { value = 0; }
void exgetr(double& value) { value = 0.0; }
void exgets(int length, std::string& text) { text.assign(length < 0 ? 0 : length, ' '); }
bool exdataw() { return false; }

#include <cerrno>

bool host_link_connect(const std::string&, unsigned short) {
  errno = ECONNREFUSED;
  return false;
}
void host_link_finish() {}
