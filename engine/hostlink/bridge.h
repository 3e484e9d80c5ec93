// engine/hostlink/bridge.h: the engine-callable bridge to the host link and
// the LNK links. Every ex routine composes or reads one link message at a time.
#pragma once

#include <string>

void exputi(int value);
void exputr(double value);
void exputl(bool value);
void exputs(const std::string& text);
void exputg(double value);
void exsend();
bool exrecv(bool wait);
void exgeti(int& value);
void exgetr(double& value);
void exgets(int length, std::string& text);  // blank-padded to length
bool exdataw();

// The host link of a link run, owned by the entry point.
// Connects to TELMA; false (with errno set) when the connection fails.
bool host_link_connect(const std::string& host, unsigned short port);
// Sends -999, reads until TELMA's -999 echo (or the link fails), releases the link.
void host_link_finish();
